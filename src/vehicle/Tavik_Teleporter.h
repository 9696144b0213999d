#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class Collider;
class Transform;
} // namespace ob

// A trigger prop that moves a car entering it to `spawnPoint`, at rest.
class Tavik_Teleporter : public ob::Behaviour {
    OB_COMPONENT(Tavik_Teleporter)
    Tavik_Teleporter() = default;

    void OnTriggerEnter(ob::Collider& other) override;

    ob::Ref<ob::Transform> spawnPoint;
};
