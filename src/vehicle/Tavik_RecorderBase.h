#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

class Tavik_CarControllerV3;

namespace ob {
class Collision;
}

// What the scene manager needs of a car's recorder. The recorder itself comes with replay playback,
// which registers it under the type name "Tavik_Recorder"; the scene manager adds one per car by
// that name, so the cars never depend on replay.
class Tavik_RecorderBase : public ob::Behaviour {
public:
    enum class Mode { Neutral = 0, Play = 1, Record = 2 };

    // Starts a capture or saves the running one.
    virtual void Record() {}
    // Starts a one-shot replay or stops it, handing the cars back to live physics.
    virtual void Play() {}
    // Stops a replay that way.
    virtual void Stop() {}
    // A contact on a car that this recorder's replay drives (the car's recorderNpc). True when the
    // recorder ended that replay, handed the car back to live physics and gave it the contact as
    // damage; false leaves the car replay-driven, and the contact does nothing. A recorder that plays
    // nothing has no replay to end, hence the false here.
    virtual bool InterruptOnCollision(const ob::Collision& collision) {
        (void)collision;
        return false;
    }

    ob::Ref<Tavik_CarControllerV3> carController;
    Mode mode = Mode::Neutral;
    // Not mirrored into the scene manager's record mode.
    bool IngoreFromMain = false;
};
