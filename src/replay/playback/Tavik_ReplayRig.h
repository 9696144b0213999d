#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ob {
class Rigidbody;
class Transform;
} // namespace ob

// The bone rig of one recorded car's skinned renderers that share a bone root: every bone's pose as
// a change list aligned with the car's samples, read at most every CaptureInterval of recording time
// and held in between, and the motion of bones that carry rigid bodies. A replay shows it on hidden
// bone objects ("Recorded bone") that the proxy skinned renderers are bound to; a hand-back writes
// the replayed poses and motions into the live bones. Main thread only.
class Tavik_ReplayRig final : public Tavik_ReplayData::RigTrack {
public:
    // Poses are read no more often than this, seconds of recording time; samples between hold.
    static constexpr float CaptureInterval = 0.05f;

    // Position, scale and rotation of one transform: a world pose, a pose relative to the car (the
    // root bones of a rig in vehicle space) or a local pose (every other bone).
    struct Pose {
        ob::Vector3 Position{0.0f};
        ob::Vector3 Scale{0.0f};
        ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};

        // Every component equal (the change list's test).
        bool operator==(const Pose& other) const = default;
        // The world pose and world scale of `transform` when `world`, else its local pose and scale.
        static Pose Read(const ob::Transform& transform, bool world);
        // Position and scale linearly by `blend` clamped to 0..1, rotation spherically.
        static Pose Interpolate(const Pose& a, const Pose& b, float blend);
    };

    // The motion of a bone's rigid body.
    struct Motion {
        ob::Vector3 Velocity{0.0f};        // m/s
        ob::Vector3 AngularVelocity{0.0f}; // rad/s
        bool Kinematic = false;
        // Same kinematic flag and both velocities within the store's position tolerance.
        static bool Same(const Motion& a, const Motion& b);
    };

    // The poses of one bone, one logical entry per car sample, stored as the samples at which a new
    // pose takes effect.
    class PoseFrames {
    public:
        struct Change {
            int32_t Frame = 0; // sample index at which Pose takes effect
            Tavik_ReplayRig::Pose Pose;
        };
        // Bytes booked per slot of change-list capacity.
        static constexpr int64_t ChangeSlotBytes = 44;

        // Appends the pose of sample Count(). A pose unlike the last one that follows a hold starts
        // its change at `anchor` (the sample of the last real capture), so that the pose turns
        // towards it from there and not from an older change. Returns the bytes of change-list
        // growth, for booking.
        int64_t Add(const Pose& pose, int32_t anchor);
        // One more sample repeating the last pose; nothing while empty.
        void Hold();
        // The pose at `position` (sample index plus blend), interpolated between the changes around it.
        Pose Sample(float position) const;
        // The pose in effect at sample `index`.
        const Pose& Item(int32_t index) const;
        // The latest pose (a zero pose while empty).
        const Pose& Last() const { return last; }
        int32_t Count() const { return count; }
        // Pose records stored: the first pose and every change.
        int32_t StoredCount() const { return count > 0 ? static_cast<int32_t>(changes.size()) + 1 : 0; }
        const std::vector<Change>& Changes() const { return changes; }

    private:
        std::vector<Change> changes;
        Pose first;
        Pose last;
        int32_t count = 0;
    };

    // One bone of the rig.
    struct Node {
        ob::Ref<ob::Transform> Source;
        // Index of the parent node; -1 for a node without a recorded parent (its pose is a world
        // pose, or car-relative in vehicle space).
        int32_t Parent = -1;
        PoseFrames Frames;
        // The bone's rigid body in vehicle space when the bone is not the car itself, else null.
        ob::Ref<ob::Rigidbody> Body;
        // The body's motions (merged runs, first chunk 8); only with a body.
        std::unique_ptr<Tavik_ReplayData::Buffer<Motion>> Motions;
    };

    // The proxy bones of one rig in a replay.
    class Player {
    public:
        // One hidden, unsaved object "Recorded bone" per node, under the bone object of its parent
        // node, or under `root` for a node without a parent.
        Player(const Tavik_ReplayRig& rig, ob::Transform& root);
        // Poses every bone whose pose list holds more than `next` samples at `index` + `blend`; the
        // nodes without a parent carried by `ownerPose` (the replayed car's pose and scale).
        void Apply(int32_t index, int32_t next, float blend, const Pose& ownerPose) const;

        // One bone object per node (null where destroyed).
        std::vector<ob::Ref<ob::Transform>> Bones;
        const Tavik_ReplayRig* track = nullptr;
    };

    // An empty rig over the bones below `root`; in vehicle space when `owner` (the car) is given.
    Tavik_ReplayRig(ob::Transform& root, Tavik_ReplayData& data, ob::Transform* owner);

    // The node of `source`, added (its parents first, up to Root) when new: -1 for a missing
    // transform. A new node is padded with `previousFrames` zero poses (and zero motions for its
    // body), so that a bone added late lines up with the car's samples; 160 bytes are booked.
    int32_t AddNode(ob::Transform* source, int32_t previousFrames);
    bool TryGetIndex(const ob::Transform* transform, int32_t& index) const;

    // One car sample: the poses of every bone (from the replay showing the car when `player` has
    // them, else from the live bones, else the last stored pose) and the motions of bone bodies; in
    // vehicle space only at most every CaptureInterval, holding the poses in between.
    void Capture(Tavik_ReplayData& data, const Tavik_ReplayData::Player* player) override;
    int32_t NodeCount() const override { return static_cast<int32_t>(Nodes.size()); }
    int32_t StoredPoseCount() const override;

    // The hand-back: the live bones take the replayed poses between samples `index` and `next`
    // (nodes without a parent placed in the world by the live car's current pose), then the bone
    // bodies take their bones' poses, the kinematic flag of motion `stateIndex` (`index` when
    // negative) and, when dynamic, the blended velocities.
    void Commit(int32_t index, int32_t next, float blend, int32_t stateIndex) const;

    // `pose` put into the world: unchanged outside vehicle space; else carried by `ownerPose`, or by
    // the owner's world pose when none is given (unchanged when neither exists).
    Pose WorldPose(const Pose& pose, const Pose* ownerPose) const;

    // The lowest object holding every bone of the rig's renderers.
    ob::Ref<ob::Transform> Root;
    // Parents before children.
    std::vector<Node> Nodes;

    bool VehicleSpace() const { return vehicleSpace; }

private:
    std::unordered_map<ob::Ref<ob::Transform>, int32_t> indices;
    Tavik_ReplayData* data;
    ob::Ref<ob::Transform> owner;
    bool vehicleSpace = false;
    // Recording time before which no new poses are read.
    float nextCapture = 0.0f;
    // Sample index of the last real capture; -1 before the first.
    int32_t previousSample = -1;
};
