#pragma once

namespace ob {

// Behaviours that want to hear about a joint of their object breaking inherit this as well. The
// world calls OnJointBreak on every active behaviour of the joint's object, then removes the joint.
class JointBreakListener {
public:
    virtual ~JointBreakListener() = default;
    // `breakForce`: the force (N) that broke the joint, or the torque (N·m) when the torque did.
    virtual void OnJointBreak(float breakForce) = 0;
};

} // namespace ob
