/*
 * Links cars to their AI and traffic drivers, answers whether a car stands in a no-reset zone, and
 * passes respawn touches and time-button clicks to handlers installed from elsewhere. Drivers
 * write themselves into the car they find, while zones join a shared list when enabled and leave
 * it when disabled. The signals, handlers and zone list are function-local statics reached through
 * accessors, so they exist from first use, whatever the start-up order.
 */
#include "vehicle/VehicleNeighbours.h"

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

ob::Signal<Tavik_AICarController&>& Tavik_AICarController::OnTavikAISpawned() {
    static ob::Signal<Tavik_AICarController&> signal;
    return signal;
}

ob::Signal<Tavik_AICarController&>& Tavik_AICarController::OnTavikAIDestroyed() {
    static ob::Signal<Tavik_AICarController&> signal;
    return signal;
}

void Tavik_AICarController::Awake() {
    // A car assigned beforehand is kept; the parent search only fills an empty reference.
    if (!carController) {
        carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    }
    if (carController) {
        carController->useExhaustFlame = false;
    }
}

void Tavik_AICarController::OnEnable() {
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = true;
        car->carAi = this;
    }
    // Emitted after the links are set, so listeners already find the driver on its car; a driver
    // without a car is announced too.
    OnTavikAISpawned().Emit(*this);
}

void Tavik_AICarController::OnDisable() {
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = false;
        car->carAi = nullptr;
    }
    OnTavikAIDestroyed().Emit(*this);
}

void Bovak_CarController::Awake() {
    if (!carController) {
        carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    }
    if (Tavik_CarControllerV3* car = carController.Get()) {
        car->externalController = true;
        car->carAiTraffic = this;
    }
}

bool NoResetZone::Contains(const Tavik_CarControllerV3& car) {
    auto& zones = ActiveZones();
    // References to destroyed zones test false and must go first, because the loop below
    // dereferences what is left.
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
    // Entries are kept per collider, not per car: a car with two colliders inside has two entries,
    // and when one collider leaves, the other still counts the car as inside. A collider already
    // listed is not added again, so a single exit clears it.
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
        // Covers colliders that go away or are switched off without an exit call, which would
        // otherwise leave the car listed.
        if (collider == nullptr || !collider->IsActiveAndEnabled() || car == nullptr ||
            !car->GetGameObject()->ActiveInHierarchy()) {
            return true;
        }
        // A collider that moved to another body (a torn-off part) no longer makes the car an occupant.
        ob::Rigidbody* body = collider->GetAttachedRigidbody();
        return body == nullptr || body->GetGameObject() != car->GetGameObject();
    });
}

std::function<void(RespawnCol&, ob::GameObject&)>& RespawnCol::Handler() {
    static std::function<void(RespawnCol&, ob::GameObject&)> handler;
    return handler;
}

void RespawnCol::RespawnMethod(ob::GameObject& object) {
    // Calling an empty std::function throws, so without an installed handler the touch is ignored.
    if (Handler()) {
        Handler()(*this, object);
    }
}

void WheelColorData::RegisterWheel(ob::GameObject* object) {
    if (object != nullptr) {
        registeredWheels.emplace_back(object);
    }
}

std::function<void(Tavik_CarControllerV3&)>& Tavik_ReplayHooks::ForgetVehicle() {
    static std::function<void(Tavik_CarControllerV3&)> hook;
    return hook;
}

void FreeCamManager::EnableFreeCam() {
    // The flag changes before the signal, so listeners read the new state; the signal is raised
    // even when the camera was already on.
    Enable = true;
    OnFreeCamChanged().Emit(*this);
}

void FreeCamManager::DisableFreeCam() {
    Enable = false;
    OnFreeCamChanged().Emit(*this);
}

ob::Signal<FreeCamManager&>& FreeCamManager::OnFreeCamChanged() {
    static ob::Signal<FreeCamManager&> signal;
    return signal;
}

std::function<void(TimeControlButton&)>& TimeController::ClickHandler() {
    static std::function<void(TimeControlButton&)> handler;
    return handler;
}

void TimeController::HandleButtonClick(TimeControlButton& button) {
    // Empty until a handler is installed; the check turns a click before that into a no-op instead
    // of an exception.
    if (ClickHandler()) {
        ClickHandler()(button);
    }
}
