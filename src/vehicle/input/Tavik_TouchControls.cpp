/*
 * Builds the driving controls on a canvas and draws the arrow and wheel sprites in code. Build
 * makes the sprites, then creates the objects one after another and stores the driving controls in
 * a Tavik_MobileButtons component on the canvas. The order matters twice: later siblings are drawn
 * over earlier ones, and a component that looks up its neighbours has to come after them. The
 * wheel, its nitrous button and the joystick start inactive. RegisterInputComponents is separate
 * and ties component types and fields to names.
 */
#include "vehicle/input/Tavik_TouchControls.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Math.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/EventTrigger.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Sprite.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/input/InGameCheckKeyboard.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/input/Tavik_MobileUIDrag.h"
#include "vehicle/input/Tavik_UIController.h"
#include "vehicle/input/Tavik_UIJoystick.h"
#include "vehicle/input/Tavik_UISteeringWheelController.h"
#include "vehicle/input/UnifiedMouseCapture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using ob::Color;
using ob::Vector2;

// A white sprite whose alpha is the coverage of a shape given as a signed distance (pixels,
// negative inside), sampled at pixel centres; tinted by the image colour.
std::shared_ptr<ob::Sprite> ShapeSprite(const char* name, int size,
                                        const std::function<float(float, float)>& distance) {
    auto texture = std::make_shared<ob::Texture2D>(size, size);
    texture->name = name;
    texture->wrapMode = ob::TextureWrapMode::Clamp;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float d = distance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // The half-pixel shift centres a soft edge, one pixel wide, on the outline: d = -0.5
            // gives 1, d = 0 gives 0.5 (alpha 128) and d = 0.5 gives 0.
            const float coverage = ob::Mathf::Clamp01(0.5f - d);
            texture->SetPixel(x, y, 255, 255, 255, static_cast<uint8_t>(std::lround(coverage * 255.0f)));
        }
    }
    texture->Apply();
    return ob::Sprite::Create(texture);
}

// Distance from p to the segment from a to b. The projection t is held to 0 .. 1, so past an end
// the distance is to that end point, which gives strokes round caps. With a = (0, 0), b = (10, 0)
// and p = (13, 4), t is 1.3, clamped to 1, and the result is 5. The ends must differ, or the
// division is by zero.
float Segment(Vector2 p, Vector2 a, Vector2 b) {
    const Vector2 ab = b - a;
    const float t = ob::Mathf::Clamp01(glm::dot(p - a, ab) / glm::dot(ab, ab));
    return glm::length(p - (a + ab * t));
}

struct Sprites {
    std::shared_ptr<const ob::Sprite> panel;
    std::shared_ptr<const ob::Sprite> round;
    std::shared_ptr<const ob::Sprite> arrowLeft;
    std::shared_ptr<const ob::Sprite> arrowRight;
    std::shared_ptr<const ob::Sprite> wheel;
};

Sprites MakeSprites() {
    const ob::DefaultControls::Resources& standard = ob::DefaultControls::StandardResources();
    Sprites s;
    s.panel = standard.standard;
    s.round = standard.knob;
    // A chevron in a 64-pixel square, pointing left or right.
    auto chevron = [](float direction) {
        // Captured by value, since the returned function runs after this call's parameter is gone.
        return [direction](float x, float y) {
            const Vector2 p(x, y);
            // With direction 1 the tip is at (18, 32) and the arms end at x = 44, so it points
            // left; -1 mirrors it about x = 32. The nearer arm gives the distance, and taking off
            // 5 makes each arm 10 pixels wide.
            const Vector2 tip(32.0f - 14.0f * direction, 32.0f);
            const float d = std::min(Segment(p, tip, {32.0f + 12.0f * direction, 12.0f}),
                                     Segment(p, tip, {32.0f + 12.0f * direction, 52.0f}));
            return d - 5.0f;
        };
    };
    s.arrowLeft = ShapeSprite("ArrowLeft", 64, chevron(1.0f));
    s.arrowRight = ShapeSprite("ArrowRight", 64, chevron(-1.0f));
    // A rim with three spokes and a hub, so that its turning shows.
    s.wheel = ShapeSprite("SteeringWheel", 128, [](float x, float y) {
        const Vector2 p(x, y);
        const Vector2 c(64.0f, 64.0f);
        // A band 8 pixels either side of radius 54: it runs from 46 to 62 and stays 2 pixels
        // inside the edge of the texture.
        const float rim = std::fabs(glm::length(p - c) - 54.0f) - 8.0f;
        const float hub = glm::length(p - c) - 14.0f;
        // Rows grow downwards: the top spoke points to y = 10.
        const float spokes =
            std::min({Segment(p, c, {64.0f, 10.0f}), Segment(p, c, {12.0f, 84.0f}), Segment(p, c, {116.0f, 84.0f})}) -
            5.0f;
        // The smallest distance wins, which joins the three shapes into one.
        return std::min({rim, hub, spokes});
    });
    return s;
}

// A rectangle of `size` centred `offset` canvas units from the anchor corner `anchor`.
ob::RectTransform* Place(ob::RectTransform* rect, Vector2 anchor, Vector2 offset, Vector2 size) {
    // With both anchors on one point the size delta is the full size. Anchor (1, 0), offset (-85,
    // 125) and size (110, 190) give a rectangle from 140 to 30 units left of the right edge and
    // from 30 to 220 above the bottom.
    rect->SetAnchors(anchor, anchor);
    rect->SetPivot({0.5f, 0.5f});
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(offset);
    return rect;
}

ob::Image* MakeImage(ob::Transform* parent, std::string name, const std::shared_ptr<const ob::Sprite>& sprite,
                     Color color, bool sliced = false) {
    ob::RectTransform* rect = ob::DefaultControls::CreateUIObject(std::move(name), parent);
    ob::Image* image = rect->GetGameObject()->AddComponent<ob::Image>();
    image->SetSprite(sprite);
    image->SetType(sliced ? ob::Image::Type::Sliced : ob::Image::Type::Simple);
    image->SetColor(color);
    return image;
}

// A touch button: an image, a button for its interactable state and tint, and the controller.
Tavik_UIController* MakeButton(ob::Transform* parent, std::string name, const std::shared_ptr<const ob::Sprite>& sprite,
                               Color color, Vector2 anchor, Vector2 offset, Vector2 size, bool sliced = false) {
    ob::Image* image = MakeImage(parent, std::move(name), sprite, color, sliced);
    Place(ob::RectTransform::Find(image->GetGameObject()), anchor, offset, size);
    ob::GameObject* go = image->GetGameObject();
    ob::Button* button = go->AddComponent<ob::Button>();
    button->targetGraphic = image;
    // Added last, because the controller's Awake looks for the Button on the same object.
    return go->AddComponent<Tavik_UIController>();
}

// A vertical slider pushed up from the bottom: the gradual pedal.
Tavik_UIController* MakeGradualPedal(ob::Transform* parent, const Sprites& sprites, Vector2 anchor, Vector2 offset,
                                     Vector2 size) {
    // The Slider on this object makes Tavik_UIController take its slider branch: the input is the
    // slider's value while held and 0 once released.
    ob::Slider* slider = ob::DefaultControls::CreateSlider(parent, "GradualGasButton");
    ob::GameObject* go = slider->GetGameObject();
    Place(ob::RectTransform::Find(go), anchor, offset, size);
    slider->SetDirection(ob::Slider::Direction::BottomToTop);
    slider->SetValueWithoutNotify(0.0f);
    if (ob::RectTransform* handle = slider->handleRect.Get()) {
        handle->SetSizeDelta({size.x * 0.4f, size.x * 0.6f});
        if (ob::Image* knob = handle->GetGameObject()->GetComponent<ob::Image>()) {
            knob->SetSprite(sprites.panel);
            knob->SetType(ob::Image::Type::Sliced);
            knob->SetColor({0.85f, 0.95f, 0.85f, 0.9f});
        }
    }
    return go->AddComponent<Tavik_UIController>();
}

} // namespace

Tavik_MobileButtons* Tavik_TouchControls::Build(ob::GameObject& canvas) {
    ob::Transform* root = canvas.GetTransform();
    const Sprites sprites = MakeSprites();
    const Vector2 bottomLeft(0.0f, 0.0f);
    const Vector2 bottomRight(1.0f, 0.0f);
    const Color gas{0.25f, 0.75f, 0.3f, 0.75f};
    const Color brakeColour{0.85f, 0.25f, 0.2f, 0.75f};
    const Color plain{1.0f, 1.0f, 1.0f, 0.6f};
    const Color nitrous{0.25f, 0.55f, 0.95f, 0.8f};

    // First, so that every control is drawn over it and takes its own presses.
    ob::Image* dragArea = MakeImage(root, "CameraDragArea", nullptr, {0.0f, 0.0f, 0.0f, 0.0f});
    ob::RectTransform* dragRect = ob::RectTransform::Find(dragArea->GetGameObject());
    // Anchors on opposite corners with a zero size delta make the area follow the canvas at any
    // size. Its colour has alpha 0, so it stays invisible.
    dragRect->SetAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    dragRect->SetSizeDelta({0.0f, 0.0f});
    dragRect->SetAnchoredPosition({0.0f, 0.0f});
    dragArea->GetGameObject()->AddComponent<Tavik_MobileUIDrag>();

    Tavik_MobileButtons* buttons = canvas.AddComponent<Tavik_MobileButtons>();
    // Measured from the right edge, the gas pedal spans 140 to 30 units, the gradual pedal 205 to
    // 155 and the brake 330 to 220, which leaves 15 units between neighbours. Keep such gaps when
    // changing a size or offset, since where two controls overlap the later one lies on top.
    buttons->gasButton =
        MakeButton(root, "GasButton", sprites.panel, gas, bottomRight, {-85.0f, 125.0f}, {110.0f, 190.0f}, true);
    buttons->gradualGasButton = MakeGradualPedal(root, sprites, bottomRight, {-180.0f, 125.0f}, {50.0f, 190.0f});
    buttons->brakeButton = MakeButton(root, "BrakeButton", sprites.panel, brakeColour, bottomRight, {-275.0f, 95.0f},
                                      {110.0f, 130.0f}, true);
    // The upper controls keep 20 units clear of those below: the handbrake starts at 180 over the
    // brake's top at 160, the nitrous button at 240 over the gas pedal's top at 220.
    buttons->handbrakeButton = MakeButton(root, "HandbrakeButton", sprites.panel, {0.95f, 0.6f, 0.15f, 0.75f},
                                          bottomRight, {-275.0f, 215.0f}, {90.0f, 70.0f}, true);
    buttons->NOSButton =
        MakeButton(root, "NOSButton", sprites.round, nitrous, bottomRight, {-85.0f, 285.0f}, {90.0f, 90.0f});

    buttons->leftButton =
        MakeButton(root, "LeftButton", sprites.arrowLeft, plain, bottomLeft, {95.0f, 95.0f}, {130.0f, 130.0f});
    buttons->rightButton =
        MakeButton(root, "RightButton", sprites.arrowRight, plain, bottomLeft, {245.0f, 95.0f}, {130.0f, 130.0f});

    // The wheel covers 30 to 310 units from the left edge, the same span as the two arrows
    // together, so the two layouts are not meant to be shown at once.
    ob::Image* wheelImage = MakeImage(root, "SteeringWheel", sprites.wheel, plain);
    ob::GameObject* wheel = wheelImage->GetGameObject();
    Place(ob::RectTransform::Find(wheel), bottomLeft, {170.0f, 170.0f}, {280.0f, 280.0f});
    // The controller hides the wheel when it finds no CanvasGroup, so this one is required; a
    // missing EventTrigger it would add itself.
    wheel->AddComponent<ob::CanvasGroup>();
    wheel->AddComponent<ob::EventTrigger>();
    buttons->steeringWheel = wheel->AddComponent<Tavik_UISteeringWheelController>();
    // The wheel's controller can hide it but has no code to show it, so activating it is left to
    // the caller's side.
    wheel->SetActive(false);
    buttons->NOSButtonSteeringWheel =
        MakeButton(root, "NOSButtonSteeringWheel", sprites.round, nitrous, bottomLeft, {375.0f, 70.0f}, {90.0f, 90.0f});
    buttons->NOSButtonSteeringWheel->GetGameObject()->SetActive(false);

    ob::Image* background = MakeImage(root, "Joystick", sprites.round, {1.0f, 1.0f, 1.0f, 0.35f});
    ob::GameObject* stick = background->GetGameObject();
    Place(ob::RectTransform::Find(stick), bottomLeft, {160.0f, 160.0f}, {220.0f, 220.0f});
    // A child anchored at the background's centre, so the joystick can write the handle's offset
    // from the centre straight into its anchored position.
    ob::Image* handle = MakeImage(stick->GetTransform(), "Handle", sprites.round, {1.0f, 1.0f, 1.0f, 0.8f});
    ob::RectTransform* handleRect = ob::RectTransform::Find(handle->GetGameObject());
    Place(handleRect, {0.5f, 0.5f}, {0.0f, 0.0f}, {90.0f, 90.0f});
    // The handle shows where the stick is; presses go to the background.
    handle->raycastTarget = false;
    Tavik_UIJoystick* joystick = stick->AddComponent<Tavik_UIJoystick>();
    joystick->backgroundSprite = ob::RectTransform::Find(stick);
    joystick->handleSprite = handleRect;
    buttons->joystick = joystick;
    stick->SetActive(false);

    return buttons;
}

void RegisterInputComponents() {
    using ob::ComponentRegistry;
    // The strings are the names scene files use, so renaming a C++ member must leave its string as
    // it is.
    ComponentRegistry::Register<Tavik_MobileButtons>("Tavik_MobileButtons")
        .Field("gasButton", &Tavik_MobileButtons::gasButton)
        .Field("gradualGasButton", &Tavik_MobileButtons::gradualGasButton)
        .Field("brakeButton", &Tavik_MobileButtons::brakeButton)
        .Field("leftButton", &Tavik_MobileButtons::leftButton)
        .Field("rightButton", &Tavik_MobileButtons::rightButton)
        .Field("steeringWheel", &Tavik_MobileButtons::steeringWheel)
        .Field("handbrakeButton", &Tavik_MobileButtons::handbrakeButton)
        .Field("NOSButton", &Tavik_MobileButtons::NOSButton)
        .Field("NOSButtonSteeringWheel", &Tavik_MobileButtons::NOSButtonSteeringWheel)
        .Field("gearButton", &Tavik_MobileButtons::gearButton)
        .Field("manager", &Tavik_MobileButtons::manager)
        .Field("joystick", &Tavik_MobileButtons::joystick);
    // No fields are needed: the button and slider are looked up in Awake, and the rest is run-time
    // state.
    ComponentRegistry::Register<Tavik_UIController>("Tavik_UIController");
    // Only the image and the tuning values are registered; the rectangle, canvas group and event
    // trigger are found in SetUp.
    ComponentRegistry::Register<Tavik_UISteeringWheelController>("Tavik_UISteeringWheelController")
        .Field("steeringWheelTexture", &Tavik_UISteeringWheelController::steeringWheelTexture)
        .Field("steeringWheelMaximumsteerAngle", &Tavik_UISteeringWheelController::steeringWheelMaximumsteerAngle)
        .Field("steeringWheelResetPosSpeed", &Tavik_UISteeringWheelController::steeringWheelResetPosSpeed)
        .Field("steeringWheelCenterDeadZoneRadius",
               &Tavik_UISteeringWheelController::steeringWheelCenterDeadZoneRadius);
    ComponentRegistry::Register<Tavik_UIJoystick>("Tavik_UIJoystick")
        .Field("backgroundSprite", &Tavik_UIJoystick::backgroundSprite)
        .Field("handleSprite", &Tavik_UIJoystick::handleSprite);
    ComponentRegistry::Register<Tavik_MobileUIDrag>("Tavik_MobileUIDrag");
    ComponentRegistry::Register<InGameCheckKeyboard>("InGameCheckKeyboard");
    ComponentRegistry::Register<UnifiedMouseCapture>("UnifiedMouseCapture");
}
