/*
 * Puts catalogue cars into the world for crash scenarios and throws when a car comes out
 * incomplete, so a returned reference is to a car whose damage meshes exist. Time moves on here
 * only through whole display-rate frames.
 */
#include "app/ScenarioCars.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "vehicle/templates/CarTemplates.h"

#include <stdexcept>

namespace ob::app::ScenarioCars {

// The spawn lifts the car clear of the ground; it settles onto its wheels.
constexpr float SpawnLift = 0.7f;

Tavik_CarDamage& DamageOf(Tavik_CarControllerV3& car) {
    auto* damage = car.GetGameObject()->GetComponent<Tavik_CarDamage>();
    if (damage == nullptr) {
        throw std::runtime_error("the car has no crash damage");
    }
    return *damage;
}

Tavik_CarControllerV3& Spawn(Engine& engine, const char* name, const Vector3& at, const Quaternion& rotation) {
    Tavik_CarControllerV3* car = CarTemplates::Spawn(name, at + Vector3(0.0f, SpawnLift, 0.0f), rotation);
    if (car == nullptr || !car->TemplateValid()) {
        throw std::runtime_error("the car template could not be spawned");
    }
    // The meshes are checked only after one frame has run, so the caller gets a car one frame old.
    engine.Tick(FrameSeconds);
    if (!DamageOf(*car).meshes) {
        throw std::runtime_error("the car's damage meshes were not built");
    }
    return *car;
}

void Settle(Engine& engine, double seconds) {
    // Part frames round up: 0.04 s takes three ticks, and zero takes none.
    for (double t = 0.0; t < seconds; t += FrameSeconds) {
        engine.Tick(FrameSeconds);
    }
}

// Vertical motion counts too; 10 m/s gives 36 km/h.
float SpeedKmh(const Tavik_CarControllerV3& car) { return Vec3::Magnitude(car.rigid->GetVelocity()) * 3.6f; }

} // namespace ob::app::ScenarioCars
