#pragma once

#include "maps/MapInstaller.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

#include <stop_token>
#include <string>
#include <string_view>

namespace ob {
class Button;
class CanvasGroup;
class GameObject;
class ScrollRect;
class Text;
} // namespace ob

class MapLoaderManager;
class TipButton;

// The map screen's additional-maps panel: a button that installs a player map from an archive and
// a link to the installation guide. The panel fades in and out through its group's opacity. It
// lives on an object that stays active with the map screen, so that an installation it started
// keeps running while the panel is closed. Main thread.
class AdditionalMaps final : public ob::Behaviour {
    OB_COMPONENT(AdditionalMaps)

    // ---- authored ----
    float animationDuration = 0.2f; // seconds of a fade, real time
    // The installation guide's site; the two page paths below are added to it. A setting of the
    // build: the guide lives on the game's own site.
    std::string documentationSite = std::string(DefaultDocumentationSite);

    // ---- scene parts ----
    ob::Ref<ob::GameObject> AdditionalMapsPanel; // faded through its CanvasGroup
    ob::Ref<MapLoaderManager> mapLoaderManager;
    ob::Ref<ob::ScrollRect> scrollrectMapsWindow; // the map list's scroll view
    ob::Ref<TipButton> tipButton;
    // The one-button notice shown after an installation.
    ob::Ref<ob::GameObject> noticePanel;
    ob::Ref<ob::Text> noticeText;
    ob::Ref<ob::Text> noticeButtonText;

    // ---- running ----
    bool isOpen = false;
    bool isAnimating = false;
    bool installing = false;               // an installation started from this panel runs
    std::stop_source installationLifetime; // cancelled when the panel goes

    static constexpr float MaxFadeInStepSeconds = 0.02f; // a long frame does not skip the fade in
    static constexpr int ScrollDelayFrames = 3;          // the new tile is laid out by then
    static constexpr std::string_view DefaultDocumentationSite = "https://oblimar.example/docs/";
    static constexpr std::string_view GuidePathRu = "oblimar-create-map/install-map";
    static constexpr std::string_view GuidePathEn = "en/oblimar-create-map/install-map";

    // Object names, for tests and scripted runs that press through the screen.
    static constexpr const char* OpenButtonName = "AdditionalMaps";
    static constexpr const char* PanelName = "AdditionalMapsPanel";
    static constexpr const char* InstallButtonName = "InstallMap";
    static constexpr const char* GuideButtonName = "InstallGuide";
    static constexpr const char* TipButtonName = "InstallTip";
    static constexpr const char* NoticeName = "InstallNotice";
    static constexpr const char* NoticeOkName = "InstallNoticeOk";

    // Builds the panel, its opening button and the notice on the map screen of `loader` (built by
    // MapScreen::Build), and the component on the loader's object; the screen's back button also
    // closes the panel.
    static AdditionalMaps* AddToScreen(MapLoaderManager& loader);

    // Buttons.
    void OpenAdditionalMaps();
    void InstallMapClicked();
    void DocumentationOpen();
    // The map screen is left: an open panel is hidden at once.
    void ForceClose();
    void CloseNotice();

    // The notice after an installation, in both languages (the names made plain text): the iOS and
    // Android warnings on those platforms, else the success; a failure shows its texts.
    static std::pair<std::string, std::string> NoticeTexts(const MapInstaller::ExtractionResult& result);
    // The guide's address for the settings language.
    std::string GuideUrl() const;

    void OnDisable() override;
    void OnDestroy() override;

private:
    ob::Routine FadeIn();
    ob::Routine FadeOut();
    ob::Routine Install();
    ob::Routine ScrollToEnd();
    void SetAlpha(float alpha);
    void ShowNotice(std::string ru, std::string en);
    ob::RoutineHandle fade;
    ob::RoutineHandle installRoutine;
    std::string noticeRu;
    std::string noticeEn;
};
