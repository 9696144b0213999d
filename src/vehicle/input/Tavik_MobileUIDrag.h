#pragma once

#include "platform/core/Behaviour.h"
#include "platform/ui/EventInterfaces.h"

// The screen area that turns drags into rotation of the vehicle camera. With touch controls any
// drag turns the camera; in Keyboard mode a left-button drag does while the mouse is free, and a
// right-button press locks the mouse for mouse look.
class Tavik_MobileUIDrag final : public ob::Behaviour,
                                 public ob::IPointerDownHandler,
                                 public ob::IDragHandler,
                                 public ob::IEndDragHandler {
    OB_COMPONENT(Tavik_MobileUIDrag)
    Tavik_MobileUIDrag() = default;

    void OnPointerDown(ob::PointerEventData& eventData) override;
    void OnDrag(ob::PointerEventData& eventData) override;
    void OnEndDrag(ob::PointerEventData& eventData) override;

    // A drag is turning the camera.
    bool isPressing = false;
};
