#include "core/BootScenes.h"

#include "core/PlaceholderMenu.h"
#include "core/SceneLoader.h"
#include "core/SceneTracker.h"
#include "core/SceneTransition.h"
#include "core/UnscaledTimeAnimationController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

#include <string>

namespace {

// The screens are laid out for a full-HD window and scaled to the real one.
constexpr ob::Vector2 ReferenceResolution{1920.0f, 1080.0f};
constexpr float MatchWidthOrHeight = 0.5f;

constexpr const char* GameTitle = "Oblimar";
constexpr int TitleFontSize = 200;
constexpr int ErrorFontSize = 40;

constexpr ob::Color SplashBackground{0.07f, 0.08f, 0.10f, 1.0f};
constexpr ob::Color TitleColor{1.0f, 0.55f, 0.10f, 1.0f};
constexpr ob::Color ErrorColor{1.0f, 0.45f, 0.40f, 1.0f};
constexpr ob::Color MenuBackground{0.06f, 0.12f, 0.22f, 1.0f};

// Fills the span of the parent between the anchors (fractions, +y up).
void Span(ob::RectTransform* rect, ob::Vector2 anchorMin = {0.0f, 0.0f}, ob::Vector2 anchorMax = {1.0f, 1.0f}) {
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

ob::Image* FullScreenImage(ob::Transform* parent, std::string name, ob::Color color) {
    ob::Image* image = ob::DefaultControls::CreateImage(parent, std::move(name), color);
    Span(image->GetRectTransform());
    return image;
}

// A centred line that never wraps or truncates, so that a narrow window still shows it whole.
ob::Text* Label(ob::Transform* parent, std::string name, std::string text, int fontSize, ob::Color color,
                ob::Vector2 anchorMin, ob::Vector2 anchorMax) {
    ob::Text* label = ob::DefaultControls::CreateText(parent, std::move(text), fontSize, std::move(name));
    label->SetColor(color);
    label->SetAlignment(ob::TextAnchor::MiddleCenter);
    label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
    label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    label->raycastTarget = false;
    Span(label->GetRectTransform(), anchorMin, anchorMax);
    return label;
}

ob::Transform* CreateCanvas() {
    return ob::DefaultControls::CreateCanvas("Canvas", ReferenceResolution, MatchWidthOrHeight)->GetTransform();
}

} // namespace

void BootScenes::BuildBoot(ob::Scene& scene) {
    ob::Transform* canvas = CreateCanvas();

    ob::Image* splash = FullScreenImage(canvas, "Splash", SplashBackground);
    // Transparent from the start, so nothing flashes before the loader's first fade frame.
    auto* splashGroup = splash->GetGameObject()->AddComponent<ob::CanvasGroup>();
    splashGroup->alpha = 0.0f;

    ob::Text* logo =
        Label(splash->GetTransform(), "Logo", GameTitle, TitleFontSize, TitleColor, {0.0f, 0.35f}, {1.0f, 0.65f});
    logo->SetFontStyle(ob::FontStyle::Bold);
    auto* logoGroup = logo->GetGameObject()->AddComponent<ob::CanvasGroup>();
    logoGroup->alpha = 0.0f;
    logoGroup->ignoreParentGroups = true;

    ob::Text* error =
        Label(splash->GetTransform(), "LoadError", "", ErrorFontSize, ErrorColor, {0.05f, 0.10f}, {0.95f, 0.22f});
    // Long messages wrap inside the band rather than run off the screen.
    error->SetHorizontalOverflow(ob::HorizontalWrapMode::Wrap);
    error->GetGameObject()->SetActive(false);

    auto* loader = scene.CreateGameObject("SceneLoader")->AddComponent<SceneLoader>();
    loader->MainCanvasGroup = splashGroup;
    loader->LogoCanvasGroup = logoGroup;
    loader->LoadErrorText = error;

    scene.CreateGameObject("SceneTracker")->AddComponent<SceneTracker>();
}

void BootScenes::BuildPlaceholderMenu(ob::Scene& scene) {
    ob::Transform* canvas = CreateCanvas();

    ob::Image* background = FullScreenImage(canvas, "Background", MenuBackground);
    Label(background->GetTransform(), "Title", GameTitle, TitleFontSize, TitleColor, {0.0f, 0.70f}, {1.0f, 0.90f})
        ->SetFontStyle(ob::FontStyle::Bold);

    // Last among the canvas's children, so it draws over the whole menu.
    ob::Image* cover = FullScreenImage(canvas, "Cover", ob::Color::Black());
    auto* coverGroup = cover->GetGameObject()->AddComponent<ob::CanvasGroup>();

    scene.CreateGameObject("SceneTransition")->AddComponent<SceneTransition>()->CanvasTransition = coverGroup;
    scene.CreateGameObject("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
    scene.CreateGameObject("Menu")->AddComponent<PlaceholderMenu>();
}

void BootScenes::RegisterBoot(ob::SceneManager& scenes) { scenes.RegisterScene("boot", &BuildBoot); }

void BootScenes::RegisterPlaceholderMenu(ob::SceneManager& scenes) {
    scenes.RegisterScene("menu", &BuildPlaceholderMenu);
}
