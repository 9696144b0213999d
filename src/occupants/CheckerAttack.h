#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

class ManController;

// Marks a part of a standing dummy: it knows the dummy's controller on the root of its tree, so that
// whatever touches the part can find the dummy it belongs to.
class CheckerAttack final : public ob::Behaviour {
    OB_COMPONENT(CheckerAttack)

    CheckerAttack() = default;

    // running
    ob::Ref<ManController> Contrl; // the ManController on the root of this object's tree, or none

    void Awake() override;
};
