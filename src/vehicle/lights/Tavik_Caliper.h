#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace ob {
class Transform;
}

class Tavik_WheelCollider;

// A brake caliper: follows its wheel's travel and steering, but not its spin, through a pivot it
// makes under the wheel collider's object ("Pivot_" + its name).
class Tavik_Caliper : public ob::Behaviour {
    OB_COMPONENT(Tavik_Caliper)

    Tavik_Caliper() = default;

    // Authored.
    ob::Ref<Tavik_WheelCollider> wheelCollider; // the wheel it belongs to

    // Running.
    ob::Ref<ob::Transform> newPivot;                        // made at start
    ob::Quaternion defLocalRotation = ob::Quat::Identity(); // the pivot's local rotation at start

    void Start() override;
    void Update() override;
};
