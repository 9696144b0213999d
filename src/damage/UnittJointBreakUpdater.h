#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

class Tavik_DetachablePart;

// Keeps a part's joint break force in force every physics step: a re-created joint, or one that
// other code changed, gets the template's break force back (or infinity while infinityForce holds).
class UnittJointBreakUpdater final : public ob::Behaviour {
    OB_COMPONENT(UnittJointBreakUpdater)

    ob::Ref<Tavik_DetachablePart> detach; // the part
    bool infinityForce = false;           // keep the break force at infinity (bus doors, for a second)

    void FixedUpdate() override;
};
