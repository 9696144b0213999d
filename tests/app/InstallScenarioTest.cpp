#include "GameProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace ob::app {
namespace {

namespace fs = std::filesystem;

// The sample archive through the panel and the scripted picker, then the hostile set: all refused,
// nothing written outside CustomMaps. What a killed installation left in the staging folder before
// the start is gone once the game has started.
TEST(InstallScenarioTest, TheSampleInstallsAndIsListedAndEveryHostileArchiveIsRefusedLeavingNothing) {
    test::TempDir dir;
    const fs::path leftOver = dir / "d" / "MapInstallTemp" / "0123456789abcdef0123456789abcdef";
    fs::create_directories(leftOver);
    std::ofstream(leftOver / "Resource") << "half a map";
    auto [code, out] = test::RunScenario("install", dir);
    ASSERT_EQ(code, 0) << out;
    const nlohmann::json result = test::ScenarioResult(out);
    EXPECT_TRUE(result.value("installed", false)) << result;
    EXPECT_TRUE(result.value("listed", false)) << result;
    EXPECT_GE(result.value("hostile_archives", 0), 30) << result;
    EXPECT_EQ(result.value("hostile_refused", -1), result.value("hostile_archives", 0)) << result;
    EXPECT_EQ(result.value("files_outside_maps_folder", -1), 0) << result;
    EXPECT_TRUE(result.value("custom_maps_unchanged_by_hostile_set", false)) << result;
    EXPECT_FALSE(fs::exists(leftOver));
    EXPECT_TRUE(fs::is_empty(dir / "d" / "CustomMaps"));
}

} // namespace
} // namespace ob::app
