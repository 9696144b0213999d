/*
 * Holds the settings of a ragdoll joint and translates them into the general six-axis JointDesc.
 * Limit, spring and projection setters store the value and call SettingsChanged, while the swing
 * axis calls FramesChanged because it alters the joint's orientation. Describe then fills axis 3
 * with the twist and axes 4 and 5 with the swings, turning degrees into radians on the way.
 */
#include "platform/physics/CharacterJoint.h"

#include "platform/core/Log.h"

namespace ob {

namespace {
// Builds a range symmetric about zero, so the sign of the limit doesn't matter: 40 and -40 degrees
// both give about -0.698 to 0.698 radians.
detail::JointAxisDesc Swing(const SoftJointLimit& limit, const SoftJointLimitSpring& spring) {
    detail::JointAxisDesc axis;
    axis.motion = JointMotion::Limited;
    axis.lower = -std::fabs(limit.limit) * Mathf::Deg2Rad;
    axis.upper = std::fabs(limit.limit) * Mathf::Deg2Rad;
    axis.bounce = limit.bounciness;
    axis.limitSpring = spring.spring;
    axis.limitDamper = spring.damper;
    return axis;
}
} // namespace

void CharacterJoint::SetSwingAxis(const Vector3& local) {
    // The bound is on the squared length, so vectors shorter than about 1e-6 are refused. The
    // accepted vector is stored without being normalised.
    if (!Vec3::IsFinite(local) || Vec3::SqrMagnitude(local) < 1e-12f) {
        Log::Error("Physics", "swing axis on '{}' is not a direction; kept", GetName());
        return;
    }
    secondaryAxis = local;
    FramesChanged();
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& value) {
    lowTwistLimit = value;
    SettingsChanged();
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& value) {
    highTwistLimit = value;
    SettingsChanged();
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& value) {
    swing1Limit = value;
    SettingsChanged();
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& value) {
    swing2Limit = value;
    SettingsChanged();
}

void CharacterJoint::SetTwistLimitSpring(const SoftJointLimitSpring& value) {
    twistLimitSpring = value;
    SettingsChanged();
}

void CharacterJoint::SetSwingLimitSpring(const SoftJointLimitSpring& value) {
    swingLimitSpring = value;
    SettingsChanged();
}

void CharacterJoint::SetEnableProjection(bool value) {
    enableProjection = value;
    SettingsChanged();
}

void CharacterJoint::SetProjectionDistance(float metres) {
    // With 0 as the first argument, std::max returns 0 for NaN as well as for negative values.
    projectionDistance = std::max(0.0f, metres);
    SettingsChanged();
}

void CharacterJoint::SetProjectionAngle(float degrees) {
    projectionAngle = std::max(0.0f, degrees);
    SettingsChanged();
}

// Axes 0 to 2 are not touched, so the positions keep whatever JointDesc starts with.
detail::JointDesc CharacterJoint::Describe() const {
    detail::JointDesc desc;
    detail::JointAxisDesc& twist = desc.axes[3];
    twist.motion = JointMotion::Limited;
    // Sorting the two limits keeps lower <= upper even if they were set the wrong way round: low
    // 70 and high -20 still give about -0.349 to 1.222 radians.
    twist.lower = std::min(lowTwistLimit.limit, highTwistLimit.limit) * Mathf::Deg2Rad;
    twist.upper = std::max(lowTwistLimit.limit, highTwistLimit.limit) * Mathf::Deg2Rad;
    // The axis has one bounce for both ends, so the larger of the two is used.
    twist.bounce = std::max(lowTwistLimit.bounciness, highTwistLimit.bounciness);
    twist.limitSpring = twistLimitSpring.spring;
    twist.limitDamper = twistLimitSpring.damper;
    desc.axes[4] = Swing(swing1Limit, swingLimitSpring);
    desc.axes[5] = Swing(swing2Limit, swingLimitSpring);
    if (enableProjection) {
        desc.projection = JointProjectionMode::PositionAndRotation;
        desc.projectionDistance = projectionDistance;
        desc.projectionAngleRadians = projectionAngle * Mathf::Deg2Rad;
    }
    return desc;
}

} // namespace ob
