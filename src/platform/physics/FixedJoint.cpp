/*
 * Describes a joint with six locked axes, using JointDesc's defaults.
 */
#include "platform/physics/FixedJoint.h"

namespace ob {

detail::JointDesc FixedJoint::Describe() const { return {}; }

} // namespace ob
