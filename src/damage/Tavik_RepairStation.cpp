/*
 * Turns trigger contacts into repair requests for one car at a time. CarOf resolves each collider
 * to its car; stay events claim a free target and set its repairNow, and exit events release it.
 */
#include "damage/Tavik_RepairStation.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "vehicle/Tavik_CarControllerV3.h"

namespace {

Tavik_CarControllerV3* CarOf(ob::Collider& collider) {
    ob::GameObject* object = collider.GetGameObject();
    return object != nullptr ? object->GetComponentInParent<Tavik_CarControllerV3>(true) : nullptr;
}

} // namespace

void Tavik_RepairStation::OnTriggerStay(ob::Collider& other) {
    Tavik_CarControllerV3* car = CarOf(other);
    if (!targetVehicle && car != nullptr) {
        targetVehicle = car;
    }
    if (targetVehicle && targetVehicle.Get() == car) {
        targetVehicle->repairNow = true;
    }
}

void Tavik_RepairStation::OnTriggerExit(ob::Collider& other) {
    // Only the target's own leaving ends its repair; a second car driving through must not.
    if (targetVehicle && CarOf(other) == targetVehicle.Get()) {
        // If another collider of the same car is still inside, its next stay event can claim the
        // car again.
        targetVehicle = nullptr;
    }
}
