#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class Transform;
}

// The holder of a car's blob shadow: always looks straight down and turns only with the car's
// heading, however the car pitches or rolls.
class Tavik_ShadowRotConst : public ob::Behaviour {
    OB_COMPONENT(Tavik_ShadowRotConst)

    Tavik_ShadowRotConst() = default;

    ob::Ref<ob::Transform> root; // the car's transform, taken at start

    void Start() override;
    void Update() override;
};
