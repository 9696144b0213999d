#include "replay/playback/Tavik_Recorder.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/playback/Tavik_ReplayMannequin_Track.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

void Tavik_Recorder::BeginRecording(bool includeOthers) {
    if (IsTakenOver() || !carController) {
        return;
    }
    // A new recording always replaces the old one, also when it is refused below.
    StopAndDelete();
    includeOtherVehicles = includeOthers;
    capture = Tavik_ReplayData::Create();
    capture->CapturePhysicsPose = true;
    captureStart = ob::Time::GameTime();
    lastCaptureTime = -1.0f;
    lastSampleBytes = 0;
    mode = Mode::Record;
    AddCaptureTargets();
    if (includeOthers) {
        // The scene's dummies, occupants and free ragdolls, and those that appear during the
        // capture. A capture without others still records the seated occupants of its car with the
        // car's track.
        Tavik_ReplayMannequinTrack::StartCapture(*capture);
    }
    CaptureFrame(0.0f);
    if (MemoryLimitReached()) {
        ReleaseCapture();
        mode = Mode::Neutral;
        ShowRecordingLimit(false, true);
        return;
    }
    StartRoutine(CapturePhysicsFrames(capture));
}

void Tavik_Recorder::AddCaptureTargets() {
    if (capture == nullptr) {
        return;
    }
    capture->AddVehicle(this);
    if (!includeOtherVehicles) {
        return;
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (manager == nullptr) {
        return;
    }
    // A copy: adding a track never changes the list, but a car's discovery may run scene code.
    const std::vector<ob::Ref<Tavik_RecorderBase>> recorders = manager->allRecorders;
    for (const ob::Ref<Tavik_RecorderBase>& entry : recorders) {
        Tavik_RecorderBase* recorder = entry.Get();
        if (recorder == nullptr) {
            continue;
        }
        const Tavik_CarControllerV3* car = recorder->carController.Get();
        // Traffic cars are never captured by another car's recording.
        if (car == nullptr || car->vehicleRole == Tavik_CarControllerV3::VehicleRole::Traffic ||
            !car->GetGameObject()->ActiveInHierarchy()) {
            continue;
        }
        capture->AddVehicle(recorder);
    }
}

void Tavik_Recorder::CaptureFrame(float time) {
    if (capture == nullptr || time <= lastCaptureTime) {
        return;
    }
    // The limits are tested before each sample, so the last stored one may cross the memory limit;
    // the first sample is always taken, so that a refused capture can tell it is over.
    if (lastCaptureTime >= 0.0f && (MemoryLimitReached() || lastCaptureTime >= maximumDuration)) {
        return;
    }
    // Other cars' one-shot replays are moved to this very instant, so that a replayed car is
    // captured as its replay shows it at this sample; then pending damage is applied, so that the
    // step's dents and their events come before the sample. The list is walked by copy: a replay's
    // end or a damage flush may end a track.
    const std::vector<std::shared_ptr<Tavik_ReplayData::Vehicle>> tracks = capture->Vehicles;
    for (const std::shared_ptr<Tavik_ReplayData::Vehicle>& track : tracks) {
        auto* other = dynamic_cast<Tavik_Recorder*>(track->Recorder.Get());
        if (other != nullptr && other != this && !other->IsLooping()) {
            other->AdvancePlayback(captureStart + static_cast<double>(time));
        }
        if (ob::Component* car = track->Car.Get()) {
            if (auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>()) {
                damage->CompleteDamageForReplayCapture();
            }
        }
    }
    if (capture == nullptr) {
        return;
    }
    const int64_t before = capture->MemoryBytes();
    capture->Capture(time);
    lastSampleBytes = capture->MemoryBytes() - before;
    lastCaptureTime = time;
}

void Tavik_Recorder::SaveRecording(const std::string& reason) {
    (void)reason;
    if (IsTakenOver() || capture == nullptr) {
        return;
    }
    CaptureFrame(static_cast<float>(ob::Time::GameTime() - captureStart));
    capture->Seal();
    mode = Mode::Neutral;
    ReleaseOwnedRecording();
    const Tavik_CarControllerV3* car = carController.Get();
    auto entry = std::make_shared<Recorded>(std::vector<PlayerInput>{}, std::vector<PlayerTransform>{},
                                            std::vector<PlayerRigidBody>{},
                                            car != nullptr ? car->GetGameObject()->GetName() : VanishedCarName);
    // The capture's own reference passes to the entry.
    entry->data = std::move(capture);
    capture.reset();
    recorded = entry;
    ownedRecording = entry;
    recordingStore = Tavik_Records::Instance();
    if (recordingStore != nullptr) {
        recordingStore->records.push_back(entry);
    }
}

ob::Routine Tavik_Recorder::CapturePhysicsFrames(std::weak_ptr<Tavik_ReplayData> recording) {
    for (;;) {
        co_await ob::WaitFixedStep{};
        if (capture == nullptr || capture != recording.lock() || mode != Mode::Record) {
            co_return;
        }
        if (!IsTakenOver()) {
            CaptureFrame(static_cast<float>(ob::Time::FixedTime() - captureStart));
        }
    }
}

ob::Routine Tavik_Recorder::EndOfFrameChecks() {
    for (;;) {
        co_await ob::WaitEndOfFrame{};
        CheckCaptureAtEndOfFrame();
    }
}

void Tavik_Recorder::CheckCaptureAtEndOfFrame() {
    if (IsTakenOver() || mode != Mode::Record || capture == nullptr) {
        return;
    }
    if (!carController) {
        // The car went without telling the recordings: what was captured cannot play, so it is
        // released rather than saved.
        ReleaseCapture();
        return;
    }
    if (!MemoryLimitReached() && lastCaptureTime < maximumDuration) {
        AddCaptureTargets();
    }
    // Time first: a capture that reaches both limits in one frame names the time limit.
    const bool durationLimit = lastCaptureTime >= maximumDuration;
    if (durationLimit || MemoryLimitReached()) {
        SaveRecording(durationLimit ? "time limit" : "memory limit");
        ShowRecordingLimit(durationLimit, false);
    }
}
