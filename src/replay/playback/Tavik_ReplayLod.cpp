/*
 * Follows a level-of-detail group through a recording and shows it again on a proxy group. The
 * constructor reads once what stays fixed: levels, fade settings and which renderer track belongs
 * to which level. Capture then adds the changing part, merging equal neighbours into runs, and
 * moves the pose into car space where the group rides with the car. CreatePlayer builds the proxy
 * from the fixed part, and Apply moves it between two captured frames, undoing the car-space step
 * with the car pose it is given.
 */
#include "replay/playback/Tavik_ReplayLod.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Renderer.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/store/Tavik_ReplayBooking.h"

namespace {
constexpr const char* GroupName = "Recorded LOD group";
// Merging buffers of LOD tracks start this small: a group rides with its car as one run.
constexpr int32_t LodChunk = 8;
// Compared with a squared length, which saves the root: points 0.00001 apart give 1e-10, and
// points 0.00002 apart give 4e-10 and start a new run.
constexpr float SameReferenceSquared = 1e-10f;

// The walk starts at the transform itself, so a transform counts as below itself. A null ancestor
// gives false, which keeps Capture from using a null owner.
bool IsBelow(const ob::Transform* transform, const ob::Transform* ancestor) {
    if (ancestor == nullptr) {
        return false;
    }
    for (const ob::Transform* at = transform; at != nullptr; at = at->GetParent()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}
} // namespace

// Comparing CarSpace keeps a car-relative pose from merging with a world pose that happens to hold
// the same numbers.
bool Tavik_ReplayLod::Frame::Same(const Frame& a, const Frame& b) {
    return a.Enabled == b.Enabled && a.CarSpace == b.CarSpace && a.Size == b.Size &&
           glm::length2(a.ReferencePoint - b.ReferencePoint) < SameReferenceSquared &&
           Tavik_ReplayData::SamePosition(a.Pose.Position, b.Pose.Position) &&
           Tavik_ReplayData::SamePosition(a.Pose.Scale, b.Pose.Scale) &&
           Tavik_ReplayData::SameRotation(a.Pose.Rotation, b.Pose.Rotation);
}

Tavik_ReplayLod::Tavik_ReplayLod(ob::LODGroup& source,
                                 const std::vector<std::unique_ptr<Tavik_ReplayData::Visual>>& visuals)
    : LodTrack(source), fadeMode(source.fadeMode), animatedFade(source.animateCrossFading),
      frames(LodChunk, &Frame::Same) {
    for (const ob::LOD& lod : source.GetLODs()) {
        levels.push_back({lod.screenRelativeTransitionHeight, lod.fadeTransitionWidth});
        std::vector<int32_t> indices;
        for (const ob::Ref<ob::Renderer>& renderer : lod.renderers) {
            for (size_t i = 0; i < visuals.size(); ++i) {
                // The null test matters because a destroyed renderer and a track whose source is
                // gone would otherwise match as two nulls. The stored index is a place in
                // `visuals`, so CreatePlayer needs its renderer list in the same order.
                if (renderer.Get() != nullptr && visuals[i]->Source.Get() == renderer.Get()) {
                    indices.push_back(static_cast<int32_t>(i));
                    break;
                }
            }
        }
        // Pushed even when empty, so that `rendererIndices` and `levels` share one index.
        rendererIndices.push_back(std::move(indices));
    }
}

void Tavik_ReplayLod::Capture(Tavik_ReplayData& data, const Tavik_ReplayData::Player* player,
                              const ob::Transform* owner) {
    ob::LODGroup* live = Source.Get();
    ob::LODGroup* group = live;
    // The cast also fails on a null player, which leaves the live group as the one to sample.
    if (const auto* replay = dynamic_cast<const Tavik_ReplayData::VehiclePlayer*>(player)) {
        group = replay->GetLodGroup(live);
    }
    Frame frame;
    if (group != nullptr) {
        const ob::Transform* transform = group->GetTransform();
        frame.Pose.Position = transform->GetPosition();
        frame.Pose.Rotation = transform->GetRotation();
        frame.Pose.Scale = transform->GetLossyScale();
        // The live group decides the space even when the proxy is sampled. Only position and
        // rotation become relative to the car; the scale stays the world scale.
        if (live != nullptr && IsBelow(live->GetTransform(), owner)) {
            frame.Pose.Position = owner->InverseTransformPoint(frame.Pose.Position);
            // Example with turns about one axis: a car at 90 degrees and a group at 120 store 30;
            // replayed with the car at 10 degrees, Apply gives 40.
            frame.Pose.Rotation = ob::Quat::Inverse(owner->GetRotation()) * frame.Pose.Rotation;
            frame.CarSpace = true;
        }
        frame.ReferencePoint = group->localReferencePoint;
        frame.Size = group->size;
        frame.Enabled = group->IsEnabled();
    }
    // Reached without a group too: the default frame has Enabled false, so Apply switches the
    // proxy off for that stretch.
    data.AddMerged(frames, frame, Tavik_ReplayBooking::LodSlotBytes);
}

ob::LODGroup* Tavik_ReplayLod::CreatePlayer(ob::Transform& root,
                                            const std::vector<ob::Ref<ob::Renderer>>& renderers) const {
    ob::GameObject* object = ob::GameObject::Create(GroupName, &root);
    object->SetHiddenAndUnsaved(true);
    auto* group = object->AddComponent<ob::LODGroup>();
    std::vector<ob::LOD> lods;
    for (size_t level = 0; level < levels.size(); ++level) {
        ob::LOD lod;
        lod.screenRelativeTransitionHeight = levels[level].ScreenRelativeTransitionHeight;
        lod.fadeTransitionWidth = levels[level].FadeTransitionWidth;
        for (int32_t index : rendererIndices[level]) {
            if (index >= 0 && static_cast<size_t>(index) < renderers.size()) {
                lod.renderers.push_back(renderers[static_cast<size_t>(index)]);
            }
        }
        // A level whose renderers were all left out is still added, so the remaining levels keep
        // their number and transition height.
        lods.push_back(std::move(lod));
    }
    group->SetLODs(std::move(lods));
    group->fadeMode = fadeMode;
    group->animateCrossFading = animatedFade;
    return group;
}

void Tavik_ReplayLod::Apply(ob::LODGroup& group, int32_t index, int32_t next, float blend,
                            const ob::Vector3& ownerPosition, const ob::Quaternion& ownerRotation,
                            const ob::Vector3& ownerScale) const {
    if (next >= frames.Count() || index >= frames.Count()) {
        return;
    }
    const Frame& from = frames.Item(index);
    const Frame& to = frames.Item(next);
    ob::Vector3 position = ob::Vec3::Lerp(from.Pose.Position, to.Pose.Position, blend);
    ob::Quaternion rotation = ob::Quat::Slerp(from.Pose.Rotation, to.Pose.Rotation, blend);
    const ob::Vector3 scale = ob::Vec3::Lerp(from.Pose.Scale, to.Pose.Scale, blend);
    // Scale, then turn, then shift reverses what Capture did. Example without rotation: a stored x
    // of 1.5, car scale 2 and car x of 10 give 13.
    if (from.CarSpace) {
        position = ownerPosition + ownerRotation * (position * ownerScale);
        rotation = ownerRotation * rotation;
    }
    ob::Transform* transform = group.GetTransform();
    transform->SetPositionAndRotation(position, rotation);
    transform->SetLocalScale(scale);
    group.localReferencePoint = from.ReferencePoint;
    group.size = from.Size;
    if (group.IsEnabled() != from.Enabled) {
        group.SetEnabled(from.Enabled);
    }
}
