// How the car turns the driver's controls into working inputs, and the assists that help: steering
// limiter, counter steering, steer, traction and angular-drag helpers, stability check, anti-roll
// bars and the behaviour presets.
#include "vehicle/Tavik_CarControllerV3.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <cmath>

namespace {

// Below this speed (km/h) the tyres' slip angles are noise, so the steering assists stand aside.
constexpr float SteeringAssistMinimumSpeed = 5.0f;
// Counter steering fades in over this many km/h above the minimum speed.
constexpr float CounterSteerFadeInSpeed = 5.0f;
// A rear slip angle past this (radians, the angle whose tangent is 0.25) counts as drifting.
constexpr float DriftingSlipAngle = 0.2449787f;
// Counter steering takes this share of the rear slip angle as steering input, up to the limit.
constexpr float CounterSteerGain = 0.75f;
constexpr float CounterSteerLimit = 0.35f;
// Past a full slide the limiter's counter steer is halved, so the car is caught, not flicked.
constexpr float SlideCounterSteerShare = 0.5f;
constexpr float RadiansToDegrees = 57.29578f;

} // namespace

void Tavik_CarControllerV3::Inputs() {
    const float dt = ob::Time::DeltaTime();
    if (canControl && !externalController) {
        inputs = Tavik_InputManager::GetInputs();
        const bool automatic = automaticGear() && !semiAutomaticGear;
        if (!automatic) {
            throttleInput = changingGear || cutGas ? 0.0f : inputs.throttleInput;
            brakeInput = ob::Mathf::Clamp01(inputs.brakeInput);
        } else {
            // In reverse the two pedals swap roles.
            throttleInput = changingGear || cutGas ? 0.0f
                            : direction == 1       ? ob::Mathf::Clamp01(inputs.throttleInput)
                                                   : ob::Mathf::Clamp01(inputs.brakeInput);
            brakeInput = cutGas           ? 0.0f
                         : direction == 1 ? ob::Mathf::Clamp01(inputs.brakeInput)
                                          : ob::Mathf::Clamp01(inputs.throttleInput);
        }
        manualSteerInput = useSteeringSensitivity
                               ? ob::Mathf::Lerp(manualSteerInput, inputs.steerInput, dt * steeringSensitivityFactor)
                               : inputs.steerInput;
        steerInput = manualSteerInput;
        if (useSteeringLimiter) {
            LimitSteering();
        }
        if (useCounterSteering) {
            CounterSteering(inputs.steerInput);
        }
        handbrakeInput = inputs.handbrakeInput;
        boostInput = inputs.boostInput;
        if (!useAutomaticClutch()) {
            clutchInput = inputs.clutchInput;
        }
        GetExternalInputs();
    } else if (!canControl && !externalController) {
        steerInput = 0.0f;
        handbrakeInput = 1.0f;
        boostInput = 0.0f;
        throttleInput = 0.0f;
        brakeInput = 0.0f;
    }
    if (changingGear || cutGas) {
        throttleInput = 0.0f;
    }
    if (!(useNOS && NoS >= 5.0f && throttleInput >= 0.75f)) {
        boostInput = 0.0f;
    }
    throttleInput = ob::Mathf::Clamp01(throttleInput);
    brakeInput = ob::Mathf::Clamp01(brakeInput);
    handbrakeInput = ob::Mathf::Clamp01(handbrakeInput);
    boostInput = ob::Mathf::Clamp01(boostInput);
    steerInput = std::clamp(steerInput, -1.0f, 1.0f);
}

void Tavik_CarControllerV3::LimitSteering() {
    if (speed < SteeringAssistMinimumSpeed) {
        return;
    }
    const float s = MeanSidewaysSlip();
    const float m = std::clamp(1.0f - std::fabs(s) * counterSteeringFactor, -1.0f, 1.0f);
    oldSteeringInput = steerInput;
    // Past a full slide the wheel is turned towards where the car travels, which needs the side of the
    // slide: the adapters' slip amounts are magnitudes and would turn it left in every slide.
    float signedSlip = 0.0f;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        signedSlip += wheel && wheel->isGrounded ? wheel->wheelHit.sidewaysSlip : 0.0f;
    }
    const float limited =
        m > 0.0f ? std::clamp(steerInput, -m, m) : (signedSlip >= 0.0f ? m : -m) * SlideCounterSteerShare;
    steeringDifference = limited - oldSteeringInput;
    steerInput = limited + steeringDifference * ob::Time::DeltaTime();
}

void Tavik_CarControllerV3::CounterSteering(float driverInput) {
    driftAngle = 0.0f;
    driftingNow = false;
    if (speed < SteeringAssistMinimumSpeed) {
        return;
    }
    int count = 0;
    for (const ob::Ref<Tavik_WheelCollider>& ref : {RearLeftWheelCollider, RearRightWheelCollider}) {
        if (ref && ref->isGrounded) {
            driftAngle += std::atan(ref->wheelHit.sidewaysSlip);
            ++count;
        }
    }
    if (count == 0) {
        return;
    }
    driftAngle /= static_cast<float>(count);
    driftingNow = std::fabs(driftAngle) > DriftingSlipAngle;
    // A tail sliding out gives the rear tyres a slip of the turn's sign; steering against it, towards
    // where the car travels, is the catch. Adding the slip itself would steer the car into the spin.
    float c = -std::clamp(driftAngle * CounterSteerGain, -CounterSteerLimit, CounterSteerLimit) *
              ob::Mathf::Clamp01(counterSteeringFactor) * (1.0f - ob::Mathf::Clamp01(std::fabs(driverInput))) *
              ob::Mathf::Clamp01((speed - SteeringAssistMinimumSpeed) / CounterSteerFadeInSpeed);
    if ((driverInput > 0.0f && c < 0.0f) || (driverInput < 0.0f && c > 0.0f)) {
        c = 0.0f;
    }
    steerInput = std::clamp(steerInput + c, -1.0f, 1.0f);
}

void Tavik_CarControllerV3::AntiRollBars() {
    auto travel = [](Tavik_WheelCollider* wheel) {
        Plorin::Rotal::RotalCollider* c = wheel->wheelCollider();
        return c == nullptr || !c->isGrounded() ? 1.0f : 1.0f - c->SuspensionCompressionRate();
    };
    auto push = [this](Tavik_WheelCollider* wheel, float force) {
        Plorin::Rotal::RotalCollider* c = wheel->wheelCollider();
        if (c != nullptr && c->isGrounded()) {
            ob::Transform* t = wheel->GetTransform();
            rigid->AddForceAtPosition(t->Up() * force, t->GetPosition());
        }
    };
    auto pair = [&](const ob::Ref<Tavik_WheelCollider>& a, const ob::Ref<Tavik_WheelCollider>& b, float stiffness) {
        if (!a || !b || !a->IsActiveAndEnabled() || !b->IsActiveAndEnabled() || stiffness == 0.0f) {
            return;
        }
        const float f = (travel(a.Get()) - travel(b.Get())) * stiffness;
        push(a.Get(), -f);
        push(b.Get(), f);
    };
    pair(FrontLeftWheelCollider, FrontRightWheelCollider, antiRollFrontHorizontal);
    pair(RearLeftWheelCollider, RearRightWheelCollider, antiRollRearHorizontal);
    pair(FrontLeftWheelCollider, RearLeftWheelCollider, antiRollVertical);
    pair(FrontRightWheelCollider, RearRightWheelCollider, antiRollVertical);
}

void Tavik_CarControllerV3::SteerHelper() {
    if (!isGrounded) {
        return;
    }
    ob::Transform* t = GetTransform();
    if (!steeringDirection || !velocityDirection) {
        auto make = [t](const char* name, const ob::Vector3& local) {
            ob::GameObject* marker = ob::GameObject::Create(name);
            marker->GetTransform()->SetParent(t, false);
            marker->GetTransform()->SetLocalPosition(local);
            marker->GetTransform()->SetLocalScale({0.1f, 0.1f, 3.0f});
            return marker->GetTransform();
        };
        if (!steeringDirection) {
            steeringDirection = make("Steering Direction", {1.0f, 2.0f, 0.0f});
        }
        if (!velocityDirection) {
            velocityDirection = make("Velocity Direction", {-1.0f, 2.0f, 0.0f});
        }
        return;
    }
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        if (wheel && ob::Vec3::SqrMagnitude(wheel->wheelHit.normal) < 1e-10f) {
            return;
        }
    }
    const ob::Vector3 velocity = rigid->GetVelocity();
    const float vz = ob::Vec3::Dot(velocity, t->Forward());
    const float yaw = t->GetEulerAngles().y;
    const float w = rigid->GetAngularVelocity().y;
    velocityAngle = std::clamp(vz, -1.0f, 1.0f) * w * RadiansToDegrees;
    velocityDirection->SetLocalRotation(
        ob::Quat::Lerp(velocityDirection->GetLocalRotation(),
                       ob::Quat::AngleAxis(std::clamp(velocityAngle / 3.0f, -45.0f, 45.0f), ob::Vec3::Up()),
                       ob::Mathf::Clamp01(ob::Time::FixedDeltaTime() * 20.0f)));
    const float frontSteer = FrontLeftWheelCollider && FrontLeftWheelCollider->wheelCollider() != nullptr
                                 ? FrontLeftWheelCollider->wheelCollider()->steerAngle()
                                 : 0.0f;
    steeringDirection->SetLocalRotation(ob::Quat::AngleAxis(frontSteer, ob::Vec3::Up()));
    const ob::Quaternion s = steeringDirection->GetLocalRotation();
    const ob::Quaternion v = velocityDirection->GetLocalRotation();
    float a = std::fabs(ob::Quat::Dot(s, v)) > 0.999999f ? 0.0f : ob::Quat::Angle(s, v);
    a = s.y > v.y ? a : -a;
    rigid->AddRelativeTorque(ob::Vec3::Up() *
                                 (std::clamp(vz, -10.0f, 10.0f) / 1000.0f * a * steerHelperAngularVelStrength),
                             ob::ForceMode::VelocityChange);
    if (std::fabs(oldRotation - yaw) < 10.0f) {
        const float turn = (yaw - oldRotation) * steerHelperLinearVelStrength * 0.5f;
        rigid->SetVelocity(ob::Quat::AngleAxis(turn, ob::Vec3::Up()) * velocity);
    }
    oldRotation = yaw;
}

void Tavik_CarControllerV3::TractionHelper() {
    if (!isGrounded) {
        return;
    }
    ob::Transform* t = GetTransform();
    ob::Vector3 v = rigid->GetVelocity();
    v -= t->Up() * ob::Vec3::Dot(v, t->Up());
    v = ob::Vec3::Magnitude(v) > 1e-5f ? ob::Vec3::Normalized(v) : ob::Vector3(0.0f);
    angle = -std::asin(std::clamp(ob::Vec3::Dot(ob::Vec3::Cross(t->Forward(), v), t->Up()), -1.0f, 1.0f));
    angularVelo = rigid->GetAngularVelocity().y;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : {FrontLeftWheelCollider, FrontRightWheelCollider}) {
        if (!wheel || wheel->wheelCollider() == nullptr) {
            continue;
        }
        wheel->tractionHelpedSidewaysStiffness =
            angle * wheel->wheelCollider()->steerAngle() < 0.0f
                ? 1.0f - ob::Mathf::Clamp01(tractionHelperStrength * std::fabs(angularVelo))
                : 1.0f;
    }
}

void Tavik_CarControllerV3::AngularDragHelper() {
    rigid->SetAngularDrag(ob::Mathf::Lerp(0.0f, 10.0f, speed * angularDragHelperStrength / 1000.0f));
}

void Tavik_CarControllerV3::ESPCheck() {
    if (ESPBroken) {
        ESPAct = false;
        frontSlip = rearSlip = 0.0f;
        underSteering = overSteering = false;
        return;
    }
    // Signed by the side each axle slides to (positive to the right, against the tyre's slip angle),
    // so that the wheel adapters brake the wheels on the outside of the slide: the outer front for a
    // sliding tail, which turns the car out of the spin. The adapters' own slip amounts are
    // magnitudes and would brake the right-hand wheels in every slide, tightening spins to the right.
    auto slip = [](const ob::Ref<Tavik_WheelCollider>& wheel) {
        return wheel && wheel->isGrounded ? -wheel->wheelHit.sidewaysSlip : 0.0f;
    };
    frontSlip = slip(FrontLeftWheelCollider) + slip(FrontRightWheelCollider);
    rearSlip = slip(RearLeftWheelCollider) + slip(RearRightWheelCollider);
    underSteering = std::fabs(frontSlip) >= ESPThreshold;
    overSteering = std::fabs(rearSlip) >= ESPThreshold;
    ESPAct = underSteering || overSteering;
}

void Tavik_CarControllerV3::CheckBehavior() {
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr || settings->selectedBehaviorType() == nullptr) {
        return;
    }
    Tavik_Core::SetBehaviorFromSaves();
    Tavik_Core::SetBehavior(*this);
}
