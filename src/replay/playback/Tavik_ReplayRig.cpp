/*
 * Records the transforms of a figure frame by frame and shows them again, either on the original
 * bones (Commit) or on objects created for playback (Player). AddNode builds the node list with
 * parents ahead of their children, and Capture appends one frame to the nodes on each call, so
 * frame numbers mean the same moment across the rig. Child poses are local; top nodes are stored
 * in the car's space when the rig has a car, else in world space, and WorldPose turns them back.
 * Pose lists keep only changes, with blending between them done in Sample. For rigs with a car,
 * bone bodies also get a parallel buffer of velocities and kinematic flags.
 */
#include "replay/playback/Tavik_ReplayRig.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/store/Tavik_ReplayBooking.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* BoneName = "Recorded bone";
// Booked for every node a rig adds.
constexpr int64_t NodeBytes = 160;
// Motion buffers of bone bodies start this small: a body that rides along is one run.
constexpr int32_t MotionChunk = 8;
// A scale component this close to 0 divides by 1, so that a flattened owner gives no infinity.
constexpr float TinyScale = 0.000001f;

float SafeDivisor(float component) { return std::fabs(component) <= TinyScale ? 1.0f : component; }

ob::Vector3 DivideScale(const ob::Vector3& scale, const ob::Vector3& by) {
    return {scale.x / SafeDivisor(by.x), scale.y / SafeDivisor(by.y), scale.z / SafeDivisor(by.z)};
}

// Uses the same limit as SafeDivisor, so Commit takes its special path exactly when a division
// would swap a component for 1.
bool HasTinyComponent(const ob::Vector3& scale) {
    return std::fabs(scale.x) <= TinyScale || std::fabs(scale.y) <= TinyScale || std::fabs(scale.z) <= TinyScale;
}

// `position` in the space of a frame at `origin`, turned by `rotation` and scaled by `scale`: the
// inverse of origin + rotation × (scale × local), a tiny scale component dividing by 1 (a matrix
// inverse of a flattened frame holds infinities).
ob::Vector3 IntoFrame(const ob::Vector3& position, const ob::Vector3& origin, const ob::Quaternion& rotation,
                      const ob::Vector3& scale) {
    // The offset is turned back before it is divided, since the scale applies along the frame's
    // own axes: x = 11 seen from an unturned frame at x = 5 with scale 3 becomes 2.
    return DivideScale(ob::Quat::Inverse(rotation) * (position - origin), scale);
}

// The pose of `bone` relative to `owner` composed from the local poses between them, when the bone
// lies below the owner: exact while they do not change, so a figure riding in a driving car stores
// one pose (a world pose turned back through the car's moving frame would differ in its last bits
// every sample). False for a bone elsewhere.
bool ComposeOwnerPose(const ob::Transform& bone, const ob::Transform& owner, Tavik_ReplayRig::Pose& pose) {
    // Starts from the bone's local pose and applies one parent at a time until the owner, whose
    // own pose is left out. On false the pose has already been carried up through other parents,
    // so the caller has to overwrite it. The owner itself as `bone` also gives false, because the
    // walk begins at its parent.
    pose = Tavik_ReplayRig::Pose::Read(bone, false);
    for (const ob::Transform* at = bone.GetParent(); at != nullptr; at = at->GetParent()) {
        if (at == &owner) {
            return true;
        }
        const ob::Vector3 scale = at->GetLocalScale();
        const ob::Quaternion rotation = at->GetLocalRotation();
        // Scale, then rotation, then translation: a bone at (1, 0, 0) under an unturned parent at
        // (0, 2, 0) with scale 3 lands at (3, 2, 0). The position must be worked out per level
        // before moving on to the next parent.
        pose.Position = at->GetLocalPosition() + rotation * (scale * pose.Position);
        pose.Rotation = rotation * pose.Rotation;
        pose.Scale = scale * pose.Scale;
    }
    return false;
}
} // namespace

// ---- records ----

Tavik_ReplayRig::Pose Tavik_ReplayRig::Pose::Read(const ob::Transform& transform, bool world) {
    if (world) {
        return {transform.GetPosition(), transform.GetLossyScale(), transform.GetRotation()};
    }
    return {transform.GetLocalPosition(), transform.GetLocalScale(), transform.GetLocalRotation()};
}

Tavik_ReplayRig::Pose Tavik_ReplayRig::Pose::Interpolate(const Pose& a, const Pose& b, float blend) {
    return {ob::Vec3::Lerp(a.Position, b.Position, blend), ob::Vec3::Lerp(a.Scale, b.Scale, blend),
            ob::Quat::Slerp(a.Rotation, b.Rotation, ob::Mathf::Clamp01(blend))};
}

// Handed to the motion buffers as their test for equal entries; a change of the kinematic flag
// alone makes two motions differ.
bool Tavik_ReplayRig::Motion::Same(const Motion& a, const Motion& b) {
    return a.Kinematic == b.Kinematic && Tavik_ReplayData::SamePosition(a.Velocity, b.Velocity) &&
           Tavik_ReplayData::SamePosition(a.AngularVelocity, b.AngularVelocity);
}

// ---- pose lists ----

int64_t Tavik_ReplayRig::PoseFrames::Add(const Pose& pose, int32_t anchor) {
    // The first pose lives outside `changes`, so a bone that never moves needs no change entry and
    // costs no booked bytes.
    if (count == 0) {
        first = pose;
        last = pose;
        count = 1;
        return 0;
    }
    if (pose == last) {
        ++count;
        return 0;
    }
    int64_t grown = 0;
    const int32_t newest = changes.empty() ? 0 : changes.back().Frame;
    // Ends a hold at the last real sample, so that Sample doesn't blend across the whole rest
    // period. With pose A in frames 0 to 4, B in frame 5 and anchor 4, A is stored again at 4 and
    // frame 2.5 still shows A; without that entry it would show a half-way pose. After a real
    // sample at 0 and held frames 1 to 3, the anchor is 0, nothing is added, and those frames
    // blend towards the pose of frame 4.
    if (newest < anchor) {
        grown += Tavik_ReplayBooking::ListAppendBytes(static_cast<int64_t>(changes.size()), ChangeSlotBytes);
        changes.push_back({anchor, last});
    }
    // The size is read again here because the anchor entry may just have lengthened the list; the
    // bytes are worked out before each push.
    grown += Tavik_ReplayBooking::ListAppendBytes(static_cast<int64_t>(changes.size()), ChangeSlotBytes);
    changes.push_back({count, pose});
    last = pose;
    ++count;
    return grown;
}

void Tavik_ReplayRig::PoseFrames::Hold() {
    // Advances the frame number without a new pose, and does nothing on an empty list, where there
    // is no pose to repeat.
    if (count > 0) {
        ++count;
    }
}

Tavik_ReplayRig::Pose Tavik_ReplayRig::PoseFrames::Sample(float position) const {
    // The first change after `position`; the one before it (or the first pose at frame 0) holds.
    const auto after = std::upper_bound(changes.begin(), changes.end(), position,
                                        [](float at, const Change& change) { return at < float(change.Frame); });
    // With changes at frames 4 and 8, position 5 blends from the first to the second with u =
    // 0.25. Past the last change that pose simply holds; the position isn't checked against the
    // frame count, which Commit and Apply do beforehand.
    const bool hasEarlier = after != changes.begin();
    const Pose& from = hasEarlier ? std::prev(after)->Pose : first;
    const float fromFrame = hasEarlier ? float(std::prev(after)->Frame) : 0.0f;
    if (after == changes.end()) {
        return from;
    }
    const float span = float(after->Frame) - fromFrame;
    const float u = span > 0.0f ? ob::Mathf::Clamp01((position - fromFrame) / span) : 0.0f;
    return Pose::Interpolate(from, after->Pose, u);
}

// Gives the last stored pose at or before the frame without blending: between changes at 0 and 4,
// Item(2) returns the pose of frame 0 where Sample(2) returns the half-way one.
const Tavik_ReplayRig::Pose& Tavik_ReplayRig::PoseFrames::Item(int32_t index) const {
    const auto after = std::upper_bound(changes.begin(), changes.end(), index,
                                        [](int32_t at, const Change& change) { return at < change.Frame; });
    return after != changes.begin() ? std::prev(after)->Pose : first;
}

// ---- the rig ----

Tavik_ReplayRig::Tavik_ReplayRig(ob::Transform& root, Tavik_ReplayData& recording, ob::Transform* carTransform)
    : Root(&root), data(&recording), owner(carTransform), vehicleSpace(carTransform != nullptr) {}

bool Tavik_ReplayRig::TryGetIndex(const ob::Transform* transform, int32_t& index) const {
    index = -1;
    if (transform == nullptr) {
        return false;
    }
    // The cast only serves the key type of the map; the transform isn't modified.
    const auto it = indices.find(ob::Ref<ob::Transform>(const_cast<ob::Transform*>(transform)));
    if (it == indices.end()) {
        return false;
    }
    index = it->second;
    return true;
}

// Returns the index of a known transform unchanged, so adding twice is harmless, and -1 for a null
// or dying one. Missing parents are added first by recursion: asking for a hand below an arm below
// the root in an empty rig gives root 0, arm 1, hand 2. The playback constructor depends on that
// order.
int32_t Tavik_ReplayRig::AddNode(ob::Transform* source, int32_t previousFrames) {
    if (source == nullptr || source->IsDestroying()) {
        return -1;
    }
    int32_t known = -1;
    if (TryGetIndex(source, known)) {
        return known;
    }
    Node node;
    node.Source = source;
    // The root ends the chain of recorded parents; a bone outside it stops at its own hierarchy's top.
    if (source != Root.Get() && source->GetParent() != nullptr) {
        node.Parent = AddNode(source->GetParent(), previousFrames);
    }
    // A bone that joins after 10 frames gets 10 default poses, so that its next frame is number 10
    // like everyone else's. The anchor of -1 keeps these fillers from adding hold entries.
    for (int32_t i = 0; i < previousFrames; ++i) {
        node.Frames.Add(Pose{}, -1);
    }
    ob::Transform* car = owner.Get();
    if (vehicleSpace && source != car) {
        if (ob::Rigidbody* body = source->GetGameObject()->GetComponent<ob::Rigidbody>()) {
            node.Body = body;
            node.Motions = std::make_unique<Tavik_ReplayData::Buffer<Motion>>(MotionChunk, &Motion::Same);
            for (int32_t i = 0; i < previousFrames; ++i) {
                node.Motions->Add(Motion{});
            }
            // Booked after the filling, so that the capacity includes any growth it caused.
            data->ReserveMemory(int64_t(node.Motions->Capacity()) * Tavik_ReplayBooking::RigMotionSlotBytes);
        }
    }
    // Taken only now because the recursion above may have appended parents; an index read earlier
    // would point at one of them.
    const auto index = static_cast<int32_t>(Nodes.size());
    indices.emplace(ob::Ref<ob::Transform>(source), index);
    Nodes.push_back(std::move(node));
    data->ReserveMemory(NodeBytes);
    return index;
}

int32_t Tavik_ReplayRig::StoredPoseCount() const {
    int32_t stored = 0;
    for (const Node& node : Nodes) {
        stored += node.Frames.StoredCount();
    }
    return stored;
}

void Tavik_ReplayRig::Capture(Tavik_ReplayData& recording, const Tavik_ReplayData::Player* player) {
    // Between real samples a rig with a car only repeats its last frame, which keeps its frame
    // count in step with the calls at little cost. The first call always samples, as
    // previousSample is still negative.
    if (vehicleSpace && previousSample >= 0 && recording.Duration() < nextCapture) {
        for (Node& node : Nodes) {
            node.Frames.Hold();
            if (node.Motions != nullptr && node.Motions->Count() > 0) {
                const Motion repeated = node.Motions->Item(node.Motions->Count() - 1);
                recording.AddMerged(*node.Motions, repeated, Tavik_ReplayBooking::RigMotionSlotBytes);
            }
        }
        return;
    }
    // Read before anything is added, this is the number of the frame about to be written; the
    // first node can speak for all because their counts run in step.
    const int32_t sampleIndex = Nodes.empty() ? 0 : Nodes[0].Frames.Count();
    // A null player or one of another kind gives null here, and the poses are then read from the
    // scene.
    const auto* replay = dynamic_cast<const Tavik_ReplayData::VehiclePlayer*>(player);
    const ob::Transform* car = owner.Get();
    for (Node& node : Nodes) {
        ob::Transform* bone = node.Source.Get();
        Pose pose;
        if (replay != nullptr && replay->TryGetBonePose(bone, pose)) {
            // The replayed rig stores its poses in the same spaces.
        } else if (bone != nullptr) {
            const bool root = node.Parent < 0;
            // Children skip the composition and are read locally below. A top node tries it first,
            // and if it isn't under the car its world pose is read afresh and converted into the
            // car's space.
            if (!root || car == nullptr || !ComposeOwnerPose(*bone, *car, pose)) {
                pose = Pose::Read(*bone, root);
                if (root && car != nullptr) {
                    pose.Position =
                        IntoFrame(pose.Position, car->GetPosition(), car->GetRotation(), car->GetLossyScale());
                    pose.Rotation = ob::Quat::Inverse(car->GetRotation()) * pose.Rotation;
                    pose.Scale = DivideScale(pose.Scale, car->GetLossyScale());
                }
            }
        } else {
            // A destroyed bone keeps its last pose.
            pose = node.Frames.Last();
        }
        // The anchor is the previous real sample, the same for the whole loop, which is why
        // previousSample is updated only after it.
        recording.ReserveMemory(node.Frames.Add(pose, previousSample));

        if (node.Motions != nullptr) {
            Motion motion;
            if (replay != nullptr && replay->TryGetBoneMotion(bone, motion)) {
                // As the replay shows it.
            } else if (const ob::Rigidbody* body = node.Body.Get()) {
                motion = {body->GetVelocity(), body->GetAngularVelocity(), body->IsKinematic()};
            }
            recording.AddMerged(*node.Motions, motion, Tavik_ReplayBooking::RigMotionSlotBytes);
        }
    }
    previousSample = sampleIndex;
    nextCapture = recording.Duration() + CaptureInterval;
}

// Applies the car's scale, rotation and translation, the reverse of IntoFrame: x = 1 in a car at x
// = 5 with scale 2 becomes 7. A given ownerPose wins over the live car; with neither, the stored
// pose is returned as it is.
Tavik_ReplayRig::Pose Tavik_ReplayRig::WorldPose(const Pose& pose, const Pose* ownerPose) const {
    if (!vehicleSpace) {
        return pose;
    }
    Pose carPose;
    if (ownerPose != nullptr) {
        carPose = *ownerPose;
    } else if (const ob::Transform* car = owner.Get()) {
        carPose = Pose::Read(*car, true);
    } else {
        return pose;
    }
    return {carPose.Position + carPose.Rotation * (carPose.Scale * pose.Position), carPose.Scale * pose.Scale,
            carPose.Rotation * pose.Rotation};
}

// Shows the moment between two frames: index 3 with blend 0.25 samples at 3.25. Only `next` is
// compared with the frame counts, so `index` must be valid and not above it. Nodes too short for
// `next` are left untouched.
void Tavik_ReplayRig::Commit(int32_t index, int32_t next, float blend, int32_t stateIndex) const {
    const float position = float(index) + blend;
    for (const Node& node : Nodes) {
        ob::Transform* bone = node.Source.Get();
        if (bone == nullptr || node.Frames.Count() <= next) {
            continue;
        }
        const Pose pose = node.Frames.Sample(position);
        if (node.Parent < 0) {
            const Pose world = WorldPose(pose, nullptr);
            const ob::Transform* parent = bone->GetParent();
            const ob::Vector3 parentScale = parent != nullptr ? parent->GetLossyScale() : ob::Vector3(1.0f);
            if (parent != nullptr && HasTinyComponent(parentScale)) {
                // A flattened parent has no inverse: the local pose is worked out with the safe division.
                const ob::Quaternion parentRotation = parent->GetRotation();
                bone->SetLocalPositionAndRotation(
                    IntoFrame(world.Position, parent->GetPosition(), parentRotation, parentScale),
                    ob::Quat::Inverse(parentRotation) * world.Rotation);
            } else {
                bone->SetPositionAndRotation(world.Position, world.Rotation);
            }
            // The scale can only be set locally, so the parent's share is divided out.
            bone->SetLocalScale(DivideScale(world.Scale, parentScale));
        } else {
            bone->SetLocalPositionAndRotation(pose.Position, pose.Rotation);
            bone->SetLocalScale(pose.Scale);
        }
    }
    const int32_t state = stateIndex >= 0 ? stateIndex : index;
    const float t = ob::Mathf::Clamp01(blend);
    // A second pass, because a body copies its bone's world pose, and that is final only once the
    // parents above it have been placed.
    for (const Node& node : Nodes) {
        ob::Rigidbody* body = node.Body.Get();
        if (body == nullptr || node.Motions == nullptr || node.Motions->Count() <= next) {
            continue;
        }
        const ob::Transform* bone = body->GetTransform();
        body->SetPosition(bone->GetPosition());
        body->SetRotation(bone->GetRotation());
        // A flag can't be blended, so it comes from a single frame: stateIndex if given, else
        // `index`, capped to the last stored one.
        const Motion& shown = node.Motions->Item(std::min(state, node.Motions->Count() - 1));
        body->SetIsKinematic(shown.Kinematic);
        // The kinematic flag is set first, so velocities go only to a body that is already
        // simulated.
        if (!shown.Kinematic) {
            const Motion& from = node.Motions->Item(index);
            const Motion& to = node.Motions->Item(next);
            body->SetVelocity(ob::Vec3::Lerp(from.Velocity, to.Velocity, t));
            body->SetAngularVelocity(ob::Vec3::Lerp(from.AngularVelocity, to.AngularVelocity, t));
        }
    }
}

// ---- playback ----

Tavik_ReplayRig::Player::Player(const Tavik_ReplayRig& rig, ob::Transform& root) : track(&rig) {
    // Makes one object per node in the same order, so Bones[i] shows Nodes[i]. The rig is kept by
    // address and has to outlive the player.
    Bones.reserve(rig.Nodes.size());
    for (const Node& node : rig.Nodes) {
        // Parents come before children, so the parent's bone object exists already.
        ob::Transform* parent = &root;
        if (node.Parent >= 0 && static_cast<size_t>(node.Parent) < Bones.size()) {
            if (ob::Transform* parentBone = Bones[static_cast<size_t>(node.Parent)].Get()) {
                parent = parentBone;
            }
        }
        ob::GameObject* object = ob::GameObject::Create(BoneName);
        object->SetHiddenAndUnsaved(true);
        object->GetTransform()->SetParent(parent, false);
        Bones.emplace_back(object->GetTransform());
    }
}

void Tavik_ReplayRig::Player::Apply(int32_t index, int32_t next, float blend, const Pose& ownerPose) const {
    const float position = float(index) + blend;
    // Bounded by both lists, since nodes added to the rig after this player was made have no
    // object here.
    for (size_t i = 0; i < track->Nodes.size() && i < Bones.size(); ++i) {
        const Node& node = track->Nodes[i];
        ob::Transform* bone = Bones[i].Get();
        if (bone == nullptr || node.Frames.Count() <= next) {
            continue;
        }
        Pose pose = node.Frames.Sample(position);
        if (node.Parent < 0) {
            // The result is written as a local pose below the root given at construction, so it
            // matches the world pose when that object has no offset, turn or scale of its own.
            pose = track->WorldPose(pose, &ownerPose);
        }
        bone->SetLocalPositionAndRotation(pose.Position, pose.Rotation);
        bone->SetLocalScale(pose.Scale);
    }
}
