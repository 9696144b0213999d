/*
 * Stores the motion of one transform as a sparse list of poses and reads it back at any time.
 * Capture extends the hold of the last pose while nothing changes and adds a new one otherwise,
 * which keeps the list in time order. Sample relies on that order for its binary search and blends
 * only in the gap between one pose's hold and the next pose.
 */
#include "replay/playback/Tavik_ReplayMannequin_PoseTrack.h"

#include "replay/store/Tavik_ReplayData.h"

#include <algorithm>
#include <cmath>

float Tavik_ReplayMannequin::PoseTrack::AngleDegrees(const ob::Quaternion& a, const ob::Quaternion& b) {
    // A quaternion and its negative are the same rotation, hence the absolute value. The cap at 1
    // keeps rounding from handing acos a value it answers with NaN. Example: a dot of 0.5 gives
    // 120 degrees.
    const float dot = std::min(std::fabs(ob::Quat::Dot(a, b)), 1.0f);
    if (dot > NoRotationDot) {
        return 0.0f;
    }
    return 2.0f * std::acos(dot) * ob::Mathf::Rad2Deg;
}

bool Tavik_ReplayMannequin::PoseTrack::Unchanged(const Pose& stored, const Pose& pose) {
    return ob::Vec3::SqrMagnitude(pose.Position - stored.Position) < SamePositionSquared &&
           AngleDegrees(pose.Rotation, stored.Rotation) < SameAngleDegrees &&
           ob::Vec3::SqrMagnitude(pose.Velocity - stored.Velocity) < SameVelocitySquared &&
           ob::Vec3::SqrMagnitude(pose.AngularVelocity - stored.AngularVelocity) < SameAngularVelocitySquared &&
           pose.Kinematic == stored.Kinematic;
}

void Tavik_ReplayMannequin::PoseTrack::Capture(const Pose& pose, Tavik_ReplayData& data) {
    if (!frames.empty()) {
        Pose& last = frames.back();
        // Older than the last sighting of the stored pose: it would break the time order of holds.
        if (pose.Time < last.HoldUntil) {
            return;
        }
        // Measured against the stored pose, not the last sample: a slow drift still adds up.
        if (Unchanged(last, pose)) {
            last.HoldUntil = pose.Time;
            return;
        }
    }
    const size_t before = frames.capacity();
    Pose stored = pose;
    stored.HoldUntil = pose.Time;
    frames.push_back(stored);
    // Memory is booked only when the vector grows, and only for the new slots: growth from 8 to 16
    // books 8.
    if (frames.capacity() > before) {
        data.ReserveMemory(static_cast<int64_t>(frames.capacity() - before) * SlotBytes);
    }
}

Tavik_ReplayMannequin::Pose Tavik_ReplayMannequin::PoseTrack::Sample(float time) const {
    if (frames.empty()) {
        return Pose{0.0f, 0.0f, ob::Vector3(0.0f), ob::Quat::Identity(), ob::Vector3(0.0f), ob::Vector3(0.0f), false};
    }
    // The last pose at or before `time`; the first when `time` is earlier than all.
    const auto after =
        std::upper_bound(frames.begin(), frames.end(), time, [](float t, const Pose& pose) { return t < pose.Time; });
    // With poses at 0, 1 and 2 s, time 1.5 finds the pose at 2 and steps back to index 1; time 1
    // gives index 1 too.
    const size_t index = after == frames.begin() ? 0 : static_cast<size_t>(after - frames.begin()) - 1;
    const Pose& from = frames[index];
    if (index + 1 >= frames.size() || !(time > from.HoldUntil)) {
        return from;
    }
    const Pose& to = frames[index + 1];
    // Measured from the end of the hold: a pose from 1 s held until 3 s, with the next at 4 s,
    // gives u = 0.5 at 3.5 s. Measured from 1 s, the object would drift while it was at rest.
    const float span = to.Time - from.HoldUntil;
    const float u = span > 0.0f ? std::clamp((time - from.HoldUntil) / span, 0.0f, 1.0f) : 0.0f;
    // The copy keeps the earlier pose's Kinematic flag, which cannot be blended and so changes
    // only when the next pose is reached.
    Pose blended = from;
    blended.Position = from.Position + (to.Position - from.Position) * u;
    blended.Velocity = from.Velocity + (to.Velocity - from.Velocity) * u;
    blended.AngularVelocity = from.AngularVelocity + (to.AngularVelocity - from.AngularVelocity) * u;
    blended.Rotation = ob::Quat::Slerp(from.Rotation, to.Rotation, u);
    return blended;
}
