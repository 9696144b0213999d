/*
 * Creates a CarSettingsManager on the controller and builds its interface on the canvas: the
 * tuning panel, the HUD button that toggles it and the notice. Control runs from a widget's event
 * to a handler that looks up the manager through an ob::Ref and calls one of its methods; the
 * manager reaches the widgets through the fields Build fills in. The notice is faded by a clip
 * whose curve drives the CanvasGroup that Build puts on it. InGameMenu must be on the controller
 * and the ground table must exist before Build runs.
 */
#include "content/OblimarTuningPanel.h"

#include "core/GameState.h"
#include "core/InGameMenu.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/tuning/CarSettingsManager.h"
#include "vehicle/tuning/TuningPanelButton.h"

#include <string>

namespace {

using ob::Vector2;

const ob::Color PanelColor{0.08f, 0.09f, 0.11f, 0.88f};
const ob::Color NoticeColor{0.10f, 0.11f, 0.14f, 0.94f};

// Only the exact value "RU" selects Russian; every other value gives English. The choice is made
// as each caption is created.
bool Russian() { return GameState::Settings().Language == "RU"; }
std::string Say(const char* ru, const char* en) { return Russian() ? ru : en; }

// Both anchors sit on one point, so the size delta is the real size, and the centred pivot makes
// the offset run from that point to the middle of the rectangle. Anchored at the top centre with
// offset {60, -90} and size {160, 34}, it spans x from -20 to 140 and y from -107 to -73.
ob::RectTransform* Place(ob::RectTransform* rect, Vector2 anchor, Vector2 offset, Vector2 size) {
    rect->SetAnchors(anchor, anchor);
    rect->SetPivot({0.5f, 0.5f});
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(offset);
    return rect;
}

// Offsets count from the top centre of the parent, so y is negative going down. The label takes no
// raycasts, so it can't catch a click meant for a control.
ob::Text* Label(ob::Transform* parent, const std::string& text, int size, Vector2 offset, Vector2 box,
                const char* name) {
    ob::Text* label = ob::DefaultControls::CreateText(parent, text, size, name);
    Place(label->GetRectTransform(), {0.5f, 1.0f}, offset, box);
    label->SetAlignment(ob::TextAnchor::MiddleLeft);
    label->SetColor(ob::Color::White());
    label->raycastTarget = false;
    return label;
}

ob::Button* Button(ob::Transform* parent, const std::string& text, const char* name, Vector2 offset, Vector2 size) {
    ob::Button* button = ob::DefaultControls::CreateButton(parent, text, name);
    Place(ob::RectTransform::Find(button->GetGameObject()), {0.5f, 1.0f}, offset, size);
    return button;
}

// One row of the panel: caption, field and range hint.
ob::InputField* Field(ob::Transform* panel, const std::string& caption, const char* name, float y,
                      ob::Ref<ob::Text>& hint) {
    // Across the row the caption spans x from -300 to -40, the field -20 to 140 and the hint 160
    // to 340, all within the panel's half width of 380. Caption and field share one name, so a
    // lookup by that name is ambiguous.
    Label(panel, caption, 20, {-170.0f, y}, {260.0f, 30.0f}, name);
    ob::InputField* field = ob::DefaultControls::CreateInputField(panel, "", name);
    Place(ob::RectTransform::Find(field->GetGameObject()), {0.5f, 1.0f}, {60.0f, y}, {160.0f, 34.0f});
    // The hint goes out through the reference parameter, straight into the manager's field, and
    // starts empty.
    hint = Label(panel, "", 16, {250.0f, y}, {180.0f, 30.0f}, "Hint");
    return field;
}

} // namespace

std::shared_ptr<ob::AnimationClip> OblimarTuningPanel::NoticeClip() {
    // The name comes from the manager's own constant, so the clip and whoever plays it by that
    // constant stay in step.
    auto clip = std::make_shared<ob::AnimationClip>(CarSettingsManager::NoticeClip, ob::WrapMode::Once);
    // With a length of 3 seconds, alpha rises to 1 by 0.25, holds until 2.6 and reaches 0 at 3.
    // The length must stay above 0.65, or the keys fall out of order.
    clip->SetCurve(
        "",
        ob::AnimationCurve({{0.0f, 0.0f}, {0.25f, 1.0f}, {NoticeClipLength - 0.4f, 1.0f}, {NoticeClipLength, 0.0f}}),
        [](ob::GameObject& target, float value) {
            // A target without a CanvasGroup is left untouched.
            if (auto* group = target.GetComponent<ob::CanvasGroup>()) {
                group->alpha = value;
                // Faded out, it must not take the clicks meant for the HUD below it.
                group->blocksRaycasts = value > 0.01f;
            }
        });
    return clip;
}

// The manager comes first because the fields and handlers below need it. The panel, the HUD button
// and the notice then join the canvas in that order, which puts the notice on top.
CarSettingsManager* OblimarTuningPanel::Build(ob::Canvas& canvas, ob::GameObject& controller) {
    auto* manager = controller.AddComponent<CarSettingsManager>();
    manager->menuManager = controller.GetComponent<InGameMenu>();
    // The panel takes the live table itself when it wakes; the standard values are the table's own.
    for (const Tavik_GroundMaterials::GroundMaterialFrictions& ground : Tavik_GroundMaterials::instance()->frictions) {
        // One entry per ground in the table's order, so an index here means the same ground there.
        manager->ListStandartForward.push_back(ground.forwardStiffness);
    }
    // Each handler copies this reference and tests it when the event fires, so an event that finds
    // no manager does nothing.
    ob::Ref<CarSettingsManager> self(manager);
    ob::Transform* root = canvas.GetTransform();

    ob::Image* back = ob::DefaultControls::CreateImage(root, "Tuning Panel", PanelColor);
    Place(back->GetRectTransform(), {0.5f, 0.5f}, {0.0f, 0.0f}, {760.0f, 560.0f});
    ob::GameObject* panel = back->GetGameObject();
    ob::Transform* at = back->GetTransform();
    Label(at, Say("Настройки машины", "Car tuning"), 26, {0.0f, -34.0f}, {400.0f, 34.0f}, "Title")
        ->SetAlignment(ob::TextAnchor::MiddleCenter);

    // Ties a field's finished edit to a manager method taking the text. The helper borrows self
    // only while Build runs; the connected handler keeps its own copy.
    auto bind = [&self](ob::InputField* field, void (CarSettingsManager::*handler)(const std::string&)) {
        field->onEndEdit.Connect([self, handler](const std::string& text) {
            if (CarSettingsManager* m = self.Get()) {
                (m->*handler)(text);
            }
        });
    };
    // Rows step down by 50 units from -90 to -290, and the 34-unit fields leave gaps of 16. A new
    // row also means moving the toggles at -350 and the buttons at -420.
    manager->forceMotorText = Field(at, Say("Сила мотора", "Engine force"), "Engine Force", -90.0f, manager->tipMotor);
    bind(manager->forceMotorText.Get(), &CarSettingsManager::MotorChange);
    manager->maxSpeedText = Field(at, Say("Макс. скорость", "Top speed"), "Top Speed", -140.0f, manager->tipMaxSpeed);
    bind(manager->maxSpeedText.Get(), &CarSettingsManager::maxSpeed);
    manager->forceBrakeText =
        Field(at, Say("Сила тормоза", "Brake force"), "Brake Force", -190.0f, manager->tipBrakingForce);
    bind(manager->forceBrakeText.Get(), &CarSettingsManager::brakeForce);
    manager->supsensionFront = Field(at, Say("Передняя подвеска", "Front suspension"), "Front Suspension", -240.0f,
                                     manager->tipSuspensionFront);
    bind(manager->supsensionFront.Get(), &CarSettingsManager::FrontChange);
    manager->supsensionBack =
        Field(at, Say("Задняя подвеска", "Rear suspension"), "Rear Suspension", -290.0f, manager->tipSuspensionBack);
    bind(manager->supsensionBack.Get(), &CarSettingsManager::BackChange);

    ob::Toggle* front = ob::DefaultControls::CreateToggle(at, Say("Передний привод", "Front drive"), "Front Drive");
    Place(ob::RectTransform::Find(front->GetGameObject()), {0.5f, 1.0f}, {-150.0f, -350.0f}, {240.0f, 30.0f});
    front->onValueChanged.Connect([self](bool on) {
        if (CarSettingsManager* m = self.Get()) {
            m->PressFrontToggle(on);
        }
    });
    manager->FrontToggle = front;
    ob::Toggle* rear = ob::DefaultControls::CreateToggle(at, Say("Задний привод", "Rear drive"), "Rear Drive");
    Place(ob::RectTransform::Find(rear->GetGameObject()), {0.5f, 1.0f}, {150.0f, -350.0f}, {240.0f, 30.0f});
    rear->onValueChanged.Connect([self](bool on) {
        if (CarSettingsManager* m = self.Get()) {
            m->PressRearToggle(on);
        }
    });
    manager->BackToggle = rear;

    // The counterpart of bind for methods without an argument; the notice uses it too.
    auto action = [&self](ob::Button* button, void (CarSettingsManager::*handler)()) {
        button->onClick.Connect([self, handler] {
            if (CarSettingsManager* m = self.Get()) {
                (m->*handler)();
            }
        });
    };
    // Three buttons 220 wide, centred 240 apart, leave gaps of 20 and end at 350 either side of
    // the centre.
    action(Button(at, Say("Сбросить", "Reset"), "Reset Values", {-240.0f, -420.0f}, {220.0f, 44.0f}),
           &CarSettingsManager::ResetRideAndValues);
    action(Button(at, Say("Сбросить подвеску", "Reset suspension"), "Reset Wheels", {0.0f, -420.0f}, {220.0f, 44.0f}),
           &CarSettingsManager::ResetWheels);
    action(Button(at, Say("Сцепление по умолчанию", "Standard grip"), "Standard Grounds", {240.0f, -420.0f},
                  {220.0f, 44.0f}),
           &CarSettingsManager::SetStandartGrounds);
    // The panel starts closed. The HUD button hangs on the canvas root rather than on the panel,
    // so hiding the panel doesn't hide the button that opens it.
    panel->SetActive(false);

    // The HUD button: opens the panel, and closes it by the menu's rule.
    ob::Button* open = ob::DefaultControls::CreateButton(root, Say("Тюнинг", "Tuning"), "Tuning Button");
    Place(ob::RectTransform::Find(open->GetGameObject()), {0.0f, 1.0f}, {90.0f, -40.0f}, {150.0f, 44.0f});
    auto* toggle = open->GetGameObject()->AddComponent<TuningPanelButton>();
    toggle->panel = panel;
    toggle->settings = manager;
    ob::Ref<TuningPanelButton> opener(toggle);
    open->onClick.Connect([opener] {
        if (TuningPanelButton* b = opener.Get()) {
            b->OnClicked();
        }
    });

    // The notice, over everything; a click dismisses it.
    ob::Button* notice = ob::DefaultControls::CreateButton(root, "", "Massage");
    // Centred 250 units below the top edge of the canvas, covering y from -205 to -295.
    Place(ob::RectTransform::Find(notice->GetGameObject()), {0.5f, 1.0f}, {0.0f, -250.0f}, {820.0f, 90.0f});
    if (auto* image = notice->GetGameObject()->GetComponent<ob::Image>()) {
        image->SetColor(NoticeColor);
    }
    // NoticeClip's curve works through this group. Zero alpha matches the clip's first key, so the
    // notice can't flash before the fade begins.
    auto* group = notice->GetGameObject()->AddComponent<ob::CanvasGroup>();
    group->alpha = 0.0f;
    ob::Text* text = ob::DefaultControls::CreateText(notice->GetTransform(), "", 20, "MessageText");
    ob::RectTransform* textRect = text->GetRectTransform();
    // With the anchors on opposite corners, the size delta is a difference from the parent: 820 by
    // 90 less 30 by 10 leaves 790 by 80 for the text.
    textRect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    textRect->SetSizeDelta({-30.0f, -10.0f});
    text->SetAlignment(ob::TextAnchor::MiddleCenter);
    text->SetColor(ob::Color::White());
    text->raycastTarget = false;
    // The button's own caption would overlap MessageText, so it is switched off if there is one.
    if (ob::Transform* caption = notice->GetTransform()->Find("Text")) {
        caption->GetGameObject()->SetActive(false);
    }
    auto* animation = notice->GetGameObject()->AddComponent<ob::Animation>();
    // Activating the notice must not start the clip by itself; playing it is a separate step.
    animation->playAutomatically = false;
    animation->AddClip(NoticeClip());
    action(notice, &CarSettingsManager::ExitMassage);
    manager->MassageObj = notice->GetGameObject();
    manager->AnimationMassage = animation;
    manager->MessageText = text;
    notice->GetGameObject()->SetActive(false);
    return manager;
}
