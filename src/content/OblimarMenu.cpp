/*
 * Builds the in-game menu as a tree of UI objects under a controller object and hands its parts to
 * a MenuInGame component on that controller. Build makes the canvas and the component first, then
 * the full-screen shade, the panels with their transition clips, the corner items and the message
 * box; later siblings lie over earlier ones. The panel builders write the objects they make into
 * the menu's fields, and the controls call back into the menu through handles checked at the
 * moment of use. Panel names double as the animation clips' target paths, so both must change
 * together.
 */
#include "content/OblimarMenu.h"

#include "core/GameState.h"
#include "menus/CustomDropdown.h"
#include "menus/MenuInGame.h"
#include "menus/Tavik_Useless.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/BuildInfo.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/QualitySettings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <string>
#include <vector>

namespace {

using ob::Vector2;

// Offsets and sizes in this file are in units of this canvas. For example, the main panel spans
// 0.32 to 0.68 across and 0.12 to 0.88 up, about 691 by 821 units at this resolution, and its
// contents are laid out to fit that.
constexpr Vector2 ReferenceResolution{1920.0f, 1080.0f};
// Above the HUD (10) and the touch controls; below nothing of the map.
constexpr int MenuSortingOrder = 50;
constexpr int ButtonFontSize = 30;
constexpr int ChoiceFontSize = 24;
constexpr ob::Color PanelColor{0.10f, 0.12f, 0.16f, 0.94f};
constexpr ob::Color ButtonColor{0.22f, 0.27f, 0.34f, 1.0f};
constexpr ob::Color ShadeColor{0.0f, 0.0f, 0.0f, 0.35f};

// Any language other than "RU" gives English. The choice is made at the call, so captions set from
// it keep the language in force when the menu was built.
std::string Say(const char* ru, const char* en) { return GameState::Settings().Language == "RU" ? ru : en; }

// Anchors are fractions of the parent. When both are the same point, `size` is the rectangle's own
// size and `offset` moves it from that point; when they differ, `size` is added to the span
// between them, so the default zeros fill that span exactly.
ob::RectTransform* Place(ob::RectTransform* rect, Vector2 anchorMin, Vector2 anchorMax, Vector2 offset = {0.0f, 0.0f},
                         Vector2 size = {0.0f, 0.0f}) {
    rect->SetAnchors(anchorMin, anchorMax);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(offset);
    return rect;
}

// The object must carry a RectTransform: callers pass the result straight to Place, which uses it
// unchecked.
ob::RectTransform* RectOf(ob::Component* component) {
    return component->GetGameObject()->GetComponent<ob::RectTransform>();
}

// The label is anchored to its parent's centre; a caller wanting another corner calls Place again
// afterwards, as the version text does. Long text wraps at the width of `box` and may run past its
// height instead of being cut.
ob::Text* Label(ob::Transform* parent, const std::string& text, int size, Vector2 at, Vector2 box, const char* name) {
    ob::Text* label = ob::DefaultControls::CreateText(parent, text, size, name);
    Place(label->GetRectTransform(), {0.5f, 0.5f}, {0.5f, 0.5f}, at, box);
    label->SetColor(ob::Color::White());
    label->SetAlignment(ob::TextAnchor::MiddleCenter);
    label->SetHorizontalOverflow(ob::HorizontalWrapMode::Wrap);
    label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    // Text takes no presses, so a label lying over a control doesn't block it.
    label->raycastTarget = false;
    return label;
}

// A button of the menu calling `action` on the menu, through a handle (an action may unload the
// scene).
ob::Button* MenuButton(ob::Transform* parent, const std::string& text, const char* name, Vector2 at, Vector2 size,
                       MenuInGame& menu, void (MenuInGame::*action)()) {
    ob::Button* button = ob::DefaultControls::CreateButton(parent, text, name);
    Place(RectOf(button), {0.5f, 0.5f}, {0.5f, 0.5f}, at, size);
    if (auto* image = button->GetGameObject()->GetComponent<ob::Image>()) {
        image->SetColor(ButtonColor);
    }
    // The search includes inactive objects because the menu is put together while its hierarchy
    // sleeps; without `true` the caption could be missed and keep its default look.
    if (ob::Text* label = button->GetGameObject()->GetComponentInChildren<ob::Text>(true)) {
        label->SetFontSize(ButtonFontSize);
        label->SetColor(ob::Color::White());
        label->SetHorizontalOverflow(ob::HorizontalWrapMode::Overflow);
        label->SetVerticalOverflow(ob::VerticalWrapMode::Overflow);
    }
    // A null action leaves the button without a listener. The message box makes its two buttons
    // this way and passes them to the menu through Negative and Positive.
    if (action != nullptr) {
        ob::Ref<MenuInGame> handle(&menu);
        button->onClick.Connect([handle, action] {
            if (MenuInGame* target = handle.Get()) {
                (target->*action)();
            }
        });
    }
    return button;
}

// The image stretches between the anchors. The CanvasGroup is what TransitionClip fades: without
// it the alpha curves would find nothing to change and the panel would switch on and off abruptly.
ob::GameObject* Panel(ob::Transform* parent, const char* name, Vector2 anchorMin, Vector2 anchorMax) {
    ob::Image* image = ob::DefaultControls::CreateImage(parent, name, PanelColor);
    Place(image->GetRectTransform(), anchorMin, anchorMax);
    image->GetGameObject()->AddComponent<ob::CanvasGroup>();
    return image->GetGameObject();
}

// The menu's setter receives the position of the picked entry, not its text, so the order of
// `options` is part of the contract with `action`. Reordering or inserting entries changes what a
// pick means.
ob::Dropdown* Choice(ob::Transform* parent, const std::vector<std::string>& options, const char* name, Vector2 at,
                     MenuInGame& menu, void (MenuInGame::*action)(int), Tavik_Useless::Useless kind) {
    ob::Dropdown* dropdown = ob::DefaultControls::CreateDropdown(parent, options, name);
    Place(RectOf(dropdown), {0.5f, 0.5f}, {0.5f, 0.5f}, at, {360.0f, 56.0f});
    for (const ob::Ref<ob::Text>& text : {dropdown->captionText, dropdown->itemText}) {
        if (text) {
            text->SetFontSize(ChoiceFontSize);
        }
    }
    auto* labels = dropdown->GetGameObject()->AddComponent<Tavik_Useless>();
    // Set while the hierarchy is still asleep, so the component has its kind before it wakes.
    labels->useless = kind;
    ob::Ref<MenuInGame> handle(&menu);
    dropdown->onValueChanged.Connect([handle, action](int index) {
        if (MenuInGame* target = handle.Get()) {
            (target->*action)(index);
        }
    });
    return dropdown;
}

// `gravity` picks the receiver: true sends the text to GravityChange, false to DamageChange. It
// goes out when editing ends, not at every key, and exactly as typed, so an empty or non-numeric
// string reaches the menu too.
ob::InputField* NumberInput(ob::Transform* parent, const char* name, Vector2 at, MenuInGame& menu, bool gravity) {
    ob::InputField* field = ob::DefaultControls::CreateInputField(parent, "", name);
    Place(RectOf(field), {0.5f, 0.5f}, {0.5f, 0.5f}, at, {220.0f, 56.0f});
    ob::Ref<MenuInGame> handle(&menu);
    field->onEndEdit.Connect([handle, gravity](const std::string& text) {
        if (MenuInGame* target = handle.Get()) {
            if (gravity) {
                target->GravityChange(text);
            } else {
                target->DamageChange(text);
            }
        }
    });
    return field;
}

void AddClips(ob::Animation& animation) {
    struct Move {
        const char* clip;
        const char* from;
        const char* to;
    };
    // `from` and `to` must equal the names of children of the object holding the Animation, since
    // the clips find their panels by path. Rows come in pairs with the two ends swapped: opening
    // the settings fades MainSett out and AllSettCar in, closing them does the reverse.
    const Move moves[] = {
        {MenuInGame::ClipOpenSettingsAll, "MainSett", "AllSettCar"},
        {MenuInGame::ClipCloseSettingsAll, "AllSettCar", "MainSett"},
        {MenuInGame::ClipOpenTraffic, "MainSett", "TrafficSettings"},
        {MenuInGame::ClipCloseTraffic, "TrafficSettings", "MainSett"},
        {MenuInGame::ClipOpenCarSetting, "AllSettCar", "ThisCarSettings"},
        {MenuInGame::ClipCloseCarSetting, "ThisCarSettings", "AllSettCar"},
        {MenuInGame::ClipSettingsToColor, "AllSettCar", "ColorCarSetting"},
        {MenuInGame::ClipColorToSettings, "ColorCarSetting", "AllSettCar"},
        {MenuInGame::ClipColorToWheel, "ColorCarSetting", "WheelColorPanel"},
        {MenuInGame::ClipWheelToColor, "WheelColorPanel", "ColorCarSetting"},
        {MenuInGame::ClipColorToWindow, "ColorCarSetting", "ColorWindowPanel"},
        {MenuInGame::ClipWindowToColor, "ColorWindowPanel", "ColorCarSetting"},
    };
    for (const Move& move : moves) {
        animation.AddClip(OblimarMenu::TransitionClip(move.clip, move.from, move.to));
    }
}

// The panel is left active here; Build turns it off once it returns.
void BuildMainPanel(ob::Transform* root, MenuInGame& menu) {
    ob::GameObject* main = Panel(root, "MainSett", {0.32f, 0.12f}, {0.68f, 0.88f});
    ob::Transform* at = main->GetTransform();
    Label(at, Say("Меню", "Menu"), 40, {0.0f, 360.0f}, {600.0f, 60.0f}, "Title");
    std::vector<OptionData> cars;
    // Without a catalogue the list is simply created empty. Both display names go into the option,
    // unlike the button captions, whose language Say settles here.
    if (std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance()) {
        for (const Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
            cars.push_back(OptionData::Named(car.displayNameRu, car.displayNameEn, car.individualId, car.NeedAd));
        }
    }
    CustomDropdown* carList = CustomDropdown::Create(at, TypeDropdown::Game, cars, "CarList");
    Place(RectOf(carList), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.0f, 260.0f}, {520.0f, 64.0f});
    for (const ob::Ref<ob::Text>& text : {carList->m_CaptionText, carList->m_ItemText}) {
        if (text) {
            text->SetFontSize(ChoiceFontSize);
        }
    }
    menu.carselector = carList;
    MenuButton(at, Say("Возродиться", "Respawn"), "Respawn", {0.0f, 150.0f}, {520.0f, 80.0f}, menu,
               &MenuInGame::ButtonRespawn);
    MenuButton(at, Say("Рестарт", "Restart"), "Restart", {0.0f, 50.0f}, {520.0f, 80.0f}, menu,
               &MenuInGame::RestartScene);
    MenuButton(at, Say("Настройки", "Settings"), "SettingsAllCars", {0.0f, -50.0f}, {520.0f, 80.0f}, menu,
               &MenuInGame::OpenSettingAllCars);
    MenuButton(at, Say("Выйти", "Quit"), "Quit", {0.0f, -150.0f}, {520.0f, 80.0f}, menu, &MenuInGame::Quit);
    // Closes the menu the same way as a press on the shade behind the panels.
    MenuButton(at, Say("Назад", "Back"), "Close", {0.0f, -300.0f}, {300.0f, 70.0f}, menu, &MenuInGame::FastClose);
    menu.MainSett = main;
    menu.one = main->GetComponent<ob::CanvasGroup>();
}

void BuildAllCarsPanel(ob::Transform* root, MenuInGame& menu) {
    ob::GameObject* all = Panel(root, "AllSettCar", {0.22f, 0.08f}, {0.78f, 0.92f});
    ob::Transform* at = all->GetTransform();
    Label(at, Say("Гравитация", "Gravity"), 30, {-300.0f, 370.0f}, {400.0f, 50.0f}, "GravityTitle");
    struct Preset {
        const char* name;
        const char* ru;
        const char* en;
        void (MenuInGame::*action)();
    };
    // The order here fixes the slots in Buttons and textsButtons: Moon is 1 in both. The menu's
    // arrays need room for every row of this table.
    const Preset presets[] = {{"Earth", "Земля", "Earth", &MenuInGame::Earth},
                              {"Moon", "Луна", "Moon", &MenuInGame::lune},
                              {"Jupiter", "Юпитер", "Jupiter", &MenuInGame::Yuipiter},
                              {"Space", "Космос", "Space", &MenuInGame::Space}};
    // The buttons stand 180 apart and are 165 wide, leaving gaps of 15: x runs -420, -240, -60,
    // 120. A fifth preset would land at 300, on top of the gravity input.
    for (size_t i = 0; i < std::size(presets); ++i) {
        const Preset& preset = presets[i];
        ob::Button* button =
            MenuButton(at, Say(preset.ru, preset.en), preset.name, {-420.0f + 180.0f * static_cast<float>(i), 290.0f},
                       {165.0f, 70.0f}, menu, preset.action);
        menu.Buttons[i] = button->GetGameObject()->GetComponent<ob::Image>();
        menu.textsButtons[i] = button->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    }
    Label(at, Say("Своя гравитация", "Own gravity"), 24, {300.0f, 370.0f}, {300.0f, 40.0f}, "GravityInputTitle");
    menu.inputGravity = NumberInput(at, "GravityInput", {320.0f, 290.0f}, menu, true);
    Label(at, Say("Сила повреждений", "Damage strength"), 24, {320.0f, 200.0f}, {300.0f, 40.0f}, "DamageTitle");
    menu.inputDamage = NumberInput(at, "DamageInput", {320.0f, 130.0f}, menu, false);

    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    std::vector<std::string> behaviors;
    if (settings) {
        // Names are added in the order of behaviorTypes, so the index given to SetBehavior is also
        // the index of the type there. With no settings the list stays empty.
        for (const Tavik_Settings::BehaviorType& behavior : settings->behaviorTypes) {
            behaviors.push_back(behavior.behaviorName);
        }
    }
    using Kind = Tavik_Useless::Useless;
    Label(at, Say("Поведение", "Behaviour"), 24, {-250.0f, 200.0f}, {360.0f, 40.0f}, "BehaviorTitle");
    ob::Dropdown* behavior =
        Choice(at, behaviors, "Behavior", {-250.0f, 130.0f}, menu, &MenuInGame::SetBehavior, Kind::Behavior);
    Label(at, Say("Управление", "Controller"), 24, {-250.0f, 50.0f}, {360.0f, 40.0f}, "ControllerTitle");
    // SetController gets 0 for the keyboard, 1 for touch, 2 for Xbox, 3 for PS4, 4 for the
    // Logitech wheel and 5 for custom; translating a caption is harmless, moving it is not.
    Choice(at,
           {Say("Клавиатура", "Keyboard"), Say("Сенсор", "Touch"), "Xbox", "PS4",
            Say("Руль Logitech", "Logitech wheel"), Say("Своё", "Custom")},
           "Controller", {-250.0f, -20.0f}, menu, &MenuInGame::SetController, Kind::MainController);
    Label(at, Say("Сенсорное управление", "Touch controls"), 24, {-250.0f, -100.0f}, {360.0f, 40.0f}, "TouchTitle");
    ob::Dropdown* touch = Choice(at, {"Buttons", "Tilt", "Steering wheel", "Joystick"}, "TouchControls",
                                 {-250.0f, -170.0f}, menu, &MenuInGame::SetMobileController, Kind::MobileControllers);
    // One labeller names both lists in Russian.
    if (auto* labels = touch->GetGameObject()->GetComponent<Tavik_Useless>()) {
        // This needs both lists to exist already, which is why the behaviour list's pointer is
        // kept from further up.
        labels->drop = touch;
        labels->drop2 = behavior;
    }
    std::vector<std::string> levels;
    // Keeping the order of Levels() makes the picked index the level's own index.
    for (const ob::QualityLevel& level : ob::QualitySettings::Levels()) {
        levels.emplace_back(level.name);
    }
    Label(at, Say("Качество", "Quality"), 24, {320.0f, 50.0f}, {360.0f, 40.0f}, "QualityTitle");
    Choice(at, levels, "Quality", {320.0f, -20.0f}, menu, &MenuInGame::SetQuality, Kind::Graphics);
    MenuButton(at, Say("Назад", "Back"), "Back", {0.0f, -340.0f}, {300.0f, 70.0f}, menu,
               &MenuInGame::CloseSettingAllCars);
    // Hidden until a transition's "active" curve switches it on. Component lookups on the object
    // itself still work while it is inactive.
    all->SetActive(false);
    menu.AllSettCar = all;
    menu.two = all->GetComponent<ob::CanvasGroup>();
}

// Only the frame is made here. The title and both captions start empty, and the menu gets pointers
// to them so that one box can serve different questions.
void BuildMessageBox(ob::Transform* root, MenuInGame& menu) {
    // The dimmed backdrop takes every press, so nothing behind the box reacts meanwhile.
    ob::Image* shade = ob::DefaultControls::CreateImage(root, "SelectSpawnMenu", {0.0f, 0.0f, 0.0f, 0.6f});
    Place(shade->GetRectTransform(), {0.0f, 0.0f}, {1.0f, 1.0f});
    ob::Image* box = ob::DefaultControls::CreateImage(shade->GetTransform(), "Box", PanelColor);
    Place(box->GetRectTransform(), {0.30f, 0.33f}, {0.70f, 0.67f});
    menu.alertTittle = Label(box->GetTransform(), "", 40, {0.0f, 70.0f}, {700.0f, 180.0f}, "Title");
    ob::Button* negative =
        MenuButton(box->GetTransform(), "", "ButtonNegative", {-180.0f, -100.0f}, {300.0f, 90.0f}, menu, nullptr);
    ob::Button* positive =
        MenuButton(box->GetTransform(), "", "ButtonPositive", {180.0f, -100.0f}, {300.0f, 90.0f}, menu, nullptr);
    // Replaces the common ButtonColor that MenuButton has just applied.
    negative->GetGameObject()->GetComponent<ob::Image>()->SetColor({0.62f, 0.20f, 0.18f, 1.0f});
    positive->GetGameObject()->GetComponent<ob::Image>()->SetColor({0.18f, 0.55f, 0.24f, 1.0f});
    menu.Negative = negative;
    menu.Positive = positive;
    // The captions pair with the buttons: ButtonStartPoint is the text on Negative,
    // ButtonCheckpoint the text on Positive. Swapping one pair without the other would put the
    // words on the wrong button.
    menu.ButtonStartPoint = negative->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    menu.ButtonCheckpoint = positive->GetGameObject()->GetComponentInChildren<ob::Text>(true);
    shade->GetGameObject()->SetActive(false);
    menu.SelectSpawnMenu = shade->GetGameObject();
}

} // namespace

// A cross-fade: both panels are active for its length while their alphas run in opposite
// directions, so halfway through each stands at 0.5. `from` and `to` are paths below the object
// that plays the clip.
std::shared_ptr<ob::AnimationClip> OblimarMenu::TransitionClip(const char* name, const char* from, const char* to) {
    auto clip = std::make_shared<ob::AnimationClip>(name, ob::WrapMode::Once);
    const float end = TransitionSeconds;
    // Shared by both alpha curves; a target without a CanvasGroup is left as it is.
    auto alpha = [](ob::GameObject& target, float value) {
        if (auto* group = target.GetComponent<ob::CanvasGroup>()) {
            group->alpha = value;
        }
    };
    clip->SetCurve(from, ob::AnimationCurve::Linear(0.0f, 1.0f, end, 0.0f), alpha);
    // The outgoing panel stays on for 99.9% of the clip and goes off at its end. In a clip of one
    // second the last full key is at 0.999 s, where alpha is down to 0.001, so the switch isn't
    // seen.
    clip->SetCurve(from, "active", ob::AnimationCurve({{0.0f, 1.0f}, {end * 0.999f, 1.0f}, {end, 0.0f}}));
    // A constant 1 keeps the incoming panel on from the start; it is normally inactive before the
    // clip, and its fade-in would otherwise not show.
    clip->SetCurve(to, "active", ob::AnimationCurve::Linear(0.0f, 1.0f, end, 1.0f));
    clip->SetCurve(to, ob::AnimationCurve::Linear(0.0f, 0.0f, end, 1.0f), alpha);
    clip->SetLength(end);
    return clip;
}

// The controller should be inactive during the call, so that MenuInGame wakes with its fields
// already filled. The returned component belongs to the controller.
MenuInGame* OblimarMenu::Build(ob::GameObject& controller) {
    // Made under the controller, so it sleeps with it while the game logic is put together.
    ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("InGameMenu Canvas", ReferenceResolution, 0.5f,
                                                           MenuSortingOrder, controller.GetTransform());
    ob::Transform* root = canvas->GetTransform();
    auto* menu = controller.AddComponent<MenuInGame>();

    // Made before the panels so that it lies behind them: a press beside the open panel lands here
    // and closes the menu, while a press on the panel does not.
    ob::Image* fastExit = ob::DefaultControls::CreateImage(root, "fastExit", ShadeColor);
    Place(fastExit->GetRectTransform(), {0.0f, 0.0f}, {1.0f, 1.0f});
    ob::Ref<MenuInGame> handle(menu);
    fastExit->GetGameObject()->AddComponent<ob::Button>()->onClick.Connect([handle] {
        if (handle) {
            handle->FastClose();
        }
    });
    fastExit->GetGameObject()->SetActive(false);
    menu->fastExit = fastExit->GetGameObject();

    // A plain full-size holder with no image added, so it doesn't cover the shade. It also carries
    // the Animation, which makes the panels its direct children and their bare names valid clip
    // paths.
    ob::RectTransform* panels = ob::DefaultControls::CreateUIObject("Panels", root);
    Place(panels, {0.0f, 0.0f}, {1.0f, 1.0f});
    auto* anims = panels->GetGameObject()->AddComponent<ob::Animation>();
    anims->playAutomatically = false;
    AddClips(*anims);
    // Together with playAutomatically being off, this keeps any clip from moving the panels when
    // the scene wakes.
    anims->SetEnabled(false);
    menu->Anims = anims;
    BuildMainPanel(panels->GetTransform(), *menu);
    // Must follow BuildMainPanel, which sets MainSett.
    menu->MainSett->SetActive(false);
    BuildAllCarsPanel(panels->GetTransform(), *menu);

    ob::Button* open = MenuButton(root, Say("Меню", "Menu"), "MenuButton", {0.0f, 0.0f}, {150.0f, 64.0f}, *menu,
                                  &MenuInGame::OpenMain);
    // Moves the button from the centre, where MenuButton puts it, to the top edge's middle, 150
    // units down: height 930 of 1080 at the reference resolution.
    Place(RectOf(open), {0.5f, 1.0f}, {0.5f, 1.0f}, {0.0f, -150.0f}, {150.0f, 64.0f});
    menu->MenuButton = open->GetGameObject();
    ob::Text* version = Label(root, "Oblimar " + std::string(ob::BuildInfo::Version()), 22, {0.0f, 0.0f},
                              {400.0f, 36.0f}, "versionText");
    // Re-anchors the label to the bottom left corner. With a centred pivot, 220 less half the
    // width of 400 leaves a margin of 20.
    Place(version->GetRectTransform(), {0.0f, 0.0f}, {0.0f, 0.0f}, {220.0f, 30.0f}, {400.0f, 36.0f});
    version->GetGameObject()->SetActive(false);
    menu->versionText = version->GetGameObject();
    // Built last so that its backdrop lies over the panels and the menu button and can take their
    // presses.
    BuildMessageBox(root, *menu);
    return menu;
}
