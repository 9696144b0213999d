/*
 * Hands a replayed vehicle back to the live simulation at a chosen playback time. The time becomes
 * a sample: two neighbouring frames, a blend between them, and one frame for values that cannot be
 * blended. The car body is placed first, then rigs, parts, wheels, renderers, colliders, debris
 * and lights, because later steps read or hang from transforms set earlier. Meshes and materials
 * are replaced where the live ones no longer match the recorded snapshot. The loop queries answer
 * separately which looped recording was playing at a time and how far into it playback was.
 */
#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageMeshes.h"
#include "damage/VehicleRuntimeMeshOwner.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/playback/Tavik_ReplayInput.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "replay/store/ReplayCarView.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <cmath>

using Player = Tavik_ReplayData::VehiclePlayer;
using Recorded = Tavik_RecorderRecords::Recorded;

namespace {
// Walks up from the parent, not from the transform itself, so a transform is not below itself. A
// null on either side gives false.
bool IsStrictlyBelow(const ob::Transform* transform, const ob::Transform* ancestor) {
    if (transform == nullptr || ancestor == nullptr) {
        return false;
    }
    for (const ob::Transform* at = transform->GetParent(); at != nullptr; at = at->GetParent()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

// The identity a damage mesh keeps for a restored state: the deformation state when the sample has
// one, else the recorded mesh itself.
std::shared_ptr<const void> SnapshotKey(const std::shared_ptr<ob::Mesh>& mesh,
                                        const Tavik_ReplayGeometry::State* state) {
    // Either branch returns a pointer that shares ownership, so whatever is used as the key stays
    // alive for as long as the key is held.
    if (state != nullptr) {
        return state->shared_from_this();
    }
    return mesh;
}
} // namespace

// ---- mesh and material currency ----

bool Player::HasMeshSnapshot(const Tavik_ReplayData* data, const std::shared_ptr<ob::Mesh>& source, int32_t revision,
                             const std::shared_ptr<ob::Mesh>& snapshot) {
    // Searches this recording first and then, by recursion, the recordings it depends on. A null
    // recording or source mesh matches nothing, which callers treat as a mesh that has to be
    // restored.
    if (data == nullptr || source == nullptr) {
        return false;
    }
    // Revision and copy must both match. A snapshot of the same source taken at another revision
    // does not count, even though the source pointer is equal.
    if (const MeshSnapshot* found = data->FindMeshSnapshot(source);
        found != nullptr && found->Revision == revision && found->Copy == snapshot) {
        return true;
    }
    // A recording that lists itself as a dependency is skipped, since recursing into it would
    // repeat the same search without end.
    for (const std::shared_ptr<Tavik_ReplayData>& dependency : data->Dependencies()) {
        if (dependency.get() != data && HasMeshSnapshot(dependency.get(), source, revision, snapshot)) {
            return true;
        }
    }
    return false;
}

// Tells whether the live mesh already shows the recorded shape, so the caller can leave it alone.
// A sample with a deformation state is reported as not current, which forces a restore through
// ResolveMesh; so is a missing live mesh.
bool Player::IsMeshSnapshotCurrent(const std::shared_ptr<ob::Mesh>& source, const std::shared_ptr<ob::Mesh>& snapshot,
                                   const Tavik_ReplayGeometry::State* geometry) const {
    if (geometry != nullptr || source == nullptr) {
        return false;
    }
    // The live mesh is first mapped to its replay source and revision through the car, because the
    // snapshots are looked up by source and not by the mesh now in use.
    const ReplayCarView view(car.Get());
    return HasMeshSnapshot(recording.get(), view.GetReplayMeshSource(source), view.GetReplayMeshRevision(source),
                           snapshot);
}

// Brings the renderer's material list to the recorded one slot by slot, keeping live materials
// that already match. The list is assigned back only if something changed. The paint may be null;
// otherwise it is captured at most once, before the first change, and committed with the finished
// list.
void Player::RestoreMaterials(ob::Renderer& source, const ReplayMaterialList& snapshots, LivePaint* paint) {
    handoffMaterials = source.GetSharedMaterials();
    const size_t count = snapshots.size();
    bool changed = handoffMaterials.size() != count;
    if (changed && paint != nullptr) {
        // Taken before the list loses or gains slots, while every slot still holds the live paint.
        paint->CaptureForCommit(handoffMaterials);
    }
    // After this both lists have the same length, so the loop can index either one. Slots gained
    // here start out null and are filled below if the snapshot has a material for them.
    handoffMaterials.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const std::shared_ptr<ob::Material>& live = handoffMaterials[i];
        const std::shared_ptr<ob::Material>& snapshot = snapshots[i];
        if (live == snapshot) {
            continue;
        }
        // A different pointer can still be the same look: either the recorder knows the snapshot
        // as current, or shader name and checksum agree. Such a slot keeps its live material.
        if (live != nullptr && snapshot != nullptr &&
            (Tavik_ReplayData::IsMaterialSnapshotCurrent(live, snapshot) ||
             (live->GetShaderName() == snapshot->GetShaderName() && live->Checksum() == snapshot->Checksum()))) {
            continue;
        }
        // Skipped once a change has been made, because the list then already holds restored
        // materials. With three live slots and two recorded ones, the size mismatch did the
        // capture before the resize, so this line does nothing.
        if (paint != nullptr && !changed) {
            paint->CaptureForCommit(handoffMaterials);
        }
        // A null snapshot clears the slot; otherwise the runtime mesh owner on the renderer's
        // object supplies the material to use.
        handoffMaterials[i] = snapshot != nullptr ? VehicleRuntimeMeshOwner::On(*source.GetGameObject())
                                                        .RestoreReplayMaterial(source, static_cast<int32_t>(i),
                                                                               static_cast<int32_t>(count), snapshot)
                                                  : nullptr;
        changed = true;
    }
    if (!changed) {
        return;
    }
    if (paint != nullptr) {
        paint->Commit(handoffMaterials);
    }
    // The recorder is told of the assignment after it has happened, and not at all when the list
    // was left unchanged.
    source.SetSharedMaterials(handoffMaterials);
    Tavik_ReplayData::NotifyMaterialAssignment(&source);
}

// ---- loops ----

bool Player::TryGetLoopTime(float time, const std::shared_ptr<Recorded>& loop, float& phase) const {
    // The phase is zero on failure before a matching frame is found. With frames present, a null
    // loop can match too, namely where the deciding frame recorded no loop.
    phase = 0.0f;
    if (track == nullptr || track->Frames.Count() == 0) {
        return false;
    }
    const PlaybackSample sample(*track, time);
    const Frame& a = track->Frames.Item(sample.Index);
    const Frame& b = track->Frames.Item(sample.Next);
    // On an impact sample the later frame decides which loop is playing, otherwise the earlier
    // one. Its loop time is also the answer when the two frames cannot be blended.
    const Frame& deciding = sample.Impact() ? b : a;
    if (deciding.LoopRecording != loop) {
        return false;
    }
    phase = deciding.LoopTime;
    // Blending needs the same loop on both sides, rising times and no cut before the later frame.
    // If both indices name one frame, the times are equal and the deciding frame's value stands.
    if (a.LoopRecording == loop && b.LoopRecording == loop && a.Time < b.Time && !b.Cut) {
        // A negative difference means the loop restarted in between. With a duration of 10, loop
        // times 9.5 and 0.5 and a blend of 0.75, the difference is -9, the corrected step is 1,
        // and the phase is 10.25, which the modulo below turns into 0.25.
        const float d = b.LoopTime - a.LoopTime;
        const float duration = loop != nullptr && loop->data != nullptr ? loop->data->Duration() : 0.0f;
        // A loop that wrapped between the two samples runs on through its end.
        phase =
            d < 0.0f && duration > 0.0f ? a.LoopTime + (d + duration) * sample.Blend : a.LoopTime + d * sample.Blend;
        if (duration > 0.0f) {
            phase = std::fmod(phase, duration);
        }
    }
    return true;
}

// Looks the loop up from the state frame and then asks TryGetLoopTime for the phase. That method
// picks its own deciding frame, so the result can be false while the loop is already set; callers
// should go by the return value.
bool Player::TryGetRecordedLoop(float time, std::shared_ptr<Recorded>& loop, float& phase) const {
    loop = nullptr;
    phase = 0.0f;
    if (track == nullptr || track->Frames.Count() == 0) {
        return false;
    }
    const PlaybackSample sample(*track, time);
    loop = track->Frames.Item(sample.StateIndex).LoopRecording;
    return loop != nullptr && TryGetLoopTime(time, loop, phase);
}

// Refuses a loop that appeared earlier in the track when the state frame has none, meaning it had
// already ended by this time. With recorded loops L, L, none and the state at index 2, L may not
// resume but a loop that was not recorded there may.
bool Player::CanResumeLoop(float time, const std::shared_ptr<Recorded>& loop) const {
    if (track == nullptr || track->Frames.Count() == 0) {
        return true;
    }
    const PlaybackSample sample(*track, time);
    // A state frame with a loop allows resuming whichever loop is asked about, not just the
    // recorded one. The first frame has no history to search.
    if (track->Frames.Item(sample.StateIndex).LoopRecording != nullptr || sample.StateIndex == 0) {
        return true;
    }
    for (int32_t k = 0; k < sample.StateIndex; ++k) {
        if (track->Frames.Item(k).LoopRecording == loop) {
            return false;
        }
    }
    return true;
}

// ---- the hand-back ----

void Player::CommitToLive(float time) {
    // Without a live car or frames nothing is touched, and the release at the end does not run
    // either.
    Tavik_CarControllerV3* live = car.Get();
    if (live == nullptr || track == nullptr || track->Frames.Count() == 0) {
        return;
    }
    const PlaybackSample sample(*track, time);
    const Frame& a = track->Frames.Item(sample.Index);
    const Frame& b = track->Frames.Item(sample.Next);
    const Frame& s = track->Frames.Item(sample.StateIndex);
    const float t = ob::Mathf::Clamp01(sample.Blend);
    // CommitWheels takes no sample and reads currentWheels, so the wheels have to be interpolated
    // for this time before it is called.
    InterpolateWheels(sample);

    // The car body: pose at once on transform and body; a dynamic body keeps moving as shown.
    const CarPose carPose = SampleCarPose(sample);
    ob::Transform* transform = live->GetTransform();
    transform->SetPositionAndRotation(carPose.Position, carPose.Rotation);
    if (ob::Rigidbody* body = live->rigid.Get()) {
        body->SetPosition(carPose.Position);
        body->SetRotation(carPose.Rotation);
        if (!body->IsKinematic()) {
            body->SetVelocity(ob::Vec3::Lerp(a.Motion.velocity, b.Motion.velocity, t));
            body->SetAngularVelocity(ob::Vec3::Lerp(a.Motion.angularVelocity, b.Motion.angularVelocity, t));
        }
    }

    // Driver and engine.
    Tavik_ReplayInput::Apply(*live, s.Input);
    // Switches and damage are taken whole from the state frame, while speed and engine speed are
    // blended between the neighbours.
    live->engineRunning = s.EngineRunning;
    live->ESPBroken = s.ESPBroken;
    // A gear change is not carried over; the car comes back with none in progress.
    live->changingGear = false;
    live->allDamage = s.Damage;
    live->speed = ob::Mathf::Lerp(a.Speed, b.Speed, t);
    live->engineRPM = ob::Mathf::Lerp(a.RPM, b.RPM, t);
    if (Tavik_CarDamage* damage = live->GetGameObject()->GetComponent<Tavik_CarDamage>()) {
        damage->PrepareReplayHandoff();
    }

    // Rigs of another type are passed over. They receive the unclamped blend along with both
    // indices and the state index.
    for (const auto& rig : track->Rigs) {
        if (auto* bones = dynamic_cast<const Tavik_ReplayRig*>(rig.get())) {
            bones->Commit(sample.Index, sample.Next, sample.Blend, sample.StateIndex);
        }
    }
    // Parts and wheels go before the renderers, which are given world poses. Moving a parent
    // afterwards would drag those renderers off the poses just set.
    CommitParts(sample);
    CommitWheels();
    CommitVisuals(sample, carPose);
    CommitColliders(sample);

    for (const auto& debris : track->DebrisBodies) {
        if (debris->Source.Get() != nullptr && debris->Frames.Count() > sample.Next) {
            debris->Restore(SampleDebris(*debris, sample), live);
        }
    }

    // Bodies placed by the steps above take their transforms' poses.
    for (const BodyState& state : bodies) {
        if (ob::Rigidbody* body = state.Body.Get()) {
            const ob::Transform* bodyTransform = body->GetTransform();
            body->SetPosition(bodyTransform->GetPosition());
            body->SetRotation(bodyTransform->GetRotation());
        }
    }

    CommitLights(sample);
    // Runs after the parts, wheels and colliders are back in place, so the pairs are worked out
    // for the restored car.
    live->RefreshWheelCollisionPairs();
    PhysicsTransformSync::MarkDirty();
    if (!skidmarksDisposed) {
        skidmarks->Commit(time);
    }
    ReleaseHandoffResources();
}

// Restores in two passes, states first and joint connections second. A part is left out if its
// object is gone or its track does not reach the later frame: with a later index of 12 it needs at
// least 13 frames.
void Player::CommitParts(const PlaybackSample& sample) {
    std::vector<std::pair<Tavik_DetachablePart*, const Part*>> restored;
    restored.reserve(track->Parts.size());
    for (const auto& partTrack : track->Parts) {
        Tavik_DetachablePart* part = partTrack->Source.Get();
        if (part == nullptr || partTrack->Frames.Count() <= sample.Next) {
            continue;
        }
        part->RestoreReplayState(SamplePart(*partTrack, sample), partTrack->Template.Get());
        restored.emplace_back(part, partTrack.get());
    }
    // Joints connect once every part is back, so a part hanging from another finds its body.
    for (const auto& [part, partTrack] : restored) {
        // The joint is looked up after the restore, since a part may have none in its restored
        // state.
        if (part == nullptr || part->detachableJoint.joint.Get() == nullptr) {
            continue;
        }
        const ob::Transform* connected = partTrack->Frames.Item(sample.StateIndex).ConnectedTransform.Get();
        // The body is sought on the connected object itself, not on its parents. If there is no
        // connected object or it has no body, the joint is given null, which clears an earlier
        // connection.
        ob::Rigidbody* body =
            connected != nullptr ? connected->GetGameObject()->GetComponent<ob::Rigidbody>() : nullptr;
        part->detachableJoint.joint->SetConnectedBody(body);
    }
}

// Writes the interpolated wheels to the live ones: damage and alignment, physics state, model, and
// the separate wheel copy if one exists.
void Player::CommitWheels() {
    Tavik_CarControllerV3* live = car.Get();
    for (size_t i = 0; i < track->Wheels.size(); ++i) {
        Tavik_WheelCollider* wheel = track->Wheels[i]->Source.Get();
        if (wheel == nullptr || track->Wheels[i]->Frames.Count() == 0) {
            continue;
        }
        // currentWheels runs parallel to the wheel tracks, so the index must count skipped wheels
        // as well.
        const WheelFrame& w = currentWheels[i];
        wheel->heal = w.Health;
        wheel->damagedCamber = w.Camber;
        wheel->damagedCaster = w.Caster;
        wheel->damagedToe = w.Toe;
        wheel->GetTransform()->SetLocalPositionAndRotation(w.Position, w.Rotation);
        wheel->bodyDeformation = w.BodyDeformation;
        wheel->appliedBodyDeformation = w.AppliedBodyDeformation;
        if (Plorin::Rotal::RotalCollider* physics = wheel->wheelCollider()) {
            physics->RestoreReplayState(w.Physics);
        }
        wheel->GetGameObject()->SetActive(w.Active);
        if (ob::Transform* model = wheel->wheelModel.Get()) {
            model->SetLocalPositionAndRotation(w.ModelPosition, w.ModelRotation);
            model->GetGameObject()->SetActive(w.ModelActive);
        }
        if (ob::GameObject* copy = wheel->clonedWheel.Get()) {
            // Any pending destruction is called off first. Otherwise a copy that was torn off
            // live, but is still wanted at this time, could vanish after the handoff.
            auto* lifetime = copy->GetComponent<WaitingDestroy>();
            if (lifetime != nullptr) {
                lifetime->CancelDestroy();
            } else {
                Tavik_ReplayData::CancelDeferredDestroy(copy);
            }
            ob::Transform* copyTransform = copy->GetTransform();
            // The parent is set before the world pose, which then holds whatever the parent is. A
            // null parent leaves the copy at the top of the scene, and the test below relies on
            // that.
            copyTransform->SetParent(w.DebrisParent.Get(), true);
            copyTransform->SetPositionAndRotation(w.DebrisPosition, w.DebrisRotation);
            copy->SetActive(w.DebrisActive);
            // A hidden copy, or one with a parent, gets no new countdown, and the one cancelled
            // above stays cancelled.
            if (w.DebrisActive && copyTransform->GetParent() == nullptr) {
                // Lying free in the world: it goes after the debris lifetime like any torn-off part.
                if (lifetime == nullptr) {
                    lifetime = copy->AddComponent<WaitingDestroy>();
                }
                lifetime->DestroyDetachedPart(live);
            }
            if (ob::Rigidbody* body = wheel->rigidDam.Get()) {
                body->SetPosition(w.DebrisPosition);
                body->SetRotation(w.DebrisRotation);
                // Velocities are given to a dynamic body alone; a kinematic one just takes the
                // pose.
                if (!body->IsKinematic()) {
                    body->SetVelocity(w.DebrisVelocity);
                    body->SetAngularVelocity(w.DebrisAngularVelocity);
                }
            }
        }
        wheel->ResetImpactLoad();
    }
}

// Restores each renderer's place in the hierarchy, pose, visibility, mesh and materials. The track
// index also selects the matching live paint entry, so both lists must keep the same order.
void Player::CommitVisuals(const PlaybackSample& sample, const CarPose& carPose) {
    Tavik_CarDamage* damage = carDamage.Get();
    for (size_t i = 0; i < track->Visuals.size(); ++i) {
        const Visual& visual = *track->Visuals[i];
        ob::Renderer* renderer = visual.Source.Get();
        if (renderer == nullptr || visual.Frames.Count() <= sample.Next) {
            continue;
        }
        const VisualFrame& from = visual.Frames.Item(sample.Index);
        const VisualFrame& to = visual.Frames.Item(sample.Next);
        const VisualFrame state = SampleVisual(from, to, sample);
        ob::GameObject* object = renderer->GetGameObject();
        ob::Transform* transform = renderer->GetTransform();
        // Reparenting comes first because the search for a wheel model walks the new parents, and
        // the recorded local pose is relative to them.
        transform->SetParent(state.Parent.Get(), true);
        ob::Vector3 position;
        ob::Quaternion rotation;
        SampleVisualPose(static_cast<int32_t>(i), from, to, sample, carPose, position, rotation);
        transform->SetPositionAndRotation(position, rotation);
        // Inside a wheel model the local pose is exact where a world pose would carry the model's
        // rounding.
        for (const auto& wheelTrack : track->Wheels) {
            const Tavik_WheelCollider* wheel = wheelTrack->Source.Get();
            // A renderer sitting on the wheel model itself is not strictly below it and keeps the
            // world pose set above.
            if (wheel != nullptr && IsStrictlyBelow(transform, wheel->wheelModel.Get())) {
                transform->SetLocalPositionAndRotation(state.LocalPosition, state.LocalRotation);
                break;
            }
        }
        object->SetActive(state.ActiveSelf);
        renderer->SetEnabled(state.Enabled);

        auto* filter = object->GetComponent<ob::MeshFilter>();
        // The restore is skipped when the live mesh already matches, which saves resolving the
        // recorded mesh.
        if (filter != nullptr && damage != nullptr && state.Mesh != nullptr &&
            !IsMeshSnapshotCurrent(filter->GetSharedMesh(), state.Mesh, state.Geometry)) {
            damage->RestoreReplayMesh(*filter, ResolveMesh(state.Mesh, state.Geometry),
                                      SnapshotKey(state.Mesh, state.Geometry));
        }
        // A sample without a material list leaves the live materials as they are.
        if (state.Materials != nullptr) {
            RestoreMaterials(*renderer, *state.Materials, livePaint[i].get());
        }
    }
}

// Collider state is not blended, so a track needs to reach just the state frame and not the later
// neighbour.
void Player::CommitColliders(const PlaybackSample& sample) {
    Tavik_CarDamage* damage = carDamage.Get();
    const VehicleDamageMeshes* meshes = damage != nullptr ? damage->meshes.get() : nullptr;
    for (const auto& colliderTrack : track->Colliders) {
        ob::Collider* collider = colliderTrack->Source.Get();
        if (collider == nullptr || colliderTrack->Frames.Count() <= sample.StateIndex) {
            continue;
        }
        const ColliderFrame& state = colliderTrack->Frames.Item(sample.StateIndex);
        collider->SetEnabled(state.Enabled);
        auto* meshCollider = dynamic_cast<ob::MeshCollider*>(collider);
        if (meshCollider == nullptr || state.Mesh == nullptr || damage == nullptr) {
            continue;
        }
        // The live mesh comes from the damage system's own record of this collider. If it has
        // none, the mesh is null, counts as not current, and is restored.
        const DamageGeometry* geometry = meshes != nullptr ? meshes->FindCollider(*meshCollider) : nullptr;
        const std::shared_ptr<ob::Mesh> liveMesh = geometry != nullptr ? geometry->Mesh : nullptr;
        if (!IsMeshSnapshotCurrent(liveMesh, state.Mesh, state.Geometry)) {
            damage->RestoreReplayCollider(*meshCollider, ResolveMesh(state.Mesh, state.Geometry),
                                          SnapshotKey(state.Mesh, state.Geometry));
        }
    }
}

// Poses the lights from the car's transform, so the car body must already stand at its final pose.
void Player::CommitLights(const PlaybackSample& sample) {
    const ob::Transform* carTransformNow = car.Get() != nullptr ? car->GetTransform() : nullptr;
    const float t = ob::Mathf::Clamp01(sample.Blend);
    for (const auto& lightTrack : track->Lights) {
        ob::Light* light = lightTrack->Source.Get();
        if (light == nullptr || lightTrack->Frames.Count() <= sample.Next) {
            continue;
        }
        const LightFrame& from = lightTrack->Frames.Item(sample.Index);
        const LightFrame& to = lightTrack->Frames.Item(sample.Next);
        const LightFrame& state = lightTrack->Frames.Item(sample.StateIndex);
        ob::Vector3 position = ob::Vec3::Lerp(from.Position, to.Position, t);
        ob::Quaternion rotation = ob::Quat::Slerp(from.Rotation, to.Rotation, sample.Blend);
        // Recorded positions may be relative to the car. With the car at (10, 0, 0), unrotated and
        // unscaled, a light at (0, 1, 2) ends up at (10, 1, 2). The earlier frame decides this for
        // both ends of the blend.
        if (from.CarSpace && carTransformNow != nullptr) {
            position = carTransformNow->TransformPoint(position);
            rotation = carTransformNow->GetRotation() * rotation;
        }
        light->GetTransform()->SetPositionAndRotation(position, rotation);
        light->SetEnabled(state.Active);
        light->color = state.Color;
        light->range = state.Range;
        light->spotAngle = state.SpotAngle;
        // Intensity fades between the frames, while the switch, colour, range and cone step with
        // the state frame. From 0 to 2 at a blend of 0.25 gives 0.5.
        light->intensity = ob::Mathf::Lerp(from.Intensity, to.Intensity, t);
    }
}
