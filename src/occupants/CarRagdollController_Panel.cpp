// The occupant panel's widgets, sprites and clips, built by code under a gameplay canvas.
#include "core/GameState.h"
#include "occupants/CarRagdollController.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Outline.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Sprite.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "vehicle/FreeCamManagerBase.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

using ob::Vector2;

// Panel size and where it sits against the canvas's right edge, canvas units.
constexpr Vector2 PanelSize{520.0f, 860.0f};
// Used twice: as the gap left to the canvas edge when the panel is shown, and as the extra
// distance beyond that edge when it is hidden.
constexpr float PanelMargin = 20.0f;
// Seconds of the slide in and out.
constexpr float SlideSeconds = 0.25f;
// Side of a seat button and of a steering-wheel icon, canvas units.
constexpr float SeatButtonSize = 120.0f;
constexpr float WheelIconSize = 56.0f;
// Pixels of the generated sprites (square).
constexpr int SpriteSize = 64;
constexpr int TextSize = 26;
// A toggle's row, its box and the gap from the box to the label, canvas units.
constexpr Vector2 ToggleSize{460.0f, 44.0f};
constexpr float ToggleBoxSize = 36.0f;
// With the box, this starts a toggle's label 46 units from the left of its row.
constexpr float ToggleLabelGap = 10.0f;

// The language is read at the call, so the widgets hold the wording that applied when BuildPanel
// ran. Any setting other than "RU" gives English.
std::string Say(const char* ru, const char* en) { return GameState::Settings().Language == "RU" ? ru : en; }

// A square sprite from a coverage function: `paint` gets the pixel centre in [-1, 1] (y up) and
// returns the colour there (alpha 0 for none).
std::shared_ptr<const ob::Sprite> Draw(const char* name, const std::function<ob::Color(float, float)>& paint) {
    auto texture = std::make_shared<ob::Texture2D>(SpriteSize, SpriteSize);
    for (int y = 0; y < SpriteSize; ++y) {
        for (int x = 0; x < SpriteSize; ++x) {
            // Pixel centres are used, so the picture is symmetrical: with 64 pixels, x = 0 gives u
            // = -0.984 and x = 63 gives 0.984.
            const float u = (static_cast<float>(x) + 0.5f) / SpriteSize * 2.0f - 1.0f;
            // Flipped against u, so that row 0 is the top of the picture and v grows upwards: y =
            // 0 gives 0.984.
            const float v = 1.0f - (static_cast<float>(y) + 0.5f) / SpriteSize * 2.0f;
            const ob::Color c = paint(u, v);
            // Adding 0.5 rounds to the nearest value: 0.5 becomes 128 and 1.0 becomes 255. The
            // clamp keeps the result within a byte, since converting a float beyond that range is
            // undefined.
            auto byte = [](float f) { return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f); };
            texture->SetPixel(x, y, byte(c.r), byte(c.g), byte(c.b), byte(c.a));
        }
    }
    texture->Apply();
    std::shared_ptr<ob::Sprite> sprite = ob::Sprite::Create(texture);
    sprite->name = name;
    return sprite;
}

// A seat seen from above: a rounded cushion with a backrest, on a rounded tile.
ob::Color Seat(float u, float v, ob::Color tile, ob::Color seat) {
    // The larger of the two distances makes the tile a square. Beyond 0.95 it is transparent,
    // which leaves a border of two pixels on each side and a tile 60 pixels wide.
    const float tileCorner = std::max(std::abs(u), std::abs(v));
    if (tileCorner > 0.95f) {
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // The cushion ends at v = 0.25 and the backrest begins at 0.35, so a strip of tile colour
    // about three pixels high separates them. As v points up, the backrest lies towards the top of
    // the button.
    const bool cushion = std::abs(u) < 0.55f && v > -0.6f && v < 0.25f;
    const bool back = std::abs(u) < 0.6f && v > 0.35f && v < 0.7f;
    return cushion || back ? seat : tile;
}

ob::Color SeatFreeColor(float u, float v) {
    return Seat(u, v, {0.22f, 0.55f, 0.30f, 1.0f}, {0.85f, 0.95f, 0.85f, 1.0f});
}

// An occupied seat: the same seat in red with a head on it.
ob::Color SeatBlockColor(float u, float v) {
    // A disc of radius 0.3, as 0.09 is its square, centred slightly above the middle. It is tested
    // before the seat so that it covers the cushion; its top at v = 0.35 just meets the backrest.
    if (u * u + (v - 0.05f) * (v - 0.05f) < 0.09f) {
        return {0.15f, 0.12f, 0.12f, 1.0f};
    }
    return Seat(u, v, {0.70f, 0.20f, 0.18f, 1.0f}, {0.95f, 0.80f, 0.78f, 1.0f});
}

// A steering wheel: rim, hub and three spokes.
ob::Color WheelColor(float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    const ob::Color ink{0.1f, 0.1f, 0.1f, 1.0f};
    if ((r > 0.72f && r < 0.92f) || r < 0.2f) {
        return ink;
    }
    // The spokes run out to 0.8, past the rim's inner edge at 0.72, so no gap shows between them.
    // This test covers the left and right spokes at once, and the next one adds the spoke pointing
    // down.
    const bool horizontal = std::abs(v) < 0.08f && r < 0.8f;
    const bool down = std::abs(u) < 0.08f && v < 0.0f && r < 0.8f;
    return horizontal || down ? ink : ob::Color{0.0f, 0.0f, 0.0f, 0.0f};
}

// Sets only size and position; anchors and pivot stay as the widget was created. The widget must
// have a RectTransform, as it is used unchecked.
ob::RectTransform* Place(ob::Component* widget, Vector2 size, Vector2 position) {
    auto* rect = widget->GetGameObject()->GetComponent<ob::RectTransform>();
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(position);
    return rect;
}

// Returns the game object and not the text, because the controller keeps labels only to switch
// them on and off.
ob::GameObject* Label(ob::Transform* parent, const char* name, std::string text, Vector2 position,
                      Vector2 size = {480.0f, 40.0f}) {
    ob::Text* label = ob::DefaultControls::CreateText(parent, std::move(text), TextSize, name);
    label->SetAlignment(ob::TextAnchor::MiddleCenter);
    label->SetColor(ob::Color::White());
    Place(label, size, position);
    return label->GetGameObject();
}

// The stock button's label is sized for a desktop dialog; on the gameplay canvas it takes the
// panel's text size.
ob::Button* Button(ob::Transform* parent, const char* name, std::string text, Vector2 position,
                   std::function<void()> action, Vector2 size = {300.0f, 60.0f}) {
    ob::Button* button = ob::DefaultControls::CreateButton(parent, std::move(text), name);
    Place(button, size, position);
    if (auto* label = button->GetGameObject()->GetComponentInChildren<ob::Text>(true)) {
        label->SetFontSize(TextSize);
    }
    button->onClick.Connect(std::move(action));
    return button;
}

// A toggle with its box grown to a finger's size, centred on its row, and the label in the panel's
// text size on one line beside it.
ob::Toggle* Toggle(ob::Transform* parent, const char* name, std::string text, Vector2 position) {
    ob::Toggle* toggle = ob::DefaultControls::CreateToggle(parent, std::move(text), name);
    Place(toggle, ToggleSize, position);
    // The parts of the stock toggle are found by name; a part that is not there is skipped and the
    // rest is still laid out.
    if (ob::Transform* box = toggle->GetTransform()->Find("Background")) {
        auto* rect = box->GetGameObject()->GetComponent<ob::RectTransform>();
        // Both anchors sit at the middle of the row's left edge. The box is 36 wide and placed at
        // x = 18, so with its pivot at the centre it covers 0 to 36.
        rect->SetAnchors({0.0f, 0.5f}, {0.0f, 0.5f});
        rect->SetSizeDelta({ToggleBoxSize, ToggleBoxSize});
        rect->SetAnchoredPosition({ToggleBoxSize * 0.5f, 0.0f});
        if (ob::Transform* mark = box->Find("Checkmark")) {
            // The mark is grown with the box, or it would stay at its stock size inside the larger
            // square.
            mark->GetGameObject()->GetComponent<ob::RectTransform>()->SetSizeDelta({ToggleBoxSize, ToggleBoxSize});
        }
    }
    if (ob::Transform* label = toggle->GetTransform()->Find("Label")) {
        auto* rect = label->GetGameObject()->GetComponent<ob::RectTransform>();
        // The label begins 46 units in, clear of the box, and the zero offset below lets it run to
        // the row's right end.
        rect->SetOffsetMin({ToggleBoxSize + ToggleLabelGap, 0.0f});
        rect->SetOffsetMax({0.0f, 0.0f});
        if (auto* t = label->GetGameObject()->GetComponent<ob::Text>()) {
            t->SetColor(ob::Color::White());
            t->SetFontSize(TextSize);
        }
    }
    return toggle;
}

// The panel slides in from beyond the canvas's right edge: its anchored x (from that edge) goes
// between `from` and `to`, whatever size the canvas has by then.
std::shared_ptr<ob::AnimationClip> Slide(std::string name, float from, float to) {
    auto clip = std::make_shared<ob::AnimationClip>(std::move(name), ob::WrapMode::Once);
    // The empty path means the animated object itself, here the panel. The curve is linear, so the
    // opening slide from 540 to -20 passes 260 after 0.125 s.
    clip->SetCurve("", ob::AnimationCurve::Linear(0.0f, from, SlideSeconds, to), [](ob::GameObject& target, float x) {
        if (auto* rect = target.GetComponent<ob::RectTransform>()) {
            // Only x is driven; y is read back and written unchanged, so the clip does not disturb
            // the panel's height on the canvas.
            rect->SetAnchoredPosition({x, rect->GetAnchoredPosition().y});
        }
    });
    return clip;
}

} // namespace

CarRagdollController* CarRagdollController::BuildPanel(ob::Transform& canvas) {
    ob::Image* background = ob::DefaultControls::CreateImage(&canvas, "RagdollPanel", {0.08f, 0.09f, 0.11f, 0.88f});
    ob::RectTransform* rect = background->GetRectTransform();
    // Anchor and pivot both lie on the right edge at half height, so x is the distance of the
    // panel's right side from that edge of the canvas. The slide depends on this: its positions
    // hold for any canvas width.
    rect->SetAnchors({1.0f, 0.5f}, {1.0f, 0.5f});
    rect->SetPivot({1.0f, 0.5f});
    rect->SetSizeDelta(PanelSize);
    // The panel starts where the opening clip starts, at x = 540. Being 520 wide, its left side is
    // then 20 units beyond the canvas edge, and the first opening begins without a jump.
    rect->SetAnchoredPosition({PanelSize.x + PanelMargin, 0.0f});
    ob::GameObject* panelObject = background->GetGameObject();
    ob::Transform* panel = panelObject->GetTransform();

    const float hiddenX = PanelSize.x + PanelMargin;
    const float shownX = -PanelMargin;
    auto* animation = panelObject->AddComponent<ob::Animation>();
    // The panel must stay hidden until PlayClip asks for a slide.
    animation->playAutomatically = false;
    // The clips are registered under the names PlayClip passes, so that OpenRagdoll and
    // CloseRagdoll find them on this animation.
    animation->AddClip(Slide(std::string(OpenClip), hiddenX, shownX));
    animation->AddClip(Slide(std::string(CloseClip), shownX, hiddenX));

    auto* c = panelObject->AddComponent<CarRagdollController>();
    c->panelAnimation = animation;
    c->SeatFree = Draw("SeatFree", SeatFreeColor);
    c->SeatBlock = Draw("SeatBlock", SeatBlockColor);
    // The handlers hold this reference and test it before each call, so a tap that arrives after
    // the controller is gone does nothing. That matters for the opener button, which is a child of
    // the canvas and not of the panel.
    ob::Ref<CarRagdollController> self(c);
    // Turns a controller method without arguments into a click handler. Handlers that pass a seat
    // number or a toggle value are written out separately below.
    auto call = [self](void (CarRagdollController::*method)()) {
        return [self, method] {
            if (self) {
                (self.Get()->*method)();
            }
        };
    };

    Label(panel, "Title", Say("Пассажиры", "Occupants"), {0.0f, 385.0f});
    // Sits 215 right of centre and is 60 wide, so it ends at 245, within the panel's half width of
    // 260.
    Button(panel, "Close", "X", {215.0f, 385.0f}, call(&CarRagdollController::CloseRagdoll), {60.0f, 60.0f});
    c->ClickCarText = Label(panel, "ClickCarText", Say("Нажмите на машину", "Tap a car"), {0.0f, 320.0f});

    // The seat chooser: front seats on top, the right-hand seats on the right.
    ob::RectTransform* chooser = ob::DefaultControls::CreateUIObject("AllChoose", panel, {320.0f, 340.0f});
    chooser->SetAnchoredPosition({0.0f, 140.0f});
    c->AllChoose = chooser->GetGameObject();
    const std::shared_ptr<const ob::Sprite> wheel = Draw("SteeringWheel", WheelColor);
    // Listed in seat order, 1 to 4, relative to the chooser's middle. With 120-unit buttons, the
    // columns are 40 apart and the rows 30 apart.
    const Vector2 seatPositions[VechileDataRagDoll::SeatCount] = {
        {80.0f, 40.0f}, {-80.0f, 40.0f}, {80.0f, -110.0f}, {-80.0f, -110.0f}};
    // These only name the widgets. Which seat a tap selects comes from the number captured in the
    // handler below, so that number and the position above must agree.
    const char* seatNames[VechileDataRagDoll::SeatCount] = {"RagDollFrontRight", "RagDollFrontLeft", "RagDollBackRight",
                                                            "RagDollBackLeft"};
    for (int seat = 1; seat <= VechileDataRagDoll::SeatCount; ++seat) {
        ob::Image* image = ob::DefaultControls::CreateImage(chooser->GetTransform(), seatNames[seat - 1]);
        image->SetSprite(c->SeatFree);
        Place(image, {SeatButtonSize, SeatButtonSize}, seatPositions[seat - 1]);
        auto* outline = image->GetGameObject()->AddComponent<ob::Outline>();
        outline->SetEffectColor({0.0f, 0.0f, 0.0f, 0.8f});
        outline->SetEffectDistance({3.0f, -3.0f});
        // Off to begin with, as ResetAllButton leaves it; SelectSeat switches it on for the seats
        // that are not chosen.
        outline->SetEnabled(false);
        auto* button = image->GetGameObject()->AddComponent<ob::Button>();
        button->targetGraphic = image;
        // The seat number is captured by value, so each button keeps its own and does not follow
        // the loop variable.
        button->onClick.Connect([self, seat] {
            if (self) {
                self->SelectSeat(seat);
            }
        });
        *c->ButtonsSeatAll.Seat(seat) = image;
    }
    // Each entry pairs the controller field to fill with the column of its seat, so both icons
    // share one piece of code. SelectCar later shows them by the car's settings.
    for (auto [field, x, name] : {std::tuple{&c->steeringWheelRight, 80.0f, "steeringWheelRight"},
                                  std::tuple{&c->steeringWheelLeft, -80.0f, "steeringWheelLeft"}}) {
        ob::Image* icon = ob::DefaultControls::CreateImage(chooser->GetTransform(), name);
        icon->SetSprite(wheel);
        // The icon is only a picture and must not intercept taps.
        icon->raycastTarget = false;
        // Places the icon directly on top of the front seat button: 40 + 0.5 * (120 + 56) = 128,
        // so its lower side and the button's upper side both lie at 100.
        Place(icon, {WheelIconSize, WheelIconSize}, {x, 40.0f + 0.5f * (SeatButtonSize + WheelIconSize)});
        *field = icon->GetGameObject();
    }
    c->clickSeatText = Label(panel, "clickSeatText", Say("Выберите место", "Choose a seat"), {0.0f, -60.0f});

    // This button, the replay notice and the delete button share one position. RefreshSpawnButton
    // shows either the first or the second, and both need an empty seat, while SelectSeat offers
    // the third for an occupied one.
    c->btnSpawn =
        Button(panel, "btnSpawn", Say("Посадить", "Seat occupant"), {0.0f, -120.0f}, call(&CarRagdollController::Spawn))
            ->GetGameObject();
    c->disableReplayLabel =
        Label(panel, "disableReplayLabel",
              Say("Во время повтора нельзя добавлять пассажиров", "Occupants cannot be added during a replay"),
              {0.0f, -120.0f}, {480.0f, 60.0f});
    c->btnDelete =
        Button(panel, "btnDelete", Say("Удалить", "Delete"), {0.0f, -120.0f}, call(&CarRagdollController::DeleteThis))
            ->GetGameObject();
    ob::Toggle* beltToggle = Toggle(panel, "belt", Say("Ремень безопасности", "Seat belt"), {0.0f, -185.0f});
    // Raised by the player's taps; the controller's own refreshes use Check, which does not
    // notify, so the belt is not set again by its own display.
    beltToggle->onValueChanged.Connect([self](bool value) {
        if (self) {
            self->BeltThis(value);
        }
    });
    c->belt = beltToggle;
    c->btnDeleteAll = Button(panel, "btnDeleteAll", Say("Удалить всех", "Delete all"), {0.0f, -250.0f},
                             call(&CarRagdollController::DeleteAll))
                          ->GetGameObject();
    ob::Toggle* movable =
        Toggle(panel, "MovableManqToggle", Say("Подвижные пассажиры", "Movable occupants"), {0.0f, -310.0f});
    // The value is passed on as it is, on for movable; ToggleStatic does the inversion.
    movable->onValueChanged.Connect([self](bool value) {
        if (self) {
            self->ToggleStatic(value);
        }
    });
    c->MovableManqToggle = movable;
    // At y = -385 and 90 high, the tip ends at -430, exactly the panel's lower side, so there is
    // no room below it for another row.
    c->textTip = Label(panel, "textTip",
                       Say("Подвижные пассажиры — это физика: они падают и вылетают из машины",
                           "Movable occupants are physical: they fall and fly out of the car"),
                       {0.0f, -385.0f}, {480.0f, 90.0f});
    c->joyTip = Label(panel, "joyTip",
                      Say("Управление скрыто, пока открыта панель", "Controls are hidden while the panel is open"),
                      {0.0f, 255.0f}, {480.0f, 60.0f});

    // Two notices about the movable mode, closed together.
    c->AutomaticPhys1 =
        Label(panel, "AutomaticPhys1", Say("Пассажиры стали подвижными", "Occupants are now movable"), {0.0f, 0.0f});
    c->AutomaticPhys2 = Button(panel, "AutomaticPhys2", Say("Понятно", "Okay"), {0.0f, -50.0f},
                               call(&CarRagdollController::OkayPhysics))
                            ->GetGameObject();
    c->AutomaticPhys1->SetActive(false);
    c->AutomaticPhys2->SetActive(false);
    c->joyTip->SetActive(false);
    // Hides the seat buttons and both wheel icons together, as they are its children. SelectCar
    // shows it once a car is chosen.
    c->AllChoose->SetActive(false);
    // These widgets depend on a chosen car and seat, so they begin hidden and SelectSeat or the
    // periodic refreshes bring them up. The car and seat hints and the delete-all button are left
    // visible.
    c->btnSpawn->SetActive(false);
    c->btnDelete->SetActive(false);
    c->disableReplayLabel->SetActive(false);
    beltToggle->GetGameObject()->SetActive(false);
    c->textTip->SetActive(false);

    // Opens and closes the panel until the free camera's spawner does it.
    ob::Button* opener = Button(&canvas, "OccupantsButton", Say("Пассажиры", "Occupants"), {0.0f, 0.0f},
                                call(&CarRagdollController::TogglePanel), {200.0f, 60.0f});
    ob::RectTransform* openerRect = opener->GetGameObject()->GetComponent<ob::RectTransform>();
    // Replaces the placement made by Button, whose zero position was only a filler. With anchor
    // and pivot both in the canvas's top right corner, the negative margins leave 20 units to
    // either edge.
    openerRect->SetAnchors({1.0f, 1.0f}, {1.0f, 1.0f});
    openerRect->SetPivot({1.0f, 1.0f});
    openerRect->SetAnchoredPosition({-PanelMargin, -PanelMargin});
    return c;
}
