#include "replay/store/IReplayRecorder.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

void Tavik_ReplayData::Vehicle::Capture(Tavik_ReplayData& recording, float t) {
    StorageScope scope(recording, Storage);
    auto* recorder = dynamic_cast<IReplayRecorder*>(Recorder.Get());
    const Player* player = recorder != nullptr ? recorder->ActivePlayer() : nullptr;
    if (player != nullptr) {
        recording.RetainPlayback(*player);
    }
    ob::Component* car = Car.Get();
    if (ob::Transform* carTransform = Transform.Get()) {
        WorldToLocal = carTransform->WorldToLocalMatrix();
        InverseRotation = glm::inverse(carTransform->GetRotation());
    }
    bool active = car != nullptr && car->GetGameObject()->ActiveInHierarchy();

    bool hasPrevious = Frames.Count() > 0;
    Frame f = hasPrevious ? Frames.Item(Frames.Count() - 1) : Frame{};
    const Frame p = f;
    f.Time = t;
    f.Active = active;
    f.LoopRecording = recorder != nullptr ? recorder->LoopingRecording() : nullptr;
    f.LoopTime = recorder != nullptr ? recorder->PlaybackTime() : 0.0f;
    if (car != nullptr) {
        if (recorder != nullptr) {
            f.Input = recorder->ReadInput(t);
        }
        IReplayCar::ReplayState state = ReplayCarView(car).ReadReplayState();
        ob::Transform* carTransform = car->GetTransform();
        auto* body = car->GetGameObject()->GetComponent<ob::Rigidbody>();
        f.Pose = {carTransform->GetPosition(), carTransform->GetRotation()};
        if (recording.CapturePhysicsPose && !state.ReplayActive && body != nullptr) {
            f.Pose = {body->GetPosition(), body->GetRotation()};
        }
        if (state.ReplayActive) {
            f.Motion = {state.ReplayVelocity, state.ReplayAngularVelocity};
        } else if (body != nullptr) {
            f.Motion = {body->GetVelocity(), body->GetAngularVelocity()};
        } else {
            f.Motion = {};
        }
        f.Speed = state.Speed;
        f.RPM = state.RPM;
        f.Damage = state.Damage;
        f.EngineRunning = state.EngineRunning;
        f.ESPBroken = state.ESPBroken;
        f.Scale = carTransform->GetLossyScale();
    }

    f.Cut = false;
    if (hasPrevious) {
        if (p.Active != f.Active) {
            f.Cut = true;
        } else if (f.LoopRecording != nullptr && f.LoopRecording == p.LoopRecording && f.LoopTime < p.LoopTime) {
            f.Cut = true;
        } else {
            // A jump larger than the car's own motion explains is a teleport, not driving.
            float limit = std::max(2.0f, (t - p.Time) * glm::length(p.Motion.velocity) * 3.0f + 1.0f);
            f.Cut = glm::length2(f.Pose.position - p.Pose.position) > limit * limit;
        }
        if (f.Damage > p.Damage) {
            f.HasDamageBoundary = p.Active && !f.Cut && f.Active;
            f.DamageBoundaryTime = f.HasDamageBoundary ? p.Time : -INFINITY;
        } else if (f.Damage < p.Damage) {
            f.HasDamageBoundary = false;
            f.DamageBoundaryTime = -INFINITY;
        }
    }
    if (player != nullptr && player->LastDamageBoundaryTime != -INFINITY) {
        // The replayed impact keeps its place relative to this sample.
        f.HasDamageBoundary = true;
        f.DamageBoundaryTime = t - (player->LastAppliedTime - player->LastDamageBoundaryTime);
    }
    recording.AddFrame(Frames, f, Tavik_ReplayBooking::CarChunkBytes);
}
