#include "app/OccupantsScenario.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "core/GameState.h"
#include "occupants/CarRagdollController.h"
#include "occupants/ManController.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ob::app {

namespace {

using namespace ScenarioCars;

constexpr const char* CarName = "Sedan";
constexpr float WallSpeedKmh = 60.0f;
constexpr float DummySpeedKmh = 30.0f;
// The occupants ride along, so the car gathers speed as a car does rather than being set to it.
constexpr float RunUpAcceleration = 4.0f; // m/s²
constexpr float WallRunUpMetres = 50.0f;
constexpr float DummyRunUpMetres = 25.0f;
constexpr float NoseOffset = 2.3f; // the Sedan's root to its nose (m)
constexpr double SeatSettleSeconds = 1.0;
constexpr double CrashSettleSeconds = 3.0;
constexpr double AloneSeconds = 10.0;
// A seated occupant's pelvis belongs in this box over its seat anchor, in the car's space (m).
constexpr float SeatVolumeWidth = 0.7f;
constexpr float SeatVolumeLength = 0.9f;
constexpr float SeatVolumeHeight = 1.1f;
constexpr float SeatVolumeBelow = 0.2f; // the box starts this far under the anchor

// The largest joint separation and body speed over every ragdoll in the scene, sampled each frame.
struct RagdollWatch {
    std::vector<Ref<GameObject>> ragdolls;
    float maxJointError = 0.0f;
    float maxBodySpeed = 0.0f;

    void Sample() {
        for (const Ref<GameObject>& entry : ragdolls) {
            const GameObject* ragdoll = entry.Get();
            if (ragdoll == nullptr) {
                continue;
            }
            for (CharacterJoint* joint : ragdoll->GetComponentsInChildren<CharacterJoint>()) {
                const Rigidbody* body = joint->GetGameObject()->GetComponent<Rigidbody>();
                const Rigidbody* other = joint->GetConnectedBody();
                if (body == nullptr || other == nullptr) {
                    continue;
                }
                const Vector3 a = body->GetPosition() + body->GetRotation() * joint->GetAnchor();
                const Vector3 b = other->GetPosition() + other->GetRotation() * joint->GetConnectedAnchor();
                maxJointError = std::max(maxJointError, glm::length(a - b));
            }
            for (Rigidbody* body : ragdoll->GetComponentsInChildren<Rigidbody>()) {
                maxBodySpeed = std::max(maxBodySpeed, glm::length(body->GetVelocity()));
            }
        }
    }
};

void Frames(Engine& engine, double seconds, RagdollWatch& watch) {
    for (double t = 0.0; t < seconds; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
        watch.Sample();
    }
}

// Gathers speed at RunUpAcceleration up to `kmh`, holds it while gap() is above FreeRollMetres, then
// rolls free until done() holds or LongestDriveSeconds pass after reaching the speed.
template <typename Gap, typename Done>
void RunUp(Engine& engine, Tavik_CarControllerV3& car, float kmh, Gap gap, Done done, RagdollWatch& watch) {
    const float target = kmh / 3.6f;
    float speed = 0.0f;
    double held = 0.0;
    while (held < LongestDriveSeconds && !done()) {
        speed = std::min(target, speed + RunUpAcceleration * static_cast<float>(FrameSeconds));
        if (gap() > FreeRollMetres) {
            car.rigid->SetVelocity(car.GetTransform()->Forward() * speed);
            car.rigid->SetAngularVelocity(Vector3(0.0f));
        }
        held += speed >= target ? FrameSeconds : 0.0;
        engine.Tick(FrameSeconds);
        watch.Sample();
    }
}

bool InSeatVolume(const Transform& car, const Transform& anchor, const Vector3& point) {
    const Vector3 p = car.InverseTransformPoint(point) - car.InverseTransformPoint(anchor.GetPosition());
    return std::fabs(p.x) <= SeatVolumeWidth * 0.5f && std::fabs(p.z) <= SeatVolumeLength * 0.5f &&
           p.y >= -SeatVolumeBelow && p.y <= SeatVolumeHeight - SeatVolumeBelow;
}

// The scene's occupant panel, built on a canvas of its own when the scene has none.
CarRagdollController& Panel() {
    if (CarRagdollController* panel = CarRagdollController::Find()) {
        return *panel;
    }
    Canvas* canvas = DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
    CarRagdollController* panel = CarRagdollController::BuildPanel(*canvas->GetTransform());
    if (panel == nullptr) {
        throw std::runtime_error("the occupant panel could not be built");
    }
    return *panel;
}

// A standing crash-test dummy on the ground at `point`, facing `facing`, placed by its own spawn pose.
ManController& StandDummy(const Vector3& point, const Vector3& facing) {
    std::shared_ptr<Prefab> prefab = Resources::Load<Prefab>(OccupantTemplates::CrashTestDummyPath);
    if (!prefab || prefab->Root()->GetComponent<ManController>() == nullptr) {
        throw std::runtime_error("the crash-test dummy template is missing");
    }
    Vector3 position(0.0f);
    Quaternion rotation = Quat::Identity();
    prefab->Root()->GetComponent<ManController>()->GetSurfaceSpawnPose(point, Vec3::Up(), facing, position, rotation);
    GameObject* dummy = Instantiate(prefab->Root(), position, rotation);
    return *dummy->GetComponent<ManController>();
}

nlohmann::json RunOccupants(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    Tavik_InputManager::Reset();
    RagdollWatch watch;

    // (a) Four occupants, movable, the front two belted, into the wall at 60 km/h.
    CarRagdollController& panel = Panel();
    // The panel starts a fresh scene static when it starts; the player's switch comes after that.
    engine.Tick(FrameSeconds);
    panel.ToggleStatic(true);
    if (GameState::Scene().StaticRagdolls) {
        throw std::runtime_error("the panel's toggle did not switch to movable occupants");
    }
    Tavik_CarControllerV3& wallCar =
        Spawn(engine, CarName, world.wallFace - Vector3(0.0f, 0.0f, WallRunUpMetres + NoseOffset), Quat::Identity());
    Settle(engine, 0.5);
    auto* seats = wallCar.GetGameObject()->GetComponent<VechileDataRagDoll>();
    if (seats == nullptr) {
        throw std::runtime_error("the Sedan carries no seats");
    }
    panel.SilentSpawn({{1, true}, {2, true}, {3, false}, {4, false}}, seats);
    struct Seated {
        Ref<GameObject> occupant;
        Ref<Transform> anchor;
        bool belted = false;
        bool left = false; // the pelvis was outside its seat volume at some frame
    };
    std::vector<Seated> seated;
    Transform* anchors[] = {seats->RagDollCheck.RagDollFrontRight.Get(), seats->RagDollCheck.RagDollFrontLeft.Get(),
                            seats->RagDollCheck.RagDollBackRight.Get(), seats->RagDollCheck.RagDollBackLeft.Get()};
    for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
        GameObject* occupant = seats->Slot(seat)->Get();
        if (occupant == nullptr || anchors[seat - 1] == nullptr) {
            throw std::runtime_error("seat " + std::to_string(seat) + " stayed empty");
        }
        const SeatScript* script = occupant->GetComponent<SeatScript>();
        seated.push_back(
            {Ref<GameObject>(occupant), Ref<Transform>(anchors[seat - 1]), script != nullptr && script->isBelt, false});
        watch.ragdolls.emplace_back(occupant);
    }
    auto checkSeats = [&] {
        for (Seated& s : seated) {
            const GameObject* occupant = s.occupant.Get();
            const Transform* anchor = s.anchor.Get();
            s.left = s.left || occupant == nullptr || anchor == nullptr ||
                     !InSeatVolume(*wallCar.GetTransform(), *anchor, occupant->GetTransform()->GetPosition());
        }
    };
    Frames(engine, SeatSettleSeconds, watch);
    RunUp(
        engine, wallCar, WallSpeedKmh,
        [&] { return world.wallFace.z - (wallCar.GetTransform()->GetPosition().z + NoseOffset); },
        [&] {
            checkSeats();
            return wallCar.allDamage > 0.0f;
        },
        watch);
    if (wallCar.allDamage == 0.0f) {
        throw std::runtime_error("the car never hit the wall");
    }
    for (double t = 0.0; t < CrashSettleSeconds; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
        watch.Sample();
        checkSeats();
    }
    int beltedInSeat = 0;
    int unbeltedThrown = 0;
    for (const Seated& s : seated) {
        beltedInSeat += s.belted && !s.left ? 1 : 0;
        unbeltedThrown += !s.belted && s.left ? 1 : 0;
    }

    // (b) A Sedan at 30 km/h into a standing dummy, on a lane of its own.
    const Vector3 dummyAt = world.asphaltStart + Vector3(-8.0f, 0.0f, 60.0f);
    ManController& struck = StandDummy(dummyAt, {0.0f, 0.0f, -1.0f});
    watch.ragdolls.emplace_back(struck.GetGameObject());
    Frames(engine, 1.0, watch);
    if (!struck.IsStanding()) {
        throw std::runtime_error("the dummy fell before the car came");
    }
    Tavik_CarControllerV3& dummyCar =
        Spawn(engine, CarName, dummyAt - Vector3(0.0f, 0.0f, DummyRunUpMetres + NoseOffset), Quat::Identity());
    Settle(engine, 0.5);
    RunUp(
        engine, dummyCar, DummySpeedKmh,
        [&] { return dummyAt.z - (dummyCar.GetTransform()->GetPosition().z + NoseOffset); },
        [&] { return !struck.IsStanding() || dummyCar.GetTransform()->GetPosition().z > dummyAt.z + NoseOffset; },
        watch);
    Frames(engine, CrashSettleSeconds, watch);
    const bool dummyFell = !struck.IsStanding();

    // (c) A dummy standing alone, well clear of the rest.
    ManController& alone = StandDummy(world.asphaltStart + Vector3(-16.0f, 0.0f, 20.0f), {0.0f, 0.0f, 1.0f});
    watch.ragdolls.emplace_back(alone.GetGameObject());
    Frames(engine, AloneSeconds, watch);

    return nlohmann::json{
        {"scenario", "occupants"},
        {"car", CarName},
        {"belted_in_seat", beltedInSeat},
        {"unbelted_thrown", unbeltedThrown},
        {"dummy_hit_fell", dummyFell},
        {"dummy_alone_standing", alone.IsStanding()},
        {"ragdoll_max_joint_error_m", watch.maxJointError},
        {"max_body_speed_ms", watch.maxBodySpeed},
    };
}

} // namespace

void RegisterOccupantsScenario() { Scenarios::Register("occupants", RunOccupants); }

} // namespace ob::app
