/*
 * Answers whether a car is inside any enabled zone. Trigger events keep a list of colliders and
 * their cars in each zone, enabling and disabling keep the shared list of zones, and Contains
 * searches both after removing outdated entries.
 */
#include "vehicle/NoResetZone.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>

namespace {
std::vector<ob::Ref<NoResetZone>>& ActiveZones() {
    static std::vector<ob::Ref<NoResetZone>> zones;
    return zones;
}
} // namespace

bool NoResetZone::Contains(const Tavik_CarControllerV3& car) {
    auto& zones = ActiveZones();
    // References to destroyed zones must go first, since the loop dereferences each one.
    std::erase_if(zones, [](const ob::Ref<NoResetZone>& zone) { return !zone; });
    for (const ob::Ref<NoResetZone>& zone : zones) {
        zone->DropStale();
        for (const Occupant& occupant : zone->occupants) {
            if (occupant.car.Get() == &car) {
                return true;
            }
        }
    }
    return false;
}

void NoResetZone::OnEnable() { ActiveZones().push_back(this); }

void NoResetZone::OnDisable() {
    std::erase_if(ActiveZones(), [this](const ob::Ref<NoResetZone>& zone) { return zone.Get() == this; });
}

void NoResetZone::OnTriggerEnter(ob::Collider& other) {
    auto* car = other.GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    if (car == nullptr) {
        return;
    }
    // One entry per collider, without duplicates: a car with three colliders inside has three
    // entries and counts as inside until the last is removed.
    for (const Occupant& occupant : occupants) {
        if (occupant.collider.Get() == &other) {
            return;
        }
    }
    occupants.push_back({&other, car});
}

void NoResetZone::OnTriggerExit(ob::Collider& other) {
    std::erase_if(occupants, [&](const Occupant& occupant) { return occupant.collider.Get() == &other; });
}

void NoResetZone::DropStale() {
    std::erase_if(occupants, [](const Occupant& occupant) {
        ob::Collider* collider = occupant.collider.Get();
        Tavik_CarControllerV3* car = occupant.car.Get();
        // The null tests come first because the later calls dereference both pointers.
        if (collider == nullptr || !collider->IsActiveAndEnabled() || car == nullptr ||
            !car->GetGameObject()->ActiveInHierarchy()) {
            return true;
        }
        // A collider that moved to another body (a torn-off part) no longer makes the car an occupant.
        ob::Rigidbody* body = collider->GetAttachedRigidbody();
        // The collider's rigidbody must sit on the same object as the car controller for the entry
        // to stay.
        return body == nullptr || body->GetGameObject() != car->GetGameObject();
    });
}
