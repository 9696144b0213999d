#pragma once

#include "platform/physics/Joint.h"

namespace ob {

// Six degrees of freedom, each locked, limited or free, with soft limits and drives (on Bullet's
// generic 6-dof spring constraint). The joint frame is X = axis, Y = secondaryAxis (made
// perpendicular), Z = X × Y. Linear limits are symmetric (±linearLimit on every limited axis);
// angular X runs from lowAngularXLimit to highAngularXLimit, Y and Z are symmetric (degrees; Y is
// held under 85° because Bullet's Euler decomposition breaks down at 90°).
class ConfigurableJoint final : public Joint {
    OB_COMPONENT(ConfigurableJoint)

    ConfigurableJoint() = default;

    enum class RotationDriveMode { XYAndZ, Slerp };

    Vector3 GetSecondaryAxis() const { return secondaryAxis; }
    void SetSecondaryAxis(const Vector3& local);

    JointMotion GetXMotion() const { return motion[0]; }
    JointMotion GetYMotion() const { return motion[1]; }
    JointMotion GetZMotion() const { return motion[2]; }
    JointMotion GetAngularXMotion() const { return motion[3]; }
    JointMotion GetAngularYMotion() const { return motion[4]; }
    JointMotion GetAngularZMotion() const { return motion[5]; }
    void SetXMotion(JointMotion value) { SetMotion(0, value); }
    void SetYMotion(JointMotion value) { SetMotion(1, value); }
    void SetZMotion(JointMotion value) { SetMotion(2, value); }
    void SetAngularXMotion(JointMotion value) { SetMotion(3, value); }
    void SetAngularYMotion(JointMotion value) { SetMotion(4, value); }
    void SetAngularZMotion(JointMotion value) { SetMotion(5, value); }

    SoftJointLimit GetLinearLimit() const { return linearLimit; }
    void SetLinearLimit(const SoftJointLimit& value);
    SoftJointLimitSpring GetLinearLimitSpring() const { return linearLimitSpring; }
    void SetLinearLimitSpring(const SoftJointLimitSpring& value);
    SoftJointLimit GetLowAngularXLimit() const { return lowAngularXLimit; }
    void SetLowAngularXLimit(const SoftJointLimit& value);
    SoftJointLimit GetHighAngularXLimit() const { return highAngularXLimit; }
    void SetHighAngularXLimit(const SoftJointLimit& value);
    SoftJointLimit GetAngularYLimit() const { return angularYLimit; }
    void SetAngularYLimit(const SoftJointLimit& value);
    SoftJointLimit GetAngularZLimit() const { return angularZLimit; }
    void SetAngularZLimit(const SoftJointLimit& value);
    SoftJointLimitSpring GetAngularXLimitSpring() const { return angularXLimitSpring; }
    void SetAngularXLimitSpring(const SoftJointLimitSpring& value);
    SoftJointLimitSpring GetAngularYZLimitSpring() const { return angularYZLimitSpring; }
    void SetAngularYZLimitSpring(const SoftJointLimitSpring& value);

    JointDrive GetXDrive() const { return drive[0]; }
    JointDrive GetYDrive() const { return drive[1]; }
    JointDrive GetZDrive() const { return drive[2]; }
    JointDrive GetAngularXDrive() const { return angularXDrive; }
    JointDrive GetAngularYZDrive() const { return angularYZDrive; }
    JointDrive GetSlerpDrive() const { return slerpDrive; }
    void SetXDrive(const JointDrive& value);
    void SetYDrive(const JointDrive& value);
    void SetZDrive(const JointDrive& value);
    void SetAngularXDrive(const JointDrive& value);
    void SetAngularYZDrive(const JointDrive& value);
    void SetSlerpDrive(const JointDrive& value);
    RotationDriveMode GetRotationDriveMode() const { return rotationDriveMode; }
    void SetRotationDriveMode(RotationDriveMode value);

    // Targets in joint space: this body's anchor relative to the connected anchor (m, m/s), and
    // this body's rotation relative to its starting rotation (rad/s for the angular velocity).
    Vector3 GetTargetPosition() const { return targetPosition; }
    void SetTargetPosition(const Vector3& value);
    Vector3 GetTargetVelocity() const { return targetVelocity; }
    void SetTargetVelocity(const Vector3& value);
    Quaternion GetTargetRotation() const { return targetRotation; }
    void SetTargetRotation(const Quaternion& value);
    Vector3 GetTargetAngularVelocity() const { return targetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3& value);

    JointProjectionMode GetProjectionMode() const { return projectionMode; }
    void SetProjectionMode(JointProjectionMode value);
    float GetProjectionDistance() const { return projectionDistance; }
    void SetProjectionDistance(float metres);
    float GetProjectionAngle() const { return projectionAngle; }
    void SetProjectionAngle(float degrees);

    // When on, axis and secondaryAxis (and with them the frame the target rotation is measured in)
    // are world directions, read when the joint frames are built; off (the default) they are in this
    // object's local space. Changing it rebuilds the constraint.
    bool GetConfiguredInWorldSpace() const { return configuredInWorldSpace; }
    void SetConfiguredInWorldSpace(bool value);
    // When on, Bullet gets the connected body (or the world) as its first body and this one as the
    // second, so every limit and drive measures the connected side relative to this one: targets,
    // asymmetric limits and motor velocities act the other way. The anchors and axes are read as
    // without the swap, and GetCurrentForce still reports the force on this body.
    bool GetSwapBodies() const { return swapBodies; }
    void SetSwapBodies(bool value);
    // How heavy each body looks to this joint alone (1 = real mass). Bullet's solver reads the
    // bodies' own inverse masses and inertias for every constraint and has no per-constraint
    // scaling, so the world ignores these: they are stored, copied with the joint and read back
    // for content and joint copies only. Non-finite or non-positive scales are logged and refused
    // (the old value is kept).
    float GetMassScale() const { return massScale; }
    void SetMassScale(float scale);
    float GetConnectedMassScale() const { return connectedMassScale; }
    void SetConnectedMassScale(float scale);

    detail::JointDesc Describe() const override;

private:
    void SetMotion(int axis, JointMotion value);

    JointMotion motion[6] = {JointMotion::Free, JointMotion::Free, JointMotion::Free,
                             JointMotion::Free, JointMotion::Free, JointMotion::Free};
    SoftJointLimit linearLimit;
    SoftJointLimitSpring linearLimitSpring;
    SoftJointLimit lowAngularXLimit;
    SoftJointLimit highAngularXLimit;
    SoftJointLimit angularYLimit;
    SoftJointLimit angularZLimit;
    SoftJointLimitSpring angularXLimitSpring;
    SoftJointLimitSpring angularYZLimitSpring;
    JointDrive drive[3];
    JointDrive angularXDrive;
    JointDrive angularYZDrive;
    JointDrive slerpDrive;
    RotationDriveMode rotationDriveMode = RotationDriveMode::XYAndZ;
    Vector3 targetPosition{0.0f};
    Vector3 targetVelocity{0.0f};
    Quaternion targetRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 targetAngularVelocity{0.0f};
    JointProjectionMode projectionMode = JointProjectionMode::None;
    float projectionDistance = 0.1f;
    float projectionAngle = 180.0f;
    bool configuredInWorldSpace = false;
    bool swapBodies = false;
    float massScale = 1.0f;          // > 0, stored only (see SetMassScale)
    float connectedMassScale = 1.0f; // > 0, stored only
};

} // namespace ob
