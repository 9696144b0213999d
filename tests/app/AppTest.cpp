#include "GameProcess.h"
#include "app/CommandLine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace ob::app {
namespace {

using test::LastLine;
using test::RunGame;
using test::RunResult;

TEST(CommandLineTest, OptionsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* error; // null: parses
    };
    const std::vector<Case> cases = {
        {{"--headless", "--frames", "10", "--data-dir", "/tmp/d", "--cache-dir", "/tmp/c"}, nullptr},
        {{"--seconds", "1.5", "--scenario", "idle"}, nullptr},
        {{"--frames"}, "--frames needs a whole number"},
        {{"--frames", "ten"}, "--frames needs a whole number"},
        {{"--frames", "0"}, "--frames needs a whole number"},
        {{"--seconds", "-1"}, "--seconds needs a number"},
        {{"--seconds", "nan"}, "--seconds needs a number"},
        {{"--data-dir"}, "--data-dir needs a folder"},
        {{"--fullscreen"}, "unknown option '--fullscreen'"},
        {{"--scenario", "record", "--record-seconds", "130", "--record-memory-mb", "4"}, nullptr},
        {{"--record-seconds"}, "--record-seconds needs a number of seconds above 0"},
        {{"--record-seconds", "long"}, "--record-seconds needs a number of seconds above 0"},
        {{"--record-seconds", "0"}, "--record-seconds needs a number of seconds above 0"},
        {{"--record-seconds", "-5"}, "--record-seconds needs a number of seconds above 0"},
        {{"--record-seconds", "inf"}, "--record-seconds needs a number of seconds above 0"},
        {{"--record-memory-mb"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--record-memory-mb", "four"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--record-memory-mb", "4.5"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--record-memory-mb", "0"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--record-memory-mb", "-4"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--record-memory-mb", "99999999999"}, "--record-memory-mb needs a whole number of MiB above 0"},
        {{"--server-root", "http://127.0.0.1:8080/"}, nullptr},
        {{"--server-root", "https://example.org/game"}, nullptr},
        {{"--server-root"}, "--server-root needs an http or https address"},
        {{"--server-root", "ftp://example.org/"}, "--server-root needs an http or https address"},
        {{"--server-root", "http:///path"}, "--server-root needs an http or https address"},
        {{"--map-key-file", "keys/map-key"}, nullptr},
        {{"--map-key-file"}, "--map-key-file needs a file"},
        {{"--map-key-file", ""}, "--map-key-file needs a file"},
    };
    for (const Case& test : cases) {
        auto parsed = ParseCommandLine(test.args);
        if (test.error == nullptr) {
            EXPECT_TRUE(std::holds_alternative<CommandLine>(parsed)) << test.args.front();
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << test.args.front();
            EXPECT_NE(std::get<std::string>(parsed).find(test.error), std::string::npos)
                << std::get<std::string>(parsed);
        }
    }
    auto options = std::get<CommandLine>(ParseCommandLine({"--headless", "--frames", "10", "--data-dir", "/tmp/d"}));
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.frames, 10u);
    EXPECT_EQ(options.dataDir, "/tmp/d");
    EXPECT_FALSE(options.cacheDir.empty()) << "the cache folder has a default";
    EXPECT_FALSE(options.recordSeconds.has_value());
    EXPECT_FALSE(options.recordMemoryMB.has_value());
    auto record = std::get<CommandLine>(ParseCommandLine({"--record-seconds", "130", "--record-memory-mb", "2048"}));
    EXPECT_EQ(record.recordSeconds, 130.0);
    EXPECT_EQ(record.recordMemoryMB, 2048);
}

TEST(AppRunTest, HeadlessRunStopsByItselfAndKeepsItsFoldersApart) {
    test::TempDir dir;
    RunResult run = RunGame("--headless --frames 5 --data-dir '" + (dir / "data").string() + "' --cache-dir '" +
                            (dir / "cache").string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "prefs.sqlite"))
        << "the stored settings open in the data folder";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "cache"));
}

TEST(AppRunTest, ScenarioPrintsItsResultsAsTheLastLine) {
    test::TempDir dir;
    std::string folders = " --data-dir '" + (dir / "d").string() + "' --cache-dir '" + (dir / "c").string() + "'";
    RunResult run = RunGame("--headless --scenario idle --frames 40" + folders);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    nlohmann::json result = nlohmann::json::parse(LastLine(run.out));
    EXPECT_EQ(result["frames"], 40);
    EXPECT_EQ(result["scenario"], "idle");

    RunResult unknown = RunGame("--headless --scenario nosuch" + folders);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.out.find("unknown scenario 'nosuch'"), std::string::npos) << unknown.out;

    RunResult bad = RunGame("--frames x");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.out.find("usage:"), std::string::npos);
}

// The game's own scenarios run end to end in the built binary; each checks what a player would see.
TEST(AppRunTest, GameScenariosReachTheirGoals) {
    test::TempDir dir;
    std::string folders = " --data-dir '" + (dir / "d").string() + "' --cache-dir '" + (dir / "c").string() + "'";
    auto run = [&](const std::string& name) {
        RunResult result = RunGame("--headless --scenario " + name + folders);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return result.exitCode == 0 ? nlohmann::json::parse(LastLine(result.out)) : nlohmann::json::object();
    };

    nlohmann::json drive = run("drive");
    EXPECT_EQ(drive.value("car", ""), "Sedan") << drive;
    EXPECT_EQ(drive.value("spawned_at_spawn_point", false), true) << drive;
    EXPECT_GE(drive.value("distance_m", 0.0), 200.0) << drive;
    EXPECT_GT(drive.value("max_speed_kmh", 0.0), 60.0) << drive;
    EXPECT_GE(drive.value("camera_modes_seen", nlohmann::json::array()).size(), 3u) << drive;
    EXPECT_EQ(drive.value("final_scene", ""), "menu") << drive;
    // The HUD shows the car's speed and a forward gear at the end of the straight; the engine sings on
    // more than one layer; the brake lamps and their glass light up in the stop; the low-beam key
    // lights the head lamps and puts them out again.
    ASSERT_TRUE(drive.contains("hud_speed_kmh") && drive["hud_speed_kmh"].is_number()) << drive;
    EXPECT_GT(drive.value("car_speed_kmh", 0.0), 60.0) << drive;
    EXPECT_NEAR(drive.value("hud_speed_kmh", 0.0), drive.value("car_speed_kmh", -99.0), 1.0) << drive;
    EXPECT_GE(drive.value("car_gear", 0), 2) << drive;
    EXPECT_EQ(drive.value("hud_gear", ""), std::to_string(drive.value("car_gear", 0))) << drive;
    EXPECT_GE(drive.value("engine_layers_audible", 0), 2) << drive;
    EXPECT_TRUE(drive.value("brake_lamps_lit_when_braking", false)) << drive;
    EXPECT_TRUE(drive.value("headlights_toggled", false)) << drive;
    EXPECT_TRUE(drive.value("stopped_after_braking", false)) << drive;

    nlohmann::json accelerate = run("accelerate");
    EXPECT_GT(accelerate.value("t_0_100_s", 0.0), 5.0) << accelerate;
    EXPECT_LT(accelerate.value("t_0_100_s", 99.0), 12.0) << accelerate;
    EXPECT_EQ(accelerate.value("reset_after_roll", false), true) << accelerate;

    nlohmann::json crash = run("crash");
    EXPECT_GT(crash.value("wall_front_max_displacement_m", 0.0), 0.05) << crash;
    EXPECT_LT(crash.value("wall_rear_max_displacement_m", 1.0), 0.01) << crash;
    EXPECT_GT(crash.value("side_struck_max_displacement_m", 0.0), 0.03) << crash;
    EXPECT_EQ(crash.value("repaired_max_displacement_m", 1.0), 0.0) << crash;

    // A 70 km/h wall hit tears the front bumper off and leaves panels hanging, a side hit works the
    // door loose, a wheel comes off and one bends; the debris goes after its lifetime of real time
    // even with the game paused.
    nlohmann::json parts = run("parts");
    const nlohmann::json wallDetached = parts.value("wall_detached", nlohmann::json::array());
    EXPECT_NE(std::find(wallDetached.begin(), wallDetached.end(), "BumperFront"), wallDetached.end()) << parts;
    EXPECT_FALSE(parts.value("wall_loosened", nlohmann::json::array()).empty()) << parts;
    const std::string door = parts.value("door_hit_state", "");
    EXPECT_TRUE(door == "loose" || door == "detached") << parts;
    EXPECT_TRUE(parts.value("wheel_torn_off", false)) << parts;
    EXPECT_NE(parts.value("wheel_camber_deg", 0.0), 0.0) << parts;
    EXPECT_GE(parts.value("debris_registered", 0), 2) << parts;
    // Glass bursts into shards, damaged panels show it, and a torn-off part's state goes back whole.
    EXPECT_GE(parts.value("panes_broken", 0), 1) << parts;
    EXPECT_GT(parts.value("pane_fragments", 0), 0) << parts;
    EXPECT_GE(parts.value("parts_with_damaged_look", 0), 1) << parts;
    EXPECT_TRUE(parts.value("replay_state_roundtrip", false)) << parts;
    EXPECT_EQ(parts.value("debris_after_lifetime", -1), 0) << parts;

    // Into the wall at 60 km/h the belted front pair stays in its seats and an unbelted back
    // occupant is thrown from its own; a car at 30 km/h knocks a dummy down, a lone one keeps
    // standing; the ragdolls hold together and nothing flies off.
    nlohmann::json occupants = run("occupants");
    EXPECT_EQ(occupants.value("belted_in_seat", 0), 2) << occupants;
    EXPECT_GE(occupants.value("unbelted_thrown", 0), 1) << occupants;
    EXPECT_TRUE(occupants.value("dummy_hit_fell", false)) << occupants;
    EXPECT_TRUE(occupants.value("dummy_alone_standing", false)) << occupants;
    EXPECT_LT(occupants.value("ragdoll_max_joint_error_m", 1.0), 0.05) << occupants;
    EXPECT_LT(occupants.value("max_body_speed_ms", 99.0), 50.0) << occupants;
}

// Ten seconds of a car crashing into the wall beside a standing car: the recording holds both cars
// with their parts, wheels, renderers and lamps, the crash's dents, sounds and sparks, well inside the
// recorder's memory budget, and the recorded deformation steps rebuild the crashed car's dents on
// undented copies to the vertex.
TEST(AppRunTest, RecordScenarioCapturesTheCrashAndRebuildsItsDents) {
    test::TempDir dir;
    RunResult run = RunGame("--headless --scenario record --data-dir '" + (dir / "d").string() + "' --cache-dir '" +
                            (dir / "c").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json record = nlohmann::json::parse(LastLine(run.out));
    EXPECT_GE(record.value("recorded_seconds", 0.0), 10.0) << record;
    EXPECT_EQ(record.value("cars", 0), 2) << record;
    EXPECT_GT(record.value("part_tracks", 0), 0) << record;
    EXPECT_GE(record.value("wheel_tracks", 0), 8) << record;
    EXPECT_GT(record.value("renderer_tracks", 0), 0) << record;
    EXPECT_GT(record.value("light_tracks", 0), 0) << record;
    EXPECT_GT(record.value("deformation_events", 0), 0) << record;
    EXPECT_GT(record.value("crash_sound_events", 0), 0) << record;
    EXPECT_GT(record.value("spark_events", 0), 0) << record;
    EXPECT_GT(record.value("bytes", 0), 0) << record;
    EXPECT_LT(record.value("bytes", int64_t{1} << 40), int64_t{96} << 20) << record;
    EXPECT_GE(record.value("dented_meshes", 0), 1) << record;
    EXPECT_LT(record.value("damage_replay_error_m", 1.0), 1e-5) << record;
    EXPECT_EQ(record.value("stopped_by", ""), "command") << record;
    EXPECT_EQ(record.value("limit_message", "?"), "") << record;
    EXPECT_TRUE(record.value("has_recording", false)) << record;
    EXPECT_EQ(record.value("record_name", ""), "Sedan") << record;
}

// The record key captures the wall crash and the replay key plays it: the replayed car follows the
// recorded path, its body proxies end with the recorded dents and its parts as recorded, and at the
// end the live car carries on from the replayed pose, motion and damage; a replay closed halfway
// without hand-back leaves the live car exactly as it was, and a loop wraps; slow motion and stopped
// time slow the game and its sound; a live car parked in the path ends the replay one step before the
// contact, and the crash dents both cars live.
TEST(AppRunTest, ReplayScenarioShowsTheRecordedCrashAndLeavesTheLiveCarAsItWas) {
    test::TempDir dir;
    RunResult run = RunGame("--headless --scenario replay --data-dir '" + (dir / "d").string() + "' --cache-dir '" +
                            (dir / "c").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json replay = nlohmann::json::parse(LastLine(run.out));
    EXPECT_GE(replay.value("recorded_seconds", 0.0), 10.0) << replay;
    EXPECT_EQ(replay.value("cars", 0), 2) << replay;
    EXPECT_GT(replay.value("replayed_frames", 0), 600) << replay;
    EXPECT_LT(replay.value("replay_max_position_error_m", 1.0), 0.005) << replay;
    EXPECT_GE(replay.value("dented_meshes", 0), 1) << replay;
    EXPECT_TRUE(replay.value("replay_dents_match", false)) << replay;
    EXPECT_TRUE(replay.value("replay_parts_match", false)) << replay;
    EXPECT_LT(replay.value("handoff_position_error_m", 1.0), 0.001) << replay;
    EXPECT_LT(replay.value("handoff_speed_error_kmh", 1.0), 0.5) << replay;
    EXPECT_TRUE(replay.value("handoff_damage_kept", false)) << replay;
    EXPECT_LT(replay.value("live_restored_error_m", 1.0), 1e-4) << replay;
    EXPECT_GE(replay.value("loop_count", 0), 2) << replay;
    EXPECT_TRUE(replay.value("loop_running", false)) << replay;
    // Slow motion runs the game at a fifth, and the engine sound follows the mixer's pitch.
    EXPECT_NEAR(replay.value("slowmo_time_scale", 0.0), 0.2, 1e-6) << replay;
    EXPECT_TRUE(replay.value("audio_pitch_follows_time", false)) << replay;
    EXPECT_TRUE(replay.value("lookahead_handoff_before_contact", false)) << replay;
    // The belted and the unbelted occupant (thrown about by the braking and the hit) are replayed
    // as recorded and handed back where the replay left them, moving, belted and in mode as recorded.
    EXPECT_TRUE(replay.value("occupants_replayed", false)) << replay;
    EXPECT_LT(replay.value("occupants_replay_max_error_m", 1.0), 0.01) << replay;
    EXPECT_GT(replay.value("unbelted_seat_offset_m", 0.0), 0.2) << replay;
    EXPECT_TRUE(replay.value("occupants_handed_back", false)) << replay;
    // The Sedan's skinned driver figure is replayed on proxy bones where its bones were recorded.
    EXPECT_TRUE(replay.value("rig_replayed", false)) << replay;
    // The marks the crash leaves replay as recorded and become the live car's at the hand-back.
    ASSERT_TRUE(replay.contains("skidmarks_replayed") && replay.contains("skidmarks_committed")) << replay;
    if (replay.value("skidmark_samples", 0) > 0) {
        EXPECT_TRUE(replay.value("skidmarks_replayed", false)) << replay;
        EXPECT_TRUE(replay.value("skidmarks_committed", false)) << replay;
    }
}

// The record key starts the capture and, unless a limit ends it first, saves it; the status box's
// message says which limit did. A limit stops the capture at most one sample past it.
TEST(AppRunTest, RecordScenarioEndsAtTheTimeLimitAndAtTheMemoryLimit) {
    test::TempDir dir;
    const std::string folders = " --data-dir '" + (dir / "d").string() + "' --cache-dir '" + (dir / "c").string() + "'";
    RunResult timed = RunGame("--headless --scenario record --record-seconds 130" + folders);
    ASSERT_EQ(timed.exitCode, 0) << timed.out;
    const nlohmann::json time = nlohmann::json::parse(LastLine(timed.out));
    EXPECT_EQ(time.value("stopped_by", ""), "time_limit") << time;
    EXPECT_EQ(time.value("limit_message", ""), "Time limit reached. Recording saved.") << time;
    EXPECT_GE(time.value("recorded_seconds", 0.0), 120.0) << time;
    EXPECT_LT(time.value("recorded_seconds", 999.0), 120.015) << time;
    EXPECT_TRUE(time.value("has_recording", false)) << time;

    RunResult limited = RunGame("--headless --scenario record --record-memory-mb 4" + folders);
    ASSERT_EQ(limited.exitCode, 0) << limited.out;
    const nlohmann::json memory = nlohmann::json::parse(LastLine(limited.out));
    EXPECT_EQ(memory.value("stopped_by", ""), "memory_limit") << memory;
    EXPECT_EQ(memory.value("limit_message", ""), "Memory limit reached. Recording saved.") << memory;
    const int64_t bytes = memory.value("bytes", int64_t{0});
    const int64_t limit = memory.value("limit_bytes", int64_t{0});
    EXPECT_EQ(limit, int64_t{4} << 20) << memory;
    EXPECT_GE(bytes, limit) << memory;
    EXPECT_LE(bytes, limit + memory.value("last_sample_bytes", int64_t{0})) << memory;
    EXPECT_LT(memory.value("recorded_seconds", 999.0), 120.0) << memory;
    EXPECT_TRUE(memory.value("has_recording", false)) << memory;

    RunResult bad = RunGame("--headless --scenario record --record-memory-mb 0" + folders);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.out.find("--record-memory-mb needs a whole number of MiB above 0"), std::string::npos) << bad.out;
}

TEST(AppRunTest, SkidScenarioMarksAsphaltAndSandAndThrowsSmokeAndDust) {
    test::TempDir dir;
    RunResult run = RunGame("--headless --scenario skid --data-dir '" + (dir / "d").string() + "' --cache-dir '" +
                            (dir / "c").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json skid = nlohmann::json::parse(LastLine(run.out));
    EXPECT_GE(skid.value("handbrake_turn_kmh", 0.0), 60.0) << skid;
    EXPECT_GT(std::abs(skid.value("heading_change_deg", 0.0)), 90.0) << skid;
    EXPECT_GT(skid.value("skidmark_quads", 0), 0) << skid;
    EXPECT_GT(skid.value("sand_skidmark_quads", 0), 0) << skid;
    EXPECT_EQ(skid.value("skidmark_layers", nlohmann::json::array()), nlohmann::json::array({"Asphalt", "Sand"}))
        << skid;
    EXPECT_GT(skid.value("smoke_particles_peak", 0), 0) << skid;
    EXPECT_GT(skid.value("dust_particles_peak", 0), 0) << skid;
}

// The map list fills from the development map server over the sample maps; both samples are queued
// from their description panels (the second waits), download one after the other (the plain one
// through a cut, resuming after the kept bytes) and install; the plain one is deleted through its
// panel and the message box, and the list without the server shows the other one. The data folder
// keeps no map afterwards.
TEST(AppRunTest, DownloadScenarioQueuesBothSamplesResumesAfterTheCutAndDeletesOne) {
    test::TempDir dir;
    RunResult run = RunGame("--headless --scenario download --data-dir '" + (dir / "d").string() + "' --cache-dir '" +
                            (dir / "c").string() + "'");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const nlohmann::json result = nlohmann::json::parse(LastLine(run.out));
    EXPECT_EQ(result.value("catalogue_maps", 0), 2) << result;
    EXPECT_EQ(result.value("tiles_with_preview", 0), 2) << result;
    EXPECT_TRUE(result.value("second_in_queue", false)) << result;
    EXPECT_EQ(result.value("installed_maps", 0), 2) << result;
    EXPECT_TRUE(result.value("resumed_after_cut", false)) << result;
    EXPECT_TRUE(result.value("download_sha256_match", false)) << result;
    EXPECT_GT(result.value("bytes_downloaded", 0), 0) << result;
    EXPECT_LE(result.value("bytes_downloaded", 0), result.value("map_files_bytes", -1)) << result;
    EXPECT_TRUE(result.value("deleted_map_gone", false)) << result;
    ASSERT_TRUE(result.contains("offline_listing")) << result;
    EXPECT_EQ(result["offline_listing"].value("tiles", nlohmann::json::array()),
              nlohmann::json::array({"sample_protected"}))
        << result;
    EXPECT_FALSE(result["offline_listing"].value("status", "").empty()) << result;
    EXPECT_FALSE(std::filesystem::exists(dir / "d" / "Maps" / "sample_plain"));
    EXPECT_FALSE(std::filesystem::exists(dir / "d" / "Maps" / "sample_protected"));
}

TEST(AppRunTest, UnusableDataFolderIsAClearError) {
    test::TempDir dir;
    std::FILE* file = std::fopen((dir / "file").c_str(), "w");
    std::fclose(file);
    RunResult run = RunGame("--headless --frames 1 --data-dir '" + (dir / "file" / "data").string() + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("cannot use"), std::string::npos) << run.out;
}

} // namespace
} // namespace ob::app
