#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Signal.h"
#include "platform/physics/PhysicsTypes.h"
#include "vehicle/rotal/DugoffModel.h"
#include "vehicle/rotal/MagicFormulaModel.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace ob {
class Collider;
class Rigidbody;
} // namespace ob

namespace Plorin::Rotal {

class CylinderCaster;

enum class RotalColliderCollisionType : int32_t { Cylinder = 2 };

enum class TireModel : int32_t { Normal = 0, Dugoff = 1 };

// A grip envelope: it scales the tyre model's force (from the extremum value at the extremum slip
// to the asymptote value at the asymptote slip) and by the stiffness; the extremum slip also places
// the Magic Formula's peak.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.0f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.0f;
};

// The spring record of the wheel surface: rate (N/m), damper (N·s/m), target position (0..1).
struct JointSpring {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;
};

// A wheel's ground contact as the car reads it.
struct WheelHit {
    ob::Ref<ob::Collider> collider;
    ob::Vector3 point{0.0f};
    ob::Vector3 normal{0.0f};
    ob::Vector3 forwardDir{0.0f};
    ob::Vector3 sidewaysDir{0.0f};
    // Suspension load (N).
    float force = 0.0f;
    // Slip ratio.
    float forwardSlip = 0.0f;
    // tan(slip angle).
    float sidewaysSlip = 0.0f;
};

// The physics of one wheel, on a wheel object below the car's Rigidbody. Each physics step it
// sweeps a tyre-shaped cylinder down the suspension, computes a spring-damper load with a bump stop,
// turns slip into tyre forces with the selected tyre model in sub-steps that also integrate the
// wheel's spin, holds a standing car without creep, and applies the forces to the car's body and,
// in reaction, to a dynamic body it stands on.
//
// Units: metres, seconds, kilograms, newtons, newton-metres; spin in rad/s and radians; steer, toe
// and camber in degrees. Lengths of the wheel's settings are local and scale with |lossy scale y|.
// Properties read as `name()` and write as `name(value)`; where the system knows two names (the
// conventional wheel's and the package's own), both exist.
class RotalCollider final : public ob::Behaviour {
    OB_COMPONENT(RotalCollider)

    // Everything but the subscribers of BeforeForces is copied.
    struct ForcesEvent : ob::Signal<RotalCollider&> {
        ForcesEvent() = default;
        ForcesEvent(const ForcesEvent&) : ob::Signal<RotalCollider&>() {}
        ForcesEvent& operator=(const ForcesEvent&) { return *this; }
    };

    // The wheel state a replay stores every physics step and restores.
    struct ReplayState {
        double Angle = 0.0; // spin angle, radians, accumulated
        float AngularVelocity = 0.0f;
        float Compression = 0.0f;
        float Steer = 0.0f;
        float Camber = 0.0f;
        float Toe = 0.0f;

        // Rotation about the right axis by the spin angle.
        ob::Quaternion SpinRotation() const;
        // Angle extrapolates with an unclamped t (a wheel that turned many times between two frames
        // keeps turning); every other value blends with t clamped to 0..1.
        static ReplayState Interpolate(const ReplayState& a, const ReplayState& b, float t);
    };

    static constexpr int GizmosSmoothness = 16;

    RotalCollider() = default;

    // ---- the conventional wheel surface ----
    float radius() const { return _radius; }
    void radius(float value) { _radius = std::max(value, 0.01f); }
    float Radius() const { return radius(); }
    void Radius(float value) { radius(value); }
    float rpm() const;
    float RPM() const { return rpm(); }
    // Active, enabled and touching ground this step.
    bool isGrounded() const;
    float motorTorque() const { return _driveTorque; }
    void motorTorque(float value) { _driveTorque = value; }
    float DriveTorque() const { return _driveTorque; }
    void DriveTorque(float value) { _driveTorque = value; }
    float brakeTorque() const { return _brakeTorque; }
    void brakeTorque(float value) { _brakeTorque = std::max(value, 0.0f); }
    float BrakeTorque() const { return _brakeTorque; }
    void BrakeTorque(float value) { brakeTorque(value); }
    float steerAngle() const { return _steerAngle; }
    void steerAngle(float degrees) { _steerAngle = degrees; }
    float SteerAngle() const { return _steerAngle; }
    void SteerAngle(float degrees) { _steerAngle = degrees; }
    float suspensionDistance() const { return _suspensionTravel; }
    void suspensionDistance(float value) { _suspensionTravel = std::max(value, 0.001f); }
    float SuspensionTravel() const { return _suspensionTravel; }
    void SuspensionTravel(float value) { suspensionDistance(value); }
    JointSpring suspensionSpring() const;
    // Bump and rebound both take the damper; moving the target shifts the anchor along local up by
    // the change × travel.
    void suspensionSpring(const JointSpring& value);
    const WheelFrictionCurve& forwardFriction() const { return longitudinalCurve; }
    void forwardFriction(const WheelFrictionCurve& value) { longitudinalCurve = value; }
    const WheelFrictionCurve& sidewaysFriction() const { return lateralCurve; }
    void sidewaysFriction(const WheelFrictionCurve& value) { lateralCurve = value; }
    // Centre and rotation of the wheel (steer, toe, camber and spin included).
    void GetWorldPose(ob::Vector3& position, ob::Quaternion& rotation) const;
    // False and a zeroed record unless grounded, active and enabled.
    bool GetGroundHit(WheelHit& hit) const;

    // ---- pose ----
    // |world scale of the wheel along its up axis|.
    float Scale() const;
    // The wheel transform applied to center + suspensionAnchorOffset.
    ob::Vector3 MountPosition() const;
    // The wheel centre: the mount lowered by the suspension length.
    ob::Vector3 Center() const;
    ob::Quaternion Rotation() const;

    // ---- this step's readings ----
    float Load() const { return _load; }
    bool Grounded() const { return _grounded; }
    float SlipRatio() const { return _slipRatio; }
    // Radians.
    float SlipAngle() const { return _slipAngle; }
    float LongitudinalForce() const { return _longitudinalForce; }
    float LateralForce() const { return _lateralForce; }
    ob::Vector3 LongitudinalDirection() const { return _longitudinalDirection; }
    ob::Vector3 LateralDirection() const { return _lateralDirection; }
    float AngularVelocity() const { return _angularVelocity; }
    ob::Vector3 ContactPosition() const { return _contactPosition; }
    float SuspensionCompression() const { return _suspensionCompression; }
    ob::Vector3 GroundNormal() const { return _hitInfo.normal; }
    ob::Collider* GroundCollider() const;
    ob::Rigidbody* AttachedRigidbody() const;
    float Slip() const { return std::sqrt(_slipRatio * _slipRatio + _slipAngle * _slipAngle); }
    // How fast the contact closes along the ground normal (m/s, ≥ 0).
    float ClosingSpeed() const { return std::max(-normalVelocity, 0.0f); }
    float SuspensionLength() const { return _suspensionTravel - _suspensionCompression; }
    float SuspensionCompressionRate() const { return _suspensionCompression / _suspensionTravel; }
    bool Holding() const { return holding; }
    float BumpPenetration() const { return bumpPenetration; }

    // ---- settings ----
    // Spin inertia 0.5 × mass × radius² (kg·m²); setting it sets the mass.
    float Inertia() const { return 0.5f * mass * _radius * _radius; }
    void Inertia(float value) { mass = std::max(value, 0.01f) * 2.0f / (_radius * _radius); }
    int32_t Substeps() const { return _numSubsteps; }
    void Substeps(int32_t value) { _numSubsteps = std::clamp(value, 1, 10); }
    float Width() const { return _width; }
    void Width(float value) { _width = std::max(value, 0.01f); }
    int32_t CylinderResolution() const { return _cylinderResolution; }
    void CylinderResolution(int32_t value) { _cylinderResolution = std::max(value, 8); }
    float SuspensionSpring() const { return _suspensionSpring; }
    void SuspensionSpring(float value) { _suspensionSpring = std::max(value, 0.0f); }
    float SuspensionBump() const { return _suspensionBump; }
    void SuspensionBump(float value) { _suspensionBump = std::max(value, 0.0f); }
    float SuspensionRebound() const { return _suspensionRebound; }
    void SuspensionRebound(float value) { _suspensionRebound = std::max(value, 0.0f); }
    float RollingResistanceCoef() const { return _rollingResistanceCoef; }
    void RollingResistanceCoef(float value) { _rollingResistanceCoef = std::max(value, 0.0f); }
    float DrivetrainInertia() const { return _drivetrainInertia; }
    void DrivetrainInertia(float value) { _drivetrainInertia = std::max(value, 0.0f); }
    float DrivetrainFrictionTorque() const { return _drivetrainFrictionTorque; }
    void DrivetrainFrictionTorque(float value) { _drivetrainFrictionTorque = std::max(value, 0.0f); }
    float CamberAngle() const { return _camberAngle; }
    void CamberAngle(float degrees) { _camberAngle = std::clamp(degrees, -45.0f, 45.0f); }
    float ToeAngle() const { return _toeAngle; }
    void ToeAngle(float degrees) { _toeAngle = std::clamp(degrees, -45.0f, 45.0f); }
    RotalColliderCollisionType CollisionType() const { return _collisionType; }
    void CollisionType(RotalColliderCollisionType value) { _collisionType = value; }
    ob::LayerMask LayerMask() const { return _layerMask; }
    void LayerMask(ob::LayerMask value) { _layerMask = value; }
    Rotal::TireModel TireModel() const { return _tireModel; }
    void TireModel(Rotal::TireModel value) { _tireModel = value; }
    float GroundOffset() const { return _groundOffset; }
    void GroundOffset(float value) { _groundOffset = value; }
    float AntiRollBarForce() const { return _antiRollBarForce; }
    void AntiRollBarForce(float newtons) { _antiRollBarForce = newtons; }
    MagicFormulaModel& MagicFormulaFriction() { return _magicFormulaModel; }
    DugoffModel& DugoffFriction() { return _dugoffModel; }
    void DugoffFriction(const DugoffModel& value) { _dugoffModel = value; }
    bool EnableFrictionCircle() const { return _enableFrictionCircle; }
    void EnableFrictionCircle(bool value) { _enableFrictionCircle = value; }
    float MinDenominator() const { return _minDenominator; }
    void MinDenominator(float metresPerSecond) { _minDenominator = metresPerSecond; }
    float BumpStopForce() const { return _bumpStopForce; }
    void BumpStopForce(float newtonsPerMetre) { _bumpStopForce = newtonsPerMetre; }
    // Friction coefficient of the selected tyre model (0 for none).
    float Mu() const;

    // How hard this step's landing loads the wheel mount against what it withstands at `health`
    // (0..100); 1 or more breaks it. 0 below minimumBreakSpeed.
    float MountLoadRatio(float health) const;
    // Re-pairs the sweep shape with the car's colliders after parts changed parent.
    void RefreshCollisionPairs();
    void RefreshCollisionPairs(const std::vector<ob::Collider*>& colliders);
    CylinderCaster* Caster() const;

    ReplayState CaptureReplayState() const;
    // Writes the state back and clears contact, torques and hold; load, slips and forces stay until
    // the next step recomputes them.
    void RestoreReplayState(const ReplayState& state);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void FixedUpdate() override;
    int ExecutionOrder() const override;

    // ---- authored values (defaults of a new wheel) ----
    WheelFrictionCurve longitudinalCurve{0.4f, 1.0f, 0.8f, 0.6f, 1.0f};
    WheelFrictionCurve lateralCurve{0.25f, 1.0f, 0.5f, 0.8f, 1.0f};
    ob::Vector3 center{0.0f};
    ob::Vector3 suspensionAnchorOffset{0.0f};
    float mass = 35.0f;
    // Mass carried by this wheel (kg); 0 or less: the body's mass shared by its wheels at wake.
    float sprungMass = 0.0f;
    // N·m per rad/s.
    float wheelDampingRate = 1.0f;
    float forceAppPointDistance = 0.0f;
    float targetPosition = 0.5f;
    // m/s² the mount withstands at full health.
    float mountAccelerationLimit = 1000.0f;
    // m/s; slower landings never break the mount.
    float minimumBreakSpeed = 22.0f;
    float debugInterval = 0.5f;
    float nextDebugTime = 0.0f;

    // ---- run-time state readable by the car ----
    // Layers the wheel's own layer collides with; fixed at wake.
    int32_t collisionMask = 0;
    bool wasGrounded = false;
    // Contact velocity along the ground normal (negative: approaching).
    float normalVelocity = 0.0f;
    // Contact found this step after a step without.
    bool NewContact = false;
    // The car's own velocity at the contact foot this step.
    ob::Vector3 IncomingVelocity{0.0f};
    // Raised each step once the load is known and before any force; a handler may disable the
    // wheel, which then applies nothing this step.
    ForcesEvent BeforeForces;
    // Wheel speed (rpm) above which drive torque is cut.
    float MaximumDriveRPM = INFINITY;
    bool AutoHoldEnabled = true;

private:
    void UpdateCaster(const ob::Vector3& up, float scale, const ob::Vector3& mount);
    void Collision();
    void ClearContact();
    void CalculateSuspensionForce();
    void ApplyContactForce(const ob::Vector3& force);
    void AddFrictionForce();
    void AddTorque(float longitudinalForce, float h);
    bool TryHoldContact();
    void UpdateModel();
    float SpinInertia() const;
    float EffectiveMass() const;
    ob::Rigidbody* DynamicGround() const;
    float ContactMass(const ob::Vector3& direction, ob::Rigidbody* other) const;
    void ContactMassPair(const ob::Vector3& longitudinal, const ob::Vector3& lateral, ob::Rigidbody* other,
                         float& longitudinalMass, float& lateralMass) const;

    RotalColliderCollisionType _collisionType = RotalColliderCollisionType::Cylinder;
    ob::LayerMask _layerMask = ob::LayerMask::Everything();
    Rotal::TireModel _tireModel = Rotal::TireModel::Normal;
    float _radius = 0.3f;
    float _minDenominator = 5.0f;
    int32_t _numSubsteps = 3;
    float _width = 0.2f;
    int32_t _cylinderResolution = 12;
    float _suspensionSpring = 40000.0f;
    float _suspensionBump = 2000.0f;
    float _suspensionRebound = 2000.0f;
    float _suspensionTravel = 0.125f;
    float _camberAngle = 0.0f;
    float _toeAngle = 0.0f;
    MagicFormulaModel _magicFormulaModel;
    DugoffModel _dugoffModel{100000.0f, 100000.0f, 1.5f};
    bool _enableFrictionCircle = true;
    float _rollingResistanceCoef = 0.015f;
    float _groundOffset = 0.0f;
    float _bumpStopForce = 100000.0f;

    ob::Ref<ob::Rigidbody> _rigidbody;
    ob::Ref<CylinderCaster> _cylinderCaster;
    bool _grounded = false;
    ob::RaycastHit _hitInfo;
    ob::Vector3 _contactPosition{0.0f};
    float _suspensionCompression = 0.0f;
    float bumpPenetration = 0.0f;
    bool holding = false;
    float _antiRollBarForce = 0.0f;
    ob::Vector3 _longitudinalDirection{0.0f};
    ob::Vector3 _lateralDirection{0.0f};
    float _longitudinalVelocity = 0.0f;
    float _lateralVelocity = 0.0f;
    float _slipRatio = 0.0f;
    float _slipAngle = 0.0f;
    float _load = 0.0f;
    float _longitudinalForce = 0.0f;
    float _lateralForce = 0.0f;
    double _angleInRadian = 0.0;
    float _angularVelocity = 0.0f;
    float _steerAngle = 0.0f;
    float _driveTorque = 0.0f;
    float _brakeTorque = 0.0f;
    float _drivetrainInertia = 0.0f;
    float _drivetrainFrictionTorque = 0.0f;
};

} // namespace Plorin::Rotal
