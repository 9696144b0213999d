#include "app/DriveScenario.h"

#include "app/GameSetup.h"
#include "app/Scenarios.h"
#include "content/OblimarMap.h"
#include "core/MenuInGame.h"
#include "core/PlaceholderMenu.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

constexpr double FrameSeconds = 1.0 / 60.0;
constexpr double LimitSeconds = 120.0;
// The drive ends this far from the spawn, well before the straight does.
constexpr float DriveDistance = 250.0f;
constexpr int CameraPresses = 3;

const char* ModeName(Tavik_Camera::CameraMode mode) {
    switch (mode) {
    case Tavik_Camera::CameraMode::TPS:
        return "TPS";
    case Tavik_Camera::CameraMode::FPS:
        return "FPS";
    case Tavik_Camera::CameraMode::WHEEL:
        return "WHEEL";
    case Tavik_Camera::CameraMode::FIXED:
        return "FIXED";
    case Tavik_Camera::CameraMode::CINEMATIC:
        return "CINEMATIC";
    case Tavik_Camera::CameraMode::TOP:
        return "TOP";
    case Tavik_Camera::CameraMode::Free:
        return "Free";
    }
    return "?";
}

class Driver {
public:
    explicit Driver(Engine& engine) : engine(engine) {}

    void Frame() {
        engine.Tick(FrameSeconds);
        seconds += FrameSeconds;
        if (seconds > LimitSeconds) {
            throw std::runtime_error("the drive did not finish within " + std::to_string(LimitSeconds) + " s (" +
                                     stage + ")");
        }
    }

    void Until(const std::string& what, const std::function<bool()>& done) {
        stage = what;
        while (!done()) {
            Frame();
        }
    }

    void Frames(double duration) {
        for (double t = 0.0; t < duration; t += FrameSeconds) {
            Frame();
        }
    }

    // A click where a player would click: the middle of the button, through the pointer events.
    void Click(Button& button) {
        Vector2 at = button.GetGameObject()->GetComponent<RectTransform>()->WorldBounds().Center();
        Input::InjectMouseButton(0, true, at);
        Frame();
        Input::InjectMouseButton(0, false);
        Frame();
    }

    void Press(KeyCode key) {
        Input::InjectKey(key, true);
        Frame();
        Input::InjectKey(key, false);
        Frame();
    }

    std::string ActiveScene() const {
        Scene* active = engine.Scenes().GetActiveScene();
        return active != nullptr ? active->GetName() : std::string();
    }

private:
    Engine& engine;
    double seconds = 0.0;
    std::string stage = "start-up";
};

double Tenths(float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; }

Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

Tavik_Camera* PlayerCamera() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerCamera.Get() : nullptr;
}

// Holds the car in the right-hand lane with the arrow keys, as a player would: steer back towards
// the lane's centre line, turning in against the car's own drift.
void Steer(const Tavik_CarControllerV3& car, float laneX) {
    const Transform* body = car.GetTransform();
    Vector3 forward = body->Forward();
    float offset = body->GetPosition().x - laneX;
    float heading = std::atan2(forward.x, forward.z);
    float correction = -(0.15f * offset + 1.5f * heading);
    Input::InjectKey(KeyCode::LeftArrow, correction < -0.05f);
    Input::InjectKey(KeyCode::RightArrow, correction > 0.05f);
}

nlohmann::json RunDrive(ScenarioContext& context) {
    Engine& engine = context.engine;
    Driver driver(engine);
    // The player's choice on the settings screen: keyboard and mouse.
    Prefs::SetInt("DRP_Controls", 4);

    if (!StartGame(engine)) {
        throw std::runtime_error("the game's start-up could not begin");
    }
    PlaceholderMenu* menu = nullptr;
    driver.Until("waiting for the menu", [&] {
        menu = driver.ActiveScene() == "menu" ? FindObjectOfType<PlaceholderMenu>() : nullptr;
        return menu != nullptr && menu->playButton;
    });
    // The menu fades in from black; its cover takes the pointer until it has cleared.
    driver.Frames(1.5);
    driver.Click(*menu->playButton);

    Tavik_CarControllerV3* car = nullptr;
    driver.Until("waiting for the map and its car", [&] {
        car = driver.ActiveScene() == OblimarMap::SceneName ? PlayerCar() : nullptr;
        return car != nullptr;
    });
    GameObject* spawnPoint = GameObject::Find("spawn_point");
    if (spawnPoint == nullptr) {
        throw std::runtime_error("the map has no \"spawn_point\"");
    }
    Vector3 spawnedAt = car->GetTransform()->GetPosition();
    Vector3 fromSpawn = spawnedAt - spawnPoint->GetTransform()->GetPosition();
    bool atSpawnPoint = std::hypot(fromSpawn.x, fromSpawn.z) < 0.5f && std::abs(fromSpawn.y) < 2.0f;
    std::string carName;
    if (std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance()) {
        for (auto& entry : catalogue->TavikDemoVehicles) {
            if (entry.MatchesVehicle(Ref<Tavik_CarControllerV3>(car))) {
                carName = entry.carControllerPrefabPath;
                break;
            }
        }
    }
    Ref<Tavik_CarControllerV3> carRef(car);

    // Settle on the springs and let the engine start.
    driver.Frames(1.5);
    std::vector<std::string> modesSeen;
    auto noteMode = [&] {
        if (Tavik_Camera* camera = PlayerCamera()) {
            std::string mode = ModeName(camera->cameraMode);
            if (std::find(modesSeen.begin(), modesSeen.end(), mode) == modesSeen.end()) {
                modesSeen.push_back(mode);
            }
        }
    };
    noteMode();

    const float laneX = spawnPoint->GetTransform()->GetPosition().x;
    float distance = 0.0f;
    float maxSpeed = 0.0f;
    int presses = 0;
    double driving = 0.0;
    Input::InjectKey(KeyCode::UpArrow, true);
    driver.Until("driving down the straight", [&] {
        if (!carRef) {
            throw std::runtime_error("the player's car was lost while driving");
        }
        Steer(*carRef, laneX);
        Vector3 moved = carRef->GetTransform()->GetPosition() - spawnedAt;
        distance = std::hypot(moved.x, moved.z);
        maxSpeed = std::max(maxSpeed, carRef->speed);
        driving += FrameSeconds;
        // The camera key, every few seconds of the drive.
        if (presses < CameraPresses && driving >= 3.0 * (presses + 1)) {
            ++presses;
            driver.Press(Tavik_Settings::Instance() ? Tavik_Settings::Instance()->changeCameraKB : KeyCode::C);
            noteMode();
        }
        return distance >= DriveDistance && presses == CameraPresses;
    });
    Input::InjectKey(KeyCode::UpArrow, false);
    Input::InjectKey(KeyCode::LeftArrow, false);
    Input::InjectKey(KeyCode::RightArrow, false);
    Input::InjectKey(KeyCode::DownArrow, true);
    driver.Until("braking to a stop", [&] { return !carRef || carRef->speed < 1.0f; });
    Input::InjectKey(KeyCode::DownArrow, false);
    if (carRef) {
        Vector3 moved = carRef->GetTransform()->GetPosition() - spawnedAt;
        distance = std::hypot(moved.x, moved.z);
    }

    driver.Press(Input::BackKey);
    MenuInGame* inGameMenu = FindObjectOfType<MenuInGame>();
    if (inGameMenu == nullptr || !inGameMenu->IsAlertShown() || !inGameMenu->alertPositive) {
        throw std::runtime_error("Escape did not open the exit dialog");
    }
    driver.Click(*inGameMenu->alertPositive);
    driver.Until("returning to the menu", [&] { return driver.ActiveScene() == "menu"; });

    return nlohmann::json{{"scenario", "drive"},
                          {"car", carName},
                          {"spawned_at_spawn_point", atSpawnPoint},
                          {"distance_m", Tenths(distance)},
                          {"max_speed_kmh", Tenths(maxSpeed)},
                          {"camera_modes_seen", modesSeen},
                          {"final_scene", driver.ActiveScene()}};
}

} // namespace

void RegisterDriveScenario() { Scenarios::Register("drive", RunDrive); }

} // namespace ob::app
