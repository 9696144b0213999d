#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"

namespace ob {
class Camera;
class RectTransform;
} // namespace ob

// The on-screen joystick: a background whose centre is the rest position and a handle that follows
// the drag up to the rim. Inside the rim the input is the offset over the radius; beyond it, the
// unit direction.
class Tavik_UIJoystick final : public ob::Behaviour,
                               public ob::IPointerDownHandler,
                               public ob::IPointerUpHandler,
                               public ob::IDragHandler {
    OB_COMPONENT(Tavik_UIJoystick)
    Tavik_UIJoystick() = default;

    // -1 .. 1 each.
    float inputHorizontal() const { return inputVector.x; }
    float inputVertical() const { return inputVector.y; }

    void OnPointerDown(ob::PointerEventData& eventData) override;
    void OnPointerUp(ob::PointerEventData& eventData) override;
    void OnDrag(ob::PointerEventData& eventData) override;

    void Start() override;
    void OnDisable() override;

    ob::Ref<ob::RectTransform> backgroundSprite;
    ob::Ref<ob::RectTransform> handleSprite;
    // Each axis -1 .. 1.
    ob::Vector2 inputVector{0.0f};
    // Window pixels of the background's centre.
    ob::Vector2 joystickPosition{0.0f};
    // Unused by screen-space canvases, whose world space is window pixels.
    ob::Ref<ob::Camera> referenceCamera;

private:
    void Release();
};
