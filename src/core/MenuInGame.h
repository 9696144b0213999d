#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <functional>
#include <string>
#include <vector>

namespace ob {
class Button;
class Dropdown;
class GameObject;
class Text;
} // namespace ob

// The in-game menu of a gameplay scene, on the "GameController" object beside GoMenu. For now it
// holds the two-button dialog that the bootstrap's exit question and other in-map messages use; the
// full menu (panels, respawn, tuning) replaces it with the same calls.
class MenuInGame final : public ob::Behaviour {
    OB_COMPONENT(MenuInGame)

    // Closes every open panel (FastClose), then shows the dialog with the title and the button
    // texts of the language setting ("RU" picks the Russian ones). Each button closes the dialog and
    // then runs its action; an empty action only closes.
    void AlertSmall(const std::string& TittleRu, const std::string& buttonNegativeRu,
                    const std::string& buttonPositiveRu, const std::string& TittleEn,
                    const std::string& buttonNegativeEn, const std::string& buttonPositiveEn,
                    std::function<void()> actionIfPositive, std::function<void()> actionIfNegative);
    // Closes every in-game panel at once (the dialog among them).
    void FastClose();

    // The dialog is showing.
    bool IsAlertShown() const;
    // The dialog's parts; built when the menu wakes unless set before.
    ob::Ref<ob::GameObject> alertSmallPanel;
    ob::Ref<ob::Text> alertTitle;
    ob::Ref<ob::Button> alertNegative;
    ob::Ref<ob::Button> alertPositive;
    ob::Ref<ob::Text> alertNegativeLabel;
    ob::Ref<ob::Text> alertPositiveLabel;
    // True while the tuning panel has neither axle driven (written by the tuning panel).
    bool noRearAndNoFront = false;

    void Awake() override;
    void OnDestroy() override;

private:
    void BuildAlert();
    void Disconnect();

    ob::SignalConnection positiveClick;
    ob::SignalConnection negativeClick;
};

// The heads-up hiding button: hides the on-screen controls and shows them again.
class invisibleButton final : public ob::Behaviour {
    OB_COMPONENT(invisibleButton)

    // True while the heads-up controls are shown, false while the player has hidden them.
    bool hide = true;
    // The objects it shows and hides.
    std::vector<ob::Ref<ob::GameObject>> controls;

    // Shows the controls and sets `hide` when they are hidden; hides them and clears it otherwise.
    void OnClicked();
};

// The in-game side of the advertising service (interstitials on leaving a map). Without an
// advertising client in this build no advert is ever loaded, so nothing is shown; the pacing
// record in GameState Advertising is still honoured and counted.
class AdsInGame final : public ob::Behaviour {
    OB_COMPONENT(AdsInGame)

    // On leaving a map: shows an interstitial at once when the configuration allows adverts on the
    // back button, fewer than AdStartAndExitLimit start or exit adverts were shown in this run, the
    // region rule allows it and one is loaded; it then counts one more start or exit advert.
    void GotoMainMenu();
    // While its scene is still loaded, drops the in-game advert callbacks.
    void OnDestroy() override;

    // An interstitial is loaded and can be shown; there is no advertising client yet.
    bool InterstitialReady() const { return false; }
};
