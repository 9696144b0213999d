#include "occupants/VechileDataRagDoll.h"

#include "occupants/SeatScript.h"
#include "platform/core/GameObject.h"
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
    return const_cast<VechileDataRagDoll*>(this)->Slot(seat);
}

bool VechileDataRagDoll::VehHaveRagdolls() const {
    for (int seat = 1; seat <= SeatCount; ++seat) {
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
    if (auto* car = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true)) {
        car->dataRag = this;
    }
}
