/*
 * Builds and drives the map screen's panel for installing maps from an archive. AddToScreen
 * creates the controls once and connects their clicks to the component, which sits on the loader's
 * object. Opening and closing run as fades guarded by `isAnimating`; installing runs as a routine
 * guarded by `installing`, which waits for the installer, has the loader take in the new map,
 * scrolls the list and shows a notice. ForceClose and OnDisable must reset these guards
 * themselves, since a stopped routine never reaches its own reset.
 */
#include "maps/AdditionalMaps.h"

#include "core/GameState.h"
#include "core/TipButton.h"
#include "maps/MapLoaderManager.h"
#include "maps/MapScreen.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/SystemBrowser.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <memory>

namespace {

// Every language other than "RU" gets the English texts.
bool Russian() { return GameState::Settings().Language == "RU"; }

std::string Quoted(std::string_view name) { return "\"" + MapInstaller::PlainText(name) + "\""; }

constexpr int ButtonFontSize = 32;
const ob::Color PanelColour{0.12f, 0.13f, 0.16f, 0.98f};

// With no extra size and no offset the rectangle fills exactly the given fractions of its parent:
// anchors from 0.62 to 0.97 take 35% of the width at any resolution.
void Place(ob::RectTransform* rect, ob::Vector2 min, ob::Vector2 max) {
    rect->SetAnchors(min, max);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

ob::Button* PanelButton(ob::Transform* parent, const char* name, std::string_view ru, std::string_view en,
                        ob::Vector2 min, ob::Vector2 max) {
    ob::Button* button = ob::DefaultControls::CreateButton(parent, std::string(Russian() ? ru : en), name);
    Place(button->GetGameObject()->GetComponent<ob::RectTransform>(), min, max);
    if (ob::Text* label = button->GetGameObject()->GetComponentInChildren<ob::Text>(true)) {
        label->SetFontSize(ButtonFontSize);
    }
    return button;
}

} // namespace

AdditionalMaps* AdditionalMaps::AddToScreen(MapLoaderManager& loader) {
    ob::GameObject* screen = loader.MainUi.UiCam.Get();
    // Checked before the component is added, so a loader without a screen is left unchanged.
    if (screen == nullptr) {
        return nullptr;
    }
    auto* panel = loader.GetGameObject()->AddComponent<AdditionalMaps>();
    panel->mapLoaderManager = &loader;
    if (loader.MainUi.TranslucentImage) {
        panel->scrollrectMapsWindow = loader.MainUi.TranslucentImage->GetComponent<ob::ScrollRect>();
    }
    ob::Transform* root = screen->GetTransform();
    // The handlers capture this reference and test it on each click, because the buttons belong to
    // the screen and the component to the loader's object: a button may outlast the component.
    ob::Ref<AdditionalMaps> self(panel);

    ob::Button* open = PanelButton(root, OpenButtonName, "Ещё карты", "More maps", {0.80f, 0.84f}, {0.88f, 0.90f});
    open->onClick.Connect([self] {
        if (self) {
            self->OpenAdditionalMaps();
        }
    });

    ob::Image* background = ob::DefaultControls::CreateImage(root, PanelName, PanelColour);
    Place(background->GetRectTransform(), {0.62f, 0.55f}, {0.97f, 0.83f});
    // Starts transparent to match the closed state, from which FadeIn counts up.
    background->GetGameObject()->AddComponent<ob::CanvasGroup>()->alpha = 0.0f;
    ob::Transform* inside = background->GetTransform();
    ob::Button* install =
        PanelButton(inside, InstallButtonName, "Установить карту", "Install map", {0.05f, 0.55f}, {0.80f, 0.92f});
    install->onClick.Connect([self] {
        if (self) {
            self->InstallMapClicked();
        }
    });
    ob::Button* guide = PanelButton(inside, GuideButtonName, "Как установить карту", "How to install a map",
                                    {0.05f, 0.10f}, {0.95f, 0.45f});
    guide->onClick.Connect([self] {
        if (self) {
            self->DocumentationOpen();
        }
    });
    ob::Button* tipOpen = PanelButton(inside, TipButtonName, "?", "?", {0.83f, 0.55f}, {0.95f, 0.92f});
    auto* tip = tipOpen->GetGameObject()->AddComponent<TipButton>();
    ob::Text* bubble =
        ob::DefaultControls::CreateText(inside,
                                        Russian() ? "Выберите ZIP-архив с картой: Resource, Scene и map.xml."
                                                  : "Pick a ZIP archive with a map: Resource, Scene and map.xml.",
                                        24, "TipBubble");
    bubble->SetColor(ob::Color::White());
    // The negative lower anchor hangs the bubble below the panel, from its bottom edge down by 45%
    // of its height.
    Place(bubble->GetRectTransform(), {0.05f, -0.45f}, {0.95f, 0.0f});
    bubble->GetGameObject()->SetActive(false);
    tip->tip = bubble->GetGameObject();
    tipOpen->onClick.Connect([tipRef = ob::Ref<TipButton>(tip)] {
        if (tipRef) {
            tipRef->Toggle();
        }
    });
    panel->tipButton = tip;
    panel->AdditionalMapsPanel = background->GetGameObject();
    background->GetGameObject()->SetActive(false);

    ob::Image* notice = ob::DefaultControls::CreateImage(root, NoticeName, PanelColour);
    Place(notice->GetRectTransform(), {0.25f, 0.35f}, {0.75f, 0.65f});
    ob::Text* message = ob::DefaultControls::CreateText(notice->GetTransform(), "", ButtonFontSize, "Text");
    message->SetColor(ob::Color::White());
    message->SetAlignment(ob::TextAnchor::MiddleCenter);
    Place(message->GetRectTransform(), {0.05f, 0.35f}, {0.95f, 0.95f});
    ob::Button* ok = PanelButton(notice->GetTransform(), NoticeOkName, "Ок", "Okay", {0.35f, 0.05f}, {0.65f, 0.30f});
    ok->onClick.Connect([self] {
        if (self) {
            self->CloseNotice();
        }
    });
    panel->noticePanel = notice->GetGameObject();
    panel->noticeText = message;
    // Kept because ShowNotice writes the caption again, in the language set at that time; the
    // other buttons keep the language they were built with.
    panel->noticeButtonText = ok->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    notice->GetGameObject()->SetActive(false);

    // Leaving the screen closes the panel at once.
    for (ob::Transform* child : root->Children()) {
        if (child->GetGameObject()->GetName() != MapScreen::BackName) {
            continue;
        }
        if (auto* back = child->GetGameObject()->GetComponent<ob::Button>()) {
            back->onClick.Connect([self] {
                if (self) {
                    self->ForceClose();
                }
            });
        }
    }
    return panel;
}

// Returns the Russian text first and the English second. Failure is handled before the platform is
// looked at, so both platform warnings speak of a map that was installed. On Android with
// `supportIos` false, on iOS with it true, or on any other platform, the plain success text is
// returned.
std::pair<std::string, std::string> AdditionalMaps::NoticeTexts(const MapInstaller::ExtractionResult& result) {
    if (!result.Success) {
        return {result.ErrorRu, result.ErrorEn};
    }
    const ob::DevicePlatform& platform = ob::DevicePlatform::Current();
    const std::string ru = Quoted(result.NameMapRu);
    const std::string en = Quoted(result.NameMapEn);
    if (platform.IsIOS() && !result.supportIos) {
        return {"Эта версия карты " + ru + " создана для Android. Карта может не запуститься на iOS.",
                "This version of the map " + en + " is created for Android. The map may not run on iOS."};
    }
    if (platform.IsAndroid() && result.supportIos) {
        return {"Эта версия карты " + ru + " создана для iOS. Карта может не запуститься на Android.",
                "This version of the map " + en + " is created for iOS. The map may not run on Android."};
    }
    return {"Карта " + ru + " успешно установлена.", "Map " + en + " successfully installed."};
}

std::string AdditionalMaps::GuideUrl() const {
    return documentationSite + std::string(Russian() ? GuidePathRu : GuidePathEn);
}

void AdditionalMaps::OpenAdditionalMaps() {
    // Clicks during a fade are dropped, so two fades never write the alpha in turn. `isOpen`
    // changes as a fade begins, and so names the state the panel is heading for.
    if (isAnimating) {
        return;
    }
    fade = StartRoutine(isOpen ? FadeOut() : FadeIn());
}

void AdditionalMaps::ForceClose() {
    if (!isOpen) {
        return;
    }
    // The fade is stopped first; left running, it would write its own alpha over the zero on the
    // next frame.
    if (fade) {
        StopRoutine(fade);
        fade = {};
    }
    SetAlpha(0.0f);
    if (AdditionalMapsPanel) {
        AdditionalMapsPanel->SetActive(false);
    }
    isOpen = false;
    isAnimating = false;
}

void AdditionalMaps::InstallMapClicked() {
    if (installing) {
        return;
    }
    // Set before the routine starts, so a second click cannot start another installation. Install
    // clears it once the installer returns, and OnDisable clears it if the routine is cut short.
    installing = true;
    if (tipButton && tipButton->IsShowing()) {
        tipButton->FastClose();
    }
    installRoutine = StartRoutine(Install());
}

void AdditionalMaps::DocumentationOpen() { ob::SystemBrowser::OpenUrl(GuideUrl()); }

void AdditionalMaps::CloseNotice() {
    if (noticePanel) {
        noticePanel->SetActive(false);
    }
}

void AdditionalMaps::OnDisable() {
    // Disabling stops the installation routine (its frame gives the process-wide flag back and
    // tells the worker to stop), so the panel's own guard goes too.
    installing = false;
    // A fade cut short would leave this set, and OpenAdditionalMaps would then ignore every click.
    isAnimating = false;
}

// A stop request cannot be taken back, and every installation takes its token from this one
// source. It therefore belongs here and not in OnDisable, after which the panel may be enabled and
// used again.
void AdditionalMaps::OnDestroy() { installationLifetime.request_stop(); }

void AdditionalMaps::SetAlpha(float alpha) {
    if (!AdditionalMapsPanel) {
        return;
    }
    if (auto* group = AdditionalMapsPanel->GetComponent<ob::CanvasGroup>()) {
        group->alpha = alpha;
    }
}

ob::Routine AdditionalMaps::FadeIn() {
    isOpen = true;
    isAnimating = true;
    if (AdditionalMapsPanel) {
        AdditionalMapsPanel->SetActive(true);
    }
    float elapsed = 0.0f;
    SetAlpha(0.0f);
    while (elapsed < animationDuration) {
        co_await ob::WaitNextFrame{};
        // Unscaled time keeps the fade moving while the game is paused. The cap stops one long
        // frame from skipping the fade: it takes at least animationDuration / MaxFadeInStepSeconds
        // frames.
        elapsed += std::min(ob::Time::UnscaledDeltaTime(), MaxFadeInStepSeconds);
        SetAlpha(std::clamp(elapsed / animationDuration, 0.0f, 1.0f));
    }
    // Also gives the final value when the duration is zero, as the loop and its division are then
    // skipped.
    SetAlpha(1.0f);
    isAnimating = false;
}

ob::Routine AdditionalMaps::FadeOut() {
    isOpen = false;
    isAnimating = true;
    float elapsed = 0.0f;
    while (elapsed < animationDuration) {
        co_await ob::WaitNextFrame{};
        elapsed += ob::Time::UnscaledDeltaTime();
        // The last frame usually overshoots: at 1.2 times the duration the formula gives -0.2,
        // which is clamped to 0.
        SetAlpha(std::clamp(1.0f - elapsed / animationDuration, 0.0f, 1.0f));
    }
    SetAlpha(0.0f);
    if (AdditionalMapsPanel) {
        // Deactivated only after the fade, since an inactive panel would vanish at once.
        AdditionalMapsPanel->SetActive(false);
    }
    isAnimating = false;
}

ob::Routine AdditionalMaps::Install() {
    auto result = std::make_shared<MapInstaller::ExtractionResult>();
    co_await MapInstaller::PickAndInstallMapAsync(installationLifetime.get_token(), result.get());
    // Cleared before the early exit below, so that the install button works again whatever the
    // outcome.
    installing = false;
    // The wait can be long; by its end the component may be disabled or the loader gone, and then
    // neither the list nor the notice is touched.
    if (!IsActiveAndEnabled() || !mapLoaderManager) {
        co_return;
    }
    if (result->Success) {
        // The new map has to be in the list before the scroll, or the scroll would end at the old
        // last entry. The scroll is a routine of its own, so the notice does not wait for its
        // frames.
        mapLoaderManager->CheckAndInsertNewCustomMaps();
        StartRoutine(ScrollToEnd());
    }
    auto [ru, en] = NoticeTexts(*result);
    ShowNotice(std::move(ru), std::move(en));
}

ob::Routine AdditionalMaps::ScrollToEnd() {
    for (int i = 0; i < ScrollDelayFrames; ++i) {
        co_await ob::WaitNextFrame{};
    }
    if (scrollrectMapsWindow) {
        // Zero is the bottom of the list, one the top.
        scrollrectMapsWindow->SetVerticalNormalizedPosition(0.0f);
    }
}

// Both languages are stored and the current one is shown. The texts are set before the notice is
// activated, so it never appears with the previous message.
void AdditionalMaps::ShowNotice(std::string ru, std::string en) {
    noticeRu = std::move(ru);
    noticeEn = std::move(en);
    const bool russian = Russian();
    if (noticeText) {
        noticeText->SetText(russian ? noticeRu : noticeEn);
    }
    if (noticeButtonText) {
        noticeButtonText->SetText(russian ? "Ок" : "Okay");
    }
    if (noticePanel) {
        noticePanel->SetActive(true);
    }
}
