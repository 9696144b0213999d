#pragma once

#include <memory>

namespace ob {

// How the values of two touching materials are combined. When the two colliders ask for different
// modes, the later one in this list wins (Maximum over Multiply over Minimum over Average).
enum class PhysicMaterialCombine { Average = 0, Minimum = 1, Multiply = 2, Maximum = 3 };

// Surface properties of a collider, shared between colliders through a shared_ptr; changes take
// effect on the next contact points found.
struct PhysicMaterial {
    float dynamicFriction = 0.6f; // friction while sliding, 0..1 (or more)
    float staticFriction = 0.6f;  // friction at rest (relative speed under StaticFrictionSpeed)
    float bounciness = 0.0f;      // 0 no bounce, 1 no energy lost
    PhysicMaterialCombine frictionCombine = PhysicMaterialCombine::Average;
    PhysicMaterialCombine bounceCombine = PhysicMaterialCombine::Average;

    // Below this sliding speed at a contact point (m/s) the static friction applies.
    static constexpr float StaticFrictionSpeed = 0.05f;

    // The value two materials give together under the winning mode of the two.
    static float Combine(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB);
    // The material of colliders that have none.
    static const PhysicMaterial& Default();
};

} // namespace ob
