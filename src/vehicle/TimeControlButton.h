#pragma once

#include "platform/core/Behaviour.h"

// A slow-motion or stop-time button of the scene. The scene manager keeps the scene's two buttons
// and passes them to the time controller when the keyboard keys are pressed.
class TimeControlButton : public ob::Behaviour {
    OB_COMPONENT(TimeControlButton)
    TimeControlButton() = default;
    enum class ButtonType { SlowMo = 0, StopTime = 1 };
    // Which mode a click toggles.
    ButtonType type = ButtonType::SlowMo;
};
