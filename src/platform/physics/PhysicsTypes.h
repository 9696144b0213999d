#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <cstdint>

namespace ob {

class Collider;
class Rigidbody;
class Transform;

// How AddForce and its kin treat their vector.
enum class ForceMode {
    Force,          // newtons, integrated over the step, scaled by 1/mass
    Acceleration,   // m/s², integrated over the step, independent of mass
    Impulse,        // N·s, applied at once, scaled by 1/mass
    VelocityChange, // m/s, applied at once, independent of mass
};

// Collision detection of a moving body. Bullet has one continuous scheme (a swept sphere that
// clamps the motion plus speculative contacts), so the three continuous modes all map onto it.
enum class CollisionDetectionMode { Discrete, Continuous, ContinuousDynamic, ContinuousSpeculative };

// What the renderer is given between two fixed steps.
enum class RigidbodyInterpolation {
    None,        // the pose of the last step
    Interpolate, // between the last two step poses
    Extrapolate, // the last step pose pushed forward by the velocity
};

// Axes a body may not move along or turn about, in world space; flags combine with |.
enum class RigidbodyConstraints : uint32_t {
    None = 0,
    FreezePositionX = 1u << 1,
    FreezePositionY = 1u << 2,
    FreezePositionZ = 1u << 3,
    FreezeRotationX = 1u << 4,
    FreezeRotationY = 1u << 5,
    FreezeRotationZ = 1u << 6,
    FreezePosition = (1u << 1) | (1u << 2) | (1u << 3),
    FreezeRotation = (1u << 4) | (1u << 5) | (1u << 6),
    FreezeAll = FreezePosition | FreezeRotation,
};
constexpr RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr RigidbodyConstraints operator&(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
constexpr bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints flag) {
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}

// Whether a query reports trigger colliders.
enum class QueryTriggerInteraction {
    UseGlobal, // Physics::QueriesHitTriggers()
    Ignore,
    Collide,
};

// Who steps the simulation.
enum class SimulationMode {
    FixedUpdate, // one step per fixed step of the engine
    Script,      // only Physics::Simulate steps
};

// A position and a rotation in world space.
struct Pose {
    Vector3 position{0.0f};
    Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// One hit of a ray cast or a sweep.
struct RaycastHit {
    Vector3 point{0.0f};    // where the ray or the swept shape touched, world space
    Vector3 normal{0.0f};   // surface normal at the point, facing the query
    float distance = 0.0f;  // from the origin along the direction, metres
    int triangleIndex = -1; // triangle of a mesh collider, else -1
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody; // null for a static collider

    Transform* GetTransform() const;
};

// Layers that queries use when the caller names none: everything but "Ignore Raycast" (2).
inline constexpr LayerMask DefaultRaycastLayers{~(1u << 2)};

} // namespace ob
