#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class Light;
class Slider;
class Toggle;
class Button;
class InputField;
class Text;
class Transform;
} // namespace ob

// Stands in for the main menu until the menus take its place: it does what the main menu's start
// must do for the core (fresh scene and map-session records, pause reset, physics timing reset).
class PlaceholderMenu final : public ob::Behaviour {
    OB_COMPONENT(PlaceholderMenu)

    void Start() override;
};

// The placeholder menu's backdrop and panel: a lit 3D scene whose centre piece turns, and controls
// that answer the mouse, touches and keys (a speed slider, a shadow toggle, a text field, a reset
// button), so that a person can see the engine draw and respond before the real menu exists.
class PlaceholderShowcase final : public ob::Behaviour {
    OB_COMPONENT(PlaceholderShowcase)

    ob::Ref<ob::Transform> spinner;
    ob::Ref<ob::Light> sun;
    ob::Ref<ob::Slider> speed;
    ob::Ref<ob::Toggle> shadows;
    ob::Ref<ob::InputField> field;
    ob::Ref<ob::Button> reset;
    ob::Ref<ob::Text> echo;
    // Degrees a second at the slider's full value.
    float maxDegreesPerSecond = 180.0f;

    void Start() override;
    void Update() override;
};
