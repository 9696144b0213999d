/*
 * Registers the "boot" and "menu" scenes and builds each one in code when its builder is called. A
 * builder creates the objects first and then hands pointers to the components that drive them:
 * SceneLoader gets the splash, logo and error text, while PlaceholderShowcase gets the turning
 * piece, the sun and the panel's controls. Layout uses anchor fractions of the parent, so the
 * screens follow the canvas size. Sibling order on the canvas decides what draws on top.
 */
#include "core/BootScenes.h"

#include "core/GameState.h"
#include "core/PlaceholderMenu.h"
#include "core/SceneLoader.h"
#include "core/SceneTracker.h"
#include "core/SceneTransition.h"
#include "core/UnscaledTimeAnimationController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <string>

namespace {

// The screens are laid out for a full-HD window and scaled to the real one.
constexpr ob::Vector2 ReferenceResolution{1920.0f, 1080.0f};
// Gives the width and height ratios equal weight. A 1280 by 720 window has a ratio of 2/3 on both
// sides, so the weight matters only when the window isn't 16:9.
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
    // Zero size delta and zero offset put the edges exactly on the anchors, whatever the pivot is.
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

// Covers the parent edge to edge; siblings added later draw over it.
ob::Image* FullScreenImage(ob::Transform* parent, std::string name, ob::Color color) {
    ob::Image* image = ob::DefaultControls::CreateImage(parent, std::move(name), color);
    Span(image->GetRectTransform());
    return image;
}

// A centred line that never wraps or truncates, so that a narrow window still shows it whole.
ob::Text* Label(ob::Transform* parent, std::string name, std::string text, int fontSize, ob::Color color,
                ob::Vector2 anchorMin, ob::Vector2 anchorMax) {
    // CreateText takes the text before the name, the reverse of this function's order.
    ob::Text* label = ob::DefaultControls::CreateText(parent, std::move(text), fontSize, std::move(name));
    label->SetColor(color);
    label->SetAlignment(ob::TextAnchor::MiddleCenter);
    label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
    label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    // Keeps the text from catching clicks meant for what lies under it.
    label->raycastTarget = false;
    Span(label->GetRectTransform(), anchorMin, anchorMax);
    return label;
}

// The Russian or the English text, by the language setting.
std::string Say(const char* ru, const char* en) { return GameState::Settings().Language == "RU" ? ru : en; }

// Each call makes its own material, so a colour set here affects no other object. The position is
// a world position until the caller gives the object a parent.
ob::GameObject* Solid(ob::Scene& scene, std::string name, std::shared_ptr<ob::Mesh> mesh, ob::Color color,
                      ob::Vector3 position) {
    ob::GameObject* go = scene.CreateGameObject(std::move(name));
    go->GetTransform()->SetPosition(position);
    go->AddComponent<ob::MeshFilter>()->SetSharedMesh(std::move(mesh));
    auto material = std::make_shared<ob::Material>("Standard");
    material->SetColor("_Color", color);
    go->AddComponent<ob::MeshRenderer>()->SetSharedMaterial(std::move(material));
    return go;
}

// A camera over a lit ground with a turning centre piece.
void BuildBackdrop(ob::Scene& scene, PlaceholderShowcase& showcase) {
    ob::GameObject* cameraObject = scene.CreateGameObject("Main Camera");
    cameraObject->SetTag("MainCamera");
    // The camera stands 8 units back and 3 up, and aims at height 0.8, the middle of the
    // centrepiece.
    cameraObject->GetTransform()->SetPosition({0.0f, 3.0f, -8.0f});
    cameraObject->GetTransform()->LookAt({0.0f, 0.8f, 0.0f});
    auto* camera = cameraObject->AddComponent<ob::Camera>();
    camera->clearFlags = ob::CameraClearFlags::SolidColor;
    camera->backgroundColor = MenuBackground;

    ob::GameObject* sunObject = scene.CreateGameObject("Directional Light");
    sunObject->GetTransform()->SetRotation(ob::Quat::Euler(50.0f, -30.0f, 0.0f));
    auto* sun = sunObject->AddComponent<ob::Light>();
    sun->type = ob::LightType::Directional;
    sun->shadows = ob::LightShadows::Soft;
    sun->intensity = 1.1f;
    // Names this light as the sun in the render settings; the showcase gets the same light below.
    ob::RenderSettings::Current().sun = sun;

    Solid(scene, "Ground", ob::Primitives::Plane(30.0f, 4), {0.35f, 0.40f, 0.36f, 1.0f}, {0.0f, 0.0f, 0.0f});
    // A height of 0.8 is half the cube's 1.6, so it stands on the ground plane at 0.
    ob::GameObject* piece =
        Solid(scene, "Centrepiece", ob::Primitives::Cube(1.6f), {0.85f, 0.25f, 0.15f, 1.0f}, {0.0f, 0.8f, 0.0f});
    // Parenting with false keeps the local values, so {1.6, 0, 0} becomes an offset from the cube
    // and the ball ends up at {1.6, 0.8, 0}. As a child it also turns with the piece. Keeping the
    // world position instead would leave its centre at ground level.
    Solid(scene, "Ball", ob::Primitives::Sphere(0.6f), {0.9f, 0.9f, 0.95f, 1.0f}, {1.6f, 0.0f, 0.0f})
        ->GetTransform()
        ->SetParent(piece->GetTransform(), false);
    showcase.spinner = piece->GetTransform();
    showcase.sun = sun;
}

// The controls are handed back as components, so their rectangle is fetched from the object they
// sit on; the result is null if that object has none.
ob::RectTransform* RectOf(ob::Component* control) {
    return control->GetGameObject()->GetComponent<ob::RectTransform>();
}

// The controls, in a panel on the right.
void BuildPanel(ob::Transform* canvas, PlaceholderShowcase& showcase) {
    ob::Image* panel = ob::DefaultControls::CreateImage(canvas, "Panel", {0.0f, 0.0f, 0.0f, 0.55f});
    // On the 1920 by 1080 reference this is 480 wide and about 454 high, with 3% of the width left
    // free on the right.
    Span(panel->GetRectTransform(), {0.72f, 0.20f}, {0.97f, 0.62f});
    ob::Transform* p = panel->GetTransform();
    // Takes the top edge before the bottom one, as fractions of the panel with +y up, so top must
    // be the larger. A pair of 0.95 and 0.83 gives a strip 12% high, about 54 units, inset by 6%
    // on both sides.
    auto place = [](ob::RectTransform* rect, float top, float bottom) { Span(rect, {0.06f, bottom}, {0.94f, top}); };

    ob::Text* speedLabel = ob::DefaultControls::CreateText(p, Say("Скорость", "Speed"), 36, "SpeedLabel");
    speedLabel->SetColor(ob::Color::White());
    place(speedLabel->GetRectTransform(), 0.95f, 0.83f);
    ob::Slider* speed = ob::DefaultControls::CreateSlider(p, "Speed");
    speed->SetValue(0.25f);
    place(RectOf(speed), 0.81f, 0.73f);

    ob::Toggle* shadows = ob::DefaultControls::CreateToggle(p, Say("Тени", "Shadows"), "Shadows");
    place(RectOf(shadows), 0.66f, 0.54f);

    ob::InputField* field = ob::DefaultControls::CreateInputField(p, Say("Введите текст...", "Type here..."), "Field");
    place(RectOf(field), 0.48f, 0.36f);
    ob::Text* echo = ob::DefaultControls::CreateText(p, "", 32, "Echo");
    echo->SetColor({1.0f, 0.85f, 0.5f, 1.0f});
    place(echo->GetRectTransform(), 0.34f, 0.24f);

    ob::Button* reset = ob::DefaultControls::CreateButton(p, Say("Сброс", "Reset"), "Reset");
    place(RectOf(reset), 0.18f, 0.05f);

    // No events are connected here; the showcase only receives the controls, once all of them
    // exist.
    showcase.speed = speed;
    showcase.shadows = shadows;
    showcase.field = field;
    showcase.echo = echo;
    showcase.reset = reset;
}

ob::Transform* CreateCanvas() {
    // No scene is passed, unlike in the CreateGameObject calls, so the platform decides which
    // scene the canvas joins.
    return ob::DefaultControls::CreateCanvas("Canvas", ReferenceResolution, MatchWidthOrHeight)->GetTransform();
}

} // namespace

// Builds the splash with the logo and the error line as its children, then the loader that takes
// all three.
void BootScenes::BuildBoot(ob::Scene& scene) {
    ob::Transform* canvas = CreateCanvas();

    ob::Image* splash = FullScreenImage(canvas, "Splash", SplashBackground);
    // Transparent from the start, so nothing flashes before the loader's first fade frame.
    auto* splashGroup = splash->GetGameObject()->AddComponent<ob::CanvasGroup>();
    splashGroup->alpha = 0.0f;

    ob::Text* logo =
        Label(splash->GetTransform(), "Logo", GameTitle, TitleFontSize, TitleColor, {0.0f, 0.35f}, {1.0f, 0.65f});
    logo->SetFontStyle(ob::FontStyle::Bold);
    // A group of its own lets the logo fade apart from the splash behind it.
    auto* logoGroup = logo->GetGameObject()->AddComponent<ob::CanvasGroup>();
    logoGroup->alpha = 0.0f;
    // Without this the two alphas would multiply: a splash at 0.5 and a logo at 0.5 would show the
    // logo at 0.25 instead of 0.5.
    logoGroup->ignoreParentGroups = true;

    // The error line has no group of its own, so it follows the splash's alpha and can't be seen
    // while that is 0, even when active.
    ob::Text* error =
        Label(splash->GetTransform(), "LoadError", "", ErrorFontSize, ErrorColor, {0.05f, 0.10f}, {0.95f, 0.22f});
    // Long messages wrap inside the band rather than run off the screen.
    error->SetHorizontalOverflow(ob::HorizontalWrapMode::Wrap);
    error->GetGameObject()->SetActive(false);

    // The fields are set after AddComponent returns, so code that runs during the add can't see
    // them yet.
    auto* loader = scene.CreateGameObject("SceneLoader")->AddComponent<SceneLoader>();
    loader->MainCanvasGroup = splashGroup;
    loader->LogoCanvasGroup = logoGroup;
    loader->LoadErrorText = error;

    scene.CreateGameObject("SceneTracker")->AddComponent<SceneTracker>();
}

// The showcase is created first because BuildBackdrop and BuildPanel each fill in a part of its
// fields.
void BootScenes::BuildPlaceholderMenu(ob::Scene& scene) {
    auto* showcase = scene.CreateGameObject("Showcase")->AddComponent<PlaceholderShowcase>();
    BuildBackdrop(scene, *showcase);
    ob::Transform* canvas = CreateCanvas();

    // The title's band starts at 0.70 of the height and the panel ends at 0.62, so the two don't
    // overlap.
    Label(canvas, "Title", GameTitle, TitleFontSize, TitleColor, {0.0f, 0.70f}, {1.0f, 0.90f})
        ->SetFontStyle(ob::FontStyle::Bold);
    BuildPanel(canvas, *showcase);

    // Last among the canvas's children, so it draws over the whole menu.
    ob::Image* cover = FullScreenImage(canvas, "Cover", ob::Color::Black());
    // Alpha stays at the group's default rather than being set to 0 as on the splash;
    // SceneTransition gets this group to work on.
    auto* coverGroup = cover->GetGameObject()->AddComponent<ob::CanvasGroup>();

    scene.CreateGameObject("SceneTransition")->AddComponent<SceneTransition>()->CanvasTransition = coverGroup;
    scene.CreateGameObject("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
    scene.CreateGameObject("Menu")->AddComponent<PlaceholderMenu>();
}

// Hands over the builder's address under the name the scene is loaded by, so registration has to
// come before a load of "boot".
void BootScenes::RegisterBoot(ob::SceneManager& scenes) { scenes.RegisterScene("boot", &BuildBoot); }

void BootScenes::RegisterPlaceholderMenu(ob::SceneManager& scenes) {
    // The same rule holds for "menu": the string must match the name used to load the scene.
    scenes.RegisterScene("menu", &BuildPlaceholderMenu);
}
