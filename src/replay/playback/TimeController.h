#pragma once

#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/TimeControllerBase.h"

// Slow motion and stopped time, the single persistent owner of both: the two modes are mutually
// exclusive, the game's time scale follows through the pause service (so a pause still freezes
// the game during slow motion), and GameState Scene TimeStopped tells effects that must keep
// running in real time. Every scene load returns to normal speed. The scale changes at once.
class TimeController : public TimeControllerBase {
    OB_COMPONENT(TimeController)
    TimeController() = default;

    // Gameplay time scale in slow motion.
    static constexpr float SlowMoScale = 0.2f;

    // StopTime → ToggleStopTime, SlowMo → ToggleSlowMo.
    void HandleButtonClick(TimeControlButton& button) override;
    // Slow motion off (scale 1), or on (scale 0.2), releasing stopped time first.
    void ToggleSlowMo(TimeControlButton& button);
    // Stopped time off (back to slow motion when it is still on, else scale 1), or on (scale 0),
    // cancelling slow motion first.
    void ToggleStopTime(TimeControlButton& button);
    void Reset() override;

    // Becomes the instance and survives scene loads; a later duplicate destroys its own object.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // Slow motion is on.
    bool isSlowMo = false;
    // Time is stopped.
    bool isStopped = false;
    // The button that switched slow motion on last.
    ob::Ref<TimeControlButton> currentSlowMoButton;
    // The button that stopped time last.
    ob::Ref<TimeControlButton> currentStopTimeButton;
    // The gameplay scale of the current mode, 0..1.
    float currentTargetTimeScale = 1.0f;

private:
    void ApplyTimeScale(float target);
    // Connected while enabled (a copy made while disconnected holds stale ids it never uses).
    ob::SignalConnection sceneLoaded;
};
