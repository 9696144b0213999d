#pragma once

#include "platform/core/Behaviour.h"

#include <string_view>

class TimeControlButton;

// What the scene manager needs of the persistent time controller (slow motion and stopped time).
// The controller itself comes with replay playback, which registers it under the type name
// "TimeController"; Instance creates it by that name, so the cars never depend on replay.
class TimeControllerBase : public ob::Behaviour {
public:
    static constexpr std::string_view TypeName = "TimeController";

    // The single instance: the one already found, else the first in the loaded scenes (inactive
    // ones included), else a new object "TimeController" carrying the component registered under
    // TypeName; null when no such type is registered.
    static TimeControllerBase* Instance();

    // Toggles stopped time for a StopTime button and slow motion for a SlowMo button.
    virtual void HandleButtonClick(TimeControlButton& button) = 0;
    // Back to normal speed at once: both modes off, the buttons idle and forgotten, gameplay
    // scale 1, pitch 1.
    virtual void Reset() = 0;
    // Ends a running time-scale transition at once at its target (before the game is paused, so
    // that the scale restored after the pause is the final one).
    virtual void FastApplyTimeScale() = 0;

protected:
    TimeControllerBase() = default;
};
