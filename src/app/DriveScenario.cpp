/*
 * Plays one drive from menu to menu and returns what it measured as JSON. The work sits in the
 * conditions handed to the driver's Until: while it waits, the condition steers, presses keys,
 * samples the car and answers whether the stage is over. The stages must run in order, since the
 * car found in the first serves the later ones and braking begins only once the throttle key is
 * released. Missing objects that the run can't go on without throw, while missing lamps, HUD or
 * settings only change the reported values. The helpers above judge lamps, glass and labels
 * without changing them.
 */
#include "app/DriveScenario.h"

#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "content/OblimarMap.h"
#include "menus/MenuInGame.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

// Each call of a waiting condition adds this much to its own clock, so the timings below are
// counted in frames of game time and not read from a wall clock.
constexpr double FrameSeconds = ScenarioDriver::FrameSeconds;
constexpr double LimitSeconds = 120.0;
// The drive ends this far from the spawn, well before the straight does.
constexpr float DriveDistance = 250.0f;
// The presses fall due at 3, 6 and 9 seconds of driving; with the mode noted before the start, at
// most four different modes can be reported.
constexpr int CameraPresses = 3;
// The low-beam key goes on this far into the drive and off again a little later; by then the head
// lamps have eased up to their own intensity (within this share of it).
constexpr double LowBeamOnAt = 1.0;
constexpr double LowBeamOffAt = 2.5;
// A lamp whose own intensity is 2.0 counts as lit from 1.9 upwards.
constexpr float LampLitShare = 0.95f;
// The revs at which the engine's layers are counted.
constexpr float LayerCountRPM = 4000.0f;
// The brake lamps and their glass are read this far into the stop, with the pedal down.
constexpr double BrakeLampsAt = 0.5;
constexpr float BrakePedalDown = 0.1f;
// Below this speed the car counts as stopped, km/h.
constexpr float StoppedKmh = 1.0f;

// There is no default case, so a value without a case of its own falls through to the "?" at the
// end.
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

using Driver = ScenarioDriver;

// The car's lamps of one kind.
std::vector<Tavik_Light*> Lamps(Tavik_CarControllerV3& car, Tavik_Light::LightType type) {
    std::vector<Tavik_Light*> lamps;
    for (Tavik_Light* lamp : car.GetGameObject()->GetComponentsInChildren<Tavik_Light>(true)) {
        // Lamps without a light are left out here, which is what lets AllLit, AllDark and
        // GlassGlows dereference _light without a check.
        if (lamp->lightType == type && lamp->_light) {
            lamps.push_back(lamp);
        }
    }
    return lamps;
}

// There are lamps and each shines at `share` of its own intensity or more.
bool AllLit(const std::vector<Tavik_Light*>& lamps, float share) {
    // std::all_of is true for an empty range, so the emptiness test keeps a car without such lamps
    // from passing. A default intensity of zero fails too, because 0 >= share * 0 would otherwise
    // hold for a dark lamp.
    return !lamps.empty() && std::all_of(lamps.begin(), lamps.end(), [share](Tavik_Light* lamp) {
        return lamp->defaultIntensity > 0.0f && lamp->_light->intensity >= share * lamp->defaultIntensity;
    });
}

// Dark means exactly zero, not merely dim, so a lamp still fading out fails. No lamps at all gives
// false here as well, so AllDark is not the opposite of AllLit.
bool AllDark(const std::vector<Tavik_Light*>& lamps) {
    return !lamps.empty() &&
           std::all_of(lamps.begin(), lamps.end(), [](Tavik_Light* lamp) { return lamp->_light->intensity == 0.0f; });
}

float Brightest(const Color& c) { return std::max({c.r, c.g, c.b}); }

// Every lamp has glass, and all of it glows as its lamp at `share` of the lamp's intensity would.
bool GlassGlows(Tavik_CarControllerV3& car, const std::vector<Tavik_Light*>& lamps, float share) {
    const std::vector<Tavik_LightEmission*> glass =
        car.GetGameObject()->GetComponentsInChildren<Tavik_LightEmission>(true);
    return !lamps.empty() && std::all_of(lamps.begin(), lamps.end(), [&](Tavik_Light* lamp) {
        int lenses = 0;
        for (Tavik_LightEmission* lens : glass) {
            // A lens belongs to the lamp whose light it shares. Lenses of other lamps, and those
            // without a material to read, are passed over and don't count towards this lamp.
            if (lens->sharedLight.Get() != lamp->_light.Get() || !lens->material) {
                continue;
            }
            const Light& light = *lamp->_light;
            // Only glass without a texture takes the light's colour into account. With a brightest
            // channel of 0.8, a default intensity of 1 and a multiplier of 2, full is 1.6, so a
            // share of 0.95 asks for an emission of at least 1.52.
            const float base = lens->noTexture ? Brightest(light.color) : 1.0f;
            const float full = base * lamp->defaultIntensity * lens->multiplier;
            // Written as a negated comparison so that a NaN is refused along with zero and
            // negative values. One lens that is too dim fails the whole check.
            if (!(full > 0.0f) || Brightest(lens->material->GetColor("_EmissionColor")) < share * full) {
                return false;
            }
            ++lenses;
        }
        // A lamp for which no lens was counted fails, so missing glass can't pass as glowing
        // glass.
        return lenses > 0;
    });
}

// A label's whole number, null when it shows none.
nlohmann::json LabelNumber(const Text* label) {
    if (label == nullptr) {
        return nullptr;
    }
    const std::string& text = label->GetText();
    long value = 0;
    const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must take up the entire label: "87" gives 87, while "87 km/h", an empty text or a
    // value too large for long gives null.
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || text.empty()) {
        return nullptr;
    }
    return value;
}

// Widened to double before rounding, so that 87.46 is written as 87.5 and not with the digits a
// float would drag along.
double Tenths(float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; }

// Null until both the scene manager and its player vehicle exist, so it can be polled while the
// map loads.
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
    // Zero when the car points along +z and positive when it is turned towards +x. One metre right
    // of the lane with a heading of 0.1 gives -(0.15 + 0.15) = -0.3, which is a press to the left.
    float heading = std::atan2(forward.x, forward.z);
    float correction = -(0.15f * offset + 1.5f * heading);
    // Both keys are set on each call, so changing sides releases the other key. Within 0.05
    // neither is held, which keeps the car from twitching; driving straight, that allows about
    // 0.33 m of offset.
    Input::InjectKey(KeyCode::LeftArrow, correction < -0.05f);
    Input::InjectKey(KeyCode::RightArrow, correction > 0.05f);
}

nlohmann::json RunDrive(ScenarioContext& context) {
    Engine& engine = context.engine;
    Driver driver(engine, "drive", LimitSeconds);
    driver.PlayFromMenu();

    Tavik_CarControllerV3* car = nullptr;
    driver.Until("waiting for the map and its car", [&] {
        // Set back to null while another scene is active, so a car is accepted only once the map
        // itself is the active scene.
        car = driver.ActiveScene() == OblimarMap::SceneName ? PlayerCar() : nullptr;
        return car != nullptr;
    });
    GameObject* spawnPoint = GameObject::Find("spawn_point");
    if (spawnPoint == nullptr) {
        throw std::runtime_error("the map has no \"spawn_point\"");
    }
    Vector3 spawnedAt = car->GetTransform()->GetPosition();
    Vector3 fromSpawn = spawnedAt - spawnPoint->GetTransform()->GetPosition();
    // The position is taken before the car settles, and height gets more slack than the ground
    // plane: 2 m against 0.5 m.
    bool atSpawnPoint = std::hypot(fromSpawn.x, fromSpawn.z) < 0.5f && std::abs(fromSpawn.y) < 2.0f;
    std::string carName;
    // The first matching entry names the car; without a catalogue or a match the name stays empty
    // and the run goes on.
    if (std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance()) {
        for (auto& entry : catalogue->TavikDemoVehicles) {
            if (entry.MatchesVehicle(Ref<Tavik_CarControllerV3>(car))) {
                carName = entry.carControllerPrefabPath;
                break;
            }
        }
    }
    // The conditions below test this reference before they use the car, as the drive lasts many
    // frames and the raw pointer can't tell whether the car still exists.
    Ref<Tavik_CarControllerV3> carRef(car);

    // Settle on the springs and let the engine start.
    driver.Frames(1.5);
    std::vector<std::string> modesSeen;
    // Keeps the modes in the order they were first seen, each one once, so a press that leads back
    // to a known mode adds nothing.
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
    const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    // The keys come from the vehicle settings, so a changed binding is followed; C and L serve
    // only when there are no settings.
    const KeyCode cameraKey = settings != nullptr ? settings->changeCameraKB : KeyCode::C;
    const KeyCode lowBeamKey = settings != nullptr ? settings->lowBeamHeadlightsKB : KeyCode::L;
    const std::vector<Tavik_Light*> headLamps = Lamps(*car, Tavik_Light::LightType::HeadLight);
    const std::vector<Tavik_Light*> brakeLamps = Lamps(*car, Tavik_Light::LightType::BrakeLight);
    float distance = 0.0f;
    float maxSpeed = 0.0f;
    int presses = 0;
    int lowBeamPresses = 0;
    bool headLampsRose = false;
    bool headLampsDarkAgain = false;
    float lastRPM = 0.0f;
    int layersAudible = 0;
    nlohmann::json hudSpeed = nullptr;
    nlohmann::json hudGear = nullptr;
    float carSpeedAtEnd = 0.0f;
    int carGearAtEnd = 0;
    double driving = 0.0;
    Input::InjectKey(KeyCode::UpArrow, true);
    driver.Until("driving down the straight", [&] {
        if (!carRef) {
            throw std::runtime_error("the player's car was lost while driving");
        }
        Steer(*carRef, laneX);
        Vector3 moved = carRef->GetTransform()->GetPosition() - spawnedAt;
        // Straight-line distance from the spawn over the ground, not the length of the path
        // driven.
        distance = std::hypot(moved.x, moved.z);
        maxSpeed = std::max(maxSpeed, carRef->speed);
        driving += FrameSeconds;
        // The camera key, every few seconds of the drive.
        if (presses < CameraPresses && driving >= 3.0 * (presses + 1)) {
            ++presses;
            driver.Press(cameraKey);
            noteMode();
        }
        // The low beam on and off again with its key.
        if ((lowBeamPresses == 0 && driving >= LowBeamOnAt) || (lowBeamPresses == 1 && driving >= LowBeamOffAt)) {
            ++lowBeamPresses;
            driver.Press(lowBeamKey);
        }
        if (lowBeamPresses == 1 && carRef->lowBeamHeadLightsOn) {
            // Once reached, this stays true: the lamps ease up, so it is enough that they were all
            // lit in some frame between the two presses.
            headLampsRose = headLampsRose || AllLit(headLamps, LampLitShare);
        }
        if (lowBeamPresses == 2) {
            // Overwritten on each call, unlike the flag above, so the state in the last frame of
            // the drive is the one that counts.
            headLampsDarkAgain = !carRef->lowBeamHeadLightsOn && AllDark(headLamps);
        }
        // The engine's layers as the revs pass on their way up.
        const float rpm = carRef->engineRPM;
        // Catches the frame in which the revs cross the mark upwards, for example from 3,900 to
        // 4,050. A count of zero leaves the test open for a later crossing.
        if (lastRPM < LayerCountRPM && rpm >= LayerCountRPM && layersAudible == 0) {
            layersAudible = carRef->AudibleEngineLayerCount();
        }
        lastRPM = rpm;
        // Distance alone doesn't end the drive: the third camera press falls due at 9 seconds, so
        // a fast car goes on past 250 m until the presses are done.
        const bool done = distance >= DriveDistance && presses == CameraPresses && lowBeamPresses == 2;
        if (done) {
            // What the HUD shows at the end of the straight, beside what the car knows.
            Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
            Tavik_UIDashboardDisplay* hud = manager != nullptr ? manager->activePlayerCanvas.Get() : nullptr;
            if (hud != nullptr) {
                // Read in the same call as the car's own speed and gear below, so that the two can
                // be compared; a missing HUD or label leaves null.
                hudSpeed = LabelNumber(hud->KMHLabel.Get());
                if (const Text* gear = hud->GearLabel.Get()) {
                    hudGear = gear->GetText();
                }
            }
            carSpeedAtEnd = carRef->speed;
            // As the gear label counts forward gears: the first is 1.
            carGearAtEnd = carRef->currentGear + 1;
        }
        return done;
    });
    // The throttle and both steering keys are let go before the brake key goes down, since an
    // injected key is held until it is released.
    Input::InjectKey(KeyCode::UpArrow, false);
    Input::InjectKey(KeyCode::LeftArrow, false);
    Input::InjectKey(KeyCode::RightArrow, false);
    Input::InjectKey(KeyCode::DownArrow, true);
    double braking = 0.0;
    bool brakeLampsRead = false;
    bool brakeLampsLit = false;
    driver.Until("braking to a stop", [&] {
        if (!carRef) {
            // A lost car ends the wait instead of throwing; stopped then comes out false.
            return true;
        }
        braking += FrameSeconds;
        // Read once, in the first frame at or past half a second. If the car has stopped before
        // that, the lamps are never read and the result stays false.
        if (!brakeLampsRead && braking >= BrakeLampsAt) {
            brakeLampsRead = true;
            brakeLampsLit = carRef->brakeInput >= BrakePedalDown && AllLit(brakeLamps, LampLitShare) &&
                            GlassGlows(*carRef, brakeLamps, LampLitShare);
        }
        return carRef->speed < StoppedKmh;
    });
    Input::InjectKey(KeyCode::DownArrow, false);
    const bool stopped = carRef && carRef->speed < StoppedKmh;
    if (carRef) {
        // Measured anew at standstill, so the reported distance includes the braking; if the car
        // is gone, the last value from the drive stands.
        Vector3 moved = carRef->GetTransform()->GetPosition() - spawnedAt;
        distance = std::hypot(moved.x, moved.z);
    }

    driver.Press(Input::BackKey);
    MenuInGame* inGameMenu = FindObjectOfType<MenuInGame>();
    // The dialog must be showing and have its positive button before the click, so a failure is
    // reported here and not as a later wait for the menu.
    if (inGameMenu == nullptr || !inGameMenu->IsAlertShown() || !inGameMenu->Positive) {
        throw std::runtime_error("Escape did not open the exit dialog");
    }
    driver.Click(*inGameMenu->Positive->GetGameObject());
    driver.Until("returning to the menu", [&] { return driver.ActiveScene() == "menu"; });

    return nlohmann::json{{"scenario", "drive"},
                          {"car", carName},
                          {"spawned_at_spawn_point", atSpawnPoint},
                          {"distance_m", Tenths(distance)},
                          {"max_speed_kmh", Tenths(maxSpeed)},
                          {"camera_modes_seen", modesSeen},
                          {"hud_speed_kmh", hudSpeed},
                          {"car_speed_kmh", Tenths(carSpeedAtEnd)},
                          {"hud_gear", hudGear},
                          {"car_gear", carGearAtEnd},
                          {"engine_layers_audible", layersAudible},
                          {"brake_lamps_lit_when_braking", brakeLampsLit},
                          {"headlights_toggled", headLampsRose && headLampsDarkAgain},
                          {"stopped_after_braking", stopped},
                          {"final_scene", driver.ActiveScene()}};
}

} // namespace

void RegisterDriveScenario() { Scenarios::Register("drive", RunDrive); }

} // namespace ob::app
