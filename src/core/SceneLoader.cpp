/*
 * Runs the boot splash as a single routine. Start hides both groups, marks the session as coming
 * from the loader and starts Load, which lets a background scene load run under timed fades.
 * Activation stays held until the last fade has ended, so the splash decides when the scenes
 * change. The same routine shows and hides the error text, with showsLoadError as the state
 * between the two.
 */
#include "core/SceneLoader.h"

#include "core/CanvasFade.h"
#include "core/GameLog.h"
#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"

#include <fmt/format.h>

namespace {
// The point at which a held scene load is complete.
constexpr float LoadedProgress = 0.9f;
// A boot shorter than this gets one more second of splash, so the logo is not a flash.
constexpr double ShortBootSeconds = 3.0;
constexpr float ExtraSplashSeconds = 1.0f;

template <typename T> void SetShown(const ob::Ref<T>& component, bool shown) {
    if (component) {
        component->GetGameObject()->SetActive(shown);
    }
}
} // namespace

void SceneLoader::Start() {
    for (const ob::Ref<ob::CanvasGroup>& group : {MainCanvasGroup, LogoCanvasGroup}) {
        if (group) {
            group->alpha = 0.0f;
        }
    }
    SetGroupsShown(false);
    // SceneTransition reads and clears this flag when it wakes, and fades in from its cover only
    // when it is set.
    GameState::Application().LoadedFromLoader = true;
    StartRoutine(Load());
}

void SceneLoader::SetGroupsShown(bool shown) {
    SetShown(MainCanvasGroup, shown);
    SetShown(LogoCanvasGroup, shown);
}

ob::Routine SceneLoader::Load() {
    loadStartedAt = ob::Time::GameTimeAsDouble();
    const double loadStartedRealtime = ob::Time::RealtimeSinceStartup();
    std::shared_ptr<ob::AsyncOperation> loading = ob::SceneManager::Instance().LoadSceneAsync(sceneToLoad);
    if (loading) {
        loading->SetAllowSceneActivation(false);
    }
    SetGroupsShown(true);
    co_await FadeCanvasGroup(MainCanvasGroup, 0.0f, 1.0f, 1.0f);
    co_await FadeCanvasGroup(LogoCanvasGroup, 0.0f, 1.0f, 1.5f);
    // Tested only after the fades, so the error appears on a fully shown splash; the routine ends
    // here and the splash stays up.
    if (!loading) {
        ShowLoadError(fmt::format("there is no scene named '{}'", sceneToLoad));
        co_return;
    }
    while (loading->Progress() < LoadedProgress) {
        // The flag limits the report to one, since this test runs again every frame.
        if (!showsLoadError && ob::Time::RealtimeSinceStartup() - loadStartedRealtime >= loadTimeoutSeconds) {
            ShowLoadError(fmt::format("the scene '{}' was still loading after {} s ({:.0f} %)", sceneToLoad,
                                      loadTimeoutSeconds, loading->Progress() * 100.0f));
        }
        co_await ob::WaitNextFrame{};
    }
    HideLoadError();
    // With 2.6 s gone the splash stays for one more second; at 3.0 s or later there is no extra
    // wait.
    if (ob::Time::GameTimeAsDouble() - loadStartedAt < ShortBootSeconds) {
        co_await ob::WaitSeconds{ExtraSplashSeconds};
    }
    // From here the logo follows the splash's alpha, so the one fade below dims both.
    if (LogoCanvasGroup) {
        LogoCanvasGroup->ignoreParentGroups = false;
    }
    co_await FadeCanvasGroup(MainCanvasGroup, 1.0f, 0.0f, 1.0f);
    SetGroupsShown(false);
    loading->SetAllowSceneActivation(true);
}

void SceneLoader::ShowLoadError(const std::string& reason) {
    showsLoadError = true;
    GameLog::Error(
        GameLogCategory::System, [&] { return "the menu could not be loaded: " + reason; }, this);
    if (LoadErrorText) {
        LoadErrorText->SetText(GameState::Settings().Language == "RU" ? LoadErrorRu : LoadErrorEn);
    }
    SetShown(LoadErrorText, true);
}

void SceneLoader::HideLoadError() {
    if (showsLoadError) {
        showsLoadError = false;
        SetShown(LoadErrorText, false);
    }
}
