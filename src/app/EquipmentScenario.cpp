/*
 * Runs three pieces of vehicle equipment one after another on the built-in map, then the tuning
 * part, and merges the findings into one JSON result. Each map part spawns its own vehicle, makes
 * it the player's car and works it through HUD clicks or injected keys while sampling the objects
 * behind them. A missing vehicle, button or fitting throws, as does a trailer that doesn't hook,
 * since nothing after that could be measured. Other shortcomings end up as false flags or plain
 * numbers in the result. Key states persist between frames, so each driving stage sets or releases
 * what it uses.
 */
#include "app/EquipmentScenario.h"

#include "app/EquipmentScenario_Tuning.h"
#include "app/ScenarioDriver.h"
#include "app/Scenarios.h"
#include "content/OblimarMap.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/LensFlare.h"
#include "platform/ui/Button.h"
#include "platform/ui/RectTransform.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareByDistance.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/equipment/Tavik_TruckTrailer.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/TrailerTemplate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using Type = Tavik_UIDashboardButton::ButtonType;

constexpr double FrameSeconds = ScenarioDriver::FrameSeconds;
// One limit covers the whole run on the map, not each part; the backing stage measures itself
// against it too.
constexpr double LimitSeconds = 240.0;
// The bar must have lit lamps in turn within this time of the click (s), at least this many.
constexpr double FlashWindowSeconds = 2.0;
// Counted as different lamp indices, so one lamp blinking three times is not enough.
constexpr size_t LampsInTurn = 3;
// A door leaf counts as swung open past this angle and as back closed within this one (degrees).
constexpr float DoorOpenDegrees = 30.0f;
constexpr float DoorClosedDegrees = 3.0f;
// Given to the opening and to the closing separately, so the doors take up five seconds in all.
constexpr double DoorSwingSeconds = 2.5;
// The pickup starts this far ahead of the trailer's hitch (m) and backs in at walking pace (km/h).
constexpr float PickupGap = 1.2f;
// A ceiling and not a target: the reverse key is held only while the car is slower than this.
constexpr float BackingKmh = 3.0f;
constexpr double HitchLimitSeconds = 20.0;
// The tow: its length (m), the speed held (km/h), and the lane weave that makes the turns: a
// sideways swing of this amplitude (m) every this many metres.
constexpr float TowMetres = 200.0f;
constexpr float TowKmh = 25.0f;
constexpr float WeaveAmplitude = 2.0f;
constexpr float WeaveMetres = 60.0f;
// The follow error is measured once the hitch has pulled the trailer straight (s after hooking).
constexpr double HitchSettleSeconds = 1.5;
// Where the police car and the bus stand for their parts (right-hand lane, ahead of the start).
constexpr Vector3 PolicePlace{3.0f, OblimarMap::SurfaceHeight + OblimarMap::SpawnHeight, -200.0f};
// 40 m further along the lane than the police car's place, so the bus doesn't appear inside it.
constexpr Vector3 BusPlace{3.0f, OblimarMap::SurfaceHeight + OblimarMap::SpawnHeight, -160.0f};

using Driver = ScenarioDriver;

Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// Takes the first button of the type and throws when there is none, so callers can use the
// reference without a check.
GameObject& HudButton(Type type) {
    for (Tavik_UIDashboardButton* button : FindObjectsOfType<Tavik_UIDashboardButton>(true)) {
        if (button->buttonType() == type) {
            return *button->GetGameObject();
        }
    }
    throw std::runtime_error("the HUD has no button of type " + std::to_string(static_cast<int>(type)));
}

// The in-game menu shows the button set that fits the player's car (the set holding `member`);
// the scenario does its part.
void ShowButtonSet(Type member, bool shown) {
    // The set is taken to be the direct parent of the member button, so switching that object
    // shows or hides the neighbouring buttons with it.
    Transform* set = HudButton(member).GetTransform()->GetParent();
    if (set == nullptr) {
        throw std::runtime_error("a HUD button set has no object of its own");
    }
    set->GetGameObject()->SetActive(shown);
}

// Returns only once the spawned car really is the player's. The HUD and the keys act for the
// player's car, so a part run on another one would measure nothing of use.
Tavik_CarControllerV3& PlayerOfTemplate(Driver& driver, const char* name, const Vector3& at) {
    Tavik_CarControllerV3* car = CarTemplates::Spawn(name, at, Quat::Identity());
    if (car == nullptr) {
        throw std::runtime_error(std::string("the template ") + name + " is missing");
    }
    Tavik::RegisterPlayerVehicle(car, true);
    // One second lets the car settle and the change of player take effect before it is checked.
    driver.Frames(1.0);
    if (PlayerCar() != car) {
        throw std::runtime_error(std::string("the ") + name + " did not become the player's car");
    }
    return *car;
}

// Metres per second to km/h, so 10 m/s gives 36. It is the length of the velocity, so it is
// positive in reverse too and includes vertical movement.
float SpeedKmh(const Tavik_CarControllerV3& car) { return glm::length(car.rigid->GetVelocity()) * 3.6f; }

// Sets all four arrows on each call, so whatever isn't asked for is released; Keys(false, false,
// 0) lets go of them all. A steer value within 0.05 of zero presses neither side.
void Keys(bool forward, bool back, float steer) {
    Input::InjectKey(KeyCode::UpArrow, forward);
    Input::InjectKey(KeyCode::DownArrow, back);
    Input::InjectKey(KeyCode::LeftArrow, steer < -0.05f);
    Input::InjectKey(KeyCode::RightArrow, steer > 0.05f);
}

// Steers towards the lane line x = laneX(z) ahead of the car, as a player would with the arrows.
float SteerTowards(const Tavik_CarControllerV3& car, float laneX) {
    const Transform* body = car.GetTransform();
    const Vector3 forward = body->Forward();
    const float offset = body->GetPosition().x - laneX;
    const float heading = std::atan2(forward.x, forward.z);
    // Negative means left, as Keys expects. A car 1 m right of the line and pointing along it
    // gives -0.25; the heading term eases the turn off as the car comes round to the line.
    return -(0.25f * offset + 1.5f * heading);
}

struct PoliceResult {
    bool flashing = false;
    bool siren = false;
};

PoliceResult RunPolice(Driver& driver) {
    Tavik_CarControllerV3& car = PlayerOfTemplate(driver, "PoliceSedan", PolicePlace);
    FlareManager* bar = car.flareman.Get();
    if (bar == nullptr) {
        throw std::runtime_error("the police car has no light bar");
    }
    // The set is made visible before the clicks, which go through the pointer path and need a
    // button that is shown.
    ShowButtonSet(Type::PoliceFlares, true);
    driver.Click(HudButton(Type::PoliceAudio));
    driver.Click(HudButton(Type::PoliceFlares));
    std::set<int> lit;
    float brightest = 0.0f;
    driver.Frames(FlashWindowSeconds, [&] {
        // A negative index is not counted as a lamp; the set keeps each index once, so its size is
        // the number of different lamps seen lit.
        if (bar->litIndex >= 0) {
            lit.insert(bar->litIndex);
        }
        for (const Ref<FlareByDistance>& lamp : bar->flares) {
            if (lamp && lamp->lens) {
                // The peak over the whole window, as a flashing lamp may well be dark in the last
                // frame.
                brightest = std::max(brightest, lamp->lens->brightness);
            }
        }
    });
    PoliceResult result;
    // All three are needed: the bar is on, at least three lamps took their turn, and some lens
    // really gave light.
    result.flashing = bar->Active && lit.size() >= LampsInTurn && brightest > 0.0f;
    result.siren = car.PoliceSoundActive && car.PoliceSound && car.PoliceSound->IsPlaying();
    ShowButtonSet(Type::PoliceFlares, false);
    return result;
}

struct BusResult {
    bool cycle = false;
    float openDegrees = 0.0f;
};

BusResult RunBus(Driver& driver) {
    Tavik_CarControllerV3& bus = PlayerOfTemplate(driver, "Paz32054", BusPlace);
    DoorBusSystem* doors = bus.bussys.Get();
    if (doors == nullptr) {
        throw std::runtime_error("the bus has no doors");
    }
    // The closed pose is read from the leaf itself before the first click, so the doors have to be
    // closed at this point for the angles to mean anything.
    struct Leaf {
        Ref<Transform> transform;
        Quaternion closed;
    };
    std::vector<Leaf> leaves;
    for (const auto* group : {&doors->InfoDamageGroupOne, &doors->InfoDamageGroupTwo}) {
        for (const Ref<Behaviour>& part : *group) {
            // Empty slots in a group are skipped; only a bus with no leaf in either group is an
            // error.
            if (part) {
                leaves.push_back({part->GetTransform(), part->GetTransform()->GetLocalRotation()});
            }
        }
    }
    if (leaves.empty()) {
        throw std::runtime_error("the bus's door groups have no leaves");
    }
    // The widest turn (degrees) of any leaf from its closed pose; a leaf gone counts as wide open.
    auto turned = [&] {
        float widest = 0.0f;
        for (const Leaf& leaf : leaves) {
            if (!leaf.transform) {
                return 180.0f;
            }
            // A quaternion and its negative are the same rotation, hence the absolute value. The
            // cap at 1 keeps rounding from handing acos a value outside its range, which would
            // give NaN. A dot of 0.966 comes out as about 30 degrees.
            const float dot = std::abs(glm::dot(leaf.transform->GetLocalRotation(), leaf.closed));
            widest = std::max(widest, glm::degrees(2.0f * std::acos(std::min(1.0f, dot))));
        }
        return widest;
    };
    ShowButtonSet(Type::DoorOpenBus, true);
    GameObject& button = HudButton(Type::DoorOpenBus);
    driver.Click(button);
    float widest = 0.0f;
    // The widest angle is followed through the swing and later reported, while doors->open is read
    // only when the time is up.
    driver.Frames(DoorSwingSeconds, [&] { widest = std::max(widest, turned()); });
    const bool opened = doors->open && widest > DoorOpenDegrees;
    driver.Click(button);
    driver.Frames(DoorSwingSeconds);
    const float left = turned();
    ShowButtonSet(Type::DoorOpenBus, false);
    // The cycle counts only if both halves worked: past 30 degrees and flagged open after the
    // first click, then flagged closed and within 3 degrees after the second.
    return {opened && !doors->open && left < DoorClosedDegrees, widest};
}

struct TrailerResult {
    bool hitched = false;
    float followError = 0.0f;
    float towed = 0.0f;
    bool unhitched = false;
};

TrailerResult RunTrailer(Driver& driver) {
    GameObject* trailerObject = GameObject::Find(OblimarMap::TrailerName);
    Tavik_TruckTrailer* trailer =
        trailerObject != nullptr ? trailerObject->GetComponent<Tavik_TruckTrailer>() : nullptr;
    ConfigurableJoint* joint = trailerObject != nullptr ? trailerObject->GetComponent<ConfigurableJoint>() : nullptr;
    if (trailer == nullptr || joint == nullptr) {
        throw std::runtime_error("the map has no parked trailer");
    }
    // The hitch point in world space. The pickup is placed 2.75 + 1.2 = 3.95 m ahead of it along z
    // and on the same x, so it can back in almost straight.
    const Vector3 hitch =
        trailerObject->GetTransform()->TransformPoint({0.0f, TrailerTemplate::HitchHeight, TrailerTemplate::HitchZ});
    // The pickup's own tow bar is behind its root; place the car so that it stands just clear.
    Tavik_CarControllerV3& pickup = PlayerOfTemplate(
        driver, "Pickup", {hitch.x, OblimarMap::SurfaceHeight + OblimarMap::SpawnHeight, hitch.z + 2.75f + PickupGap});
    const float laneX = hitch.x;
    TrailerResult result;
    driver.Until("backing up to the trailer", [&] {
        const bool slow = SpeedKmh(pickup) < BackingKmh;
        // The steering is reversed because, when backing, a turned wheel swings the nose the other
        // way.
        Keys(false, slow, -SteerTowards(pickup, laneX));
        // Gives up one second before the limit, at 239 s, so that a failed approach reaches the
        // clearer error below.
        return static_cast<bool>(pickup.attachedTrailer) || driver.seconds > LimitSeconds - 1.0;
    });
    Keys(false, false, 0.0f);
    // Checked from both sides: the car knows this trailer, and the physics joint is tied to the
    // car's body.
    result.hitched = pickup.attachedTrailer.Get() == trailer && joint->GetConnectedBody() == pickup.rigid.Get();
    if (!result.hitched) {
        throw std::runtime_error("the pickup backed up but the trailer did not hook");
    }
    Rigidbody* trailerBody = trailer->rigid.Get();
    Vector3 last = pickup.rigid->GetPosition();
    const float startZ = last.z;
    double hooked = 0.0;
    driver.Until("towing the trailer", [&] {
        const Vector3 at = pickup.rigid->GetPosition();
        // Adds up the ground covered frame by frame, so the weave counts towards the 200 m and
        // height doesn't.
        result.towed += glm::length(Vector3(at.x - last.x, 0.0f, at.z - last.z));
        last = at;
        // A sine along z, starting on the lane line: 15 m on, the target is 2 m to the right, at
        // 30 m back on the line, and at 45 m 2 m to the left.
        const float weave =
            laneX + WeaveAmplitude * std::sin(2.0f * std::numbers::pi_v<float> * (at.z - startZ) / WeaveMetres);
        Keys(SpeedKmh(pickup) < TowKmh, false, SteerTowards(pickup, weave));
        hooked += FrameSeconds;
        if (hooked > HitchSettleSeconds && joint->GetConnectedBody() != nullptr) {
            // Each body's anchor is carried into world space. Joined perfectly, the two points
            // would coincide, so their distance shows how far the joint is pulled apart; the
            // largest value is kept.
            const Vector3 own = trailerBody->GetPosition() + trailerBody->GetRotation() * joint->GetAnchor();
            const Vector3 other =
                pickup.rigid->GetPosition() + pickup.rigid->GetRotation() * joint->GetConnectedAnchor();
            result.followError = std::max(result.followError, glm::length(own - other));
        }
        return result.towed >= TowMetres;
    });
    driver.Until("stopping", [&] {
        Keys(false, false, 0.0f);
        // Held down until the pair is slower than 1 km/h and released right after, so that
        // unhooking happens practically at rest.
        Input::InjectKey(KeyCode::Space, true);
        return SpeedKmh(pickup) < 1.0f;
    });
    Input::InjectKey(KeyCode::Space, false);
    driver.Press(KeyCode::T);
    driver.Frames(0.5);
    // The car, the joint and the trailer must all have let go; one link left over makes this
    // false.
    result.unhitched = !pickup.attachedTrailer && joint->GetConnectedBody() == nullptr && !trailer->carController;
    return result;
}

// Rounded in double so that the JSON shows a short number: 0.01234 becomes 0.012.
double Thousandths(float value) { return std::round(static_cast<double>(value) * 1000.0) / 1000.0; }

nlohmann::json RunEquipment(ScenarioContext& context) {
    Engine& engine = context.engine;
    Driver driver(engine, "equipment run", LimitSeconds);
    driver.PlayFromMenu();
    driver.Until("waiting for the map and its car",
                 [&] { return driver.ActiveScene() == OblimarMap::SceneName && PlayerCar() != nullptr; });
    driver.Frames(1.0);

    // These run strictly one after another, as each replaces the player's car that the HUD and the
    // keys act on.
    const PoliceResult police = RunPolice(driver);
    const BusResult bus = RunBus(driver);
    const TrailerResult trailer = RunTrailer(driver);
    // The sedan's tuning runs in a scene of its own, after the map's part.
    const nlohmann::json tuning = RunEquipmentTuning(context);
    nlohmann::json result{{"scenario", "equipment"},
                          {"police_lights_flashing", police.flashing},
                          {"siren_playing", police.siren},
                          {"bus_doors_cycle", bus.cycle},
                          {"bus_door_open_deg", std::round(bus.openDegrees)},
                          {"trailer_hitched", trailer.hitched},
                          {"trailer_follow_error_m", Thousandths(trailer.followError)},
                          {"tow_distance_m", std::round(trailer.towed)},
                          {"trailer_unhitched", trailer.unhitched}};
    // Adds the tuning's keys to the map's; where a key occurs in both, the tuning's value wins.
    result.update(tuning);
    return result;
}

} // namespace

void RegisterEquipmentScenario() { Scenarios::Register("equipment", RunEquipment); }

} // namespace ob::app
