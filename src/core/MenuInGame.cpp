/*
 * Shows the gameplay scene's two-button message box, building it in code when the scene supplies
 * no panel. AlertSmall fills in the texts, connects one handler per button and shows the panel;
 * FastClose hides it and drops both handlers, so a connection lasts for one showing only. A
 * pressed button closes the box before its action runs. Two small helpers follow: a switch for a
 * group of on-screen controls, and the check that counts an exit advert against its limit.
 */
#include "core/MenuInGame.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

#include <utility>

namespace {

constexpr ob::Vector2 ReferenceResolution{1920.0f, 1080.0f};
// Above the heads-up controls and the touch controls, which the dialog must cover.
constexpr int AlertSortingOrder = 100;
constexpr int TitleFontSize = 56;
constexpr int ButtonFontSize = 48;

// Anchors are fractions of the parent. With size delta and position at zero, the edges lie exactly
// on the anchors, so the layout scales with the parent.
void Span(ob::RectTransform* rect, ob::Vector2 anchorMin, ob::Vector2 anchorMax) {
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

// The caption is created empty and handed back through label, for AlertSmall to fill at each
// showing. If the button has no text child, label becomes null and AlertSmall skips it.
ob::Button* DialogButton(ob::Transform* parent, const char* name, ob::Color color, ob::Vector2 anchorMin,
                         ob::Vector2 anchorMax, ob::Ref<ob::Text>& label) {
    ob::Button* button = ob::DefaultControls::CreateButton(parent, "", name);
    Span(button->GetGameObject()->GetComponent<ob::RectTransform>(), anchorMin, anchorMax);
    if (auto* image = button->GetGameObject()->GetComponent<ob::Image>()) {
        image->SetColor(color);
    }
    ob::Text* text = button->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    if (text != nullptr) {
        text->SetFontSize(ButtonFontSize);
        text->SetColor(ob::Color::White());
        text->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
        text->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
        text->SetAlignment(ob::TextAnchor::MiddleCenter);
    }
    label = text;
    return button;
}

} // namespace

void MenuInGame::Awake() {
    if (!alertSmallPanel) {
        BuildAlert();
    }
    // Hides a panel supplied by the scene as well as one just built, so the box stays closed until
    // AlertSmall opens it.
    if (alertSmallPanel) {
        alertSmallPanel->SetActive(false);
    }
}

void MenuInGame::OnDestroy() { Disconnect(); }

// A canvas of its own, so the dialog covers whatever other canvases the scene has.
void MenuInGame::BuildAlert() {
    ob::Canvas* canvas =
        ob::DefaultControls::CreateCanvas("MenuInGame Canvas", ReferenceResolution, 0.5f, AlertSortingOrder);
    canvas->GetTransform()->SetParent(GetTransform(), false);

    // The dimmed backdrop takes every press, so nothing behind the dialog reacts meanwhile.
    ob::Image* shade = ob::DefaultControls::CreateImage(canvas->GetTransform(), "AlertSmall", {0.0f, 0.0f, 0.0f, 0.6f});
    Span(shade->GetRectTransform(), {0.0f, 0.0f}, {1.0f, 1.0f});
    ob::Image* box = ob::DefaultControls::CreateImage(shade->GetTransform(), "Box", {0.12f, 0.14f, 0.18f, 0.96f});
    // Centred, 40% of the width and 34% of the height: 768 by about 367 units on a 1920 by 1080
    // canvas.
    Span(box->GetRectTransform(), {0.30f, 0.33f}, {0.70f, 0.67f});

    ob::Text* title = ob::DefaultControls::CreateText(box->GetTransform(), "", TitleFontSize, "Title");
    title->SetColor(ob::Color::White());
    title->SetAlignment(ob::TextAnchor::MiddleCenter);
    title->SetHorizontalOverflow(ob::HorizontalWrapMode::Wrap);
    title->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    title->raycastTarget = false;
    Span(title->GetRectTransform(), {0.05f, 0.50f}, {0.95f, 0.92f});

    // The fractions are of the box, not the screen. Each button takes 38% of its width, with 8%
    // left at both sides and between them.
    alertNegative = DialogButton(box->GetTransform(), "ButtonNegative", {0.62f, 0.20f, 0.18f, 1.0f}, {0.08f, 0.10f},
                                 {0.46f, 0.40f}, alertNegativeLabel);
    alertPositive = DialogButton(box->GetTransform(), "ButtonPositive", {0.18f, 0.55f, 0.24f, 1.0f}, {0.54f, 0.10f},
                                 {0.92f, 0.40f}, alertPositiveLabel);
    alertTitle = title;
    // The backdrop is the panel, being the parent of the box and all it holds: switching it off
    // hides everything, while the canvas itself stays active.
    alertSmallPanel = shade->GetGameObject();
}

// The stored connection is emptied as it is handed over, so a repeated call, which FastClose makes
// likely, never passes an old connection twice.
void MenuInGame::Disconnect() {
    if (alertPositive) {
        alertPositive->onClick.Disconnect(std::exchange(positiveClick, {}));
    }
    if (alertNegative) {
        alertNegative->onClick.Disconnect(std::exchange(negativeClick, {}));
    }
}

bool MenuInGame::IsAlertShown() const { return alertSmallPanel && alertSmallPanel->ActiveSelf(); }

// Runs neither action: closing the box this way is not the same as pressing No.
void MenuInGame::FastClose() {
    if (alertSmallPanel) {
        alertSmallPanel->SetActive(false);
    }
    Disconnect();
}

void MenuInGame::AlertSmall(const std::string& TittleRu, const std::string& buttonNegativeRu,
                            const std::string& buttonPositiveRu, const std::string& TittleEn,
                            const std::string& buttonNegativeEn, const std::string& buttonPositiveEn,
                            std::function<void()> actionIfPositive, std::function<void()> actionIfNegative) {
    // Drops the handlers of a box that is still open. Otherwise one press would run the old action
    // as well as the new one.
    FastClose();
    if (!alertSmallPanel) {
        return;
    }
    const bool russian = GameState::Settings().Language == "RU";
    if (alertTitle) {
        alertTitle->SetText(russian ? TittleRu : TittleEn);
    }
    if (alertNegativeLabel) {
        alertNegativeLabel->SetText(russian ? buttonNegativeRu : buttonNegativeEn);
    }
    if (alertPositiveLabel) {
        alertPositiveLabel->SetText(russian ? buttonPositiveRu : buttonPositiveEn);
    }
    // The handlers reach the menu through a handle: an action may well unload the scene.
    ob::Ref<MenuInGame> self(this);
    // Closing comes before the action so that an action may open another box; in the reverse order
    // the close would wipe the new one at once.
    auto bind = [self](std::function<void()> action) {
        return [self, action = std::move(action)] {
            // Copied first: closing disconnects the handler that holds it.
            std::function<void()> run = action;
            if (self) {
                self->FastClose();
            }
            // Only the local copy is used from here on, as the close above may have destroyed the
            // captured values.
            if (run) {
                run();
            }
        };
    };
    if (alertPositive) {
        positiveClick = alertPositive->onClick.Connect(bind(std::move(actionIfPositive)));
    }
    if (alertNegative) {
        negativeClick = alertNegative->onClick.Connect(bind(std::move(actionIfNegative)));
    }
    // Shown last, once texts and handlers are in place.
    alertSmallPanel->SetActive(true);
}

// The flag holds what SetActive receives, so true means the controls are shown and false that they
// are gone. Update in GoMenu relies on this sense.
void invisibleButton::OnClicked() {
    hide = !hide;
    for (const ob::Ref<ob::GameObject>& control : controls) {
        if (control) {
            control->SetActive(hide);
        }
    }
}

void AdsInGame::GotoMainMenu() {
    Data::AdConfig& ads = GameState::Advertising();
    // Both flags are needed: the protection switched on and the player marked as not from the CIS.
    // Either one alone forbids nothing.
    const bool regionForbids = ads.Configuration.CISprotection && ads.Session.IsNotFromCis;
    // The limit is exclusive: with a limit of 2, counts 0 and 1 pass and 2 returns.
    // InterstitialReady is asked last, only when the other conditions allow an advert.
    if (!ads.Configuration.AdBackButton || ads.Session.AdStartAndExitCount >= ads.Configuration.AdStartAndExitLimit ||
        regionForbids || !InterstitialReady()) {
        return;
    }
    ++ads.Session.AdStartAndExitCount;
}

void AdsInGame::OnDestroy() {
    // No advertising client holds callbacks of ours in this build; the full service drops them here
    // while the scene is still loaded.
}
