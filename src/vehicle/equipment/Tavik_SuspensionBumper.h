#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace Plorin::Rotal {
class RotalCollider;
}
class Tavik_CarControllerV3;

// A hydraulic suspension: the raw axes "Suspension_Horizontal" and "Suspension_Vertical" raise the
// wheels of one side or one axle by up to targetSuspension above their travel at start.
class Tavik_SuspensionBumper final : public ob::Behaviour {
    OB_COMPONENT(Tavik_SuspensionBumper)

    // Least and most travel (m) the axes add.
    static constexpr float MinLift = 0.05f;
    static constexpr float MaxLift = 1.0f;
    static constexpr const char* HorizontalAxis = "Suspension_Horizontal";
    static constexpr const char* VerticalAxis = "Suspension_Vertical";
    // Travel change per second at most, m/s.
    static constexpr float MoveRate = 50.0f;

    struct SuspensionWheel {
        ob::Ref<Plorin::Rotal::RotalCollider> wheelCollider; // the wheel
        float defaultSuspensionDistance = 0.2f;              // its travel at start, m
        // Moves the travel towards `target` by at most MoveRate × deltaTime.
        void Move(float target, float deltaTime);
    };

    Tavik_SuspensionBumper() = default;

    // Authored.
    float targetSuspension = 0.5f; // the most travel the axes add, m

    // Running.
    ob::Ref<Tavik_CarControllerV3> carController;       // the car on this object
    float inputHorizontal = 0.0f, inputVertical = 0.0f; // this frame's raw axes, -1..1
    SuspensionWheel frontLeftWheel, frontRightWheel, rearLeftWheel, rearRightWheel;

    // One frame with the axes h and v (the frame work reads them from the input).
    void Step(float h, float v, float deltaTime);

    void Start() override;
    void Update() override;
};
