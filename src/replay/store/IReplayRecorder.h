#pragma once

#include "replay/store/Tavik_RecorderRecords.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"

#include <memory>

namespace ob {
class Component;
}

// What the recording store needs of the per-car recorder (`Tavik_Recorder`, a component that
// implements this). The store keys recorders by their component handle.
class IReplayRecorder {
public:
    virtual ~IReplayRecorder() = default;

    // The car this recorder records (`carController`), or null.
    virtual ob::Component* GetRecordedCar() const = 0;
    // The input sample of the live car at recording time `time` (`ReadInput`).
    virtual Tavik_RecorderRecords::PlayerInput ReadInput(float time) const = 0;
    // A car held by a live recording is being destroyed: the recorder of that car stops and drops
    // its recording; other recorders drop their players of it.
    virtual void ForgetVehicle(ob::Component& car) = 0;
    // The entry the recorder loops now (in Play with its loop flag and a player), else null.
    virtual std::shared_ptr<Tavik_RecorderRecords::Recorded> LoopingRecording() const { return nullptr; }
    // Seconds into the playing recording.
    virtual float PlaybackTime() const { return 0.0f; }
    // The player replaying the recorder's own car now (`ActivePlayer`), or null.
    virtual const Tavik_ReplayData::Player* ActivePlayer() const { return nullptr; }
};
