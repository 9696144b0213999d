#include "core/BootScenes.h"

#include "core/PlaceholderMenu.h"
#include "core/SceneLoader.h"
#include "core/SceneTracker.h"
#include "core/SceneTransition.h"
#include "core/StandInUI.h"
#include "core/UnscaledTimeAnimationController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

#include <string>
#include <vector>

namespace {

// The game's name in block letters, for the logo until the real artwork is drawn by the toolkit.
std::vector<std::string> WordMark() {
    const char* letters[7][7] = {
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}, // O
        {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}, // B
        {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}, // L
        {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}, // I
        {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}, // M
        {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}, // A
        {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}, // R
    };
    std::vector<std::string> rows(7);
    for (int letter = 0; letter < 7; ++letter) {
        for (int row = 0; row < 7; ++row) {
            rows[row] += (letter > 0 ? "." : "") + std::string(letters[letter][row]);
        }
    }
    return rows;
}

ob::GameObject* Child(ob::GameObject* parent, std::string name) {
    return ob::GameObject::Create(std::move(name), parent->GetTransform());
}

StandInImage* AddImage(ob::GameObject* object, ob::Vector2 anchorMin, ob::Vector2 anchorMax, ob::Color color) {
    auto* image = object->AddComponent<StandInImage>();
    image->anchorMin = anchorMin;
    image->anchorMax = anchorMax;
    image->color = color;
    return image;
}

constexpr ob::Color SplashBackground{0.07f, 0.08f, 0.10f, 1.0f};
constexpr ob::Color LogoColor{1.0f, 0.55f, 0.10f, 1.0f};
constexpr ob::Color ErrorBand{0.55f, 0.08f, 0.08f, 1.0f};
constexpr ob::Color MenuBackground{0.06f, 0.12f, 0.22f, 1.0f};
constexpr ob::Color MenuButton{0.82f, 0.84f, 0.88f, 1.0f};

} // namespace

void BootScenes::BuildBoot(ob::Scene& scene) {
    ob::GameObject* canvas = scene.CreateGameObject("Canvas");

    ob::GameObject* splash = Child(canvas, "Splash");
    AddImage(splash, {0, 0}, {1, 1}, SplashBackground);
    // Transparent from the start, so nothing flashes before the loader's first fade frame.
    auto* splashGroup = splash->AddComponent<StandInCanvasGroup>();
    splashGroup->alpha = 0.0f;

    ob::GameObject* logo = Child(splash, "Logo");
    AddImage(logo, {0.2f, 0.35f}, {0.8f, 0.6f}, LogoColor)->cells = WordMark();
    auto* logoGroup = logo->AddComponent<StandInCanvasGroup>();
    logoGroup->alpha = 0.0f;
    logoGroup->ignoreParentGroups = true;

    ob::GameObject* error = Child(splash, "LoadError");
    AddImage(error, {0.0f, 0.75f}, {1.0f, 0.85f}, ErrorBand);
    auto* errorText = error->AddComponent<StandInText>();
    error->SetActive(false);

    auto* loader = scene.CreateGameObject("SceneLoader")->AddComponent<SceneLoader>();
    loader->MainCanvasGroup = splashGroup;
    loader->LogoCanvasGroup = logoGroup;
    loader->LoadErrorText = errorText;

    scene.CreateGameObject("SceneTracker")->AddComponent<SceneTracker>();
}

void BootScenes::BuildPlaceholderMenu(ob::Scene& scene) {
    ob::GameObject* canvas = scene.CreateGameObject("Canvas");

    ob::GameObject* background = Child(canvas, "Background");
    AddImage(background, {0, 0}, {1, 1}, MenuBackground);
    AddImage(Child(background, "Title"), {0.3f, 0.08f}, {0.7f, 0.25f}, LogoColor)->cells = WordMark();
    const char* buttons[] = {"Play", "Maps", "Settings"};
    for (int i = 0; i < 3; ++i) {
        float top = 0.40f + 0.12f * static_cast<float>(i);
        AddImage(Child(background, buttons[i]), {0.35f, top}, {0.65f, top + 0.08f}, MenuButton);
    }

    ob::GameObject* cover = Child(canvas, "Cover");
    AddImage(cover, {0, 0}, {1, 1}, ob::Color::Black());
    auto* coverGroup = cover->AddComponent<StandInCanvasGroup>();

    scene.CreateGameObject("SceneTransition")->AddComponent<SceneTransition>()->CanvasTransition = coverGroup;
    scene.CreateGameObject("UnscaledTimeAnimationController")->AddComponent<UnscaledTimeAnimationController>();
    scene.CreateGameObject("Menu")->AddComponent<PlaceholderMenu>();
}

void BootScenes::RegisterBoot(ob::SceneManager& scenes) { scenes.RegisterScene("boot", &BuildBoot); }

void BootScenes::RegisterPlaceholderMenu(ob::SceneManager& scenes) {
    scenes.RegisterScene("menu", &BuildPlaceholderMenu);
}
