/*
 * Measures how much top speed a sedan gains from the tuning panel, and whether the tuned values
 * outlive the settings store being closed. The scene builder fills BuiltWorld with the test
 * world's positions, and both cars start from the same spot in it. Each goes through SpawnSedan
 * and then FullThrottleTopSpeed, with scripted inputs in place of a player. The panel's values are
 * copied out before the store is reopened, and the panel is reset only after that comparison.
 */
#include "app/EquipmentScenario_Tuning.h"

#include "content/OblimarTuningPanel.h"
#include "core/GameState.h"
#include "menus/MenuInGame.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/SceneManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/UISystem.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/DataSettings.h"
#include "vehicle/tuning/TuningPanelButton.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace ob::app {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr const char* SceneName = "EquipmentTuning";
constexpr const char* CarName = "Sedan";
constexpr double FullThrottleSeconds = 60.0;
// What the player types: well above the sedan's factory 320 N·m and 225 km/h, and a top speed the
// test world's straight can hold for the rest of the minute.
constexpr const char* TunedMotorForce = "1100";
constexpr const char* TunedTopSpeed = "280";

// The positions of the scene's test world, kept by its builder.
TestWorld& BuiltWorld() {
    // Assigned anew each time the scene is built, so a reference taken from here stays valid but
    // shows the positions of the latest load.
    static TestWorld world;
    return world;
}

// Runs whole frames until the summed time reaches `seconds`. A remainder shorter than a frame
// still costs a full one: 0.01 s runs one frame of about 0.0167 s, and 0 runs none.
void Tick(Engine& engine, double seconds) {
    for (double t = 0.0; t < seconds; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
    }
}

// A fresh sedan at the start of the straight, woken and settled, engine running.
Tavik_CarControllerV3& SpawnSedan(Engine& engine, const TestWorld& world) {
    Tavik_CarControllerV3* car = CarTemplates::Spawn(CarName, world.asphaltStart + Vector3(0.0f, 0.7f, -40.0f));
    if (car == nullptr || !car->TemplateValid()) {
        throw std::runtime_error("the sedan could not be spawned");
    }
    // Neutral inputs while the car settles, so that no pedal is down when the engine starts.
    Tavik_InputManager::ScriptInputs(Tavik_Inputs{});
    Tick(engine, 1.0);
    car->StartEngine(true);
    Tick(engine, 0.2);
    return *car;
}

// Returns the highest speed seen after any frame, not the last one, so slowing down near the end
// does not lower the figure.
float FullThrottleTopSpeed(Engine& engine, Tavik_CarControllerV3& car) {
    Tavik_Inputs inputs;
    inputs.throttleInput = 1.0f;
    Tavik_InputManager::ScriptInputs(inputs);
    float top = 0.0f;
    for (double t = 0.0; t < FullThrottleSeconds; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
        top = std::max(top, car.speed);
    }
    Tavik_InputManager::ScriptInputs(Tavik_Inputs{});
    return top;
}

// Saves and closes the store, forgets every value and opens the same file again, so that what is
// read next comes from the file. Without a store file (no data folder) a temporary one stands in
// and the values go back to memory only afterwards.
bool ReopenedStoreHolds(const std::function<bool()>& check) {
    std::filesystem::path file = Prefs::FilePath();
    std::filesystem::path scratch;
    if (!Prefs::IsOpen() || file.empty()) {
        // The random suffix keeps overlapping runs from sharing a folder.
        scratch = std::filesystem::temp_directory_path() / ("oblimar-tuning-" + std::to_string(std::random_device{}()));
        file = scratch / "prefs.sqlite";
        if (!Prefs::Open(file)) {
            throw std::runtime_error("no store file could be opened to test a restart");
        }
    }
    Prefs::Close();
    Prefs::Reset();
    if (!Prefs::Open(file)) {
        throw std::runtime_error("the stored settings could not be opened again");
    }
    const bool held = check();
    if (!scratch.empty()) {
        // Closed first, because some platforms refuse to delete an open file. The error-code
        // overload keeps a folder that will not go from costing the run its result.
        Prefs::Close();
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return held;
}

} // namespace

nlohmann::json RunEquipmentTuning(ScenarioContext& context) {
    Engine& engine = context.engine;
    SceneManager& scenes = SceneManager::Instance();
    // The name is registered once; the builder inside runs at each load.
    if (!scenes.HasScene(SceneName)) {
        scenes.RegisterScene(SceneName, [](Scene& scene) {
            BuiltWorld() = TestWorld::Build();
            GameObject* controller = GameObject::Create("GameController", scene);
            controller->SetTag("GameController");
            controller->AddComponent<MenuInGame>();
            UISystem::Get();
            Canvas* canvas = DefaultControls::CreateCanvas("Tuning Canvas", {1920.0f, 1080.0f}, 0.5f, 10);
            OblimarTuningPanel::Build(*canvas, *controller);
        });
    }
    scenes.LoadScene(SceneName);
    Tick(engine, 0.1);
    GameObject* controller = GameObject::FindWithTag("GameController");
    CarSettingsManager* panel = controller != nullptr ? controller->GetComponent<CarSettingsManager>() : nullptr;
    TuningPanelButton* button = FindObjectOfType<TuningPanelButton>();
    if (panel == nullptr || button == nullptr) {
        throw std::runtime_error("the tuning panel is missing");
    }
    const TestWorld& world = BuiltWorld();

    Tavik_CarControllerV3& factory = SpawnSedan(engine, world);
    const float factoryTop = FullThrottleTopSpeed(engine, factory);
    // Destroyed at once, because the next sedan spawns in the same place. `factory` must not be
    // used after this.
    DestroyImmediate(factory.GetGameObject());

    Tavik_CarControllerV3& tuned = SpawnSedan(engine, world);
    button->OnClicked();
    panel->MotorChange(TunedMotorForce);
    panel->maxSpeed(TunedTopSpeed);
    if (!button->FastClose()) {
        throw std::runtime_error("the tuning panel refused to close");
    }
    const std::string id = panel->nowCarSettings ? panel->nowCarSettings->carName : std::string();
    // Read from the panel rather than from the typed constants, so the store is compared with what
    // the panel really holds.
    const int motor = panel->NowMotorForce, top = panel->NowMaxSpeed, brake = panel->NowBrakeForce;
    const float front = panel->NowFrontSuspension, back = panel->NowBackSuspension;
    const std::string rear = panel->Rear ? "True" : "False", frontDrive = panel->Front ? "True" : "False";
    const float tunedTop = FullThrottleTopSpeed(engine, tuned);

    // Each key is a name followed by the car's id. The fallback -1 lets a missing number show up
    // as a mismatch, and floats must come back exactly equal. Without an id the store is not
    // reopened and the answer is false.
    const bool survives = !id.empty() && ReopenedStoreHolds([&] {
        return Prefs::GetInt("NowMotorForce" + id, -1) == motor && Prefs::GetInt("NowMaxSpeed" + id, -1) == top &&
               Prefs::GetInt("NowBrakeForce" + id, -1) == brake &&
               Prefs::GetFloat("NowFrontSuspension" + id, -1.0f) == front &&
               Prefs::GetFloat("NowBackSuspension" + id, -1.0f) == back && Prefs::GetString("Rear" + id) == rear &&
               Prefs::GetString("Front" + id) == frontDrive;
    });

    Tavik_InputManager::ScriptInputs(std::nullopt);
    panel->ForwardSetDefualt();
    panel->ResetHaveCars();
    DestroyImmediate(tuned.GetGameObject());
    return nlohmann::json{
        {"tuned_top_speed_gain_kmh", tunedTop - factoryTop},

        {"tuning_survives_restart", survives},
    };
}

} // namespace ob::app
