#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace ob::app {
namespace {

// Runs the game binary's equipment scenario; returns its exit code and standard output.
std::pair<int, std::string> RunEquipment(const test::TempDir& dir) {
    const std::string command = std::string("'") + OBLIMAR_BINARY + "' --headless --scenario equipment --data-dir '" +
                                (dir / "d").string() + "' --cache-dir '" + (dir / "c").string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, "popen failed"};
    }
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The police bar and siren by the dashboard, the bus doors by theirs, and a pickup that backs into the
// parked trailer, tows it 200 m through turns and lets it go with the trailer key; then the tuned sedan.
TEST(EquipmentScenarioTest, PoliceBusAndTrailerWorkThroughThePlayersControls) {
    test::TempDir dir;
    auto [code, out] = RunEquipment(dir);
    ASSERT_EQ(code, 0) << out;
    const size_t end = out.find_last_not_of('\n');
    const size_t begin = out.rfind('\n', end);
    const nlohmann::json result =
        nlohmann::json::parse(out.substr(begin == std::string::npos ? 0 : begin + 1, end - begin));
    EXPECT_TRUE(result.value("police_lights_flashing", false)) << result;
    EXPECT_TRUE(result.value("siren_playing", false)) << result;
    EXPECT_TRUE(result.value("bus_doors_cycle", false)) << result;
    EXPECT_TRUE(result.value("trailer_hitched", false)) << result;
    EXPECT_LT(result.value("trailer_follow_error_m", 1.0), 0.05) << result;
    EXPECT_GE(result.value("tow_distance_m", 0.0), 200.0) << result;
    EXPECT_TRUE(result.value("trailer_unhitched", false)) << result;
    EXPECT_GT(result.value("tuned_top_speed_gain_kmh", 0.0), 0.0) << result;
    EXPECT_TRUE(result.value("tuning_survives_restart", false)) << result;
}

} // namespace
} // namespace ob::app
