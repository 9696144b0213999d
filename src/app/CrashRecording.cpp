#include "app/CrashRecording.h"

#include "app/ScenarioCars.h"
#include "content/OblimarHud.h"
#include "core/Data.h"
#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"
#include "replay/playback/Tavik_Recorder.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <stdexcept>

namespace ob::app {

namespace {

using namespace ScenarioCars;

constexpr float RunUpMetres = 20.0f;
// Half the Sedan's length: root to nose.
constexpr float NoseOffset = 2.3f;
// The standing car: beside the crashing car's path, its nose this far short of the wall.
constexpr float StandingAside = 4.5f;
constexpr float StandingShortOfWall = 3.0f;
// The cars land on their wheels before anything is recorded.
constexpr double LandingSeconds = 0.5;

// The HUD of the built-in map on a canvas of its own: its status box shows the recorder's messages.
Tavik_UIDashboardButton& BuildDashboard() {
    ob::UISystem::Get();
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Record Canvas", {1920.0f, 1080.0f}, 0.5f, 10);
    ob::RectTransform* controllerButtons =
        ob::DefaultControls::CreateUIObject("ControllerButtons", canvas->GetTransform());
    OblimarHud::Build(*canvas, *controllerButtons->GetGameObject());
    Tavik_UIDashboardButton* button = Tavik_UIDashboardButton::FindStatusButton();
    if (button == nullptr) {
        throw std::runtime_error("the dashboard has no status box");
    }
    return *button;
}

} // namespace

CrashRecording CrashRecording::SetUp(Engine& engine) {
    CrashRecording stage{TestWorld::Build()};
    Tavik_InputManager::Reset();
    // The record and replay keys are read in keyboard mode; the messages are compared in English.
    GameState::Settings().Controls = Data::Control::Keyboard;
    GameState::Settings().Language = "EN";
    stage.dashboard = &BuildDashboard();
    // The scene manager gives every car that starts its recorder.
    Tavik_SceneManager::Instance();

    const Vector3 wall = stage.world.wallFace;
    stage.crashing = &Spawn(engine, CarName, wall - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset), Quat::Identity());
    // The standing car, which the player's capture takes along.
    stage.standing = &Spawn(engine, CarName, wall - Vector3(StandingAside, 0.0f, NoseOffset + StandingShortOfWall),
                            Quat::Identity());
    Settle(engine, LandingSeconds);
    // The record and replay keys act on the player's car.
    Tavik::RegisterPlayerVehicle(stage.crashing, true);
    stage.recorder = &RecorderOf(*stage.crashing);
    return stage;
}

void CrashRecording::DriveIntoWall(Engine& engine) {
    Tavik_CarControllerV3& car = *crashing;
    const float wallZ = world.wallFace.z;
    Drive(
        engine, car, CrashSpeedKmh, [&] { return wallZ - (car.GetTransform()->GetPosition().z + NoseOffset); },
        [&] { return car.allDamage > 0.0f; });
    if (car.allDamage == 0.0f) {
        throw std::runtime_error("the car never hit the wall");
    }
}

Tavik_Recorder& RecorderOf(const Tavik_CarControllerV3& car) {
    for (const Ref<Tavik_RecorderBase>& entry : Tavik_SceneManager::Instance()->allRecorders) {
        auto* recorder = dynamic_cast<Tavik_Recorder*>(entry.Get());
        if (recorder != nullptr && recorder->carController.Get() == &car) {
            return *recorder;
        }
    }
    throw std::runtime_error("the car got no recorder");
}

void PressKey(Engine& engine, KeyCode key, double frameSeconds) {
    Input::InjectKey(key, true);
    engine.Tick(frameSeconds);
    Input::InjectKey(key, false);
    engine.Tick(frameSeconds);
}

} // namespace ob::app
