#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "replay/playback/Tavik_ReplayMannequin_PoseTrack.h"
#include "replay/store/Tavik_ReplayMannequin.h"

#include <cstdint>
#include <vector>

class ManController;
class SeatScript;
class Tavik_ReplayData;

namespace ob {
class GameObject;
class Rigidbody;
class Transform;
} // namespace ob

// Playback's track of one standing dummy, seat occupant or free ragdoll in a recording (the store
// makes it through its factory, see InstallFactory): when the object was active, standing, static
// and belted, and the poses of its root (in its parent's space) and of each rigid body below it (in
// the root's space), each stored only when it moved noticeably. Main thread only.
class Tavik_ReplayMannequinTrack final : public Tavik_ReplayMannequin {
public:
    static constexpr int64_t StateSlotBytes = 8;
    // A parent scale component this close to zero divides by 1: no infinities from a flattened parent.
    static constexpr float MinScale = 1e-6f;

    // Finds the controller, the seat, the parent and its body, and every rigid body below `source`
    // (inactive ones included, hierarchy order), with one pose track each.
    Tavik_ReplayMannequinTrack(ob::GameObject& source, Tavik_ReplayData& recording);

    ob::Ref<ManController> controller;          // the standing-dummy component on Source, or none
    ob::Ref<SeatScript> seat;                   // the seat-occupant component on Source, or none
    ob::Ref<ob::Transform> parent;              // Source's parent when the track was made, or none
    std::vector<ob::Ref<ob::Rigidbody>> bodies; // every rigid body under Source, inactive ones included
    ob::Ref<ob::Rigidbody> rootBody;            // the body on Source itself, or none
    ob::Ref<ob::Rigidbody> parentBody;          // the body on parent, or none
    bool hasParent = false;                     // Source had a parent when the track was made
    PoseTrack rootPose;                         // Source's poses, in parent space when there is a parent
    std::vector<PoseTrack> bonePoses;           // one per entry of bodies, in the root pose's space
    std::vector<State> states;                  // one entry per change of the discrete state
    float lastSampleTime = -1.0f;               // recording time (s) of the last sample taken; -1 before it

    // One sample at recording time `t` (the recording has this track's storage current). Nothing
    // when `t` is earlier than the last sample (time going backwards).
    void Capture(Tavik_ReplayData& recording, float t) override;
    // Index of the last state at or before `time`; 0 when none.
    size_t Find(float time) const;
    // The index of `body` in `bodies`, or -1.
    int32_t IndexOf(const ob::Rigidbody* body) const;

    // The pose of `source` from `body` when it exists and is simulated, else from the transform;
    // velocities from a simulated body only. Kinematic is the body's flag, true without one.
    static Pose ReadPose(const ob::Transform& source, const ob::Rigidbody* body, float time);
    // `v` divided per axis by `scale`, a component of magnitude at most MinScale dividing by 1.
    static ob::Vector3 DivideByScale(const ob::Vector3& v, const ob::Vector3& scale);

    // A recording starts capturing mannequins: it joins the recordings that spawned ones join, then
    // is offered every active standing dummy, every active seat occupant and, for every active
    // skinned renderer outside a car, the lowest ancestor holding all its bones when those bones
    // carry more than one rigid body.
    static void StartCapture(Tavik_ReplayData& data);
    // The store makes its mannequin tracks as this type from now on.
    static void InstallFactory();
};
