/*
 * Holds a part's joint at its wanted break force at every physics step, infinite or
 * AwakeForceBrake, using tempJoint while a joint-on-demand part has no joint. It writes only when
 * the value differs.
 */
#include "damage/UnittJointBreakUpdater.h"

#include "damage/Tavik_DetachablePart.h"
#include "platform/physics/ConfigurableJoint.h"

#include <cmath>

void UnittJointBreakUpdater::FixedUpdate() {
    Tavik_DetachablePart* part = detach.Get();
    if (part == nullptr) {
        return;
    }
    ob::ConfigurableJoint* target = part->joint.Get();
    if (target == nullptr && part->useJointOnlyIfNeed) {
        target = part->tempJoint.Get();
    }
    if (target == nullptr) {
        return;
    }
    const float wanted = infinityForce ? INFINITY : part->AwakeForceBrake;
    if (target->GetBreakForce() != wanted) {
        target->SetBreakForce(wanted);
    }
}
