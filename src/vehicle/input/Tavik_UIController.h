#pragma once

#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"
#include "vehicle/Tavik_Core.h"

#include <memory>

namespace ob {
class Button;
class Slider;
} // namespace ob

class Tavik_Settings;

// One touch pedal or arrow of the touch controls: a button whose input rises while it is held
// (UIButtonSensitivity a second) and falls when released (UIButtonGravity a second), or a slider
// used as a gradual pedal whose input is the slider's value while it is held.
class Tavik_UIController final : public Tavik_Core, public ob::IPointerDownHandler, public ob::IPointerUpHandler {
    OB_COMPONENT(Tavik_UIController)
    Tavik_UIController() = default;

    // The settings asset's UIButtonSensitivity and UIButtonGravity (per second); 3 and 5 without it.
    float sensitivity();
    float gravity();

    void OnPointerDown(ob::PointerEventData& eventData) override;
    void OnPointerUp(ob::PointerEventData& eventData) override;
    // Holds (true) or releases the control, as a press would.
    void OnPress(bool isPressed);

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    // Found on the control's own object when it wakes.
    ob::Ref<ob::Button> button;
    ob::Ref<ob::Slider> slider;
    // 0 .. 1.
    float input = 0.0f;
    bool pressing = false;

private:
    Tavik_Settings* Settings();
};
