#pragma once

#include "core/GameStateRecords.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {
class Collider;
class GameObject;
class Transform;
} // namespace ob

// The seats of a car that can carry occupants, on the car's root: four seat slots, the anchor of
// each seat and the occupant templates to create there. Seats are numbered 1 front right, 2 front
// left, 3 back right, 4 back left (0: no seat) in records, slots and replays alike.
class VechileDataRagDoll final : public ob::Behaviour {
    OB_COMPONENT(VechileDataRagDoll)

    // One occupant carried over a respawn or a restart.
    using RagdollInfo = ::RagdollInfo;

    static constexpr int SeatCount = 4;

    struct RagDollSettings {
        // authored
        bool SteeringWheelLeft = false;  // the panel shows the left-hand-drive steering wheel icon
        bool SteeringWheelRight = false; // the panel shows the right-hand-drive icon
        // The car body's main collider ("Body/BodyCollider", the dentable shell whose bounds hold
        // the seats); every occupant ignores it and counts as inside the car within its bounds.
        ob::Ref<ob::Collider> vehCollider;
        // Other colliders of the car that enclose the occupants (the cabin box): ignored by every
        // occupant like vehCollider, so that a seated figure is not pushed out of the solid body.
        // The thin interior colliders they rest on (cushions, floor, dashboard) are not listed.
        std::vector<ob::Ref<ob::Collider>> enclosingColliders;
        // running: the occupant now in each seat (a child of the car), or empty
        ob::Ref<ob::GameObject> RagDollFrontRight, RagDollFrontLeft, RagDollBackRight, RagDollBackLeft;
    };
    // Anchors whose world pose places a new occupant in each seat.
    struct RagDollCheckpoints {
        ob::Ref<ob::Transform> RagDollFrontRight, RagDollFrontLeft, RagDollBackRight, RagDollBackLeft;
    };
    struct RagDollPrefabs {
        ob::Ref<ob::GameObject> FrontRagDollPrefab; // template for both front seats
        ob::Ref<ob::GameObject> BackRagDollPrefab;  // template for both back seats
    };
    // One template per seat, used instead of RagDollPrefab when useV2 is set.
    struct RagDollPrefabsV2 {
        bool useV2 = false;
        ob::Ref<ob::GameObject> RagDollFrontRight, RagDollFrontLeft, RagDollBackRight, RagDollBackLeft;
    };

    VechileDataRagDoll() = default;

    RagDollSettings RagDollSett;
    RagDollCheckpoints RagDollCheck;
    RagDollPrefabs RagDollPrefab;
    RagDollPrefabsV2 RagDollPrefabV2;

    // The slot of seat 1-4; null for any other number.
    ob::Ref<ob::GameObject>* Slot(int seat);
    const ob::Ref<ob::GameObject>* Slot(int seat) const;

    // Any of the four slots holds an occupant.
    bool VehHaveRagdolls() const;
    // One record per occupied slot, seat 1 first, with the occupant's belt (SeatScript isBelt).
    std::vector<RagdollInfo> GetRagdollList() const;
    // Empties the four slots; the occupants themselves are left alone.
    void SetAllNull();
    // SeatScript::IgnoreCar(status) on every seated occupant.
    void SetDisableLayer(bool status);

    // Gives the car among the parents its seat data handle (Tavik_CarControllerV3::dataRag), then
    // seats the occupants waiting in Scene.PendingRagdolls through the scene's panel and empties the
    // list; without a panel the list stays for the next carrier (logged).
    void Awake() override;
    // While the scene stays loaded: the slots are emptied and the panel's mode toggle refreshed.
    void OnDestroy() override;
};
