/*
 * Turns two input axes into a suspension travel for each wheel. Start stores each wheel's collider
 * and its travel at that moment, Update reads the axes, and Step works out a target per corner
 * that SuspensionWheel::Move approaches at a limited rate. Targets are built on the stored travel
 * and not on the current one, so lifts do not add up from frame to frame.
 */
#include "vehicle/equipment/Tavik_SuspensionBumper.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>
#include <cmath>

void Tavik_SuspensionBumper::SuspensionWheel::Move(float target, float deltaTime) {
    Plorin::Rotal::RotalCollider* wheel = wheelCollider.Get();
    if (wheel == nullptr) {
        return;
    }
    const float now = wheel->suspensionDistance();
    const float step = MoveRate * deltaTime;
    // Within one step the target itself is written, so the travel does not swing around it. A 0.02
    // s frame allows a step of 1 m.
    wheel->suspensionDistance(std::abs(target - now) <= step ? target : now + std::copysign(step, target - now));
}

void Tavik_SuspensionBumper::Start() {
    carController = GetGameObject()->GetComponent<Tavik_CarControllerV3>();
    Tavik_CarControllerV3* car = carController.Get();
    if (car == nullptr) {
        return;
    }
    auto make = [](const ob::Ref<Tavik_WheelCollider>& adapter) {
        SuspensionWheel wheel;
        if (Tavik_WheelCollider* w = adapter.Get()) {
            wheel.wheelCollider = w->GetGameObject()->GetComponent<Plorin::Rotal::RotalCollider>();
            if (wheel.wheelCollider) {
                wheel.defaultSuspensionDistance = wheel.wheelCollider->suspensionDistance();
            }
        }
        // A wheel without an adapter or collider is returned with an empty reference, which Move
        // skips.
        return wheel;
    };
    frontLeftWheel = make(car->FrontLeftWheelCollider);
    frontRightWheel = make(car->FrontRightWheelCollider);
    rearLeftWheel = make(car->RearLeftWheelCollider);
    rearRightWheel = make(car->RearRightWheelCollider);
}

void Tavik_SuspensionBumper::Step(float h, float v, float deltaTime) {
    inputHorizontal = h;
    inputVertical = v;
    auto target = [this](const SuspensionWheel& wheel, float share) {
        // With targetSuspension at 0.5 a share of 1 adds 0.5 m; a share of 0 or less still adds
        // MinLift, 0.05 m.
        return wheel.defaultSuspensionDistance +
               std::clamp(targetSuspension * std::clamp(share, 0.0f, 1.0f), MinLift, MaxLift);
    };
    // The signs choose the corners: h = 1 alone gives both left wheels a share of 1 and the right
    // ones -1, which clamps to 0. In the same way v = 1 alone lifts the rear axle and v = -1 the
    // front.
    frontLeftWheel.Move(target(frontLeftWheel, h - v), deltaTime);
    frontRightWheel.Move(target(frontRightWheel, -h - v), deltaTime);
    rearLeftWheel.Move(target(rearLeftWheel, h + v), deltaTime);
    rearRightWheel.Move(target(rearRightWheel, v - h), deltaTime);
}

void Tavik_SuspensionBumper::Update() {
    if (!carController) {
        return;
    }
    // Input settings without the two axes leave the suspension at rest rather than warn every car.
    auto axis = [](std::string_view name) { return ob::Input::HasAxis(name) ? ob::Input::GetAxisRaw(name) : 0.0f; };
    Step(axis(HorizontalAxis), axis(VerticalAxis), ob::Time::DeltaTime());
}
