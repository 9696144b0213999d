#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Collider;
}

class Tavik_CarControllerV3;

// A trigger volume inside which cars are never reset automatically. A car becomes an occupant when
// one of its colliders enters the trigger and stops being one when the last leaves.
class NoResetZone : public ob::Behaviour {
    OB_COMPONENT(NoResetZone)
    NoResetZone() = default;

    // True when the car is an occupant of an active zone. Occupants whose collider is gone,
    // disabled or inactive, or whose car is gone or inactive, are dropped while it looks.
    static bool Contains(const Tavik_CarControllerV3& car);

    void OnEnable() override;
    void OnDisable() override;
    void OnTriggerEnter(ob::Collider& other) override;
    void OnTriggerExit(ob::Collider& other) override;

private:
    struct Occupant {
        ob::Ref<ob::Collider> collider;
        ob::Ref<Tavik_CarControllerV3> car;
    };
    void DropStale();
    std::vector<Occupant> occupants;
};
