#pragma once

#include "platform/core/Math.h"
#include "replay/store/Tavik_ReplayMannequin.h"

#include <cstdint>
#include <vector>

class Tavik_ReplayData;

// One change of a recorded mannequin's discrete state (booked as 8 bytes a slot).
struct Tavik_ReplayMannequin::State {
    float Time = 0.0f;     // seconds of recording
    bool Active = false;   // the object was active in the scene
    bool Standing = false; // a standing dummy had not yet fallen
    bool Static = false;   // a seat occupant was in its static mode
    bool Belt = false;     // a seat occupant was belted

    bool SameFlags(const State& other) const {
        return Active == other.Active && Standing == other.Standing && Static == other.Static && Belt == other.Belt;
    }
};

// One stored pose of a mannequin's root or of one of its bodies (booked as 64 bytes a slot).
struct Tavik_ReplayMannequin::Pose {
    float Time = 0.0f;      // recording time (s) this pose was first seen
    float HoldUntil = 0.0f; // the last recording time (s) the same pose was seen
    ob::Vector3 Position{0.0f};
    ob::Quaternion Rotation{1.0f, 0.0f, 0.0f, 0.0f};
    ob::Vector3 Velocity{0.0f};        // m/s, world space
    ob::Vector3 AngularVelocity{0.0f}; // rad/s, world space
    bool Kinematic = true;
};

// The poses of one transform in time order, storing a pose only when it moved noticeably since the
// last stored one (a held pose only lengthens its HoldUntil).
class Tavik_ReplayMannequin::PoseTrack {
public:
    static constexpr int64_t SlotBytes = 64;
    // A pose counts as unchanged inside all of these against the last stored one.
    static constexpr float SamePositionSquared = 0.000001f; // m², 1 mm
    static constexpr float SameAngleDegrees = 0.1f;
    static constexpr float SameVelocitySquared = 0.0025f;        // (m/s)²
    static constexpr float SameAngularVelocitySquared = 0.0025f; // (rad/s)²
    // |dot| above this is no rotation at all (acos loses its precision there).
    static constexpr float NoRotationDot = 0.999999f;

    std::vector<Pose> frames;

    // Stores `pose` unless it is older than the last stored one's last sighting or unchanged from it; a new slot of
    // capacity books SlotBytes to `data`'s current storage.
    void Capture(const Pose& pose, Tavik_ReplayData& data);
    // The pose at recording time `time`: held poses as stored, the gap after a hold blended towards
    // the next pose. An empty track gives a zero pose with identity rotation.
    Pose Sample(float time) const;

    // The angle between two rotations, degrees (0 for rotations closer than NoRotationDot).
    static float AngleDegrees(const ob::Quaternion& a, const ob::Quaternion& b);
    static bool Unchanged(const Pose& stored, const Pose& pose);
};
