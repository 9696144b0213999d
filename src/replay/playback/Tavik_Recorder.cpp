/*
 * Starts, saves and discards one car's capture, answers what the recorder holds or plays, and
 * turns the live car's controls into input snapshots. The state lies in `mode`, `capture`,
 * `players` and `priorityOwner`, which the commands and queries read together. Discarding runs in
 * a fixed order: playback stops, the running capture is released, then the saved entry. While
 * another recorder holds this one, the record and discard commands return at once, so teardown
 * must clear the owner before it can release anything.
 */
#include "replay/playback/Tavik_Recorder.h"

#include "platform/core/GameObject.h"
#include "replay/playback/Tavik_Records.h"
#include "replay/playback/Tavik_ReplayInput.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"

#include <algorithm>

Tavik_Recorder::Tavik_Recorder(const Tavik_Recorder& other)
    : Tavik_RecorderBase(other), Tavik_RecorderRecords(other), IReplayRecorder(other),
      maximumDuration(other.maximumDuration), maximumMemoryMB(other.maximumMemoryMB) {
    // Copying the base may bring along the source's Record or Play, but this copy has neither the
    // capture nor the players those modes rely on.
    mode = Mode::Neutral;
}

// ---- commands ----

void Tavik_Recorder::Record() {
    if (IsTakenOver() || !carController) {
        return;
    }
    if (mode == Mode::Record) {
        SaveRecord();
    } else {
        BeginRecording(true);
    }
}

void Tavik_Recorder::SaveRecord() { SaveRecording(); }

void Tavik_Recorder::StopAndDelete() {
    if (IsTakenOver()) {
        return;
    }
    // A new recording starts from the live state, so a running playback hands over first.
    if (mode == Mode::Play) {
        StopPlayback(true, "recording discarded");
    }
    ReleaseCapture();
    // This gives back only the entry this recorder created; `recorded` is a separate pointer to
    // what Play plays and has to be cleared as well.
    ReleaseOwnedRecording();
    recorded.reset();
}

void Tavik_Recorder::ReleaseOwnedRecording() {
    if (ownedRecording == nullptr) {
        recordingStore.reset();
        return;
    }
    if (recordingStore != nullptr) {
        // Entries are matched by pointer, so another car's entry with the same name stays listed.
        std::erase(recordingStore->records, ownedRecording);
    }
    // SaveRecording moved the capture's one reference into this entry, so it is given back here
    // exactly once, before the pointer to the entry is dropped.
    if (ownedRecording->data != nullptr) {
        ownedRecording->data->Release();
    }
    ownedRecording.reset();
    recordingStore.reset();
}

void Tavik_Recorder::ReleaseCapture() {
    if (capture != nullptr) {
        // Release seals the capture, which also ends its mannequin capture.
        capture->Release();
        capture.reset();
    }
    // Only Record is reset: the call also comes when no capture runs, and another mode must
    // survive it.
    if (mode == Mode::Record) {
        mode = Mode::Neutral;
    }
}

void Tavik_Recorder::ShowRecordingLimit(bool durationLimit, bool rejected) {
    Tavik_UIDashboardButton* button = Tavik_UIDashboardButton::FindStatusButton();
    if (button == nullptr) {
        return;
    }
    // A refusal outranks the limit kind, so `durationLimit` has no effect once `rejected` is set.
    if (rejected) {
        button->ShowResultScreen(RejectedTextRu, RejectedTextEn, RejectedSeconds);
    } else if (durationLimit) {
        button->ShowResultScreen(TimeLimitTextRu, TimeLimitTextEn, LimitSeconds);
    } else {
        button->ShowResultScreen(MemoryLimitTextRu, MemoryLimitTextEn, LimitSeconds);
    }
}

// ---- queries ----

bool Tavik_Recorder::HasRecording() const {
    if (recorded == nullptr) {
        return false;
    }
    // A recording in `data` decides alone; the legacy arrays count only without one. There, 100
    // transforms and 100 inputs with 99 rigids are not playable.
    if (recorded->data != nullptr) {
        return recorded->data->HasFrames();
    }
    const size_t samples = recorded->transforms.size();
    return samples > 0 && recorded->inputs.size() == samples && recorded->rigids.size() == samples;
}

bool Tavik_Recorder::IsLooping() const { return mode == Mode::Play && loop && !players.empty(); }

bool Tavik_Recorder::CanInterruptLoop() const { return !IsTakenOver() && IsLooping(); }

bool Tavik_Recorder::IsTakenOver() const { return priorityOwner.Get() != nullptr; }

// The default of 96 gives 96 * 1048576 = 100663296 bytes.
int64_t Tavik_Recorder::MemoryLimitBytes() const { return int64_t(maximumMemoryMB) * BytesPerMiB; }

bool Tavik_Recorder::MemoryLimitReached() const {
    // Exactly at the limit already counts as reached; without a capture the answer is false.
    return capture != nullptr && capture->MemoryBytes() >= MemoryLimitBytes();
}

std::shared_ptr<Tavik_Recorder::Recorded> Tavik_Recorder::LoopingRecording() const {
    return IsLooping() ? recorded : nullptr;
}

const Tavik_ReplayData::Player* Tavik_Recorder::ActivePlayer() const {
    return players.empty() ? nullptr : players.front().get();
}

// ---- input snapshot ----

ob::Component* Tavik_Recorder::GetRecordedCar() const { return carController.Get(); }

Tavik_Recorder::PlayerInput Tavik_Recorder::ReadInput(float time) const {
    return ReadCarInput(carController.Get(), time);
}

Tavik_Recorder::PlayerInput Tavik_Recorder::ReadCarInput(const Tavik_CarControllerV3* car, float time) {
    PlayerInput input;
    input.time = time;
    if (car == nullptr) {
        return input;
    }
    input.throttleInput = car->throttleInput;
    input.brakeInput = car->brakeInput;
    input.steerInput = car->steerInput;
    input.handbrakeInput = car->handbrakeInput;
    input.clutchInput = car->clutchInput;
    input.boostInput = car->boostInput;
    input.fuelInput = car->fuelInput;
    input.direction = car->direction;
    input.currentGear = car->currentGear;
    input.canGoReverse = car->canGoReverseNow;
    input.changingGear = car->changingGear;
    input.lowBeamHeadLightsOn = car->lowBeamHeadLightsOn;
    input.highBeamHeadLightsOn = car->highBeamHeadLightsOn;
    input.PoliceSoundActive = car->PoliceSoundActive;
    input.indicatorsOn = static_cast<int32_t>(car->indicatorsOn);
    // A car without a light bar records it off, one without bus doors no door action.
    const FlareManager* bar = car->flareman.Get();
    input.FlareActive = bar != nullptr && bar->Active;
    const DoorBusSystem* doors = car->bussys.Get();
    // The action comes from the door's present state, not from a click: doors that stay open give
    // Open in every snapshot.
    input.PublicDoorAction =
        doors == nullptr ? DoorTypeClick::None : (doors->open ? DoorTypeClick::Open : DoorTypeClick::Close);
    return input;
}

void Tavik_Recorder::ApplyInput(Tavik_CarControllerV3& car, const PlayerInput& input) {
    Tavik_ReplayInput::Apply(car, input);
}

// ---- lifecycle ----

void Tavik_Recorder::OnEnable() {
    StartRoutine(EndOfFrameChecks());
    // Disabling stopped the routines; a capture that survived it goes on sampling.
    if (mode == Mode::Record && capture != nullptr) {
        // The routine holds the capture weakly and ends itself once `capture` is another recording
        // or the mode has left Record.
        StartRoutine(CapturePhysicsFrames(capture));
    }
}

void Tavik_Recorder::OnDestroy() {
    // Must come first: StopPlayback and StopAndDelete both return early while an owner is set, and
    // nothing would be released.
    priorityOwner = nullptr;
    // Disabling stopped the playback unless it was held by a group stop still running further up;
    // its players would otherwise keep the cars frozen with no recorder to end them. A capture is
    // dropped, not saved: the scene it would sample is being torn down.
    if (mode == Mode::Play) {
        // Stopped here without hand-over, because StopAndDelete would stop a playback still in
        // Play with one.
        StopPlayback(false, "recorder destroyed");
    }
    StopAndDelete();
}
