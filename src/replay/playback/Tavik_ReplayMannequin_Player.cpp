/*
 * Takes a recorded object away from physics, poses it from its track and gives it back. The
 * constructor saves the body settings before freezing; each Apply picks the state for a time,
 * freezes again and poses the root first, then the bones from it. Dispose either wakes an older
 * player in the chain or, as the last one, restores the dummy, the pose, the bodies and the seat
 * in that order. The registration on the source object ties the players together: Apply does
 * nothing for a player that does not hold it. Commit afterwards decides whether the object lives
 * on.
 */
#include "replay/playback/Tavik_ReplayMannequin_Player.h"

#include "occupants/ManController.h"
#include "occupants/SeatScript.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/store/Tavik_ReplayData.h"

Tavik_ReplayMannequin::Player::Player(std::shared_ptr<Tavik_ReplayMannequinTrack> played) : track(std::move(played)) {
    const size_t count = track->bodies.size();
    // These defaults are the frozen state and stay in place for a body that no longer exists and
    // that no earlier player saved.
    collisions.assign(count, false);
    interpolation.assign(count, ob::RigidbodyInterpolation::None);
    kinematic.assign(count, true);
    ob::GameObject* source = track->Source.Get();
    if (source == nullptr) {
        return;
    }
    // The old registration must be read before it is overwritten below. shared_from_this needs the
    // registered player to be held by a shared_ptr already.
    if (Player* registered = PlayingPlayer(source)) {
        previous = registered->shared_from_this();
    }
    SetPlayingPlayer(*source, this);
    if (SeatScript* seat = track->seat.Get()) {
        seat->SuspendRecordedBelts();
    }
    for (size_t i = 0; i < count; ++i) {
        const ob::Rigidbody* body = track->bodies[i].Get();
        // The two tracks need not list their bodies in the same order, so the earlier slot is
        // looked up by body and not taken from `i`.
        const int32_t earlier = previous != nullptr ? previous->track->IndexOf(body) : -1;
        if (earlier >= 0) {
            // The earlier player froze it: what it saved is what the body had before any playback.
            collisions[i] = previous->collisions[static_cast<size_t>(earlier)];
            interpolation[i] = previous->interpolation[static_cast<size_t>(earlier)];
            kinematic[i] = previous->kinematic[static_cast<size_t>(earlier)];
        } else if (body != nullptr) {
            collisions[i] = body->GetDetectCollisions();
            interpolation[i] = body->GetInterpolation();
            kinematic[i] = body->IsKinematic();
        }
    }
    // Must follow the loop above, which would otherwise save the frozen settings as the original
    // ones.
    Freeze();
}

Tavik_ReplayMannequin::Player::~Player() {
    // A player dropped without its Dispose must not stay registered.
    if (ob::GameObject* source = track != nullptr ? track->Source.Get() : nullptr) {
        // A newer player may have registered since, and its entry has to stay.
        if (PlayingPlayer(source) == this) {
            SetPlayingPlayer(*source, nullptr);
        }
    }
}

ob::Component* Tavik_ReplayMannequin::Player::OwnerVehicle() const {
    return track != nullptr ? track->OwnerVehicle.Get() : nullptr;
}

void Tavik_ReplayMannequin::Player::Freeze() const {
    for (const ob::Ref<ob::Rigidbody>& entry : track->bodies) {
        if (ob::Rigidbody* body = entry.Get()) {
            body->SetIsKinematic(true);
            body->SetDetectCollisions(false);
            body->SetInterpolation(ob::RigidbodyInterpolation::None);
        }
    }
}

void Tavik_ReplayMannequin::Player::PoseAt(float time) const {
    ob::GameObject* source = track->Source.Get();
    // Sampling an empty root track gives a zero pose, which would throw the object to the origin.
    if (source == nullptr || track->rootPose.frames.empty()) {
        return;
    }
    ob::Transform& root = *source->GetTransform();
    const Pose sampled = track->rootPose.Sample(time);
    ob::Vector3 position = sampled.Position;
    ob::Quaternion rotation = sampled.Rotation;
    if (track->hasParent) {
        if (const ob::Transform* above = track->parent.Get()) {
            position = above->TransformPoint(sampled.Position);
            rotation = above->GetRotation() * sampled.Rotation;
        }
    }
    root.SetPositionAndRotation(position, rotation);
    // Read after the root has moved. Bone poses are relative to the root without its scale, so it
    // is multiplied in here: root x 5, scale 2 and bone x 0.3 give 5.6 without rotation.
    const ob::Vector3 scale = root.GetLossyScale();
    for (size_t i = 0; i < track->bodies.size(); ++i) {
        ob::Rigidbody* body = track->bodies[i].Get();
        // A body never recorded (or destroyed) keeps where it is.
        if (body == nullptr || track->bonePoses[i].frames.empty()) {
            continue;
        }
        const Pose bone = track->bonePoses[i].Sample(time);
        const ob::Vector3 bonePosition = position + rotation * (scale * bone.Position);
        const ob::Quaternion boneRotation = rotation * bone.Rotation;
        body->GetTransform()->SetPositionAndRotation(bonePosition, boneRotation);
        // The body gets the same pose as its transform, so the two do not disagree.
        body->SetPosition(bonePosition);
        body->SetRotation(boneRotation);
    }
}

void Tavik_ReplayMannequin::Player::Apply(float time) {
    ob::GameObject* source = track->Source.Get();
    if (source == nullptr || disposed || PlayingPlayer(source) != this || track->states.empty()) {
        return;
    }
    const State& state = track->states[track->Find(time)];
    // A dummy that entered the recording later is hidden before its entry.
    const bool shown = state.Active && !(time < track->states.front().Time);
    if (source->ActiveSelf() != shown) {
        source->SetActive(shown);
    }
    if (ManController* controller = track->controller.Get()) {
        controller->SetReplayStanding(state.Standing);
    }
    if (SeatScript* seat = track->seat.Get()) {
        seat->NowStatic = state.Static;
    }
    // Other code (an enabled ragdoll, a seat's mode change) may have woken the bodies.
    Freeze();
    if (shown) {
        PoseAt(time);
    }
    // Noted for a hidden object as well, since Dispose hands back the state of this time.
    lastTime = time;
    applied = true;
}

void Tavik_ReplayMannequin::Player::Dispose() {
    if (disposed) {
        return;
    }
    // Set before the checks below, so that a player disposed while a newer one plays is skipped
    // when the newer one walks the chain.
    disposed = true;
    ob::GameObject* source = track->Source.Get();
    if (source != nullptr) {
        if (Player* registered = PlayingPlayer(source); registered != nullptr && registered != this) {
            // Overtaken by a later playback, which owns what the object shows.
            return;
        }
    }
    // Example: B is disposed while its successor C plays and returns above; when C is disposed,
    // the walk skips B and wakes A.
    for (Player* older = previous.get(); older != nullptr; older = older->previous.get()) {
        if (!older->disposed) {
            if (source != nullptr) {
                // Has to come before Apply, which returns at once for a player that is not
                // registered.
                SetPlayingPlayer(*source, older);
            }
            older->Apply(older->lastTime);
            return;
        }
    }
    if (source == nullptr) {
        return;
    }
    SetPlayingPlayer(*source, nullptr);

    const State* state = track->states.empty() ? nullptr : &track->states[track->Find(lastTime)];
    // A player that was never applied changed neither the dummy's stance nor the seat flags, so
    // neither is restored.
    if (applied && state != nullptr) {
        if (ManController* controller = track->controller.Get()) {
            if (state->Standing) {
                controller->RestoreStanding();
            } else {
                // OnAll runs only on a standing dummy.
                controller->temp = false;
                controller->OnAll();
                // Freezes whatever OnAll released, so the bodies are posed first and get their
                // final settings in the loop below.
                Freeze();
            }
        }
        if (state->Active) {
            PoseAt(lastTime);
        }
    }
    for (size_t i = 0; i < track->bodies.size(); ++i) {
        ob::Rigidbody* body = track->bodies[i].Get();
        if (body == nullptr) {
            continue;
        }
        body->SetDetectCollisions(collisions[i]);
        body->SetInterpolation(interpolation[i]);
        // Without recorded poses there is no replayed motion to continue, so the body returns to
        // the kinematic flag saved before playback.
        if (track->bonePoses[i].frames.empty()) {
            body->SetIsKinematic(kinematic[i]);
            continue;
        }
        const Pose sample = track->bonePoses[i].Sample(lastTime);
        body->SetIsKinematic(sample.Kinematic);
        // The velocities come after the body has left kinematic mode, because a kinematic body is
        // moved by its pose and not by velocity.
        if (!sample.Kinematic) {
            body->SetVelocity(sample.Velocity);
            body->SetAngularVelocity(sample.AngularVelocity);
        }
    }
    if (applied && state != nullptr) {
        if (SeatScript* seat = track->seat.Get()) {
            seat->RestoreRecordedState(state->Static, state->Belt);
        }
    }
}

void Tavik_ReplayMannequin::Player::Commit(float time) {
    ob::GameObject* source = track->Source.Get();
    if (source == nullptr) {
        return;
    }
    // An empty track counts as not existing. An object that entered at 4 s and is committed at 3 s
    // takes the destroy branch even if its first state is active.
    const bool existed =
        !track->states.empty() && track->states[track->Find(time)].Active && !(time < track->states.front().Time);
    if (existed) {
        Tavik_ReplayData::CancelDeferredDestroy(source);
    } else {
        // It did not exist at the committed time.
        Tavik_ReplayData::DestroyWhenReleased(source);
    }
}
