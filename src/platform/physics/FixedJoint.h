#pragma once

#include "platform/physics/Joint.h"

namespace ob {

// Holds the two bodies in their relative pose at the time the joint woke.
class FixedJoint final : public Joint {
    OB_COMPONENT(FixedJoint)

    FixedJoint() = default;

    detail::JointDesc Describe() const override;
};

} // namespace ob
