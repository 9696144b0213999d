/*
 * Keeps track of which occupant sits in which seat of a car and hands over waiting occupants when
 * the car wakes. Slot maps a seat number to its field, and the queries and bulk changes go through
 * it for seats 1 to SeatCount. Awake passes the pending records to the scene's panel, while
 * OnDestroy empties the slots and has the panel check again.
 */
#include "occupants/VechileDataRagDoll.h"

#include "core/GameState.h"
#include "occupants/CarRagdollController.h"
#include "occupants/SeatScript.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "vehicle/Tavik_CarControllerV3.h"

ob::Ref<ob::GameObject>* VechileDataRagDoll::Slot(int seat) {
    switch (seat) {
    case 1:
        return &RagDollSett.RagDollFrontRight;
    case 2:
        return &RagDollSett.RagDollFrontLeft;
    case 3:
        return &RagDollSett.RagDollBackRight;
    case 4:
        return &RagDollSett.RagDollBackLeft;
    default:
        return nullptr;
    }
}

const ob::Ref<ob::GameObject>* VechileDataRagDoll::Slot(int seat) const {
    // The cast lets both overloads share one switch; the result is const again, and Slot itself
    // changes nothing.
    return const_cast<VechileDataRagDoll*>(this)->Slot(seat);
}

bool VechileDataRagDoll::VehHaveRagdolls() const {
    for (int seat = 1; seat <= SeatCount; ++seat) {
        // Dereferenced without a null test, here and in the loops below, because seats 1 to 4 each
        // have a case; a larger SeatCount needs matching cases in Slot.
        if (*Slot(seat)) {
            return true;
        }
    }
    return false;
}

std::vector<VechileDataRagDoll::RagdollInfo> VechileDataRagDoll::GetRagdollList() const {
    std::vector<RagdollInfo> list;
    for (int seat = 1; seat <= SeatCount; ++seat) {
        if (const ob::Ref<ob::GameObject>& occupant = *Slot(seat)) {
            const SeatScript* script = occupant->GetComponent<SeatScript>();
            // An occupant without a SeatScript is still listed, as unbelted.
            list.push_back({seat, script != nullptr && script->isBelt});
        }
    }
    return list;
}

void VechileDataRagDoll::SetAllNull() {
    for (int seat = 1; seat <= SeatCount; ++seat) {
        *Slot(seat) = nullptr;
    }
}

void VechileDataRagDoll::SetDisableLayer(bool status) {
    for (int seat = 1; seat <= SeatCount; ++seat) {
        if (const ob::Ref<ob::GameObject>& occupant = *Slot(seat)) {
            if (SeatScript* script = occupant->GetComponent<SeatScript>()) {
                script->IgnoreCar(status);
            }
        }
    }
}

void VechileDataRagDoll::Awake() {
    CarRagdollController* panel = CarRagdollController::Find();
    if (auto* car = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true)) {
        // The car cannot name the occupant types; its handles are filled from here.
        car->dataRag = this;
        car->ragcontr = panel;
    }
    std::vector<RagdollInfo>& pending = GameState::Scene().PendingRagdolls;
    if (pending.empty()) {
        return;
    }
    if (panel == nullptr) {
        ob::Log::Warning("Occupants", "car '{}' woke with {} waiting occupants but the scene has no occupant panel",
                         GetGameObject()->GetName(), pending.size());
        return;
    }
    // Taken first: seating may wake further carriers (a trailer), which must not seat them again.
    const std::vector<RagdollInfo> records = std::move(pending);
    // A moved-from vector has no guaranteed content, so the shared list is emptied explicitly.
    pending.clear();
    panel->SilentSpawn(records, this);
}

void VechileDataRagDoll::OnDestroy() {
    const ob::Scene* scene = GetGameObject()->GetScene();
    if (scene == nullptr || !scene->IsLoaded()) {
        return;
    }
    // Emptied before the panel is called, so whatever it reads from these slots shows no
    // occupants.
    SetAllNull();
    CarRagdollController* panel = CarRagdollController::Find();
    if (panel == nullptr || CarRagdollController::IsNull(panel)) {
        ob::Log::Info("Occupants", "car '{}' left without an occupant panel to refresh", GetGameObject()->GetName());
        return;
    }
    panel->CheckActiveRagDollInScene();
}
