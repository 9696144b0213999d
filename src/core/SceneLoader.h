#pragma once

#include "platform/core/AsyncOperation.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Text.h"

#include <memory>
#include <string>

// The boot scene's splash: loads the menu in the background with activation held, fades the splash
// in (1 s) and then the logo (1.5 s), waits until the load reaches 90 %, waits one more second if
// less than 3 s of game time have passed since the load began, fades out (1 s) and lets the menu
// replace the boot scene. A load that does not reach 90 % within loadTimeoutSeconds of real time
// shows the load error (and logs it) while the wait goes on.
class SceneLoader final : public ob::Behaviour {
    OB_COMPONENT(SceneLoader)

    // The splash screen.
    ob::Ref<ob::CanvasGroup> MainCanvasGroup;
    // The logo, below the splash; it ignores the splash's alpha until the fade-out.
    ob::Ref<ob::CanvasGroup> LogoCanvasGroup;
    std::string sceneToLoad = "menu";
    // Tells the player the menu did not load; its object is hidden until needed.
    ob::Ref<ob::Text> LoadErrorText;
    // Real seconds from the start of the load until the error shows.
    float loadTimeoutSeconds = 60.0f;

    void Start() override;

    // Game time at which the load began; negative before.
    double LoadStartedAt() const { return loadStartedAt; }
    // The load error is showing.
    bool ShowsLoadError() const { return showsLoadError; }

    static constexpr const char* LoadErrorRu = "Не удалось загрузить главное меню. Перезапустите игру.";
    static constexpr const char* LoadErrorEn = "The main menu could not be loaded. Please restart the game.";

private:
    ob::Routine Load();
    void SetGroupsShown(bool shown);
    void ShowLoadError(const std::string& reason);
    void HideLoadError();

    double loadStartedAt = -1.0;
    bool showsLoadError = false;
};
