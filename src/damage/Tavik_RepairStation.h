#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

class Tavik_CarControllerV3;

// A trigger volume that repairs the car standing in it: while a collider of its target car stays
// inside, the car is asked to repair at every physics step, so it is repaired again after every
// new impact. The target is the first car found among the parents of a collider staying inside; it
// is let go when a collider of that car leaves (another car leaving does not end its repair).
class Tavik_RepairStation final : public ob::Behaviour {
    OB_COMPONENT(Tavik_RepairStation)

    ob::Ref<Tavik_CarControllerV3> targetVehicle;

    void OnTriggerStay(ob::Collider& other) override;
    void OnTriggerExit(ob::Collider& other) override;
};
