/*
 * Declares a joint that keeps its limits in degrees and exposes them through plain getters and
 * setters. The getters return copies, so changing a returned limit has no effect until it is
 * passed back to its setter, which also notifies the base class. Describe gathers the stored
 * values whenever a joint description is wanted.
 */
#pragma once

#include "platform/physics/Joint.h"

namespace ob {

// A ball joint with a twist range about `axis` and swing limits about the swing axis (swing1) and
// the third axis (swing2), in degrees: for ragdoll limbs. Positions are locked.
class CharacterJoint final : public Joint {
    OB_COMPONENT(CharacterJoint)

    CharacterJoint() = default;

    // The swing axis is the inherited `secondaryAxis`; this class keeps no field of its own for
    // it.
    Vector3 GetSwingAxis() const { return secondaryAxis; }
    void SetSwingAxis(const Vector3& local);
    SoftJointLimit GetLowTwistLimit() const { return lowTwistLimit; }
    void SetLowTwistLimit(const SoftJointLimit& value);
    SoftJointLimit GetHighTwistLimit() const { return highTwistLimit; }
    void SetHighTwistLimit(const SoftJointLimit& value);
    SoftJointLimit GetSwing1Limit() const { return swing1Limit; }
    void SetSwing1Limit(const SoftJointLimit& value);
    SoftJointLimit GetSwing2Limit() const { return swing2Limit; }
    void SetSwing2Limit(const SoftJointLimit& value);
    SoftJointLimitSpring GetTwistLimitSpring() const { return twistLimitSpring; }
    void SetTwistLimitSpring(const SoftJointLimitSpring& value);
    SoftJointLimitSpring GetSwingLimitSpring() const { return swingLimitSpring; }
    void SetSwingLimitSpring(const SoftJointLimitSpring& value);
    bool GetEnableProjection() const { return enableProjection; }
    void SetEnableProjection(bool value);
    float GetProjectionDistance() const { return projectionDistance; }
    void SetProjectionDistance(float metres);
    float GetProjectionAngle() const { return projectionAngle; }
    void SetProjectionAngle(float degrees);

    detail::JointDesc Describe() const override;

private:
    // The twist range need not be centred: these defaults allow 20 degrees one way and 70 the
    // other.
    SoftJointLimit lowTwistLimit{-20.0f};
    SoftJointLimit highTwistLimit{70.0f};
    // A swing limit counts to both sides, so 40 allows 80 degrees in total.
    SoftJointLimit swing1Limit{40.0f};
    SoftJointLimit swing2Limit{40.0f};
    SoftJointLimitSpring twistLimitSpring;
    SoftJointLimitSpring swingLimitSpring;
    bool enableProjection = false;
    // Distance and angle are kept while projection is off, but Describe passes them on only when
    // it is enabled.
    float projectionDistance = 0.1f;
    float projectionAngle = 180.0f;
};

} // namespace ob
