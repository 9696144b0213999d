#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <cmath>

namespace ob {

class PhysicsWorld;
class Rigidbody;

namespace detail {
struct JointRecord;
}

// A hard or soft limit on one degree of freedom: metres for linear limits, degrees for angular ones.
struct SoftJointLimit {
    float limit = 0.0f;
    float bounciness = 0.0f;      // 0..1, restitution when the limit is hit
    float contactDistance = 0.0f; // kept for content; Bullet limits have no contact distance
};

// Makes a limit springy: a spring of `spring` (N/m or N·m/rad) with damper `damper`; zero is hard.
struct SoftJointLimitSpring {
    float spring = 0.0f;
    float damper = 0.0f;
};

// A drive towards the target position/rotation (positionSpring) and velocity (positionDamper).
struct JointDrive {
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = INFINITY; // caps the velocity motor; Bullet's springs have no cap
};

// How a joint fixes up drift past its locked degrees of freedom after a step.
enum class JointProjectionMode { None, PositionAndRotation };

// Freedom of one axis of a configurable joint.
enum class JointMotion { Locked, Limited, Free };

namespace detail {
// One degree of freedom as the world builds it, from this body's point of view relative to the
// connected one: metres or radians.
struct JointAxisDesc {
    JointMotion motion = JointMotion::Locked;
    float lower = 0.0f;
    float upper = 0.0f;
    float bounce = 0.0f;
    float limitSpring = 0.0f;
    float limitDamper = 0.0f;
    float driveSpring = 0.0f;
    float driveDamper = 0.0f;
    float driveMaxForce = INFINITY;
    float driveTarget = 0.0f;
    float driveVelocity = 0.0f;
};
// Axes 0-2 linear (joint X, Y, Z), 3-5 angular about them.
struct JointDesc {
    JointAxisDesc axes[6];
    JointProjectionMode projection = JointProjectionMode::None;
    float projectionDistance = 0.1f;
    float projectionAngleRadians = 0.0f;
    bool axesInWorldSpace = false; // axis/secondaryAxis are world directions
    bool swapBodies = false;       // the connected side is Bullet's first body
};
} // namespace detail

// The base of the joints: a constraint between the body on this object and `connectedBody` (or the
// world). Frames: `anchor` and `axis`/`secondaryAxis` are in this object's local space,
// `connectedAnchor` in the connected body's (world space without one). When the force or torque the
// joint applies in a step exceeds breakForce/breakTorque, the world calls OnJointBreak on the
// object's JointBreakListener behaviours, then destroys this component.
class Joint : public Component {
public:
    ~Joint() override;

    Rigidbody* GetConnectedBody() const;
    void SetConnectedBody(Rigidbody* body);
    Vector3 GetAnchor() const { return anchor; }
    void SetAnchor(const Vector3& local);
    Vector3 GetConnectedAnchor() const { return connectedAnchor; }
    void SetConnectedAnchor(const Vector3& value);
    // When on (the default) the connected anchor is computed so that the bodies' current placement
    // satisfies the joint.
    bool GetAutoConfigureConnectedAnchor() const { return autoConfigureConnectedAnchor; }
    void SetAutoConfigureConnectedAnchor(bool value);
    Vector3 GetAxis() const { return axis; }
    void SetAxis(const Vector3& local);
    // Infinity (the default) never breaks.
    float GetBreakForce() const { return breakForce; }
    void SetBreakForce(float newtons);
    float GetBreakTorque() const { return breakTorque; }
    void SetBreakTorque(float newtonMetres);
    // Whether the two bodies still collide with each other (off by default).
    bool GetEnableCollision() const { return enableCollision; }
    void SetEnableCollision(bool value);
    // Kept for content; Bullet's solver has no preprocessing step.
    bool GetEnablePreprocessing() const { return enablePreprocessing; }
    void SetEnablePreprocessing(bool value) { enablePreprocessing = value; }
    // Force (N) and torque about the anchor (N·m) the joint applied to this body in the last step.
    Vector3 GetCurrentForce() const { return currentForce; }
    Vector3 GetCurrentTorque() const { return currentTorque; }
    bool IsBroken() const { return broken; }

    void OnEnable() override;
    void OnDisable() override;

    // The constraint to build; for the world.
    virtual detail::JointDesc Describe() const = 0;

protected:
    Joint() = default;
    Joint(const Joint& other);
    // Subclasses call this when a limit, drive or frame value changed.
    void SettingsChanged();
    // Rebuilds the constraint (frames changed).
    void FramesChanged();

    Vector3 secondaryAxis{0.0f, 1.0f, 0.0f};

private:
    friend class PhysicsWorld;
    Ref<Rigidbody> connectedBody;
    bool hasConnectedBody = false; // tells a destroyed connected body from none
    Vector3 anchor{0.0f};
    Vector3 connectedAnchor{0.0f};
    Vector3 axis{1.0f, 0.0f, 0.0f};
    bool autoConfigureConnectedAnchor = true;
    bool enableCollision = false;
    bool enablePreprocessing = true;
    bool broken = false;
    float breakForce = INFINITY;
    float breakTorque = INFINITY;
    Vector3 currentForce{0.0f};
    Vector3 currentTorque{0.0f};
    detail::JointRecord* record = nullptr;
};

} // namespace ob
