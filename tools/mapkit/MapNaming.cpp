/*
 * Describes in lines of text what a map object's name, parent, active flag and component types
 * will lead to. NamingRows runs a fixed sequence of independent tests and appends a line for a
 * match, so one object can collect several, in the order of the tests. Has answers the substring
 * questions, while Tokens supplies the parts of the name that are read by position.
 */
#include "mapkit/MapNaming.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace ob::mapkit {

namespace {

bool Has(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// Keeps empty pieces: "setGravity_" gives "setGravity" and "", and an empty name gives one empty
// token. The loop runs one step past the last character so that the final piece is pushed too. The
// views point into the caller's text, which must outlive them.
std::vector<std::string_view> Tokens(std::string_view name) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '_') {
            tokens.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

} // namespace

std::vector<std::string> NamingRows(std::string_view name, std::string_view parentName, bool active,
                                    const std::vector<std::string>& componentTypes) {
    std::vector<std::string> rows;
    const std::pair<std::string_view, std::string_view> grounds[] = {{"ground_grass_effect", "grass"},
                                                                     {"ground_sand_effect", "sand"},
                                                                     {"ground_zerofriction_effect", "zerofriction"},
                                                                     {"ground_ice_effect", "ice"},
                                                                     {"ground_snow_effect", "snow"},
                                                                     {"ground_snowroad_effect", "snowRoad"}};
    for (const auto& [part, material] : grounds) {
        if (Has(name, part)) {
            rows.push_back(fmt::format("ground: first collider gets \"{}\"", material));
        }
    }
    if (Has(name, "object_off_if_low")) {
        rows.push_back("quality object: shown only when \"WaterEnable\" is 1");
    }
    // A name that matches here also contains the shorter "object_off_if_low", so it gets both
    // lines.
    if (Has(name, "object_off_if_low_med")) {
        rows.push_back("quality object (low and medium)");
    }
    if (Has(name, "zone_reverb")) {
        rows.push_back(Has(name, "stay") ? "reverb zone (stay)" : "reverb zone");
    }
    if (Has(name, "water")) {
        rows.push_back(Has(name, "brown") ? "water placeholder (brown)" : "water placeholder");
    }
    if (Has(name, "respawn_collider")) {
        rows.push_back("respawn volume");
    }
    if (Has(name, "respawn_point")) {
        rows.push_back("respawn point");
    }
    std::vector<std::string_view> tokens = Tokens(name);
    // "respawn_point" contains "spawn_point", so without the second test a respawn point would be
    // listed as a spawn point as well.
    if (Has(name, "spawn_point") && !Has(name, "respawn_point")) {
        // The car is read by position: "spawn_point_car_sedan" splits into spawn, point, car and
        // sedan, and tokens[3] is "sedan". With fewer than four tokens the plain line is used.
        if (Has(name, "car") && tokens.size() >= 4) {
            rows.push_back(fmt::format("spawn point, default car \"{}\"", tokens[3]));
        } else {
            rows.push_back("spawn point");
        }
    }
    if (Has(name, "customFarCamera_") && tokens.size() >= 2) {
        int distance = 0;
        auto [end, ec] = std::from_chars(tokens[1].data(), tokens[1].data() + tokens[1].size(), distance);
        // The whole token has to be a number: "customFarCamera_500" gives 500, but in
        // "customFarCamera_500m" from_chars stops at the "m", short of the end, and the value is
        // refused.
        rows.push_back(ec == std::errc() && end == tokens[1].data() + tokens[1].size()
                           ? fmt::format("view distance {}", distance)
                           : std::string("view distance (not a number: ignored)"));
    }
    if (Has(name, "setGravity_") && tokens.size() >= 2 && !tokens[1].empty()) {
        rows.push_back(fmt::format("gravity \"{}\"", tokens[1]));
    }
    if (Has(name, "effect_snow_soft")) {
        rows.push_back("snow effect when \"Fire\" is 1");
    }
    if (active && name == "static_parent") {
        rows.push_back("static batching root");
    }
    if (active && name == "checkpoint_root") {
        rows.push_back("checkpoint system");
    }
    // The parent's name must match exactly, and the active flag plays no part: "checkpoint_3"
    // under "checkpoint_root" gives "checkpoint 3".
    if (parentName == "checkpoint_root" && Has(name, "checkpoint")) {
        rows.push_back(tokens.size() >= 2 ? fmt::format("checkpoint {}", tokens[1]) : std::string("checkpoint"));
    }
    auto has = [&](std::string_view type) {
        return std::find(componentTypes.begin(), componentTypes.end(), type) != componentTypes.end();
    };
    if (has("Camera")) {
        rows.push_back("camera: destroyed before the logic template is placed");
    }
    if (active && has("AudioSource")) {
        rows.push_back("audio source: routed to the vehicle mixer group");
    }
    if (active && has("AICar_Spawner")) {
        rows.push_back("AI car spawner");
    }
    return rows;
}

} // namespace ob::mapkit
