#include "app/CrashScenario.h"

#include "app/ScenarioCars.h"
#include "app/Scenarios.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace ob::app {

namespace {

using namespace ScenarioCars;

constexpr const char* CarName = "Sedan";
constexpr float CrashSpeedKmh = 50.0f;
constexpr float RunUpMetres = 30.0f;
// Half the Sedan's length: root to nose.
constexpr float NoseOffset = 2.3f;

Tavik_CarControllerV3& SpawnCar(Engine& engine, const Vector3& at, const Quaternion& rotation) {
    return Spawn(engine, CarName, at, rotation);
}

// Drives the car straight along its forward axis at the crash speed until its damage counts a hit;
// `gap` gives the distance from its nose to what it is aimed at. Returns the speed (km/h) just
// before the hit.
template <typename Gap> float RunInto(Engine& engine, Tavik_CarControllerV3& car, Gap gap, const char* what) {
    const float lastSpeed = Drive(engine, car, CrashSpeedKmh, gap, [&] { return car.allDamage > 0.0f; });
    if (car.allDamage == 0.0f) {
        throw std::runtime_error(std::string("the car never hit ") + what);
    }
    // Let the crash play out, so that every batch of the impact is applied.
    Settle(engine, 1.0);
    return lastSpeed;
}

// Largest vertex displacement of the car's body meshes, over the vertices whose original position
// lies in the body-length window [from, to] given as shares of the length from the rear.
float BodyDisplacement(Tavik_CarControllerV3& car, float from = 0.0f, float to = 1.0f) {
    float largest = 0.0f;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        const Transform* transform = geometry->Transform.Get();
        if (transform == nullptr || transform->GetGameObject()->GetName() != "Body" || geometry->Original.empty()) {
            continue;
        }
        float rear = std::numeric_limits<float>::max();
        float front = std::numeric_limits<float>::lowest();
        for (const Vector3& v : geometry->Original) {
            rear = std::min(rear, v.z);
            front = std::max(front, v.z);
        }
        const float low = rear + (front - rear) * from;
        const float high = rear + (front - rear) * to;
        for (size_t i = 0; i < geometry->Original.size() && i < geometry->Vertices.size(); ++i) {
            const float z = geometry->Original[i].z;
            if (z >= low && z <= high) {
                largest = std::max(largest, Vec3::Magnitude(geometry->Vertices[i] - geometry->Original[i]));
            }
        }
    }
    return largest;
}

size_t BodyVertexCount(Tavik_CarControllerV3& car) {
    size_t count = 0;
    for (const auto& geometry : DamageOf(car).meshes->damageGeometry) {
        const Transform* transform = geometry->Transform.Get();
        if (transform != nullptr && transform->GetGameObject()->GetName() == "Body") {
            count += geometry->Original.size();
        }
    }
    return count;
}

nlohmann::json RunCrash(ScenarioContext& context) {
    Engine& engine = context.engine;
    TestWorld world = TestWorld::Build();
    Tavik_InputManager::Reset();

    // Into the wall, head on.
    Tavik_CarControllerV3& wallCar =
        SpawnCar(engine, world.wallFace - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset), Quat::Identity());
    Settle(engine, 0.5);
    const float wallSpeed = RunInto(
        engine, wallCar, [&] { return world.wallFace.z - (wallCar.GetTransform()->GetPosition().z + NoseOffset); },
        "the wall");
    const float wallDamage = wallCar.allDamage;
    const float wallFront = BodyDisplacement(wallCar, 2.0f / 3.0f, 1.0f);
    const float wallRear = BodyDisplacement(wallCar, 0.0f, 1.0f / 3.0f);
    const bool wallColliderDented = DamageOf(wallCar).ColliderRebuildCount() > 0;

    // Into the side of a standing car, turned across the striker's path.
    const Vector3 struckAt = world.asphaltStart + Vector3(20.0f, 0.0f, 100.0f);
    Tavik_CarControllerV3& struck = SpawnCar(engine, struckAt, Quat::Euler(0.0f, 90.0f, 0.0f));
    Tavik_CarControllerV3& striker =
        SpawnCar(engine, struckAt - Vector3(0.0f, 0.0f, RunUpMetres + NoseOffset + 0.9f), Quat::Identity());
    Settle(engine, 0.5);
    // The struck car's side is 0.9 m from its middle.
    const float sideSpeed = RunInto(
        engine, striker,
        [&] {
            return struck.GetTransform()->GetPosition().z - 0.9f -
                   (striker.GetTransform()->GetPosition().z + NoseOffset);
        },
        "the standing car");
    const float struckDisplacement = BodyDisplacement(struck);
    const float strikerDisplacement = BodyDisplacement(striker);
    const float struckDamage = struck.allDamage;

    Tavik_CarControllerV3* crashed[] = {&wallCar, &struck, &striker};
    for (Tavik_CarControllerV3* car : crashed) {
        car->repairNow = true;
    }
    engine.Tick(FrameSeconds);
    float repaired = 0.0f;
    float repairedDamage = 0.0f;
    for (Tavik_CarControllerV3* car : crashed) {
        repaired = std::max(repaired, BodyDisplacement(*car));
        repairedDamage = std::max(repairedDamage, car->allDamage);
    }

    return nlohmann::json{
        {"scenario", "crash"},
        {"car", CarName},
        {"body_vertices", BodyVertexCount(wallCar)},
        {"wall_impact_speed_kmh", wallSpeed},
        {"wall_all_damage", wallDamage},
        {"wall_front_max_displacement_m", wallFront},
        {"wall_rear_max_displacement_m", wallRear},
        {"wall_collider_dented", wallColliderDented},
        {"side_impact_speed_kmh", sideSpeed},
        {"side_struck_all_damage", struckDamage},
        {"side_struck_max_displacement_m", struckDisplacement},
        {"side_striker_max_displacement_m", strikerDisplacement},
        {"repaired_max_displacement_m", repaired},
        {"repaired_all_damage", repairedDamage},
    };
}

} // namespace

void RegisterCrashScenario() { Scenarios::Register("crash", &RunCrash); }

} // namespace ob::app
