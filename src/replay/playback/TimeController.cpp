/*
 * Switches slow motion and stopped time and eases the gameplay scale and the mixer pitch to the
 * values of the chosen mode. A click enters at HandleButtonClick, one of the two toggles updates
 * the mode flags and picks the targets, and two separate routines carry the scale and the pitch
 * there. The flags change at once while the values follow over time. Each new transition first
 * stops the earlier one of its kind, so a single routine writes each value. A scene load cuts all
 * this short through Reset.
 */
#include "replay/playback/TimeController.h"

#include "core/GamePause.h"
#include "core/GameState.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/ui/Image.h"

#include <algorithm>

namespace {

// The step of a transition `elapsed` seconds into `seconds`: the curve's share of the way.
float Progress(float (*curve)(float), float elapsed, float seconds) {
    // A length of zero or less counts as finished, which avoids the division. With SmoothStep, 0.1
    // s into 0.4 s gives t = 0.25 and a share of 0.15625.
    const float t = seconds > 0.0f ? ob::Mathf::Clamp01(elapsed / seconds) : 1.0f;
    return ob::Mathf::Clamp01(curve != nullptr ? curve(t) : t);
}

void SetIdle(ob::Ref<TimeControlButton>& button) {
    if (TimeControlButton* remembered = button.Get()) {
        TimeController::UpdateButtonStatus(*remembered, false);
    }
}

} // namespace

TimeController* TimeController::Instance() { return dynamic_cast<TimeController*>(TimeControllerBase::Instance()); }

void TimeController::Awake() {
    if (ob::Resources::Exists(MixerResource)) {
        audioMixer = ob::Resources::Load<ob::AudioMixer>(MixerResource);
    }
    // A second instance destroys its object and returns before DontDestroyOnLoad, so it does not
    // outlive the scene beside the first.
    if (TimeControllerBase::Instance() != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    ob::DontDestroyOnLoad(GetGameObject());
}

void TimeController::OnEnable() {
    // The callback captures this, so the connection is kept for OnDisable to undo; left connected,
    // it could call into a destroyed controller.
    sceneLoaded = ob::SceneManager::Instance().sceneLoaded.Connect([this](ob::Scene&, ob::LoadSceneMode) { Reset(); });
}

void TimeController::OnDisable() {
    ob::SceneManager::Instance().sceneLoaded.Disconnect(sceneLoaded);
    sceneLoaded = {};
}

void TimeController::HandleButtonClick(TimeControlButton& button) {
    if (button.buttonType == TimeControlButton::ButtonType::StopTime) {
        ToggleStopTime(button);
    } else {
        ToggleSlowMo(button);
    }
}

void TimeController::ToggleSlowMo(TimeControlButton& button) {
    float scale = NormalScale;
    float pitch = NormalPitch;
    if (isSlowMo) {
        isSlowMo = false;
    } else {
        // Only one mode is on at a time: the stop is released even when its button is gone.
        if (isStopped) {
            SetIdle(currentStopTimeButton);
            isStopped = false;
            GameState::Scene().TimeStopped = false;
        }
        currentSlowMoButton = &button;
        isSlowMo = true;
        scale = SlowMoScale;
        pitch = SlowMoPitch;
    }
    // The transition starts from the present scale: a second click when it has come down to 0.6
    // eases from 0.6 back to 1 over a full 0.4 s.
    StartTimeScaleTransition(scale, SlowMoScaleSeconds);
    StartPitchTransition(pitch, SlowMoPitchSeconds);
    UpdateButtonStatus(button, isSlowMo);
}

void TimeController::ToggleStopTime(TimeControlButton& button) {
    float scale = StoppedScale;
    float pitch = StoppedPitch;
    if (isStopped) {
        isStopped = false;
        GameState::Scene().TimeStopped = false;
        scale = isSlowMo ? SlowMoScale : NormalScale;
        pitch = isSlowMo ? SlowMoPitch : NormalPitch;
    } else {
        // Slow motion is cancelled even when its button is gone.
        if (isSlowMo) {
            SetIdle(currentSlowMoButton);
            isSlowMo = false;
        }
        isStopped = true;
        GameState::Scene().TimeStopped = true;
        currentStopTimeButton = &button;
    }
    StartTimeScaleTransition(scale, StopTimeSeconds);
    StartPitchTransition(pitch, StopTimeSeconds);
    UpdateButtonStatus(button, isStopped);
}

void TimeController::Reset() {
    isSlowMo = false;
    isStopped = false;
    GameState::Scene().TimeStopped = false;
    // Both routines must stop before the normal values are written below, or a running one would
    // overwrite them on a later frame. The emptied handles also make FastApplyTimeScale do nothing
    // until the next transition.
    StopRoutine(timeScaleTransition);
    StopRoutine(pitchTransition);
    timeScaleTransition = {};
    pitchTransition = {};
    // A scene load has destroyed the buttons of the old scene already; their handles read null.
    SetIdle(currentSlowMoButton);
    SetIdle(currentStopTimeButton);
    currentSlowMoButton = nullptr;
    currentStopTimeButton = nullptr;
    currentTargetTimeScale = NormalScale;
    GamePause::SetGameplayScale(NormalScale);
    SetAudioPitch(NormalPitch);
}

void TimeController::FastApplyTimeScale() {
    if (!timeScaleTransition) {
        return;
    }
    // Stopping first keeps the routine from writing an in-between scale after the target. The
    // pitch transition goes on untouched.
    StopRoutine(timeScaleTransition);
    GamePause::SetGameplayScale(currentTargetTimeScale);
}

void TimeController::SetAudioPitch(float pitch) {
    if (audioMixer) {
        audioMixer->SetFloat(PitchParameter, pitch);
    }
}

void TimeController::UpdateButtonStatus(TimeControlButton& button, bool active) {
    if (ob::Image* image = button.buttonImage.Get()) {
        image->SetColor({0.0f, 0.0f, 0.0f, active ? ActiveAlpha : IdleAlpha});
    }
    if (ob::Image* shadow = button.buttonShadow.Get()) {
        shadow->GetGameObject()->SetActive(active);
    }
}

void TimeController::StartTimeScaleTransition(float target, float seconds) {
    StopRoutine(timeScaleTransition);
    currentTargetTimeScale = target;
    timeScaleTransition = StartRoutine(TimeScaleTransition(target, seconds));
}

void TimeController::StartPitchTransition(float target, float seconds) {
    StopRoutine(pitchTransition);
    pitchTransition = {};
    float start = 0.0f;
    // The start is read from the mixer, so a reversed transition goes on from the present pitch.
    // Without a mixer or a readable parameter the handle stays empty and no routine runs.
    if (!audioMixer || !audioMixer->GetFloat(PitchParameter, start)) {
        return;
    }
    pitchTransition = StartRoutine(PitchTransition(start, target, seconds));
}

ob::Routine TimeController::TimeScaleTransition(float target, float seconds) {
    // From wherever the last transition (or a pause's release) left the gameplay scale, so a click
    // during a transition turns back smoothly.
    const float start = GamePause::GameplayScale();
    float elapsed = 0.0f;
    while (elapsed < seconds) {
        // Real time: the transition must finish while the game's time scale is 0.
        co_await ob::WaitNextFrame{};
        elapsed += ob::Time::UnscaledDeltaTime();
        // The last frame skips the curve, so the scale ends exactly on the target whatever the
        // curve returns at 1.
        if (elapsed >= seconds) {
            break;
        }
        // Going from 1 to 0.2 with a share of 0.15625 sets 1 - 0.8 * 0.15625 = 0.875.
        GamePause::SetGameplayScale(start + (target - start) * Progress(timeScaleCurve, elapsed, seconds));
    }
    GamePause::SetGameplayScale(target);
}

ob::Routine TimeController::PitchTransition(float start, float target, float seconds) {
    float elapsed = 0.0f;
    while (elapsed < seconds) {
        co_await ob::WaitNextFrame{};
        elapsed += ob::Time::UnscaledDeltaTime();
        if (elapsed >= seconds) {
            break;
        }
        SetAudioPitch(start + (target - start) * Progress(timeScaleCurve, elapsed, seconds));
    }
    SetAudioPitch(target);
}
