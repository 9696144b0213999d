#pragma once

#include "platform/core/Math.h"

class Tavik_CarControllerV3;
class Tavik_CarDamage;

namespace ob {
class Engine;
}

// What the scripted crash scenarios share: catalogue cars spawned on the test world and driven
// straight at a target at a held speed, the engine ticked in display-rate frames.
namespace ob::app::ScenarioCars {

constexpr double FrameSeconds = 1.0 / 60.0;
// The run-up is held at the crash speed until the target is this close, so that rolling
// resistance and drag do not soften the hit; the last stretch is free.
constexpr float FreeRollMetres = 1.0f;
// Longest a drive is let run, seconds.
constexpr double LongestDriveSeconds = 10.0;

// The car's damage component; throws when it has none.
Tavik_CarDamage& DamageOf(Tavik_CarControllerV3& car);
// A catalogue car spawned 0.7 m above `at` and woken; throws when the template is missing or its
// damage meshes were not built.
Tavik_CarControllerV3& Spawn(Engine& engine, const char* name, const Vector3& at, const Quaternion& rotation);
// Ticks the engine for `seconds` of frames.
void Settle(Engine& engine, double seconds);
// The car's speed, km/h.
float SpeedKmh(const Tavik_CarControllerV3& car);
// Holds the car at `kmh` along its forward axis while gap() (metres to the target) is above
// FreeRollMetres, ticking frames until done() holds or LongestDriveSeconds pass. Returns the speed
// (km/h) of the last frame before done() held.
template <typename Gap, typename Done>
float Drive(Engine& engine, Tavik_CarControllerV3& car, float kmh, Gap gap, Done done);

} // namespace ob::app::ScenarioCars

#include "app/ScenarioCars.inl"
