#pragma once

#include "platform/core/Math.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/Tavik_ReplayRig.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {
class GameObject;
class Transform;
} // namespace ob

// How one skinned renderer of a recorded car is bound to a bone rig of the car track: the rig, the
// node of each of its bones and of its root bone, and the renderer settings its replay proxy copies.
// Main thread only.
class Tavik_ReplaySkin final : public Tavik_ReplayData::SkinTrack {
public:
    // Binds `renderer` to the rigs of `vehicle`, padded to the car samples already stored, with the
    // car's transform as the rigs' owner.
    Tavik_ReplaySkin(ob::SkinnedMeshRenderer& renderer, Tavik_ReplayData::Vehicle& vehicle);
    // The same with the rig list, recording and sample count given; `forcedRoot` (may be null)
    // replaces the rig root the bones would give, `owner` (may be null) makes new rigs car-relative.
    Tavik_ReplaySkin(ob::SkinnedMeshRenderer& renderer, std::vector<std::unique_ptr<Tavik_ReplayData::RigTrack>>& rigs,
                     Tavik_ReplayData& data, int32_t sampleCount, ob::Transform* forcedRoot, ob::Transform* owner);

    // The lowest object that holds every bone of `renderer` that exists and its root bone, walking
    // up from the renderer's own object (the top of its hierarchy when no object holds them all).
    static ob::Transform* FindRoot(const ob::SkinnedMeshRenderer& renderer);

    // Adds the proxy skinned renderer to `object`, bound to `rig`'s bone objects at this skin's
    // nodes, with the recorded quality, bounds and off-screen update. The mesh and materials are the
    // car player's to give.
    ob::SkinnedMeshRenderer* CreatePlayer(ob::GameObject& object, const Tavik_ReplayRig::Player& rig) const;

    // Which rig of the car track's Rigs.
    int32_t RigIndex = -1;
    // Node of each of the renderer's bones; -1 for a missing bone.
    std::vector<int32_t> bones;
    // Node of the renderer's root bone; -1 when it has none.
    int32_t rootBone = -1;
    ob::SkinQuality quality = ob::SkinQuality::Auto;
    bool updateWhenOffscreen = false;
    // The renderer's local bounds.
    ob::Bounds bounds;

private:
    void Bind(ob::SkinnedMeshRenderer& renderer, std::vector<std::unique_ptr<Tavik_ReplayData::RigTrack>>& rigs,
              Tavik_ReplayData& data, int32_t sampleCount, ob::Transform* forcedRoot, ob::Transform* owner);
};
