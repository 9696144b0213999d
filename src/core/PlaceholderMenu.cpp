#include "core/PlaceholderMenu.h"

#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "platform/core/AsyncOperation.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Light.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace {

// The point at which a held scene load is complete.
constexpr float LoadedProgress = 0.9f;

// The car choice, in canvas units of the 1920×1080 reference: one row of the open list, and the
// tallest the list may grow upwards before it would reach the title (it scrolls beyond that).
constexpr float CarItemHeight = 56.0f;
constexpr float CarListPadding = 8.0f;
constexpr float CarListMaxHeight = 520.0f;
constexpr int CarFontSize = 40;

const char* Say(const char* ru, const char* en) { return GameState::Settings().Language == "RU" ? ru : en; }

void Span(ob::RectTransform* rect, ob::Vector2 anchorMin, ob::Vector2 anchorMax) {
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta({0.0f, 0.0f});
    rect->SetAnchoredPosition({0.0f, 0.0f});
}

ob::Canvas* SceneCanvas(const ob::GameObject& self) {
    if (self.GetScene() == nullptr) {
        return nullptr;
    }
    for (ob::GameObject* root : self.GetScene()->GetRootGameObjects()) {
        if (auto* canvas = root->GetComponent<ob::Canvas>()) {
            return canvas;
        }
    }
    return nullptr;
}

} // namespace

void PlaceholderMenu::Awake() {
    // Until the settings screen exists, a first run picks its controls as that screen's defaults
    // would: keyboard and mouse on a computer, touch buttons elsewhere.
    if (!ob::Prefs::HasKey("DRP_Controls")) {
        ob::Prefs::SetInt("DRP_Controls", GameplayVehicleServices::Installed().IsKeyboardConnected() ? 4 : 0);
        ob::Prefs::Save();
    }
    if (!playButton) {
        BuildPlayButton();
    }
    const std::vector<std::pair<std::string, std::string>> cars =
        GameplayVehicleServices::Installed().CatalogueCarNames();
    if (!carDropdown) {
        BuildCarChoice(cars.size());
    }
    ShowCars(cars);
    if (carDropdown) {
        // Saved at once, so that the choice outlives a run that ends without a clean exit.
        carDropdown->onValueChanged.Connect([](int index) {
            ob::Prefs::SetInt(SelectedVehicleKey, index);
            ob::Prefs::Save();
        });
    }
    if (loadingText) {
        loadingText->GetGameObject()->SetActive(false);
    }
    if (playButton) {
        ob::Ref<PlaceholderMenu> self(this);
        playButton->onClick.Connect([self] {
            if (self) {
                self->Play();
            }
        });
    }
}

// Bottom centre, clear of the title and the panel; below the fade cover, which must stay on top.
void PlaceholderMenu::BuildPlayButton() {
    ob::Canvas* canvas = SceneCanvas(*GetGameObject());
    if (canvas == nullptr) {
        return;
    }
    ob::Transform* parent = canvas->GetTransform();
    ob::Transform* cover = parent->Find("Cover");
    const int coverIndex = cover != nullptr ? cover->GetSiblingIndex() : -1;

    ob::Button* play = ob::DefaultControls::CreateButton(parent, Say(PlayRu, PlayEn), "Play");
    Span(play->GetGameObject()->GetComponent<ob::RectTransform>(), {0.40f, 0.08f}, {0.60f, 0.19f});
    if (auto* image = play->GetGameObject()->GetComponent<ob::Image>()) {
        image->SetColor({1.0f, 0.55f, 0.10f, 1.0f});
    }
    if (ob::Text* label = play->GetGameObject()->GetComponentInChildren<ob::Text>(true)) {
        label->SetFontSize(64);
        label->SetColor(ob::Color::White());
        label->SetFontStyle(ob::FontStyle::Bold);
        label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
        label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    }
    ob::Text* text = ob::DefaultControls::CreateText(parent, "", 44, "Loading");
    text->SetColor(ob::Color::White());
    text->SetAlignment(ob::TextAnchor::MiddleCenter);
    text->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
    text->raycastTarget = false;
    Span(text->GetRectTransform(), {0.30f, 0.20f}, {0.70f, 0.27f});
    if (coverIndex >= 0) {
        play->GetTransform()->SetSiblingIndex(coverIndex);
        text->GetTransform()->SetSiblingIndex(coverIndex + 1);
    }
    playButton = play;
    loadingText = text;
}

// Left of Play on the same row, the list opening upwards: below it there is no room, and above it
// only the backdrop, clear of the title, the panel and the loading text.
void PlaceholderMenu::BuildCarChoice(size_t carCount) {
    ob::Canvas* canvas = SceneCanvas(*GetGameObject());
    if (canvas == nullptr) {
        return;
    }
    ob::Transform* parent = canvas->GetTransform();
    ob::Transform* cover = parent->Find("Cover");

    ob::Text* label = ob::DefaultControls::CreateText(parent, Say(CarRu, CarEn), 40, "CarLabel");
    label->SetColor(ob::Color::White());
    label->SetAlignment(ob::TextAnchor::LowerLeft);
    label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
    label->raycastTarget = false;
    Span(label->GetRectTransform(), {0.14f, 0.195f}, {0.29f, 0.25f});

    ob::Dropdown* dropdown = ob::DefaultControls::CreateDropdown(parent, {}, "CarChoice");
    ob::Transform* root = dropdown->GetTransform();
    Span(root->GetGameObject()->GetComponent<ob::RectTransform>(), {0.14f, 0.08f}, {0.37f, 0.19f});
    auto fit = [](ob::Text* text) {
        text->SetFontSize(CarFontSize);
        text->SetResizeTextForBestFit(true);
        text->SetResizeTextMinSize(20);
        text->SetResizeTextMaxSize(CarFontSize);
    };
    if (dropdown->captionText) {
        fit(dropdown->captionText.Get());
        ob::RectTransform* rect = dropdown->captionText->GetRectTransform();
        rect->SetOffsetMin({20.0f, 8.0f});
        rect->SetOffsetMax({-64.0f, -8.0f});
    }
    if (ob::Transform* arrow = root->Find("Arrow")) {
        ob::RectTransform* rect = arrow->GetGameObject()->GetComponent<ob::RectTransform>();
        rect->SetSizeDelta({40.0f, 40.0f});
        rect->SetAnchoredPosition({-36.0f, 0.0f});
    }
    if (ob::RectTransform* list = dropdown->templateRect.Get()) {
        const float rows = static_cast<float>(std::max<size_t>(carCount, 1));
        list->SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
        list->SetPivot({0.5f, 0.0f});
        list->SetAnchoredPosition({0.0f, 4.0f});
        list->SetSizeDelta({0.0f, std::min(rows * CarItemHeight + CarListPadding, CarListMaxHeight)});
    }
    if (ob::Transform* content = root->Find("Template/Viewport/Content")) {
        content->GetGameObject()->GetComponent<ob::RectTransform>()->SetSizeDelta(
            {0.0f, CarItemHeight + CarListPadding});
    }
    if (ob::Transform* item = root->Find("Template/Viewport/Content/Item")) {
        item->GetGameObject()->GetComponent<ob::RectTransform>()->SetSizeDelta({0.0f, CarItemHeight});
        if (ob::Transform* check = item->Find("Item Checkmark")) {
            ob::RectTransform* rect = check->GetGameObject()->GetComponent<ob::RectTransform>();
            rect->SetSizeDelta({40.0f, 40.0f});
            rect->SetAnchoredPosition({32.0f, 0.0f});
        }
    }
    if (dropdown->itemText) {
        fit(dropdown->itemText.Get());
        ob::RectTransform* rect = dropdown->itemText->GetRectTransform();
        rect->SetOffsetMin({64.0f, 2.0f});
        rect->SetOffsetMax({-16.0f, -2.0f});
    }
    if (cover != nullptr) {
        const int coverIndex = cover->GetSiblingIndex();
        label->GetTransform()->SetSiblingIndex(coverIndex);
        root->SetSiblingIndex(coverIndex + 1);
    }
    carDropdown = dropdown;
    carLabel = label;
}

void PlaceholderMenu::ShowCars(const std::vector<std::pair<std::string, std::string>>& names) {
    if (!carDropdown) {
        return;
    }
    const bool any = !names.empty();
    carDropdown->GetGameObject()->SetActive(any);
    if (carLabel) {
        carLabel->GetGameObject()->SetActive(any);
    }
    std::vector<std::string> texts;
    texts.reserve(names.size());
    const bool russian = GameState::Settings().Language == "RU";
    for (const auto& [ru, en] : names) {
        texts.push_back(russian ? ru : en);
    }
    carDropdown->ClearOptions();
    carDropdown->AddOptions(texts);
    // An index stored for a longer catalogue shows the first car, which is what the spawner places.
    const int stored = ob::Prefs::GetInt(SelectedVehicleKey, 0);
    carDropdown->SetValueWithoutNotify(stored >= 0 && stored < static_cast<int>(texts.size()) ? stored : 0);
}

void PlaceholderMenu::Play() {
    if (loading) {
        return;
    }
    loading = true;
    StartRoutine(LoadMap());
}

ob::Routine PlaceholderMenu::LoadMap() {
    auto show = [this](const std::string& text) {
        if (loadingText) {
            loadingText->SetText(text);
            loadingText->GetGameObject()->SetActive(true);
        }
    };
    ob::SceneManager& scenes = ob::SceneManager::Instance();
    if (!scenes.HasScene(mapScene)) {
        show(Say(NoMapRu, NoMapEn));
        loading = false;
        co_return;
    }
    if (playButton) {
        playButton->SetInteractable(false);
    }
    // The map's spawner reads the choice as the scene starts, so it is settled from here on.
    if (carDropdown) {
        carDropdown->Hide();
        carDropdown->SetInteractable(false);
    }
    std::shared_ptr<ob::AsyncOperation> operation = scenes.LoadSceneAsync(mapScene);
    operation->SetAllowSceneActivation(false);
    // A held load stops at 0.9, so that is shown as 100 %.
    auto percent = [&] { return static_cast<int>(std::floor(operation->Progress() / LoadedProgress * 100.0f)); };
    const char* word = Say("Загрузка", "Loading");
    while (operation->Progress() < LoadedProgress) {
        show(fmt::format("{} {}%", word, percent()));
        co_await ob::WaitNextFrame{};
    }
    show(fmt::format("{} 100%", word));
    // One frame of the full figure, which the activation at the end of this frame would never show.
    co_await ob::WaitNextFrame{};
    operation->SetAllowSceneActivation(true);
}

void PlaceholderMenu::Start() {
    // In this order: the physics reset also stops configuring loaded scenes, which the menu scene
    // brought in by the boot loader has just had.
    GameState::EnterMenu();
    GamePause::ResetSession();
    PhysicsTimePolicy::ResetSession();
    // The next map's first car reads the stored behaviour choice, which must exist by then: without
    // it every car would fall back to the first preset and undo a choice made on the map.
    GameplayVehicleServices::Installed().MenuStarted();
    if (!ob::Prefs::HasKey(LastBehaviorKey)) {
        ob::Prefs::SetInt(LastBehaviorKey, 0);
        ob::Prefs::Save();
    }
}

void PlaceholderShowcase::Start() {
    // The handlers reach the controls through handles, so a control destroyed first is harmless.
    ob::Ref<PlaceholderShowcase> self(this);
    if (shadows) {
        shadows->onValueChanged.Connect([self](bool on) {
            if (self && self->sun) {
                self->sun->shadows = on ? ob::LightShadows::Soft : ob::LightShadows::None;
            }
        });
    }
    if (field) {
        field->onValueChanged.Connect([self](const std::string& value) {
            if (self && self->echo) {
                self->echo->SetText(value);
            }
        });
    }
    if (reset) {
        reset->onClick.Connect([self] {
            if (!self) {
                return;
            }
            if (self->speed) {
                self->speed->SetValue(0.25f);
            }
            if (self->shadows) {
                self->shadows->SetIsOn(true);
            }
            if (self->field) {
                self->field->SetText("");
            }
        });
    }
}

void PlaceholderShowcase::Update() {
    if (spinner && speed) {
        spinner->Rotate({0.0f, speed->GetValue() * maxDegreesPerSecond * ob::Time::DeltaTime(), 0.0f},
                        ob::Space::World);
    }
}
