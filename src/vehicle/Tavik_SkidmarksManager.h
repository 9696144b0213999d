#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <string_view>
#include <unordered_map>
#include <vector>

class Tavik_CarControllerV3;
class Tavik_Skidmarks;
class Tavik_WheelCollider;

// The scene's skidmarks: one layer (Tavik_Skidmarks) per ground of the ground table, each made from
// that ground's skidmark template when the manager starts, and the count of replays hiding each car.
class Tavik_SkidmarksManager final : public ob::Behaviour {
    OB_COMPONENT(Tavik_SkidmarksManager)
    Tavik_SkidmarksManager() = default;

    static constexpr std::string_view CreatedName = "_Tavik_SkidmarksManager";

    // The scene's manager: the one last found, else the first in the scene, else a new object
    // "_Tavik_SkidmarksManager" with one.
    static Tavik_SkidmarksManager* Instance();

    // The new or continued mark number on ground `groundIndex`; -1 when nothing was added (a ground
    // outside the table, a ground without a layer, or what the layer refuses).
    int AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity, int lastIndex,
                    int groundIndex, float width, Tavik_CarControllerV3* owner, Tavik_WheelCollider* wheel);
    // The same with the layer's current width, no owner and no wheel.
    int AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity, int lastIndex,
                    int groundIndex);
    void CleanSkidMark();
    void CleanSkidMark(int index);
    // Replays of `car` hide its live marks until the last of them ends.
    void BeginReplay(Tavik_CarControllerV3* car);
    void EndReplay(Tavik_CarControllerV3* car);
    // Ends the replays of cars destroyed while they were replayed: their marks show again, as the
    // marks of any destroyed car stay on the ground.
    void EndReplaysOfDestroyedCars();
    void ClearCarMarks(Tavik_CarControllerV3* car);

    void Start() override;

    // ---- running state ----
    std::vector<ob::Ref<Tavik_Skidmarks>> skidmarks; // one per ground entry; null where the ground has none
    std::vector<int> skidmarksIndexes;               // per ground: the mark number the last add returned
    std::unordered_map<ob::Ref<Tavik_CarControllerV3>, int> replayOwners; // replays hiding each car
};
