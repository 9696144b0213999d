#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
}

// A tip bubble beside a control: shown by its button, closed by a second press or at once by a
// screen that needs the space (FastClose). Only what the map screen's panels use so far: the
// bubble's own animation, text and placement come with the menus' controls.
class TipButton final : public ob::Behaviour {
    OB_COMPONENT(TipButton)

    // ---- scene parts ----
    ob::Ref<ob::GameObject> tip; // the bubble shown and hidden

    // The bubble is on screen.
    bool IsShowing() const;
    // The tip button was pressed: shows the bubble, or hides it when it shows.
    void Toggle();
    // Hides the bubble at once, without its closing animation.
    void FastClose();
};
