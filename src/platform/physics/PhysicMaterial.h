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

    // The value two materials give together under the winning mode of the two. Inline: the
    // contact-added callback combines two values for every contact point of every step.
    static float Combine(float a, PhysicMaterialCombine modeA, float b, PhysicMaterialCombine modeB) {
        switch (modeA > modeB ? modeA : modeB) {
        case PhysicMaterialCombine::Average:
            return 0.5f * (a + b);
        case PhysicMaterialCombine::Minimum:
            return b < a ? b : a;
        case PhysicMaterialCombine::Multiply:
            return a * b;
        case PhysicMaterialCombine::Maximum:
            return a < b ? b : a;
        }
        return 0.5f * (a + b);
    }
    // The material of colliders that have none.
    static const PhysicMaterial& Default();
};

namespace detail {
// Built at compile time, so that reading it needs no guard.
inline constexpr PhysicMaterial DefaultPhysicMaterial{};
} // namespace detail

inline const PhysicMaterial& PhysicMaterial::Default() { return detail::DefaultPhysicMaterial; }

} // namespace ob
