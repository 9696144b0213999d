/*
 * Holds the settings of a joint whose six axes can each be locked, limited, free or driven, and
 * flattens them into a JointDesc. Axes 0 to 2 are movement along X, Y and Z, and 3 to 5 are
 * rotation about them. Setters for limits, drives and targets call SettingsChanged; those that
 * alter how the joint's frames are built call FramesChanged. Describe works in two passes over the
 * rotations, limits first and drives second, because the target angles must be computed in
 * between.
 */
#include "platform/physics/ConfigurableJoint.h"

#include "platform/core/Log.h"
#include "platform/physics/BulletMath.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>

namespace ob {

namespace {

// Writes only the drive fields, so limits already set on the axis survive. Negative or NaN
// strengths become 0, since std::max returns its first argument when the comparison fails; an
// infinite maximum force passes through.
void ApplyDrive(detail::JointAxisDesc& axis, const JointDrive& drive, float target, float velocity) {
    axis.driveSpring = std::max(0.0f, drive.positionSpring);
    axis.driveDamper = std::max(0.0f, drive.positionDamper);
    axis.driveMaxForce = std::max(0.0f, drive.maximumForce);
    axis.driveTarget = target;
    axis.driveVelocity = velocity;
}

} // namespace

void ConfigurableJoint::SetSecondaryAxis(const Vector3& local) {
    // A vector shorter than about 1e-6 has no usable direction. The old axis stays and the frames
    // are not rebuilt.
    if (!Vec3::IsFinite(local) || Vec3::SqrMagnitude(local) < 1e-12f) {
        Log::Error("Physics", "secondary axis on '{}' is not a direction; kept", GetName());
        return;
    }
    secondaryAxis = local;
    FramesChanged();
}

// `axis` indexes the array directly, so callers must pass 0 to 5: 0 to 2 for movement, 3 to 5 for
// rotation about X, Y and Z.
void ConfigurableJoint::SetMotion(int axis, JointMotion value) {
    motion[axis] = value;
    SettingsChanged();
}

// One limit serves all three movement axes; only their motion modes and drives differ.
void ConfigurableJoint::SetLinearLimit(const SoftJointLimit& value) {
    linearLimit = value;
    SettingsChanged();
}
void ConfigurableJoint::SetLinearLimitSpring(const SoftJointLimitSpring& value) {
    linearLimitSpring = value;
    SettingsChanged();
}
// Low and high may be set in either order, and may cross for a moment, because Describe sorts
// them.
void ConfigurableJoint::SetLowAngularXLimit(const SoftJointLimit& value) {
    lowAngularXLimit = value;
    SettingsChanged();
}
void ConfigurableJoint::SetHighAngularXLimit(const SoftJointLimit& value) {
    highAngularXLimit = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularYLimit(const SoftJointLimit& value) {
    angularYLimit = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularZLimit(const SoftJointLimit& value) {
    angularZLimit = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularXLimitSpring(const SoftJointLimitSpring& value) {
    angularXLimitSpring = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularYZLimitSpring(const SoftJointLimitSpring& value) {
    angularYZLimitSpring = value;
    SettingsChanged();
}
void ConfigurableJoint::SetXDrive(const JointDrive& value) {
    drive[0] = value;
    SettingsChanged();
}
void ConfigurableJoint::SetYDrive(const JointDrive& value) {
    drive[1] = value;
    SettingsChanged();
}
void ConfigurableJoint::SetZDrive(const JointDrive& value) {
    drive[2] = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularXDrive(const JointDrive& value) {
    angularXDrive = value;
    SettingsChanged();
}
void ConfigurableJoint::SetAngularYZDrive(const JointDrive& value) {
    angularYZDrive = value;
    SettingsChanged();
}
// Takes effect only in Slerp mode; in other modes the value is kept but Describe doesn't use it.
void ConfigurableJoint::SetSlerpDrive(const JointDrive& value) {
    slerpDrive = value;
    SettingsChanged();
}
void ConfigurableJoint::SetRotationDriveMode(RotationDriveMode value) {
    rotationDriveMode = value;
    SettingsChanged();
}
// Like the other target setters, this ignores a value that isn't finite without a log line, and
// the previous target stays in force.
void ConfigurableJoint::SetTargetPosition(const Vector3& value) {
    if (Vec3::IsFinite(value)) {
        targetPosition = value;
        SettingsChanged();
    }
}
void ConfigurableJoint::SetTargetVelocity(const Vector3& value) {
    if (Vec3::IsFinite(value)) {
        targetVelocity = value;
        SettingsChanged();
    }
}
void ConfigurableJoint::SetTargetRotation(const Quaternion& value) {
    // The length test comes before normalising because a quaternion near zero would divide by
    // almost nothing. Any other length is accepted and scaled to 1, so (w 2, x 0, y 0, z 0) is
    // stored as identity.
    if (Quat::IsFinite(value) && glm::length(value) > 1e-6f) {
        targetRotation = glm::normalize(value);
        SettingsChanged();
    }
}
void ConfigurableJoint::SetTargetAngularVelocity(const Vector3& value) {
    if (Vec3::IsFinite(value)) {
        targetAngularVelocity = value;
        SettingsChanged();
    }
}
void ConfigurableJoint::SetProjectionMode(JointProjectionMode value) {
    projectionMode = value;
    SettingsChanged();
}
void ConfigurableJoint::SetProjectionDistance(float metres) {
    projectionDistance = std::max(0.0f, metres);
    SettingsChanged();
}
void ConfigurableJoint::SetProjectionAngle(float degrees) {
    projectionAngle = std::max(0.0f, degrees);
    SettingsChanged();
}
void ConfigurableJoint::SetConfiguredInWorldSpace(bool value) {
    // Setting the same value again is skipped, which avoids a needless frame change.
    if (configuredInWorldSpace != value) {
        configuredInWorldSpace = value;
        FramesChanged();
    }
}
void ConfigurableJoint::SetSwapBodies(bool value) {
    if (swapBodies != value) {
        swapBodies = value;
        FramesChanged();
    }
}
void ConfigurableJoint::SetMassScale(float scale) {
    if (!std::isfinite(scale) || scale <= 0.0f) {
        Log::Error("Physics", "mass scale {} on '{}' is not a positive number; kept {}", scale, GetName(), massScale);
        return;
    }
    massScale = scale;
}
void ConfigurableJoint::SetConnectedMassScale(float scale) {
    if (!std::isfinite(scale) || scale <= 0.0f) {
        Log::Error("Physics", "connected mass scale {} on '{}' is not a positive number; kept {}", scale, GetName(),
                   connectedMassScale);
        return;
    }
    connectedMassScale = scale;
}

detail::JointDesc ConfigurableJoint::Describe() const {
    detail::JointDesc desc;
    for (int i = 0; i < 3; ++i) {
        detail::JointAxisDesc& axis = desc.axes[i];
        axis.motion = motion[i];
        // The linear limit is a distance to either side of zero: 0.5 and -0.5 both give -0.5 to
        // 0.5. It needs no Deg2Rad, unlike the angles below.
        axis.lower = -std::fabs(linearLimit.limit);
        axis.upper = std::fabs(linearLimit.limit);
        axis.bounce = linearLimit.bounciness;
        axis.limitSpring = linearLimitSpring.spring;
        axis.limitDamper = linearLimitSpring.damper;
        ApplyDrive(axis, drive[i], targetPosition[i], targetVelocity[i]);
    }
    detail::JointAxisDesc& x = desc.axes[3];
    x.motion = motion[3];
    // X is the one rotation with separate ends. Low 30 and high -10 are sorted to about -0.175 and
    // 0.524 radians, and the single bounce takes the larger of the two.
    x.lower = std::min(lowAngularXLimit.limit, highAngularXLimit.limit) * Mathf::Deg2Rad;
    x.upper = std::max(lowAngularXLimit.limit, highAngularXLimit.limit) * Mathf::Deg2Rad;
    x.bounce = std::max(lowAngularXLimit.bounciness, highAngularXLimit.bounciness);
    x.limitSpring = angularXLimitSpring.spring;
    x.limitDamper = angularXLimitSpring.damper;
    // Y and Z have their own limit but share a spring. Each range is symmetric, so 45 degrees
    // gives about -0.785 to 0.785 radians.
    const SoftJointLimit* swing[2] = {&angularYLimit, &angularZLimit};
    for (int i = 0; i < 2; ++i) {
        detail::JointAxisDesc& axis = desc.axes[4 + i];
        axis.motion = motion[4 + i];
        axis.lower = -std::fabs(swing[i]->limit) * Mathf::Deg2Rad;
        axis.upper = std::fabs(swing[i]->limit) * Mathf::Deg2Rad;
        axis.bounce = swing[i]->bounciness;
        axis.limitSpring = angularYZLimitSpring.spring;
        axis.limitDamper = angularYZLimitSpring.damper;
    }
    // The target rotation as the same XYZ angles the constraint measures (it decomposes the inverse
    // of the relative rotation, hence the transpose).
    btVector3 euler(0, 0, 0);
    // The angles come out in radians, so they go to the drives without Deg2Rad. An identity target
    // gives zero on all three.
    btGeneric6DofSpring2Constraint::matrixToEulerXYZ(btMatrix3x3(detail::ToBt(targetRotation)).transpose(), euler);
    bool slerp = rotationDriveMode == RotationDriveMode::Slerp;
    for (int i = 0; i < 3; ++i) {
        // Slerp mode uses one drive for all three rotations. Otherwise X has its own and Y and Z
        // share the other, while each axis still gets its own target angle and velocity.
        const JointDrive& d = slerp ? slerpDrive : (i == 0 ? angularXDrive : angularYZDrive);
        ApplyDrive(desc.axes[3 + i], d, euler[i], targetAngularVelocity[i]);
    }
    // Distance and angle are passed on in every projection mode, in contrast to CharacterJoint,
    // which fills them only when projection is on.
    desc.projection = projectionMode;
    desc.projectionDistance = projectionDistance;
    desc.projectionAngleRadians = projectionAngle * Mathf::Deg2Rad;
    desc.axesInWorldSpace = configuredInWorldSpace;
    desc.swapBodies = swapBodies;
    return desc;
}

} // namespace ob
