#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"

class FreeCamManager;

// One of the free camera's press-and-hold up and down buttons: while it is held the manager's
// UpPress (the Up button) or DownPress (the Down button) is set.
class ButtonUpDown final : public ob::Behaviour, public ob::IPointerDownHandler, public ob::IPointerUpHandler {
    OB_COMPONENT(ButtonUpDown)

    bool Up = false;
    bool Down = false;
    ob::Ref<FreeCamManager> manager;

    void OnPointerDown(ob::PointerEventData& eventData) override;
    void OnPointerUp(ob::PointerEventData& eventData) override;

private:
    void Hold(bool pressed);
};
