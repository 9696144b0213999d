#pragma once

#include "platform/core/Object.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"
#include "vehicle/TimeControlButton.h"
#include "vehicle/TimeControllerBase.h"

#include <memory>
#include <string_view>

namespace ob {
class AudioMixer;
}

// Slow motion and stopped time, the single persistent owner of both: the two modes are mutually
// exclusive, the game's time scale eases to its target over a short real-time transition through
// the pause service (so a pause still freezes the game during slow motion), the game's audio
// mixer's "pitch" eases with it, and GameState Scene TimeStopped tells effects that must keep
// running in real time. Every scene load returns to normal speed at once.
class TimeController : public TimeControllerBase {
    OB_COMPONENT(TimeController)
    TimeController() = default;

    // The mixer every game sound routes to, loaded at creation.
    static constexpr std::string_view MixerResource = "Tavik_AudioMixer";
    // Its exposed parameter that scales the playback rate of every source.
    static constexpr std::string_view PitchParameter = "pitch";

    // Targets of the modes: gameplay time scale and mixer pitch.
    static constexpr float NormalScale = 1.0f;
    static constexpr float NormalPitch = 1.0f;
    static constexpr float SlowMoScale = 0.2f;
    static constexpr float SlowMoPitch = 0.4f;
    static constexpr float StoppedScale = 0.0f;
    static constexpr float StoppedPitch = 0.2f;
    // Transition lengths, seconds of real time: switching slow motion eases the scale faster than
    // the pitch, so the sound settles after the picture; stopping and releasing time ease both
    // over the same, longer span.
    static constexpr float SlowMoScaleSeconds = 0.4f;
    static constexpr float SlowMoPitchSeconds = 0.6f;
    static constexpr float StopTimeSeconds = 0.8f;
    // Alpha of a button's black tint while its mode is active and while it is idle.
    static constexpr float ActiveAlpha = 200.0f / 255.0f;
    static constexpr float IdleAlpha = 151.0f / 255.0f;

    // The ease-in-out both transitions follow from (0, 0) to (1, 1), flat at both ends.
    static float SmoothStep(float t) { return t * t * (3.0f - 2.0f * t); }

    // The single instance: the existing one, else the first in the loaded scenes, else a new
    // object "TimeController" carrying one; null only when the type is not registered.
    static TimeController* Instance();

    // StopTime → ToggleStopTime, SlowMo → ToggleSlowMo.
    void HandleButtonClick(TimeControlButton& button) override;
    // Slow motion off (scale and pitch 1), or on (0.2 and 0.4), releasing stopped time first;
    // the scale eases over 0.4 s and the pitch over 0.6 s of real time.
    void ToggleSlowMo(TimeControlButton& button);
    // Stopped time off (back to slow motion's targets when it is still on, else 1 and 1), or on
    // (scale 0, pitch 0.2), cancelling slow motion first; both ease over 0.8 s of real time.
    void ToggleStopTime(TimeControlButton& button);
    // Normal speed at once: both modes off, TimeStopped cleared, transitions stopped, the
    // remembered buttons idle and forgotten, gameplay scale 1 and pitch 1.
    void Reset() override;
    // Ends a running time-scale transition at once at its target, so that a pause taken next
    // restores the final scale; nothing before the first transition or after a Reset.
    void FastApplyTimeScale() override;
    // Sets the mixer's "pitch"; nothing without a mixer.
    void SetAudioPitch(float pitch);
    // The button's image becomes black with alpha 200/255 when active and 151/255 when idle; its
    // shadow object is shown only when active. Missing images are skipped.
    static void UpdateButtonStatus(TimeControlButton& button, bool active);

    // Becomes the instance and survives scene loads (a later duplicate destroys its own object),
    // and loads the mixer.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // Authored.
    // Shape of both transitions: maps the share of the transition's time (0..1) to the share of
    // the way from the start value to the target (0..1).
    float (*timeScaleCurve)(float) = SmoothStep;
    // The mixer whose exposed "pitch" is eased; null when the resource is missing, and then
    // pitch changes do nothing while the time scale still eases.
    std::shared_ptr<ob::AudioMixer> audioMixer;

    // Running.
    // Slow motion is on.
    bool isSlowMo = false;
    // Time is stopped.
    bool isStopped = false;
    // The running (or last started) time-scale transition; empty before the first and after a Reset.
    ob::RoutineHandle timeScaleTransition;
    // The running (or last started) pitch transition; empty likewise.
    ob::RoutineHandle pitchTransition;
    // The button that switched slow motion on last; reads null once the button is destroyed.
    ob::Ref<TimeControlButton> currentSlowMoButton;
    // The button that stopped time last; reads null once the button is destroyed.
    ob::Ref<TimeControlButton> currentStopTimeButton;
    // Gameplay scale the current or last time-scale transition eases to, 0..1.
    float currentTargetTimeScale = 1.0f;

private:
    void StartTimeScaleTransition(float target, float seconds);
    void StartPitchTransition(float target, float seconds);
    ob::Routine TimeScaleTransition(float target, float seconds);
    ob::Routine PitchTransition(float start, float target, float seconds);
    // Connected while enabled (a copy made while disconnected holds stale ids it never uses).
    ob::SignalConnection sceneLoaded;
};
