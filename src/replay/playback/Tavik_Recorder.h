#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/playback/Tavik_ReplayMannequin_Player.h"
#include "replay/playback/VehicleReplayPrediction.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_RecorderRecords.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_RecorderBase.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tavik_CarControllerV3;
class Tavik_Records;

// The record-and-replay controller of one car, a component on the scene manager's object. The scene
// manager adds one per non-traffic car by the type name "Tavik_Recorder" and routes the dashboard's
// record, replay and stop commands to the recorder of the player's car; the route panel drives the
// recorder of another car directly. A capture stores one sample per physics step into an in-memory
// recording until the command comes again or a limit (time, memory) ends it; the finished recording
// becomes the car's one saved recording, listed in Tavik_Records. The recording store reads the car
// and its inputs through it. Playback shows the saved recording on hidden proxies, one player per
// recorded car, once (Play) or in a loop (PlayInfinity); the recorders of the other recorded cars
// are taken over for the time (group playback): their own playback or capture is frozen and hidden.
// Playback re-enters itself (a stop releases other recorders, which may stop or start again), so
// every stop is guarded by `stopping` and a taken-over recorder never stops by itself.
class Tavik_Recorder : public Tavik_RecorderBase, public Tavik_RecorderRecords, public IReplayRecorder {
    OB_COMPONENT(Tavik_Recorder)
    Tavik_Recorder() = default;
    // A copy (Instantiate) starts idle: recordings, entries and routines belong to the original.
    Tavik_Recorder(const Tavik_Recorder& other);

    // The limits' messages (Russian, English) and how long each shows, seconds of real time.
    static constexpr const char* RejectedTextRu = "Лимит памяти. Уменьшите число машин или манекенов.";
    static constexpr const char* RejectedTextEn = "Memory limit. Reduce cars or mannequins.";
    static constexpr const char* TimeLimitTextRu = "Лимит времени. Запись сохранена.";
    static constexpr const char* TimeLimitTextEn = "Time limit reached. Recording saved.";
    static constexpr const char* MemoryLimitTextRu = "Лимит памяти. Запись сохранена.";
    static constexpr const char* MemoryLimitTextEn = "Memory limit reached. Recording saved.";
    static constexpr float RejectedSeconds = 5.0f;
    static constexpr float LimitSeconds = 3.0f;
    // The name of a saved recording whose car vanished before it was saved.
    static constexpr const char* VanishedCarName = "Vehicle";
    static constexpr int64_t BytesPerMiB = 1024 * 1024;

    // ---- commands ----

    // Dashboard command; ignored while taken over or without a car. Saves a running capture, else
    // starts one that takes the other cars and the mannequins too.
    void Record() override;
    // Starts a capture (the route panel's without others); ignored while taken over or without a car.
    // Whatever this recorder held before (capture, saved entry) is discarded first. A capture whose
    // first sample is already over the memory limit is refused with the 5 s message.
    void BeginRecording(bool includeOthers);
    // Saves the running capture.
    void SaveRecord();
    // Final sample, seal, and the capture becomes the saved recording (replacing the previous one).
    // Ignored while taken over or without a capture. `reason` is for the reader only.
    void SaveRecording(const std::string& reason = {});
    // Ignored while taken over: stops a playback with hand-over, then discards the capture, the
    // saved entry and `recorded`.
    void StopAndDelete();
    // Takes the saved entry out of its store and drops its reference of the recording.
    void ReleaseOwnedRecording();
    // Adds this car's track to the capture and, with includeOtherVehicles, those of every recorder
    // of the scene manager whose car exists, is active in the hierarchy and is not traffic.
    void AddCaptureTargets();
    // Stores one sample at recording time `time` (seconds) unless `time` is not after the last one
    // or, once a sample exists, a limit is reached. Completes each recorded car's pending damage
    // before the store samples.
    void CaptureFrame(float time);
    // Shows the limit message on the dashboard's status box: the first screenshot button (inactive
    // ones count) that has the box and its text. Without one nothing is shown.
    static void ShowRecordingLimit(bool durationLimit, bool rejected);

    // ---- queries ----

    // `recorded` is set and playable: its recording has a sample of its car, or its legacy arrays
    // are equally long and not empty.
    bool HasRecording() const;
    // Playing with the loop flag and a player.
    bool IsLooping() const;
    // Not taken over and looping.
    bool CanInterruptLoop() const;
    // Another recorder's group playback holds this one (the owner is set and still exists).
    bool IsTakenOver() const;
    // maximumMemoryMB in bytes, in 64 bits: 2048 MiB and more overflow 32.
    int64_t MemoryLimitBytes() const;
    // The capture's booked bytes are at or over the memory limit.
    bool MemoryLimitReached() const;

    // ---- input snapshot ----

    // The live car's driver inputs and switches now, stamped with `time` (seconds); all zero but the
    // time when the car is gone.
    PlayerInput ReadInput(float time) const override;
    // The same snapshot of any car (all zero but the time for none), for recorders of other kinds.
    static PlayerInput ReadCarInput(const Tavik_CarControllerV3* car, float time);
    // Writes an input snapshot back into `car` (Tavik_ReplayInput::Apply, which the replay players
    // drive the frozen car with).
    static void ApplyInput(Tavik_CarControllerV3& car, const PlayerInput& input);

    // ---- playback ----

    // Dashboard replay command: ignored while taken over; stops a running playback with hand-over,
    // else plays the saved recording once.
    void Play() override;
    // Dashboard neutral command: StopPlayback(true).
    void Stop() override;
    // Route panel's loop: ignored while taken over or already looping; otherwise whatever plays is
    // stopped with hand-over and the saved recording loops from its start.
    void PlayInfinity();
    // Saves a running capture, then plays `recorded` (a legacy entry through a converted one-car
    // recording) from max(0, startTime) seconds, once or repeating. Tracks whose car or recorder is
    // gone are skipped; the other cars' recorders are taken over. Nothing without a playable
    // recording or without a car.
    void StartPlayback(bool repeat, float startTime);
    // Ends the playback: every player disposed (last first), the taken-over recorders given back,
    // the recording released. `commitToLive` hands the replayed state to live physics; a failing
    // step is logged (the first one only), switches the hand-over off, and the remaining steps still
    // run. Ignored while taken over or already stopping. `reason` is for the reader only.
    void StopPlayback(bool commitToLive, const std::string& reason = {});
    // Moves the playback to game time `clock`: a loop wraps (marked as a restart), a one-shot ends
    // at the recording's end with hand-over. Nothing while taken over, outside Play, or when the
    // clock has not moved on.
    void AdvancePlayback(double clock);
    // Every player shows `playbackTime`. False when one failed: the failure is logged and the
    // playback stopped without hand-over.
    bool ApplyPlayback(bool restarted);
    // Another recorder's group playback takes this one over: an earlier different owner's playback
    // stops first (chains are one level deep), and this recorder's own players are hidden.
    void AcquirePriority(Tavik_Recorder& owner);
    // `owner`'s group playback gives this recorder back: the clocks resume from now, the players
    // show again, a capture cuts the held span out of its time, a playback redraws. After a
    // hand-over (`commitToLive`) at `time`, a car that looped its own recording when the group was
    // captured (`groupPlayer` tells) loops again from the phase shown, and a loop that went on
    // resumes in step with the group.
    void ReleasePriority(Tavik_Recorder& owner, const Tavik_ReplayData::VehiclePlayer& groupPlayer, float time,
                         bool commitToLive);
    // The collision look-ahead over the next `horizon` seconds of playback (cut to what is left of
    // the recording): this car's track and those of cars looping inside the group, each against every
    // active car it may hit and then every standing dummy, in the order they became active; the first
    // foreseen contact interrupts the playback (true). Nothing in stopped time.
    bool PredictVehicleCollision(float horizon);
    // Makes the look-ahead when missing and binds it to the car with empty caches (playback start).
    void ResetCollisionPrediction();
    // Whether this recorder's replayed car may hit `other`: a live car with a body always, a car of
    // another playing group too, inside one group only when one side loops.
    bool CanCollideWith(const Tavik_CarControllerV3* other) const;
    // The recorder of `car`: its recorderNpc when set, else the scene manager's first recorder of it.
    static Tavik_Recorder* FindVehicleRecorder(const Tavik_CarControllerV3* car);
    // Ends, with hand-over, this recorder's group playback and that of `other` (may be null).
    void InterruptVehiclePlayback(const Tavik_CarControllerV3* other, const std::string& reason = {});

    // ---- the store's recorder ----

    // The car this recorder records (`carController`), or null.
    ob::Component* GetRecordedCar() const override;
    // A car held by a live recording is being destroyed. For its own car the recorder discards its
    // running capture (nothing is saved), stops its playback without hand-over and drops its
    // recording; for another car its players of that car go.
    void ForgetVehicle(ob::Component& car) override;
    std::shared_ptr<Recorded> LoopingRecording() const override;
    float PlaybackTime() const override { return playbackTime; }
    // `players[0]`, or null while no replay plays.
    const Tavik_ReplayData::Player* ActivePlayer() const override;

    // A contact on the car of this recorder's interruptible loop from a car it may hit: the loop ends
    // with hand-over and the now live car takes the contact as damage (true). Every offer is counted.
    bool InterruptOnCollision(const ob::Collision& collision) override;

    // The frame clock: one-shots advance here; while time stands the players repaint.
    void Update() override;
    // The physics-step clock: loops advance here (and on the frame clock, whichever is later).
    void FixedUpdate() override;
    // The end-of-frame checks and the capture's per-step routine run while the recorder is enabled.
    void OnEnable() override;
    // A disabled recorder gives up its playback without hand-over; taken over, its owner's too.
    void OnDisable() override;
    // A destroyed recorder gives back everything it holds, also while taken over: nothing else
    // would ever release its recordings or its store entry.
    void OnDestroy() override;

    // authored
    float maximumDuration = 120.0f; // capture time limit, seconds of recording time
    int32_t maximumMemoryMB = 96;   // capture memory limit, MiB of the capture's booked bytes

    // running (capture and saved recording)
    std::shared_ptr<Recorded> recorded;            // what Play plays; set by SaveRecording, cleared by StopAndDelete
    std::shared_ptr<Tavik_ReplayData> capture;     // the recording being captured while mode is Record; one reference
    std::shared_ptr<Tavik_Records> recordingStore; // the store in which ownedRecording is listed
    std::shared_ptr<Recorded> ownedRecording;      // the entry this recorder created; at most one at a time
    ob::Ref<Tavik_Recorder> priorityOwner;         // the recorder whose group playback has taken this one over
    double captureStart = 0.0;                     // game time (s) at which recording time 0 of the capture lies
    bool includeOtherVehicles = false;             // the capture takes the other cars too
    float lastCaptureTime = -1.0f;                 // recording time (s) of the last stored sample; -1 before the first
    int64_t lastSampleBytes = 0;                   // bytes the last stored sample booked into the capture

    // running (playback)
    std::shared_ptr<Tavik_ReplayData> playbackData; // the recording being played; one reference of it
    // Vehicle players, in track order; index 0 plays this car when the first track could be played.
    std::vector<std::unique_ptr<Tavik_ReplayData::VehiclePlayer>> players;
    // Mannequin players, one per mannequin track of the recording, applied after the car players.
    std::vector<std::shared_ptr<Tavik_ReplayMannequin::Player>> mannequinPlayers;
    float playbackTime = 0.0f;      // seconds into the playing recording, 0 to its Duration
    double lastPlaybackClock = 0.0; // game time (s) of the last playback advance; a double, as game time is
    bool loop = false;              // the playback repeats
    bool ownsPlaybackData = false;  // playbackData was converted from legacy arrays
    bool stopping = false;          // re-entry guard of the playback stop

    // Contacts the cars of this recorder's replays offered it so far.
    int offeredCollisions = 0;
    // The look-ahead of this recorder's car: made on its first playback, bound anew at every start.
    std::unique_ptr<VehicleReplayPrediction> collisionPrediction;

private:
    // The per-step capture of one recording: after each physics step, one sample while the
    // recording is still this recorder's capture and the mode is Record.
    ob::Routine CapturePhysicsFrames(std::weak_ptr<Tavik_ReplayData> recording);
    // After all frame updates: a capture whose car is gone is discarded, cars spawned meanwhile
    // join, and a reached limit saves the capture with its message.
    ob::Routine EndOfFrameChecks();
    void CheckCaptureAtEndOfFrame();
    // Releases and clears the capture; a recorder left in Record goes back to Neutral.
    void ReleaseCapture();
};
