#pragma once

#include "platform/input/KeyCode.h"
#include "vehicle/TestWorld.h"

class Tavik_CarControllerV3;
class Tavik_Recorder;
class Tavik_UIDashboardButton;

namespace ob {
class Engine;
}

namespace ob::app {

// The stage of the record and replay scenarios, on the test world: the built-in HUD (its status box
// shows the recorder's messages), keyboard controls and English texts, and two Sedans, each with
// the recorder the scene manager gives it: the player's car, which is driven head-on into the wall,
// and a car standing near the wall beside its path.
struct CrashRecording {
    static constexpr const char* CarName = "Sedan";
    static constexpr float CrashSpeedKmh = 50.0f;

    TestWorld world;
    Tavik_UIDashboardButton* dashboard = nullptr;
    Tavik_CarControllerV3* crashing = nullptr;
    Tavik_CarControllerV3* standing = nullptr;
    // The crashing car's recorder, which the record and replay keys reach.
    Tavik_Recorder* recorder = nullptr;

    // Builds the stage and lets the cars land on their wheels; throws when a part of it is missing.
    static CrashRecording SetUp(Engine& engine);
    // Drives the crashing car into the wall; throws when it never hits.
    void DriveIntoWall(Engine& engine);
};

// The recorder the scene manager gave `car`; throws when it has none.
Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3& car);
// A key down for one frame and up in the next, as the keyboard sends it; frames of `frameSeconds`.
void PressKey(Engine& engine, KeyCode key, double frameSeconds = 1.0 / 60.0);

} // namespace ob::app
