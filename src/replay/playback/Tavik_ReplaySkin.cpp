/*
 * Records how a skinned renderer is bound to its bones and builds a proxy renderer bound to a
 * replay's bones. Bind finds or makes the rig for the renderer's bone root and keeps each bone as
 * a node number, along with the renderer's settings. CreatePlayer turns those numbers into bone
 * objects, so the player it is given must come from the same rig.
 */
#include "replay/playback/Tavik_ReplaySkin.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

namespace {
bool IsAtOrBelow(const ob::Transform* transform, const ob::Transform* ancestor) {
    // A transform counts as below itself, and null is below nothing.
    for (const ob::Transform* at = transform; at != nullptr; at = at->GetParent()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

bool Exists(const ob::Transform* transform) { return transform != nullptr && !transform->IsDestroying(); }
} // namespace

Tavik_ReplaySkin::Tavik_ReplaySkin(ob::SkinnedMeshRenderer& renderer, Tavik_ReplayData::Vehicle& vehicle) {
    Bind(renderer, vehicle.Rigs, *vehicle.data, vehicle.Frames.Count(), nullptr, vehicle.Transform.Get());
}

Tavik_ReplaySkin::Tavik_ReplaySkin(ob::SkinnedMeshRenderer& renderer,
                                   std::vector<std::unique_ptr<Tavik_ReplayData::RigTrack>>& rigs,
                                   Tavik_ReplayData& data, int32_t sampleCount, ob::Transform* forcedRoot,
                                   ob::Transform* owner) {
    Bind(renderer, rigs, data, sampleCount, forcedRoot, owner);
}

// Climbs from the renderer as far as its bones require: with the renderer at Car/Body and a bone
// at Car/Rig/Spine, the root moves from Body to Car. Bones already held stay held, since each step
// goes to an ancestor. A bone in another hierarchy ends the climb at the topmost object.
ob::Transform* Tavik_ReplaySkin::FindRoot(const ob::SkinnedMeshRenderer& renderer) {
    ob::Transform* root = renderer.GetTransform();
    const auto holds = [](const ob::Transform* candidate, const ob::Transform* bone) {
        // A missing bone counts as held; otherwise one empty slot would push the root to the top
        // of the hierarchy.
        return !Exists(bone) || IsAtOrBelow(bone, candidate);
    };
    for (const ob::Ref<ob::Transform>& bone : renderer.bones) {
        while (!holds(root, bone.Get()) && root->GetParent() != nullptr) {
            root = root->GetParent();
        }
    }
    while (!holds(root, renderer.rootBone.Get()) && root->GetParent() != nullptr) {
        root = root->GetParent();
    }
    return root;
}

void Tavik_ReplaySkin::Bind(ob::SkinnedMeshRenderer& renderer,
                            std::vector<std::unique_ptr<Tavik_ReplayData::RigTrack>>& rigs, Tavik_ReplayData& data,
                            int32_t sampleCount, ob::Transform* forcedRoot, ob::Transform* owner) {
    ob::Transform* root = forcedRoot != nullptr ? forcedRoot : FindRoot(renderer);
    Tavik_ReplayRig* rig = nullptr;
    for (size_t i = 0; i < rigs.size(); ++i) {
        // Renderers with the same root share one rig, so a common bone is stored once. Entries of
        // another type are skipped but still count in RigIndex, which is a position in the whole
        // list.
        auto* candidate = dynamic_cast<Tavik_ReplayRig*>(rigs[i].get());
        if (candidate != nullptr && candidate->Root.Get() == root) {
            rig = candidate;
            RigIndex = static_cast<int32_t>(i);
            break;
        }
    }
    if (rig == nullptr) {
        auto made = std::make_unique<Tavik_ReplayRig>(*root, data, owner);
        // Stays valid after the move below, because only the ownership changes hands and not the
        // rig's address.
        rig = made.get();
        RigIndex = static_cast<int32_t>(rigs.size());
        rigs.push_back(std::move(made));
    }
    bones.reserve(renderer.bones.size());
    for (const ob::Ref<ob::Transform>& bone : renderer.bones) {
        // A missing bone gives -1 but keeps its slot, because a mesh's weights refer to bones by
        // position.
        bones.push_back(rig->AddNode(bone.Get(), sampleCount));
    }
    rootBone = rig->AddNode(renderer.rootBone.Get(), sampleCount);
    quality = renderer.quality;
    updateWhenOffscreen = renderer.updateWhenOffscreen;
    bounds = renderer.localBounds;
}

ob::SkinnedMeshRenderer* Tavik_ReplaySkin::CreatePlayer(ob::GameObject& object,
                                                        const Tavik_ReplayRig::Player& rig) const {
    auto* proxy = object.AddComponent<ob::SkinnedMeshRenderer>();
    // A node of -1 or one beyond the player's list becomes a null bone, which keeps the later
    // bones in their slots.
    const auto boneAt = [&](int32_t node) -> ob::Transform* {
        return node >= 0 && static_cast<size_t>(node) < rig.Bones.size() ? rig.Bones[static_cast<size_t>(node)].Get()
                                                                         : nullptr;
    };
    proxy->bones.reserve(bones.size());
    for (int32_t node : bones) {
        proxy->bones.emplace_back(boneAt(node));
    }
    proxy->rootBone = boneAt(rootBone);
    proxy->quality = quality;
    proxy->localBounds = bounds;
    proxy->updateWhenOffscreen = updateWhenOffscreen;
    return proxy;
}
