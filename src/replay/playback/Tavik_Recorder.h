#pragma once

#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_RecorderRecords.h"
#include "vehicle/Tavik_RecorderBase.h"

// The recorder of one car, a component on the scene manager's object. The scene manager adds one
// per car by the type name "Tavik_Recorder" and routes the dashboard's record, replay and stop
// commands to the recorder of the player's car. The recording store reads the car and its inputs
// through it. Capture and playback come with the replay player; until then the commands do nothing.
class Tavik_Recorder : public Tavik_RecorderBase, public Tavik_RecorderRecords, public IReplayRecorder {
    OB_COMPONENT(Tavik_Recorder)
    Tavik_Recorder() = default;

    void Record() override {}
    void Play() override {}
    void Stop() override {}
    // No replay of this recorder runs yet, so there is none to end: the contact is counted and the
    // car stays replay-driven (false).
    bool InterruptOnCollision(const ob::Collision& collision) override;

    // The car this recorder records (`carController`), or null.
    ob::Component* GetRecordedCar() const override;
    // The live car's driver inputs and switches now, stamped with `time` (seconds); all zero but the
    // time when the car is gone.
    PlayerInput ReadInput(float time) const override;
    // A car held by a live recording is being destroyed. For its own car the recorder goes back to
    // Neutral; it holds no capture or replay player yet, so there is nothing else to drop.
    void ForgetVehicle(ob::Component& car) override;

    // Contacts the cars of this recorder's replays offered it so far.
    int offeredCollisions = 0;
};
