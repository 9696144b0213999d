/*
 * Turns a playback time into a shown car. Apply looks the time up as two neighbouring samples and
 * a blend, moves the live car there, then drives sounds, sparks, rigs, visuals, LOD groups,
 * colliders and lights from that one sample. Wheels are sampled before the visuals, because
 * visuals stored relative to a wheel are placed from currentWheels. The applied sample is
 * remembered at the end of the step, so the helpers can still compare with the previous one. The
 * const sampling functions treat an ordinary interval and an impact interval differently: in an
 * impact, flags and other stepped state come from the later sample while poses travel towards it.
 */
#include "replay/playback/Tavik_ReplayData_Player.h"

#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/LODGroup.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/Tavik_ReplayInput.h"
#include "replay/playback/Tavik_ReplayLod.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>

using Player = Tavik_ReplayData::VehiclePlayer;

namespace {
// A live collider-bearing object that moved less than this (squared metres) or turned less (rotation
// dot product above the threshold) needs no physics sync.
constexpr float MovedDistanceSquared = 1e-10f;
// The dot product of two unit quaternions is the cosine of half the angle between them, so
// 0.999999 stands for a turn of about 0.16 degrees. The squared distance above is 0.01 mm of
// movement.
constexpr float TurnedDot = 0.999999f;

// Scale acts along the car's own axes, so it must come before the rotation. With an unrotated car
// at (10, 0, 0) and scale (2, 1, 1), the local point (1, 0, 0) lands at (12, 0, 0).
ob::Vector3 InCarSpace(const Player::CarPose& car, const ob::Vector3& local) {
    return car.Position + car.Rotation * (local * car.Scale);
}

// The sample at `index` of a merging track, found from `run` (the stored run of the previous
// look-up, -1 for none) and left there: the same run or the next one needs no search of the track.
template <typename T> const T& ItemFromRun(const Tavik_ReplayBuffer<T>& frames, int32_t index, int32_t& run) {
    // Without merging there is no run to find: the index addresses the item directly and `run`
    // keeps its value.
    if (!frames.Merges()) {
        return frames.Item(index);
    }
    const int32_t stored = frames.StoredCount();
    // A run reaches up to the start of the next one, and the last run is open-ended. With runs
    // starting at 0, 5 and 9, index 7 belongs to run 1. The range check lets callers ask about -1
    // or one past the end.
    const auto covers = [&](int32_t candidate) {
        return candidate >= 0 && candidate < stored && frames.RunStart(candidate) <= index &&
               (candidate + 1 >= stored || frames.RunStart(candidate + 1) > index);
    };
    if (!covers(run)) {
        // With the initial -1 this tries run 0, so a playback that begins at the start needs no
        // search either.
        if (covers(run + 1)) {
            ++run;
        } else {
            // Binary search for the last run that starts at or before `index`, used after a jump.
            int32_t low = 0;
            int32_t high = stored - 1;
            while (low < high) {
                // Rounds up on purpose: with low 1 and high 2, rounding down would give 1 again,
                // and `low = middle` would loop forever.
                const int32_t middle = (low + high + 1) / 2;
                if (frames.RunStart(middle) <= index) {
                    low = middle;
                } else {
                    high = middle - 1;
                }
            }
            run = low;
        }
    }
    return frames.StoredAt(run);
}

// Clears the crash-sound hand-over flag however the sound call ends.
struct EmittingScope {
    bool& flag;
    explicit EmittingScope(bool& value) : flag(value) { flag = true; }
    ~EmittingScope() { flag = false; }
    // A copy would clear the flag on its own destruction while the first scope is still open.
    EmittingScope(const EmittingScope&) = delete;
    EmittingScope& operator=(const EmittingScope&) = delete;
};
} // namespace

// The unblended pose of one stored sample, for callers that place the two ends of an interval in
// the world separately.
Player::CarPose Player::FramePose(int32_t index) const {
    const Frame& frame = track->Frames.Item(index);
    return {frame.Pose.position, frame.Pose.rotation, frame.Scale};
}

Player::CarPose Player::SampleCarPose(const PlaybackSample& sample) const {
    const Frame& from = track->Frames.Item(sample.Index);
    const Frame& to = track->Frames.Item(sample.Next);
    CarPose pose;
    pose.Position = from.Pose.position + (to.Pose.position - from.Pose.position) * sample.Blend;
    pose.Rotation = ob::Quat::Slerp(from.Pose.rotation, to.Pose.rotation, sample.Blend);
    pose.Scale = ob::Vec3::Lerp(from.Scale, to.Scale, sample.Blend);
    return pose;
}

void Player::Apply(float time, bool restarted) {
    if (track == nullptr || track->Frames.Count() == 0) {
        return;
    }
    if (!skidmarksDisposed) {
        skidmarks->Apply(time, restarted);
    }
    const PlaybackSample sample(*track, time);
    const Frame& from = track->Frames.Item(sample.Index);
    const Frame& to = track->Frames.Item(sample.Next);
    // `from` and `to` supply values that can be blended. Flags, inputs and damage have no
    // in-between, so they are taken whole from the sample at StateIndex.
    const Frame& state = track->Frames.Item(sample.StateIndex);
    // A track may begin later than the recording. With a first sample at 2 s, time 1.5 s leaves
    // the proxies hidden, although the car is still posed.
    const bool active = visible && state.Active && track->Frames.Item(0).Time <= time;
    const CarPose carPose = SampleCarPose(sample);
    // Must run before ApplyVisuals: SampleVisualPose and GetVisualPose read currentWheels, and
    // would otherwise place wheel parts where the previous step had them.
    InterpolateWheels(sample);

    if (Tavik_CarControllerV3* live = car.Get()) {
        if (ob::Transform* transform = carTransform.Get()) {
            transform->SetPositionAndRotation(carPose.Position, carPose.Rotation);
        }
        // The body gets the pose as well as the transform, so code reading either one finds the
        // car at the replayed place.
        if (ob::Rigidbody* body = live->rigid.Get()) {
            body->SetPosition(carPose.Position);
            body->SetRotation(carPose.Rotation);
        }
        Tavik_ReplayInput::Apply(*live, state.Input);
        live->engineRunning = state.EngineRunning;
        live->ESPBroken = state.ESPBroken;
        live->allDamage = state.Damage;
        const float blend = sample.Blend;
        // Blended between the samples so that gauges and sounds do not step: 10 and 14 at a blend
        // of 0.25 give 11.
        live->speed = ob::Mathf::LerpUnclamped(from.Speed, to.Speed, blend);
        live->engineRPM = ob::Mathf::LerpUnclamped(from.RPM, to.RPM, blend);
        // The frozen body is kinematic, so the recorded motion is published in these two fields
        // instead of being set on the body.
        live->ReplayVelocity = from.Motion.velocity + (to.Motion.velocity - from.Motion.velocity) * blend;
        live->ReplayAngularVelocity =
            from.Motion.angularVelocity + (to.Motion.angularVelocity - from.Motion.angularVelocity) * blend;
    }

    LastAppliedTime = time;
    // lastSample still holds the previous step here, and a negative lastFrame marks the first
    // apply. The damage boundary and the colliders depend on the state sample alone, so they are
    // redone just when it changes.
    const bool stateChanged = lastFrame < 0 || sample.StateIndex != lastSample.StateIndex;
    if (stateChanged) {
        LastDamageBoundaryTime = track->DamageBoundary(sample.StateIndex);
    }
    // Needs lastFrame from before this step, since a negative value tells it that playback is
    // starting.
    ApplyCrashSounds(time, active, restarted);
    contactSparks->Apply(time, active, restarted);

    // This Pose takes scale before rotation, the reverse of CarPose, so the members are passed one
    // by one.
    const Tavik_ReplayRig::Pose ownerPose{carPose.Position, carPose.Scale, carPose.Rotation};
    for (const auto& rig : rigs) {
        if (rig != nullptr) {
            rig->Apply(sample.Index, sample.Next, sample.Blend, ownerPose);
        }
    }
    // Gathered over all visuals, so that one sync request at the end of the step covers every
    // moved collider.
    bool physicsMoved = false;
    ApplyVisuals(sample, active, carPose, physicsMoved);
    for (size_t i = 0; i < track->Lods.size(); ++i) {
        auto* lod = dynamic_cast<const Tavik_ReplayLod*>(track->Lods[i].get());
        if (ob::LODGroup* group = lods[i].Get(); lod != nullptr && group != nullptr) {
            lod->Apply(*group, sample.Index, sample.Next, sample.Blend, carPose.Position, carPose.Rotation,
                       carPose.Scale);
        }
    }
    if (interruptible && stateChanged) {
        ApplyColliders(sample);
    }
    ApplyLights(sample, active, carPose);

    // Stored last because stateChanged and ApplyCrashSounds compare against the previous step.
    // From here on the capture and hand-over queries see the new sample.
    lastFrame = sample.Index;
    lastBlend = sample.Blend;
    lastSample = sample;
    if (physicsMoved) {
        PhysicsTransformSync::MarkDirty();
    }
}

void Player::ApplyVisuals(const PlaybackSample& sample, bool active, const CarPose& carPose, bool& physicsMoved) {
    // In an impact interval the later sample's mesh, materials and flags show from the start of
    // the interval, while the pose still travels between the two samples.
    const bool impact = sample.Impact();
    for (size_t i = 0; i < track->Visuals.size(); ++i) {
        const Visual& visual = *track->Visuals[i];
        ob::Renderer* proxy = renderers[i].Get();
        // Both ends of the interval are needed. A track too short for them is skipped, and its
        // proxy keeps what it last showed.
        if (visual.Frames.Count() <= sample.Next || proxy == nullptr) {
            continue;
        }
        // Two run hints per visual, one for each end of the interval, since the ends can lie in
        // different runs. Visual 3 uses slots 6 and 7.
        const VisualFrame& from = ItemFromRun(visual.Frames, sample.Index, visualRuns[2 * i]);
        const VisualFrame& to = ItemFromRun(visual.Frames, sample.Next, visualRuns[2 * i + 1]);
        const VisualFrame& state = impact ? to : from;
        const bool shown = active && state.Active && state.Mesh != nullptr;
        if (proxy->IsEnabled() != shown) {
            proxy->SetEnabled(shown);
        }
        ob::Vector3 position;
        ob::Quaternion rotation;
        SampleVisualPose(static_cast<int32_t>(i), from, to, sample, carPose, position, rotation);
        ob::Transform* proxyTransform = rendererTransforms[i].Get();
        proxyTransform->SetPositionAndRotation(position, rotation);
        // When the visual switches on or off inside an ordinary interval, its scale is held at the
        // earlier sample. SampleVisualPose holds the pose in the same way, so the two stay
        // consistent.
        proxyTransform->SetLocalScale(
            !impact && from.Active != to.Active ? from.Scale : ob::Vec3::Lerp(from.Scale, to.Scale, sample.Blend));
        if (interruptible) {
            // The live, kinematic colliders follow the replay, so real contacts happen where the
            // replayed car is shown.
            if (ob::Transform* source = sourceTransforms[i].Get()) {
                // The old pose has to be compared before it is overwritten below, or no movement
                // would ever be found. One moved collider is enough, so the test is skipped after
                // the first hit.
                if (visualHasColliders[i] && !physicsMoved) {
                    const float moved = glm::length2(source->GetPosition() - position);
                    // A quaternion and its negative describe the same rotation; without the
                    // absolute value, such a sign flip would count as a turn.
                    const float dot = std::abs(glm::dot(source->GetRotation(), rotation));
                    physicsMoved = moved >= MovedDistanceSquared || dot <= TurnedDot;
                }
                source->SetPositionAndRotation(position, rotation);
            }
        }
        std::shared_ptr<ob::Mesh> mesh = ResolveMesh(state.Mesh, state.Geometry);
        if (ob::MeshFilter* filter = filters[i].Get(); filter != nullptr && filter->GetSharedMesh() != mesh) {
            filter->SetSharedMesh(mesh);
        }
        if (ob::SkinnedMeshRenderer* skinned = skins[i].Get(); skinned != nullptr && skinned->sharedMesh != mesh) {
            skinned->sharedMesh = mesh;
        }
        // Compares the list pointers, not their contents, so a sample that shares the list already
        // assigned causes no material write.
        const bool changedMaterials = state.Materials != assignedMaterials[i];
        if (changedMaterials) {
            static const ReplayMaterialList NoMaterials;
            proxy->SetSharedMaterials(state.Materials != nullptr ? *state.Materials : NoMaterials);
            assignedMaterials[i] = state.Materials;
        }
        // Comes after the material assignment because it reads the proxy's current materials. It
        // runs on unchanged lists too, so a repaint of the live car reaches the proxy during
        // playback.
        ApplyPaint(i, changedMaterials);
    }
}

void Player::ApplyPaint(size_t index, bool changedMaterials) {
    LivePaint* paint = livePaint[index].get();
    ob::Renderer* proxy = renderers[index].Get();
    if (paint == nullptr || proxy == nullptr) {
        return;
    }
    paint->Apply(*proxy, proxy->GetSharedMaterials(), &paintBlock, changedMaterials);
}

void Player::RefreshPaint() {
    for (size_t i = 0; i < renderers.size() && i < assignedMaterials.size(); ++i) {
        // A slot with no assigned list has no recorded materials to paint, for example before the
        // first apply.
        if (renderers[i].Get() != nullptr && assignedMaterials[i] != nullptr) {
            ApplyPaint(i, false);
        }
    }
}

void Player::ApplyColliders(const PlaybackSample& sample) {
    for (const auto& colliderTrack : track->Colliders) {
        ob::Collider* collider = colliderTrack->Source.Get();
        // Colliders are stepped, not blended, so the track needs to reach just the state sample
        // and not the one after it.
        if (collider == nullptr || colliderTrack->Frames.Count() <= sample.StateIndex) {
            continue;
        }
        const ColliderFrame& state = colliderTrack->Frames.Item(sample.StateIndex);
        if (collider->IsEnabled() != state.Enabled) {
            collider->SetEnabled(state.Enabled);
        }
        auto* meshCollider = dynamic_cast<ob::MeshCollider*>(collider);
        if (meshCollider != nullptr && state.Mesh != nullptr) {
            // The shape comes from the same deformed mesh that the state sample shows, so contacts
            // meet the dented surface. If no shape results, the collider keeps its present one.
            std::shared_ptr<const ob::CollisionMesh> shape = CollisionMeshOf(ResolveMesh(state.Mesh, state.Geometry));
            if (shape != nullptr && meshCollider->GetMesh() != shape) {
                meshCollider->SetMesh(shape);
            }
        }
    }
}

void Player::ApplyLights(const PlaybackSample& sample, bool active, const CarPose& carPose) {
    for (size_t i = 0; i < track->Lights.size(); ++i) {
        const LightTrack& lightTrack = *track->Lights[i];
        ob::Light* light = lights[i].Get();
        if (light == nullptr || lightTrack.Frames.Count() <= sample.Next) {
            continue;
        }
        const LightFrame& from = lightTrack.Frames.Item(sample.Index);
        const LightFrame& to = lightTrack.Frames.Item(sample.Next);
        const LightFrame& state = lightTrack.Frames.Item(sample.StateIndex);
        const bool shown = active && state.Active;
        if (light->IsEnabled() != shown) {
            light->SetEnabled(shown);
        }
        ob::Vector3 position = ob::Vec3::Lerp(from.Position, to.Position, sample.Blend);
        ob::Quaternion rotation = ob::Quat::Slerp(from.Rotation, to.Rotation, sample.Blend);
        // Values stored relative to the car are blended first and then placed with the car's
        // blended pose, so the light rides along with the shown body.
        if (from.CarSpace) {
            position = InCarSpace(carPose, position);
            rotation = carPose.Rotation * rotation;
        }
        lightTransforms[i]->SetPositionAndRotation(position, rotation);
        // Colour, range and spot angle step with the state sample, while intensity fades: from 0
        // to 2 at a blend of 0.25 it is 0.5.
        light->color = state.Color;
        light->range = state.Range;
        light->spotAngle = state.SpotAngle;
        light->intensity = ob::Mathf::Lerp(from.Intensity, to.Intensity, sample.Blend);
    }
}

void Player::ApplyCrashSounds(float time, bool active, bool restarted) {
    const std::vector<Vehicle::CrashSound>& sounds = track->CrashSounds;
    const int32_t count = static_cast<int32_t>(sounds.size());
    // The cursor goes back to the start on the first apply, when time runs backwards and when a
    // loop wraps. Both loops below stop at the first sound that does not qualify, so they rely on
    // the list being in time order.
    if (lastFrame < 0 || time < lastCrashSoundTime || restarted) {
        nextCrashSound = 0;
        // Jumping into a recording does not replay the crashes before the jump; a wrapped loop does.
        if (!restarted) {
            while (nextCrashSound < count) {
                const Vehicle::CrashSound& sound = sounds[static_cast<size_t>(nextCrashSound)];
                // Strictly earlier: with sounds at 1, 3 and 5 s, a jump to 3 s passes the first
                // and leaves the one at 3 s to the due test below.
                if (!(track->EffectiveEventTime(sound.Time, sound.SampledTime) < time)) {
                    break;
                }
                ++nextCrashSound;
            }
        }
    }
    Tavik_CarDamage* damage = carDamage.Get();
    while (nextCrashSound < count) {
        const Vehicle::CrashSound& sound = sounds[static_cast<size_t>(nextCrashSound)];
        if (!track->EventIsDue(sound.Time, time, sound.SampledTime, sound.ExclusiveTime)) {
            break;
        }
        // Advances even when nothing is played, so a sound that falls due while the car is hidden
        // is dropped and does not burst out when it is shown again.
        ++nextCrashSound;
        if (active && damage != nullptr) {
            // Time and exclusivity are stored before the flag is raised, so code running inside
            // the sound call that sees the flag finds values belonging to this sound.
            EmittedCrashSoundTime = track->EffectiveEventTime(sound.Time, sound.SampledTime);
            EmittedCrashSoundExclusive = track->EventIsExclusive(sound.Time, sound.SampledTime, sound.ExclusiveTime);
            EmittingScope emitting(EmittingCrashSound);
            damage->PlayRecordedCrashSound(sound.Clip, sound.Volume);
        }
    }
    lastCrashSoundTime = time;
}

bool Player::TryPredictionPose(float fromTime, float time, ob::Vector3& position, ob::Quaternion& rotation) const {
    // Callers get the origin and no rotation when the function fails early. It changes no playback
    // state, so looking ahead does not disturb the shown step.
    position = ob::Vector3(0.0f);
    rotation = ob::Quat::Identity();
    const int32_t count = track != nullptr ? track->Frames.Count() : 0;
    if (time < fromTime || count == 0) {
        return false;
    }
    const int32_t first = track->FindFrame(fromTime);
    const int32_t last = track->FindFrame(time);
    // A cut on the starting sample itself does not count, as it lies behind. If the times fall in
    // samples 4 and 6, samples 5 and 6 are tested.
    for (int32_t k = first + 1; k <= last; ++k) {
        if (track->Frames.Item(k).Cut) {
            return false;
        }
    }
    // On the last sample `next` equals `last`, the time difference is zero and the blend stays 0,
    // which also avoids a division by zero.
    const int32_t next = std::min(last + 1, count - 1);
    const Frame& a = track->Frames.Item(last);
    const Frame& b = track->Frames.Item(next);
    float t = 0.0f;
    // If the following sample is a cut, the pose is held instead of sliding across the jump.
    // Otherwise, samples at 2.0 and 2.1 s give 0.25 for a time of 2.025 s.
    if (b.Time > a.Time && !b.Cut) {
        t = ob::Mathf::Clamp01((time - a.Time) / (b.Time - a.Time));
    }
    position = ob::Vec3::Lerp(a.Pose.position, b.Pose.position, t);
    rotation = ob::Quat::Slerp(a.Pose.rotation, b.Pose.rotation, t);
    // An inactive car yields false although the pose has been filled in.
    return a.Active;
}

// ---- sampling ----

Tavik_ReplayData::VisualFrame Player::SampleVisual(const VisualFrame& from, const VisualFrame& to,
                                                   const PlaybackSample& sample) const {
    const bool impact = sample.Impact();
    VisualFrame result = impact ? to : from;
    // Offsets under different parents cannot be mixed, so they stay as the chosen sample has them.
    // Position, Rotation and Scale are not blended here in any case; SampleVisualPose gives the
    // shown pose.
    if (from.Parent == to.Parent && (impact || from.Active == to.Active)) {
        result.LocalPosition = ob::Vec3::Lerp(from.LocalPosition, to.LocalPosition, sample.Blend);
        result.WheelOffset = ob::Vec3::Lerp(from.WheelOffset, to.WheelOffset, sample.Blend);
        result.LocalRotation = ob::Quat::Slerp(from.LocalRotation, to.LocalRotation, sample.Blend);
        result.WheelRotation = ob::Quat::Slerp(from.WheelRotation, to.WheelRotation, sample.Blend);
    }
    return result;
}

void Player::VisualWorldPose(int32_t visual, const VisualFrame& state, int32_t index, ob::Vector3& position,
                             ob::Quaternion& rotation) const {
    // Uses the car and wheel samples of the same index, so the result is where the visual really
    // was at that sample, free of the current blend.
    const CarPose car = FramePose(index);
    const int32_t wheelIndex = track->Visuals[static_cast<size_t>(visual)]->WheelIndex;
    if (state.CarSpace) {
        position = InCarSpace(car, state.Position);
        rotation = car.Rotation * state.Rotation;
        return;
    }
    if (state.WheelSpace && wheelIndex >= 0 && static_cast<size_t>(wheelIndex) < track->Wheels.size() &&
        track->Wheels[static_cast<size_t>(wheelIndex)]->Frames.Count() > index) {
        const WheelFrame& wheel = track->Wheels[static_cast<size_t>(wheelIndex)]->Frames.Item(index);
        const ob::Quaternion model = car.Rotation * wheel.ModelCarRotation;
        // The wheel's centre takes the car's scale, but the offset from it is only rotated.
        // GetVisualPose follows the same rule, so both agree at a sample.
        position = InCarSpace(car, wheel.ModelCarPosition) + model * state.WheelOffset;
        rotation = model * state.WheelRotation;
        return;
    }
    position = state.Position;
    rotation = state.Rotation;
}

void Player::GetVisualPose(int32_t visual, const VisualFrame& from, const VisualFrame& toSample, float blend,
                           const CarPose& car, ob::Vector3& position, ob::Quaternion& rotation) const {
    const VisualFrame* to = &toSample;
    // Numbers measured in different spaces must not be blended, so the earlier sample is held for
    // the whole interval.
    if (from.CarSpace != to->CarSpace || from.WheelSpace != to->WheelSpace) {
        to = &from;
        blend = 0.0f;
    }
    if (from.CarSpace) {
        position = InCarSpace(car, ob::Vec3::Lerp(from.Position, to->Position, blend));
        rotation = car.Rotation * ob::Quat::Slerp(from.Rotation, to->Rotation, blend);
        return;
    }
    const int32_t wheelIndex = track->Visuals[static_cast<size_t>(visual)]->WheelIndex;
    if (from.WheelSpace && wheelIndex >= 0 && static_cast<size_t>(wheelIndex) < track->Wheels.size() &&
        track->Wheels[static_cast<size_t>(wheelIndex)]->Frames.Count() > 0) {
        // Takes the already blended wheel of this step rather than a stored sample, so hub and
        // tyre parts follow its steering, travel and spin.
        const WheelFrame& wheel = currentWheels[static_cast<size_t>(wheelIndex)];
        const ob::Quaternion model = car.Rotation * wheel.ModelCarRotation;
        position =
            InCarSpace(car, wheel.ModelCarPosition) + model * ob::Vec3::Lerp(from.WheelOffset, to->WheelOffset, blend);
        rotation = model * ob::Quat::Slerp(from.WheelRotation, to->WheelRotation, blend);
        return;
    }
    position = ob::Vec3::Lerp(from.Position, to->Position, blend);
    rotation = ob::Quat::Slerp(from.Rotation, to->Rotation, blend);
}

void Player::SampleVisualPose(int32_t visual, const VisualFrame& from, const VisualFrame& to,
                              const PlaybackSample& sample, const CarPose& car, ob::Vector3& position,
                              ob::Quaternion& rotation) const {
    const bool impact = sample.Impact();
    const int32_t debrisWheel = track->Visuals[static_cast<size_t>(visual)]->DebrisWheelIndex;
    if (impact && debrisWheel >= 0 && static_cast<size_t>(debrisWheel) < track->Wheels.size()) {
        const Wheel& wheel = *track->Wheels[static_cast<size_t>(debrisWheel)];
        if (wheel.Frames.Count() > sample.Next && !wheel.Frames.Item(sample.Index).DebrisActive &&
            wheel.Frames.Item(sample.Next).DebrisActive) {
            // Carried by the loose wheel on its way from the car to its recorded place.
            const WheelFrame& recorded = wheel.Frames.Item(sample.Next);
            const WheelFrame& current = currentWheels[static_cast<size_t>(debrisWheel)];
            ob::Vector3 worldPosition;
            ob::Quaternion worldRotation;
            VisualWorldPose(visual, to, sample.Next, worldPosition, worldRotation);
            // The visual's place relative to the recorded loose wheel is kept and applied to the
            // wheel's current place. Unrotated, with the recorded wheel at (5, 0, 0), the visual
            // at (5, 1, 0) and the wheel now at (3, 0, 0), the visual goes to (3, 1, 0).
            const ob::Quaternion inverse = ob::Quat::Inverse(recorded.DebrisRotation);
            position =
                current.DebrisPosition + current.DebrisRotation * (inverse * (worldPosition - recorded.DebrisPosition));
            rotation = current.DebrisRotation * inverse * worldRotation;
            return;
        }
    }
    // The two ends are stored in different spaces here. Placing each in the world with its own
    // sample's car makes them comparable, and the visual moves from one to the other without a
    // jump.
    if (impact && (from.CarSpace != to.CarSpace || from.WheelSpace != to.WheelSpace || from.Parent != to.Parent)) {
        ob::Vector3 fromPosition, toPosition;
        ob::Quaternion fromRotation, toRotation;
        VisualWorldPose(visual, from, sample.Index, fromPosition, fromRotation);
        VisualWorldPose(visual, to, sample.Next, toPosition, toRotation);
        position = ob::Vec3::Lerp(fromPosition, toPosition, sample.Blend);
        rotation = ob::Quat::Slerp(fromRotation, toRotation, sample.Blend);
        return;
    }
    // Outside an impact, a visual that switches on or off keeps the earlier pose. In an impact it
    // does blend, because the later state is already showing.
    GetVisualPose(visual, from, to, !impact && from.Active != to.Active ? 0.0f : sample.Blend, car, position, rotation);
}

Tavik_ReplayData::WheelFrame Player::InterpolateWheel(const WheelFrame& a, const WheelFrame& b, float blend) {
    using Plorin::Rotal::RotalCollider;
    // Starting from `a` means that whatever is not blended below, such as alignment and health,
    // keeps the earlier sample's value. SampleWheel replaces these in an impact.
    WheelFrame result = a;
    const float t = ob::Mathf::Clamp01(blend);
    // The attached wheel and its debris are judged separately: if one switches state, it stays at
    // `a` while the other still blends.
    if (a.Active == b.Active) {
        result.Position = ob::Vec3::Lerp(a.Position, b.Position, t);
        result.ModelPosition = ob::Vec3::Lerp(a.ModelPosition, b.ModelPosition, t);
        result.ModelCarPosition = ob::Vec3::Lerp(a.ModelCarPosition, b.ModelCarPosition, t);
        result.BodyDeformation = ob::Vec3::Lerp(a.BodyDeformation, b.BodyDeformation, t);
        result.AppliedBodyDeformation = ob::Vec3::Lerp(a.AppliedBodyDeformation, b.AppliedBodyDeformation, t);
        result.Rotation = ob::Quat::Slerp(a.Rotation, b.Rotation, blend);
        result.Physics = RotalCollider::ReplayState::Interpolate(a.Physics, b.Physics, blend);
        // The spin is taken out before blending and put back from the blended spin angle: a wheel
        // that turned more than half a turn between two samples still turns forwards.
        const ob::Quaternion spinA = ob::Quat::Inverse(a.Physics.SpinRotation());
        const ob::Quaternion spinB = ob::Quat::Inverse(b.Physics.SpinRotation());
        const ob::Quaternion spin = result.Physics.SpinRotation();
        // The spin is the rightmost factor, a turn in the wheel's own frame, so it is removed and
        // restored on that side. From 0 to 270 degrees a plain Slerp would go 90 degrees
        // backwards; the blended angle is 135 degrees forwards at half way.
        result.ModelRotation = ob::Quat::Slerp(a.ModelRotation * spinA, b.ModelRotation * spinB, blend) * spin;
        result.ModelCarRotation = ob::Quat::Slerp(a.ModelCarRotation * spinA, b.ModelCarRotation * spinB, blend) * spin;
    }
    if (a.DebrisActive == b.DebrisActive && a.DebrisParent == b.DebrisParent) {
        result.DebrisPosition = ob::Vec3::Lerp(a.DebrisPosition, b.DebrisPosition, t);
        result.DebrisVelocity = ob::Vec3::Lerp(a.DebrisVelocity, b.DebrisVelocity, t);
        result.DebrisAngularVelocity = ob::Vec3::Lerp(a.DebrisAngularVelocity, b.DebrisAngularVelocity, t);
        result.DebrisRotation = ob::Quat::Slerp(a.DebrisRotation, b.DebrisRotation, blend);
    }
    return result;
}

Tavik_ReplayData::WheelFrame Player::SampleWheel(const Wheel& wheel, const PlaybackSample& sample) const {
    const WheelFrame& a = wheel.Frames.Item(sample.Index);
    const WheelFrame& b = wheel.Frames.Item(sample.Next);
    WheelFrame result = InterpolateWheel(a, b, sample.Blend);
    if (!sample.Impact()) {
        return result;
    }
    // In an impact the stepped values switch to the later sample at once, matching the choice
    // ApplyVisuals makes for meshes.
    result.Health = b.Health;
    result.Camber = b.Camber;
    result.Caster = b.Caster;
    result.Toe = b.Toe;
    result.Active = b.Active;
    result.ModelActive = b.ModelActive;
    result.DebrisActive = b.DebrisActive;
    result.DebrisParent = b.DebrisParent;
    // InterpolateWheel left the earlier physics state in place because the flags differ; it must
    // match the Active flag just taken from `b`.
    if (a.Active != b.Active) {
        result.Physics = b.Physics;
    }
    if (!a.DebrisActive && b.DebrisActive) {
        // Torn off inside this interval: the loose wheel starts where the wheel sat on the car.
        const CarPose car = FramePose(sample.Index);
        const ob::Vector3 seat = InCarSpace(car, a.ModelCarPosition);
        const ob::Quaternion seatRotation = car.Rotation * a.ModelCarRotation;
        // With the seat at x = 1 and the recorded debris at x = 5, a blend of 0.25 puts the loose
        // wheel at x = 2.
        result.DebrisPosition = ob::Vec3::Lerp(seat, b.DebrisPosition, sample.Blend);
        result.DebrisRotation = ob::Quat::Slerp(seatRotation, b.DebrisRotation, sample.Blend);
    }
    return result;
}

void Player::InterpolateWheels(const PlaybackSample& sample) {
    for (size_t i = 0; i < track->Wheels.size(); ++i) {
        const Wheel& wheel = *track->Wheels[i];
        // A wheel whose track does not reach this far keeps its previous entry in currentWheels.
        if (wheel.Frames.Count() > sample.Next) {
            currentWheels[i] = SampleWheel(wheel, sample);
        }
    }
}

Tavik_DetachablePart::ReplayState Player::SamplePart(const Part& part, const PlaybackSample& sample) const {
    using State = Tavik_DetachablePart::ReplayState;
    const State& a = part.Frames.Item(sample.Index);
    const State& b = part.Frames.Item(sample.Next);
    const bool impact = sample.Impact();
    State result = impact ? b : a;
    if (impact && (a.CarSpace != b.CarSpace || a.Parent != b.Parent)) {
        // Each sample in world space at its own car sample, then blended there.
        State fromWorld = a;
        State toWorld = b;
        // Passing the same index twice with blend 0 selects that sample's own car pose. An end
        // already in world space passes through unchanged.
        RestorePartWorldPose(fromWorld, sample.Index, sample.Index, 0.0f);
        RestorePartWorldPose(toWorld, sample.Next, sample.Next, 0.0f);
        result.Position = ob::Vec3::Lerp(fromWorld.Position, toWorld.Position, sample.Blend);
        result.Rotation = ob::Quat::Slerp(fromWorld.Rotation, toWorld.Rotation, sample.Blend);
        // Tells the call at the end that the pose is already in the world; otherwise the car's
        // pose would be applied twice.
        result.CarSpace = false;
    } else if (a.Broken == b.Broken && a.Parent == b.Parent && a.CarSpace == b.CarSpace) {
        // If the broken state, parent or space changed outside the branch above, this blend is
        // skipped and the chosen sample stands as recorded.
        result.Rotation = ob::Quat::Slerp(a.Rotation, b.Rotation, sample.Blend);
        result.Position = ob::Vec3::Lerp(a.Position, b.Position, sample.Blend);
        result.Velocity = ob::Vec3::Lerp(a.Velocity, b.Velocity, sample.Blend);
        result.AngularVelocity = ob::Vec3::Lerp(a.AngularVelocity, b.AngularVelocity, sample.Blend);
    }
    // Whatever space the samples used, the caller receives a world pose.
    RestorePartWorldPose(result, sample.Index, sample.Next, sample.Blend);
    return result;
}

void Player::RestorePartWorldPose(Tavik_DetachablePart::ReplayState& state, int32_t index, int32_t next,
                                  float blend) const {
    if (!state.CarSpace) {
        return;
    }
    const Frame& from = track->Frames.Item(index);
    const Frame& to = track->Frames.Item(next);
    CarPose car;
    car.Position = ob::Vec3::Lerp(from.Pose.position, to.Pose.position, blend);
    car.Scale = ob::Vec3::Lerp(from.Scale, to.Scale, blend);
    car.Rotation = ob::Quat::Slerp(from.Pose.rotation, to.Pose.rotation, blend);
    // Kept apart from the position because the velocity below needs the lever arm from the car's
    // origin, in world axes.
    const ob::Vector3 offset = car.Rotation * (state.Position * car.Scale);
    state.Position = car.Position + offset;
    state.Rotation = car.Rotation * state.Rotation;
    if (!state.Loosed) {
        // Attached, it moves rigidly with the car.
        const ob::Vector3 spin = ob::Vec3::Lerp(from.Motion.angularVelocity, to.Motion.angularVelocity, blend);
        state.AngularVelocity = spin;
        // Velocity of a point on a turning body. With the car moving at 10 m/s along z, turning at
        // 2 rad/s about y and the part at offset (1, 0, 0), the cross product is (0, 0, -2) and
        // the part moves at 8 m/s.
        state.Velocity = ob::Vec3::Lerp(from.Motion.velocity, to.Motion.velocity, blend) + glm::cross(spin, offset);
    }
    // Makes a second call on the same state do nothing.
    state.CarSpace = false;
}

Tavik_ReplayData::DebrisFrame Player::SampleDebris(const Debris& debris, const PlaybackSample& sample) const {
    const DebrisFrame& a = debris.Frames.Item(sample.Index);
    const DebrisFrame& b = debris.Frames.Item(sample.Next);
    DebrisFrame result = sample.Impact() ? b : a;
    // Motion is blended just when both samples have a body in the same kinematic mode; a body that
    // appears or is released keeps the chosen sample's velocities. The remaining fields are not
    // blended.
    if (a.HasBody && b.HasBody && a.Kinematic == b.Kinematic) {
        result.Velocity = ob::Vec3::Lerp(a.Velocity, b.Velocity, sample.Blend);
        result.AngularVelocity = ob::Vec3::Lerp(a.AngularVelocity, b.AngularVelocity, sample.Blend);
    }
    return result;
}
