// The load, tyre-force, spin and hold computations of RotalCollider.
#include "vehicle/rotal/RotalCollider.h"

#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/rotal/PlorinMath.h"

#include <cmath>

namespace Plorin::Rotal {

namespace {

// Up to the extremum slip this returns the full extremum value, since the tyre model already
// supplies the rise from zero; beyond it the value blends linearly. With the default lateral
// curve, slip 0.375 lies halfway between 0.25 and 0.5 and yields 0.9.
float FrictionEnvelope(const WheelFrictionCurve& curve, float slip) {
    // Keeps the asymptote at least 0.01 past the extremum, so a curve with equal or swapped slips
    // still falls off in the right direction.
    float asymptote = std::max(curve.asymptoteSlip, curve.extremumSlip + 0.01f);
    float t = asymptote != curve.extremumSlip
                  ? std::clamp((slip - curve.extremumSlip) / (asymptote - curve.extremumSlip), 0.0f, 1.0f)
                  : 0.0f;
    return curve.extremumValue + t * (curve.asymptoteValue - curve.extremumValue);
}

// Inverse of the mass a body's rotation adds at `point` along `direction`.
float AngularInverseMass(const ob::Rigidbody& body, const ob::Vector3& point, const ob::Vector3& direction) {
    ob::Vector3 r = point - body.GetWorldCenterOfMass();
    ob::Quaternion principal = body.GetRotation() * body.GetInertiaTensorRotation();
    // The inertia tensor is diagonal only in the body's principal axes, so the lever arm's cross
    // product is rotated into that frame before each component is divided by its moment.
    ob::Vector3 k = ob::Quat::Inverse(principal) * ob::Vec3::Cross(r, direction);
    ob::Vector3 moments = body.GetInertiaTensor();
    return k.x * k.x / std::max(moments.x, 0.001f) + k.y * k.y / std::max(moments.y, 0.001f) +
           k.z * k.z / std::max(moments.z, 0.001f);
}

} // namespace

float RotalCollider::SpinInertia() const {
    return std::max(_drivetrainInertia + 0.5f * mass * _radius * _radius, 0.01f);
}

// Against a dynamic ground body this is the reduced mass of the pair: 300 kg on 300 kg gives 150
// kg. Otherwise it is the sprung mass alone.
float RotalCollider::EffectiveMass() const {
    if (ob::Rigidbody* ground = DynamicGround()) {
        float groundMass = ground->GetMass();
        return sprungMass * groundMass / (sprungMass + groundMass);
    }
    return sprungMass;
}

// Sums inverse masses at the contact along one direction. The car's linear share is sprungMass
// rather than the whole body's mass, while its rotation uses the full inertia tensor. A kinematic
// or null `other` adds nothing and so acts as immovable.
float RotalCollider::ContactMass(const ob::Vector3& direction, ob::Rigidbody* other) const {
    float inverse = AngularInverseMass(*_rigidbody, _contactPosition, direction) + 1.0f / std::max(sprungMass, 0.01f);
    if (other != nullptr && !other->IsKinematic()) {
        inverse += 1.0f / other->GetMass() + AngularInverseMass(*other, _contactPosition, direction);
    }
    return 1.0f / inverse;
}

void RotalCollider::ContactMassPair(const ob::Vector3& longitudinal, const ob::Vector3& lateral, ob::Rigidbody* other,
                                    float& longitudinalMass, float& lateralMass) const {
    longitudinalMass = ContactMass(longitudinal, other);
    lateralMass = ContactMass(lateral, other);
}

// Sets _load, which the friction, rolling resistance and hold code read, so it has to run before
// them in a step.
void RotalCollider::CalculateSuspensionForce() {
    if (!_grounded) {
        _load = 0.0f;
        return;
    }
    const float dt = ob::Time::FixedDeltaTime();
    const float scale = Scale();
    const ob::Vector3 normal = _hitInfo.normal;
    ob::Rigidbody* ground = DynamicGround();

    float damper = normalVelocity < 0.0f ? _suspensionBump : _suspensionRebound;
    float contactMass = ContactMass(normal, ground);
    // The damper is taken implicitly so that a stiff damper on a light contact cannot overshoot.
    float force = scale * _suspensionSpring * std::max(_suspensionCompression, 0.0f) -
                  normalVelocity * damper / (1.0f + damper * dt / contactMass);
    // Clamping the spring-damper force first keeps rebound damping from pulling the car down. The
    // anti-roll force is added afterwards, so a negative one can still take load off the wheel.
    float sum = _antiRollBarForce + std::max(force, 0.0f);
    if (bumpPenetration > 0.0f) {
        sum += scale * bumpPenetration * _bumpStopForce;
    }
    // Dividing by this cosine raises the load when the suspension axis leans away from the ground
    // normal; the floor of 0.1 limits that to ten times.
    float cosine = std::max(ob::Vec3::Dot(GetTransform()->Up(), normal), 0.1f);
    float effectiveMass = EffectiveMass();
    float gravity = ob::Vec3::Magnitude(ob::Physics::GetGravity());
    // Never more than stops the approach within one step plus twice the weight.
    float maxLoad = effectiveMass * (std::max(-normalVelocity, 0.0f) / dt + 2.0f * gravity);
    float penetrationLoad = 0.0f;
    if (bumpPenetration > 0.0f) {
        // Aims to remove a fifth of the remaining penetration per step, at no more than 2 m/s:
        // 0.01 m at a 0.02 s step, scale and cosine 1, asks for 0.1 m/s.
        float pushOut = std::min(scale * bumpPenetration * cosine * 0.2f / dt, 2.0f);
        penetrationLoad = effectiveMass * std::max(pushOut - normalVelocity, 0.0f) / dt;
    }
    // The penetration load is taken outside the clamp, so a bottomed-out wheel can exceed maxLoad.
    _load = std::max(std::clamp(sum / cosine, 0.0f, maxLoad), penetrationLoad);
}

void RotalCollider::AddFrictionForce() {
    _longitudinalForce = 0.0f;
    _lateralForce = 0.0f;
    holding = false;
    _slipRatio = 0.0f;
    _slipAngle = 0.0f;
    const float dt = ob::Time::FixedDeltaTime();
    const int n = std::clamp(_numSubsteps, 1, 10);
    const float h = dt / static_cast<float>(n);

    // An airborne wheel still spins up, brakes and coasts, but puts no force on the car.
    if (!_grounded) {
        for (int i = 0; i < n; ++i) {
            AddTorque(0.0f, h);
        }
        return;
    }
    // A successful hold has already applied its force and stopped the spin, so the sub-steps must
    // not run as well.
    if (TryHoldContact()) {
        return;
    }

    const float effectiveMass = EffectiveMass();
    const float inertia = SpinInertia();
    const float r = _radius;
    float vLong = _longitudinalVelocity;
    float vLat = _lateralVelocity;
    // Stretches the slip so that the curve's extremum lands on the Magic Formula's peak. The
    // lateral extremum is a tangent, hence the atan before it is compared with an angle.
    const float slipScaleX =
        _magicFormulaModel.Longitudinal().PeakSlip() / std::max(longitudinalCurve.extremumSlip, 0.01f);
    const float slipScaleY =
        _magicFormulaModel.Lateral().PeakSlip() / std::max(std::atan(lateralCurve.extremumSlip), 0.01f);

    for (int i = 0; i < n; ++i) {
        float u = _angularVelocity * r;
        // The minimum denominator keeps slip finite near standstill: with the default 5 m/s, a rim
        // speed of 1 m/s on a stationary car gives 0.2 instead of 1.
        _slipRatio = (u - vLong) / std::max({_minDenominator, std::fabs(u), std::fabs(vLong)});
        _slipAngle = -std::atan(vLat / std::max(_minDenominator, std::fabs(vLong)));

        float fx = 0.0f;
        float fy = 0.0f;
        switch (_tireModel) {
        case Rotal::TireModel::Dugoff:
            _dugoffModel.CalculateForce(_load, _slipRatio, _slipAngle, _enableFrictionCircle, fx, fy);
            break;
        case Rotal::TireModel::Normal:
            _magicFormulaModel.CalculateForce(_load, _slipRatio * slipScaleX, _slipAngle * slipScaleY,
                                              _enableFrictionCircle, fx, fy);
            break;
        }
        fx *= std::max(longitudinalCurve.stiffness * FrictionEnvelope(longitudinalCurve, std::fabs(_slipRatio)), 0.0f);
        fy *= std::max(lateralCurve.stiffness * FrictionEnvelope(lateralCurve, std::fabs(std::tan(_slipAngle))), 0.0f);

        // No more than stops the sliding within this sub-step: the tyre never reverses the slide.
        float limitX = std::fabs(u - vLong) / ((1.0f / effectiveMass + r * r / inertia) * h);
        // Sideways only the mass resists, whereas limitX also counts the spin inertia, because a
        // longitudinal force changes car speed and rim speed together.
        float limitY = effectiveMass * std::fabs(vLat) / h;
        fx = std::clamp(fx, -limitX, limitX);
        fy = std::clamp(fy, -limitY, limitY);

        AddTorque(fx, h);

        // Accumulates the time-weighted mean, so one application over the whole step delivers the
        // sub-steps' total impulse: 900, 600 and 300 N over three sub-steps become 600 N. The body
        // does not move in between; vLong and vLat predict its speed.
        _longitudinalForce += fx * h / dt;
        _lateralForce += fy * h / dt;
        vLong += fx * h / effectiveMass;
        vLat += fy * h / effectiveMass;
    }
    ApplyContactForce(_longitudinalDirection * _longitudinalForce + _lateralDirection * _lateralForce);
}

void RotalCollider::AddTorque(float longitudinalForce, float h) {
    const float inertia = SpinInertia();
    // Reaction of the tyre force: pushing the car forward slows the wheel.
    _angularVelocity -= _radius * longitudinalForce / inertia * h;

    float torque = _driveTorque;
    if (std::isfinite(MaximumDriveRPM) && torque != 0.0f) {
        float sign = torque >= 0.0f ? 1.0f : -1.0f;
        float headroom =
            std::max(std::max(MaximumDriveRPM, 0.0f) / PlorinMath::RPSToRPM - sign * _angularVelocity, 0.0f);
        // Caps the torque at what just reaches the speed limit in this sub-step: inertia 1.5,
        // headroom 2 rad/s and h 0.005 s allow 600 N·m. Past the limit it becomes zero, while
        // torque against the spin still passes.
        torque = sign * std::min(std::fabs(torque), inertia * headroom / h);
    }
    _angularVelocity += torque / inertia * h;

    // Resistance comes after drive and tyre torque, so it acts on the speed they produced and a
    // strong enough brake holds the wheel at exactly zero.
    float resistance = (_radius * _load * _rollingResistanceCoef + _brakeTorque + _drivetrainFrictionTorque +
                        std::fabs(_angularVelocity) * wheelDampingRate) /
                       inertia;
    float delta = -(_angularVelocity >= 0.0f ? 1.0f : -1.0f) * resistance * h;
    // Brakes and friction stop the wheel; they never turn it the other way.
    if (std::fabs(delta) > std::fabs(_angularVelocity)) {
        _angularVelocity = 0.0f;
    } else {
        _angularVelocity += delta;
    }
}

// Replaces the slip model for a nearly stationary, undriven wheel. Returning false changes no
// state, so the caller can carry on with the sub-steps.
bool RotalCollider::TryHoldContact() {
    // The speed test is squared: 0.25 means 0.5 m/s of sliding, the same limit as for the rim
    // speed.
    if (!AutoHoldEnabled || std::fabs(_driveTorque) > 0.1f ||
        _longitudinalVelocity * _longitudinalVelocity + _lateralVelocity * _lateralVelocity > 0.25f ||
        std::fabs(_angularVelocity * _radius) > 0.5f || ClosingSpeed() > 1.0f) {
        return false;
    }
    const float dt = ob::Time::FixedDeltaTime();
    const float effectiveMass = EffectiveMass();
    ob::Rigidbody* ground = DynamicGround();
    const ob::Vector3 worldGravity = ob::Physics::GetGravity();
    ob::Vector3 gravity = _rigidbody->UseGravity() ? worldGravity : ob::Vector3(0.0f);
    // When both bodies feel gravity the two pulls cancel, as only the relative acceleration has to
    // be held.
    if (ground != nullptr && ground->UseGravity()) {
        gravity -= worldGravity;
    }
    // Removes about 14 % of the sliding per 15 ms step: firm without a jolt.
    const float blend = std::exp(-dt / 0.1f);
    float massLong = 0.0f;
    float massLat = 0.0f;
    ContactMassPair(_longitudinalDirection, _lateralDirection, ground, massLong, massLat);

    const float mu = Mu();
    float limitLong = std::max(mu * _load * longitudinalCurve.stiffness * longitudinalCurve.extremumValue, 0.0f);
    float limitLat = std::max(mu * _load * lateralCurve.stiffness * lateralCurve.extremumValue, 0.0f);
    // Too little grip to hold; this also protects the divisions by the limits below.
    if (limitLong < 0.01f || limitLat < 0.01f) {
        return false;
    }
    // The first term bleeds off existing sliding, the second cancels gravity along the slope.
    // Without the second the car would creep downhill until the damping balanced it.
    float forceLong = (1.0f - blend) * (-massLong * _longitudinalVelocity) / dt -
                      effectiveMass * ob::Vec3::Dot(gravity, _longitudinalDirection);
    float forceLat =
        (1.0f - blend) * (-massLat * _lateralVelocity) / dt - effectiveMass * ob::Vec3::Dot(gravity, _lateralDirection);
    float ratioLong = forceLong / limitLong;
    float ratioLat = forceLat / limitLat;
    // Both directions share one grip ellipse: 0.6 and 0.9 of the limits combine to about 1.08, so
    // the hold is refused although each fits alone.
    if (std::sqrt(ratioLong * ratioLong + ratioLat * ratioLat) > 1.0f) {
        return false;
    }
    _longitudinalForce = forceLong;
    _lateralForce = forceLat;
    ApplyContactForce(_longitudinalDirection * forceLong + _lateralDirection * forceLat);
    _angularVelocity = 0.0f;
    holding = true;
    return true;
}

// Compares the mean force needed to absorb the closing energy over the suspension stroke with the
// mount's strength. At 22 m/s, 300 kg, a 0.125 m stroke, full health and a limit of 1000 m/s²,
// that is 580800 N against 300000 N, or about 1.94.
float RotalCollider::MountLoadRatio(float health) const {
    float v = ClosingSpeed();
    if (v < minimumBreakSpeed || sprungMass <= 0.0f) {
        return 0.0f;
    }
    float energy = 0.5f * EffectiveMass() * v * v;
    float stroke = std::max(_suspensionTravel * Scale(), 0.1f);
    // A mount at zero health keeps 35 % of its strength, so the divisor stays above zero for a
    // positive acceleration limit.
    float strength = (0.35f + 0.65f * std::clamp(health / 100.0f, 0.0f, 1.0f)) * sprungMass * mountAccelerationLimit;
    return energy / stroke / strength;
}

} // namespace Plorin::Rotal
