/*
 * Records dummies, seat occupants and free ragdolls as tracks that store changes only.
 * StartCapture searches the scene and offers candidates to the recording, and Capture then takes
 * one sample per call, with times that must not run backwards. A sample first compares the
 * discrete state with the last stored one and goes on to poses only while the object is active:
 * the root relative to its parent, then the bodies relative to the root. The lists bodies and
 * bonePoses share their indices. When the object is itself being replayed, its seat flags and body
 * velocities come from the player's track instead of the scene.
 */
#include "replay/playback/Tavik_ReplayMannequin_Track.h"

#include "occupants/ManController.h"
#include "occupants/SeatScript.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/Tavik_ReplayMannequin_Player.h"
#include "replay/store/IReplayCar.h"
#include "replay/store/Tavik_ReplayData.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether `t` is `ancestor` or below it.
bool IsAtOrBelow(const ob::Transform* t, const ob::Transform* ancestor) {
    for (; t != nullptr; t = t->GetParent()) {
        if (t == ancestor) {
            return true;
        }
    }
    return false;
}

// The walk starts at the transform itself, so a renderer sitting directly on the car's own object
// counts as inside too.
bool InsideCar(const ob::Transform* t) {
    for (; t != nullptr; t = t->GetParent()) {
        if (t->GetGameObject()->GetComponent<IReplayCar>() != nullptr) {
            return true;
        }
    }
    return false;
}

// The lowest ancestor of the renderer (itself included) holding all its bones, when the bones carry
// more than one rigid body between them; else null.
ob::GameObject* FreeRagdollRoot(const ob::SkinnedMeshRenderer& renderer) {
    std::vector<const ob::Transform*> bones;
    for (const ob::Ref<ob::Transform>& bone : renderer.bones) {
        if (bone) {
            bones.push_back(bone.Get());
        }
    }
    if (bones.empty()) {
        return nullptr;
    }
    // Climbing from the renderer makes the first transform that holds all the bones the lowest
    // one. The search ends there whatever the body count, since a higher ancestor would hold the
    // same bones and so the same bodies.
    for (ob::Transform* t = renderer.GetTransform(); t != nullptr; t = t->GetParent()) {
        const bool holdsAll =
            std::all_of(bones.begin(), bones.end(), [&](const ob::Transform* bone) { return IsAtOrBelow(bone, t); });
        if (!holdsAll) {
            continue;
        }
        // Only bodies on the bones' own objects count, and each counts once: a bone listed twice
        // gives one body and null, two bones with a body each give two and the ancestor.
        std::vector<const ob::Rigidbody*> carried;
        for (const ob::Transform* bone : bones) {
            const ob::Rigidbody* body = bone->GetGameObject()->GetComponent<ob::Rigidbody>();
            if (body != nullptr && std::find(carried.begin(), carried.end(), body) == carried.end()) {
                carried.push_back(body);
            }
        }
        return carried.size() > 1 ? t->GetGameObject() : nullptr;
    }
    return nullptr;
}

// Books memory when the capacity grows, not per entry: growth from 4 to 8 slots of 8 bytes books
// 32 bytes, and the next three entries book nothing. The old capacity has to be read before the
// push.
template <typename T> void GrowBooked(std::vector<T>& list, const T& value, int64_t slotBytes, Tavik_ReplayData& data) {
    const size_t before = list.capacity();
    list.push_back(value);
    if (list.capacity() > before) {
        data.ReserveMemory(static_cast<int64_t>(list.capacity() - before) * slotBytes);
    }
}

} // namespace

Tavik_ReplayMannequinTrack::Tavik_ReplayMannequinTrack(ob::GameObject& source, Tavik_ReplayData& recording)
    : Tavik_ReplayMannequin(source, recording) {
    controller = source.GetComponent<ManController>();
    seat = source.GetComponent<SeatScript>();
    if (ob::Transform* above = source.GetTransform()->GetParent()) {
        parent = above;
        hasParent = true;
        parentBody = above->GetGameObject()->GetComponent<ob::Rigidbody>();
    }
    for (ob::Rigidbody* body : source.GetComponentsInChildren<ob::Rigidbody>(true)) {
        bodies.emplace_back(body);
    }
    rootBody = source.GetComponent<ob::Rigidbody>();
    // Sized once bodies is complete, so that bonePoses[i] belongs to bodies[i]; Capture and the
    // users of IndexOf rely on that, so neither list may be reordered alone.
    bonePoses.resize(bodies.size());
}

// Takes the entry before the first one later than `time`: with states at 0, 2 and 5 s, time 2
// gives index 1 and time 4.9 gives 1 as well. The list must be in time order, which Capture's
// early return keeps. An empty list also gives 0, so check for that before indexing.
size_t Tavik_ReplayMannequinTrack::Find(float time) const {
    const auto after = std::upper_bound(states.begin(), states.end(), time,
                                        [](float t, const State& state) { return t < state.Time; });
    return after == states.begin() ? 0 : static_cast<size_t>(after - states.begin()) - 1;
}

// The null test keeps a null argument from matching an entry whose body is gone.
int32_t Tavik_ReplayMannequinTrack::IndexOf(const ob::Rigidbody* body) const {
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (body != nullptr && bodies[i].Get() == body) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

Tavik_ReplayMannequin::Pose Tavik_ReplayMannequinTrack::ReadPose(const ob::Transform& source, const ob::Rigidbody* body,
                                                                 float time) {
    Pose pose;
    pose.Time = time;
    pose.HoldUntil = 0.0f;
    const bool simulated = body != nullptr && !body->IsKinematic();
    pose.Position = simulated ? body->GetPosition() : source.GetPosition();
    pose.Rotation = simulated ? body->GetRotation() : source.GetRotation();
    pose.Velocity = simulated ? body->GetVelocity() : ob::Vector3(0.0f);
    pose.AngularVelocity = simulated ? body->GetAngularVelocity() : ob::Vector3(0.0f);
    pose.Kinematic = body == nullptr || body->IsKinematic();
    return pose;
}

// A negative component divides normally, as only the magnitude is tested: (6, 3, 8) by (-2, 0, 4)
// gives (-3, 3, 2).
ob::Vector3 Tavik_ReplayMannequinTrack::DivideByScale(const ob::Vector3& v, const ob::Vector3& scale) {
    auto safe = [](float s) { return std::fabs(s) <= MinScale ? 1.0f : s; };
    return ob::Vector3(v.x / safe(scale.x), v.y / safe(scale.y), v.z / safe(scale.z));
}

void Tavik_ReplayMannequinTrack::Capture(Tavik_ReplayData& recording, float t) {
    // The state list alone would let a sample slip in under an earlier held pose (a state is only
    // stored on change): nothing before the last sample time is taken.
    if ((!states.empty() && states.back().Time > t) || t < lastSampleTime) {
        return;
    }
    // Moves on even when nothing gets stored: with the last state at 2 s and an unchanged sample
    // at 5 s, a later call for 4 s is dropped, while a second one for 5 s is taken.
    lastSampleTime = t;
    ob::GameObject* source = Source.Get();
    State state;
    state.Time = t;
    // Active implies that the source exists, which lets the pose part below use it without another
    // null check.
    state.Active = source != nullptr && source->ActiveInHierarchy();
    state.Standing = controller && controller->IsStanding();
    const SeatScript* occupant = seat.Get();
    state.Static = occupant != nullptr && occupant->NowStatic;
    state.Belt = occupant != nullptr && occupant->isBelt;
    // A replayed occupant has its belts suspended and its mode held: it is recorded as the replay shows it.
    const Player* driver = source != nullptr ? PlayingPlayer(source) : nullptr;
    if (occupant != nullptr && driver != nullptr && driver->track != nullptr && !driver->track->states.empty()) {
        const State& shown = driver->track->states[driver->track->Find(driver->lastTime)];
        state.Static = shown.Static;
        state.Belt = shown.Belt;
    }
    // The comparison leaves Time out, so an entry carries the time its flags first appeared:
    // belted at 1.0 and 1.1 s, unbelted at 1.2 s stores two entries, at 1.0 and 1.2 s.
    if (states.empty() || !states.back().SameFlags(state)) {
        GrowBooked(states, state, StateSlotBytes, recording);
    }
    Samples = static_cast<int32_t>(states.size());
    if (!state.Active) {
        return;
    }

    const ob::Transform& root = *source->GetTransform();
    // The world pose is kept beside the local one because the bodies below are measured against
    // it, not against the stored parent-space pose.
    const Pose world = ReadPose(root, rootBody.Get(), t);
    Pose local = world;
    if (hasParent) {
        if (const ob::Transform* above = parent.Get()) {
            const ob::Rigidbody* body = parentBody.Get();
            const bool fromBody = body != nullptr && !body->IsKinematic();
            const ob::Vector3 parentPosition = fromBody ? body->GetPosition() : above->GetPosition();
            const ob::Quaternion parentRotation = fromBody ? body->GetRotation() : above->GetRotation();
            const ob::Quaternion inverse = ob::Quat::Inverse(parentRotation);
            // Undoes the parent's translation, rotation and scale in that order: a root at x = 14
            // under an unturned parent at x = 10 with scale 2 is stored at x = 2.
            local.Position = DivideByScale(inverse * (world.Position - parentPosition), above->GetLossyScale());
            local.Rotation = inverse * world.Rotation;
        }
    }
    rootPose.Capture(local, recording);
    size_t stored = rootPose.frames.size();

    const ob::Quaternion inverseRoot = ob::Quat::Inverse(world.Rotation);
    const ob::Vector3 rootScale = root.GetLossyScale();
    for (size_t i = 0; i < bodies.size(); ++i) {
        const ob::Rigidbody* body = bodies[i].Get();
        if (body == nullptr) {
            // The entry of a lost body stays in place with the poses it has, which keeps the later
            // indices matched.
            continue;
        }
        Pose pose = ReadPose(*body->GetTransform(), body, t);
        pose.Position = DivideByScale(inverseRoot * (pose.Position - world.Position), rootScale);
        pose.Rotation = inverseRoot * pose.Rotation;
        if (driver != nullptr && driver->track != nullptr) {
            // Frozen bodies have no motion of their own: the replay's is what they show.
            const int32_t index = driver->track->IndexOf(body);
            if (index >= 0) {
                // Position and rotation stay as read from the scene; only the motion and the
                // kinematic flag are replaced.
                const Pose shown = driver->track->bonePoses[static_cast<size_t>(index)].Sample(driver->lastTime);
                pose.Velocity = shown.Velocity;
                pose.AngularVelocity = shown.AngularVelocity;
                pose.Kinematic = shown.Kinematic;
            }
        }
        bonePoses[i].Capture(pose, recording);
    }
    // Counted over all tracks, including those of bodies skipped above, on top of the root's own
    // poses: 3 for the root and 5 and 1 for two bodies make 9.
    for (const PoseTrack& track : bonePoses) {
        stored += track.frames.size();
    }
    BonePoses = static_cast<int32_t>(stored);
}

void Tavik_ReplayMannequinTrack::StartCapture(Tavik_ReplayData& data) {
    BeginCapture(data);
    // Copies: taking a track may run scene code that enables or disables dummies.
    const std::vector<ob::Ref<ManController>> dummies = ManController::ActiveControllers();
    for (const ob::Ref<ManController>& dummy : dummies) {
        // Tested at its turn, not when the list was copied, because adding an earlier dummy may
        // have destroyed or disabled this one.
        if (dummy && dummy->IsActiveAndEnabled()) {
            data.AddMannequin(dummy->GetGameObject(), true);
        }
    }
    const std::vector<ob::Ref<SeatScript>> seats = SeatScript::ActiveSeats();
    for (const ob::Ref<SeatScript>& occupant : seats) {
        if (occupant && occupant->IsActiveAndEnabled()) {
            data.AddMannequin(occupant->GetGameObject(), true);
        }
    }
    // Held as references for the same reason: the raw pointers could dangle once AddMannequin has
    // run. Renderers sharing a skeleton can offer the same root more than once.
    std::vector<ob::Ref<ob::SkinnedMeshRenderer>> renderers;
    for (ob::SkinnedMeshRenderer* renderer : ob::FindObjectsOfType<ob::SkinnedMeshRenderer>()) {
        renderers.emplace_back(renderer);
    }
    for (const ob::Ref<ob::SkinnedMeshRenderer>& renderer : renderers) {
        if (!renderer || !renderer->IsActiveAndEnabled() || InsideCar(renderer->GetTransform())) {
            continue;
        }
        if (ob::GameObject* root = FreeRagdollRoot(*renderer)) {
            data.AddMannequin(root, true);
        }
    }
}

void Tavik_ReplayMannequinTrack::InstallFactory() {
    SetFactory([](ob::GameObject& source, Tavik_ReplayData& recording) {
        return std::make_shared<Tavik_ReplayMannequinTrack>(source, recording);
    });
}
