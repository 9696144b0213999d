#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"

namespace ob {
class Image;
}

// A slow-motion or stop-time button of the HUD. A click hands it to the time controller, which
// toggles its mode and shows the button active or idle; the scene manager keeps the scene's two
// buttons and passes them to the controller when the keyboard keys are pressed.
class TimeControlButton : public ob::Behaviour, public ob::IPointerClickHandler {
    OB_COMPONENT(TimeControlButton)
    TimeControlButton() = default;
    enum class ButtonType { SlowMo = 0, StopTime = 1 };

    // Finds the button's own image on its object.
    void Awake() override;
    // A left click (or a touch) toggles the button's mode through the time controller.
    void OnPointerClick(ob::PointerEventData& eventData) override;

    // Authored.
    // Which mode a click toggles.
    ButtonType buttonType = ButtonType::SlowMo;
    // Image whose object is shown only while the button's mode is active; may be unset.
    ob::Ref<ob::Image> buttonShadow;

    // Running.
    // The button's own image (found on its object when the button is created), tinted by the
    // controller: darker while the mode is active; null when the object has none.
    ob::Ref<ob::Image> buttonImage;
};
