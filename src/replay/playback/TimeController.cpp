#include "replay/playback/TimeController.h"

#include "core/GamePause.h"
#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/SceneManager.h"

void TimeController::Awake() {
    if (Instance() != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    ob::DontDestroyOnLoad(GetGameObject());
}

void TimeController::OnEnable() {
    sceneLoaded = ob::SceneManager::Instance().sceneLoaded.Connect([this](ob::Scene&, ob::LoadSceneMode) { Reset(); });
}

void TimeController::OnDisable() {
    ob::SceneManager::Instance().sceneLoaded.Disconnect(sceneLoaded);
    sceneLoaded = {};
}

void TimeController::HandleButtonClick(TimeControlButton& button) {
    if (button.type == TimeControlButton::ButtonType::StopTime) {
        ToggleStopTime(button);
    } else {
        ToggleSlowMo(button);
    }
}

void TimeController::ToggleSlowMo(TimeControlButton& button) {
    if (isSlowMo) {
        isSlowMo = false;
        ApplyTimeScale(1.0f);
        return;
    }
    // Only one mode is on at a time, whether or not the other's button is still there.
    if (isStopped) {
        isStopped = false;
        GameState::Scene().TimeStopped = false;
    }
    currentSlowMoButton = &button;
    isSlowMo = true;
    ApplyTimeScale(SlowMoScale);
}

void TimeController::ToggleStopTime(TimeControlButton& button) {
    if (isStopped) {
        isStopped = false;
        GameState::Scene().TimeStopped = false;
        ApplyTimeScale(isSlowMo ? SlowMoScale : 1.0f);
        return;
    }
    isSlowMo = false;
    isStopped = true;
    GameState::Scene().TimeStopped = true;
    currentStopTimeButton = &button;
    ApplyTimeScale(0.0f);
}

void TimeController::Reset() {
    isSlowMo = false;
    isStopped = false;
    GameState::Scene().TimeStopped = false;
    currentSlowMoButton = nullptr;
    currentStopTimeButton = nullptr;
    ApplyTimeScale(1.0f);
}

void TimeController::ApplyTimeScale(float target) {
    currentTargetTimeScale = target;
    GamePause::SetGameplayScale(target);
}
