#include "app/PartsScenario.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/TriangleCracker.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "vehicle/DetachedPartBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;

constexpr const char* CarName = "Sedan";
constexpr float WallSpeedKmh = 70.0f;
constexpr float DoorSpeedKmh = 60.0f;
constexpr float KerbSpeedKmh = 60.0f;
constexpr float RunUpMetres = 20.0f;
// Half the Sedan's length: root to nose.
constexpr float NoseOffset = 2.3f;
// How far the kerb car's wheel reaches in over the kerb's end (m): the outer part of the tyre meets
// the corner square on, the rest of the car passes beside the kerb.
constexpr float KerbOverlap = 0.1f;
// Time the kerb hit gets to play out (s) once the wheel is at the kerb.
constexpr double KerbSettleSeconds = 1.0;
// A fall from this height meets the ground at about 24 m/s, past what a wheel mount takes; the car
// falls beside the kerb, clear of the kerb run.
constexpr float DropMetres = 30.0f;
constexpr float DropAside = 15.0f;
constexpr double DropSettleSeconds = 4.0;
// Real time the paused game is moved on by, in a few long frames.
constexpr double PausedSeconds = 80.0;
constexpr int PausedFrames = 5;
constexpr const char* DriverDoor = "DoorFrontLeft";

Tavik_CarControllerV3& SpawnCar(Engine& engine, const Vector3& at, const Quaternion& rotation) {
    return Spawn(engine, CarName, at, rotation);
}

// Drives into what `gap` measures until the car's damage counts a hit, then lets the crash play out.
template <typename Gap> void RunInto(Engine& engine, Tavik_CarControllerV3& car, float kmh, Gap gap, const char* what) {
    Drive(engine, car, kmh, gap, [&] { return car.allDamage > 0.0f; });
    if (car.allDamage == 0.0f) {
        throw std::runtime_error(std::string("the car never hit ") + what);
    }
    Settle(engine, 1.0);
}

// The car's panels, gathered before a crash: a detached panel leaves the car's hierarchy.
struct Panel {
    std::string name;
    Ref<Tavik_DetachablePart> part;
};
std::vector<Panel> PanelsOf(Tavik_CarControllerV3& car) {
    std::vector<Panel> panels;
    for (Tavik_DetachablePart* part : car.GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
        panels.push_back({part->GetGameObject()->GetName(), Ref<Tavik_DetachablePart>(part)});
    }
    return panels;
}

int TornOffWheels(const Tavik_CarControllerV3& car) {
    int count = 0;
    for (const auto& entry : car.allWheelColliders) {
        const Tavik_WheelCollider* wheel = entry.Get();
        count += wheel == nullptr || !wheel->GetGameObject()->ActiveSelf() ? 1 : 0;
    }
    return count;
}

size_t DebrisCount(const std::vector<Tavik_CarControllerV3*>& cars) {
    size_t count = 0;
    for (Tavik_CarControllerV3* car : cars) {
        count += static_cast<size_t>(
            std::count_if(car->detachedParts.begin(), car->detachedParts.end(), [](const auto& d) { return bool(d); }));
    }
    return count;
}

// The car's glass panes and their shards, gathered before a crash: a burst pane is gone.
struct Pane {
    Ref<TriangleCracker> pane;
    std::vector<Ref<Rigidbody>> shards;
};
std::vector<Pane> PanesOf(Tavik_CarControllerV3& car) {
    std::vector<Pane> panes;
    for (TriangleCracker* pane : car.GetGameObject()->GetComponentsInChildren<TriangleCracker>(true)) {
        panes.push_back({Ref<TriangleCracker>(pane), pane->Parts});
    }
    return panes;
}

// Panes that burst, and their shards lying free in the scene.
struct GlassCount {
    int broken = 0;
    int fragments = 0;
};
GlassCount CountBroken(const std::vector<Pane>& panes) {
    GlassCount count;
    for (const Pane& pane : panes) {
        const TriangleCracker* cracker = pane.pane.Get();
        if (cracker != nullptr && cracker->GetGameObject()->ActiveInHierarchy()) {
            continue;
        }
        ++count.broken;
        for (const Ref<Rigidbody>& entry : pane.shards) {
            const Rigidbody* shard = entry.Get();
            count.fragments += shard != nullptr && shard->GetGameObject()->ActiveInHierarchy() &&
                                       shard->GetTransform()->GetParent() == nullptr
                                   ? 1
                                   : 0;
        }
    }
    return count;
}

// Captures a torn-off part's state, restores it onto the same part of `fresh`, a car of the same
// template, and captures again: the two must be one state.
bool ReplayStateRoundTrip(Tavik_DetachablePart& torn, Tavik_CarControllerV3& fresh) {
    const Tavik_DetachablePart::ReplayState state = torn.CaptureReplayState(true);
    GameObject* recorded = torn.CaptureReplayTemplate(nullptr);
    Transform* same = fresh.GetTransform()->Find(torn.GetGameObject()->GetName());
    auto* part = same != nullptr ? same->GetGameObject()->GetComponent<Tavik_DetachablePart>() : nullptr;
    if (part == nullptr) {
        throw std::runtime_error("the fresh car has no " + torn.GetGameObject()->GetName());
    }
    part->RestoreReplayState(state, recorded);
    const bool same_state = Tavik_DetachablePart::SameReplayState(state, part->CaptureReplayState(true));
    Destroy(recorded);
    return same_state;
}

nlohmann::json RunParts(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    Tavik_InputManager::Reset();
    GameState::Settings().WheelDamage = false;
    // Every car's glass, gathered as it is spawned: a burst pane is gone.
    std::vector<Pane> allPanes;
    auto spawn = [&](const Vector3& at, const Quaternion& rotation) -> Tavik_CarControllerV3& {
        Tavik_CarControllerV3& car = SpawnCar(engine, at, rotation);
        const std::vector<Pane> panes = PanesOf(car);
        allPanes.insert(allPanes.end(), panes.begin(), panes.end());
        return car;
    };

    // (a) Head on into the wall.
    Tavik_CarControllerV3& wallCar =
        spawn(world.wallFace - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset), Quat::Identity());
    Settle(engine, 0.5);
    const std::vector<Panel> wallPanels = PanelsOf(wallCar);
    const std::vector<Pane> wallPanes = PanesOf(wallCar);
    RunInto(
        engine, wallCar, WallSpeedKmh,
        [&] { return world.wallFace.z - (wallCar.GetTransform()->GetPosition().z + NoseOffset); }, "the wall");
    nlohmann::json loosened = nlohmann::json::array();
    nlohmann::json detached = nlohmann::json::array();
    int damagedLooks = 0;
    Ref<Tavik_DetachablePart> torn;
    for (const Panel& panel : wallPanels) {
        const Tavik_DetachablePart* part = panel.part.Get();
        if (part != nullptr && part->broken) {
            detached.push_back(panel.name);
            torn = panel.part;
        } else if (part != nullptr && part->loosed) {
            loosened.push_back(panel.name);
        }
        damagedLooks += part != nullptr && part->ShowsDamagedLook() ? 1 : 0;
    }
    const GlassCount wallGlass = CountBroken(wallPanes);

    // (b) Into the driver door of a standing car, turned so that its left side faces the striker.
    const Vector3 struckAt = world.asphaltStart + Vector3(20.0f, 0.0f, 100.0f);
    Quaternion across = Quat::Euler(0.0f, 90.0f, 0.0f);
    if ((across * Vector3(-1.0f, 0.0f, 0.0f)).z > 0.0f) {
        across = Quat::Euler(0.0f, -90.0f, 0.0f);
    }
    Tavik_CarControllerV3& struck = spawn(struckAt, across);
    Settle(engine, 0.5);
    Transform* doorTransform = struck.GetTransform()->Find(DriverDoor);
    auto* door =
        doorTransform != nullptr ? doorTransform->GetGameObject()->GetComponent<Tavik_DetachablePart>() : nullptr;
    if (door == nullptr) {
        throw std::runtime_error("the standing car has no driver door");
    }
    const Ref<Tavik_DetachablePart> doorRef(door);
    const Vector3 doorCentre = door->ImpactPosition();
    Tavik_CarControllerV3& striker =
        spawn(Vector3(doorCentre.x, struckAt.y, doorCentre.z - (RunUpMetres + NoseOffset)), Quat::Identity());
    Settle(engine, 0.5);
    RunInto(
        engine, striker, DoorSpeedKmh,
        [&] { return doorCentre.z - (striker.GetTransform()->GetPosition().z + NoseOffset); }, "the standing car");
    std::string doorState = "intact";
    if (const Tavik_DetachablePart* hit = doorRef.Get()) {
        doorState = hit->broken ? "detached" : hit->loosed ? "loose" : "intact";
    }

    // (c) A front wheel into the kerb's corner with realistic wheel damage: the car comes back
    // towards the corner over the cross block's far side, its outer front wheel over the kerb's end.
    GameState::Settings().WheelDamage = true;
    const Quaternion back = Quat::Euler(0.0f, 180.0f, 0.0f);
    const Vector3 kerbFrom = world.kerbCorner + Vector3(0.0f, 0.0f, RunUpMetres);
    Tavik_CarControllerV3& kerbCar = spawn(kerbFrom, back);
    Tavik_WheelCollider* aimed = kerbCar.FrontLeftWheelCollider.Get();
    Tavik_WheelCollider* other = kerbCar.FrontRightWheelCollider.Get();
    if (aimed == nullptr || other == nullptr) {
        throw std::runtime_error("the car has no front wheels");
    }
    if (other->GetTransform()->GetPosition().x < aimed->GetTransform()->GetPosition().x) {
        std::swap(aimed, other);
    }
    // The wheel on the kerb's side (-X) is put KerbOverlap in over the kerb's outer end.
    const float shift = world.kerbCorner.x - KerbOverlap - aimed->GetTransform()->GetPosition().x;
    const Vector3 aside = kerbCar.GetTransform()->GetPosition() + Vector3(shift, 0.0f, 0.0f);
    kerbCar.GetTransform()->SetPosition(aside);
    kerbCar.rigid->SetPosition(aside);
    Settle(engine, 0.5);
    if (kerbCar.wheelDamage != Tavik_CarControllerV3::WheelDamage::Realistic) {
        throw std::runtime_error("the realistic wheel damage did not take");
    }
    const Ref<Tavik_WheelCollider> aimedRef(aimed);
    Drive(
        engine, kerbCar, KerbSpeedKmh,
        [&] {
            const Tavik_WheelCollider* wheel = aimedRef.Get();
            return wheel != nullptr && wheel->GetGameObject()->ActiveSelf()
                       ? wheel->GetTransform()->GetPosition().z - world.kerbCorner.z
                       : 0.0f;
        },
        [&] {
            const Tavik_WheelCollider* wheel = aimedRef.Get();
            return wheel == nullptr || !wheel->GetGameObject()->ActiveSelf() ||
                   wheel->GetTransform()->GetPosition().z < world.kerbCorner.z - TestWorld::KerbWidth;
        });
    Settle(engine, KerbSettleSeconds);
    const Tavik_WheelCollider* kerbWheel = aimedRef.Get();
    const bool kerbWheelTornOff = kerbWheel == nullptr || !kerbWheel->GetGameObject()->ActiveSelf();
    const float kerbWheelHeal = kerbWheel != nullptr ? kerbWheel->heal : 0.0f;

    // (d) A fall onto the wheels from DropMetres: the landing overloads the mounts.
    Tavik_CarControllerV3& dropCar =
        spawn(world.kerbCorner + Vector3(DropAside, DropMetres, -DropAside), Quat::Identity());
    Settle(engine, DropSettleSeconds);
    const int dropWheelsTornOff = TornOffWheels(dropCar);
    GameState::Settings().WheelDamage = false;

    // A torn-off panel's state, put back onto a fresh car; that car stays clear of the others.
    Tavik_DetachablePart* tornPart = torn.Get();
    if (tornPart == nullptr) {
        throw std::runtime_error("the wall hit tore nothing off");
    }
    Tavik_CarControllerV3& freshCar = spawn(world.asphaltStart + Vector3(-20.0f, 0.0f, 300.0f), Quat::Identity());
    const bool roundTrip = ReplayStateRoundTrip(*tornPart, freshCar);

    const std::vector<Tavik_CarControllerV3*> cars = {&wallCar, &struck, &striker, &kerbCar, &dropCar, &freshCar};
    // The glass of every crash: a car with a bonnet meets a wall a metre ahead of its windscreen,
    // so the wall hit itself bursts no pane; the car that fell and lost its wheels does.
    const GlassCount glass = CountBroken(allPanes);
    const size_t debrisRegistered = DebrisCount(cars);
    int wheelsTornOff = 0;
    float camber = 0.0f;
    for (Tavik_CarControllerV3* car : cars) {
        wheelsTornOff += TornOffWheels(*car);
        for (const auto& entry : car->allWheelColliders) {
            const Tavik_WheelCollider* wheel = entry.Get();
            if (wheel != nullptr && std::abs(wheel->damagedCamber) > std::abs(camber)) {
                camber = wheel->damagedCamber;
            }
        }
    }

    // Paused, the debris still goes after its lifetime of real time.
    size_t debrisLeft = 0;
    {
        GamePause::Token pause = GamePause::Acquire();
        for (int i = 0; i < PausedFrames; ++i) {
            engine.Tick(PausedSeconds / PausedFrames);
        }
        engine.Tick(FrameSeconds);
        debrisLeft = DebrisCount(cars);
    }

    return nlohmann::json{
        {"scenario", "parts"},
        {"car", CarName},
        {"wall_loosened", loosened},
        {"wall_detached", detached},
        {"door_hit_state", doorState},
        {"wheel_torn_off", wheelsTornOff > 0},
        {"wheel_camber_deg", camber},
        {"kerb_wheel_torn_off", kerbWheelTornOff},
        {"kerb_wheel_heal", kerbWheelHeal},
        {"drop_wheels_torn_off", dropWheelsTornOff},
        {"debris_registered", debrisRegistered},
        {"debris_after_lifetime", debrisLeft},
        {"panes_broken", glass.broken},
        {"pane_fragments", glass.fragments},
        {"wall_panes_broken", wallGlass.broken},
        {"parts_with_damaged_look", damagedLooks},
        {"replay_state_roundtrip", roundTrip},
    };
}

} // namespace

void RegisterPartsScenario() { Scenarios::Register("parts", &RunParts); }

} // namespace ob::app
