/*
 * Turns a drag on the joystick into a vector no longer than 1. Start records the background's
 * centre, OnDrag measures the pointer from it and moves the handle to match, and Release returns
 * both to zero.
 */
#include "vehicle/input/Tavik_UIJoystick.h"

#include "platform/core/Transform.h"
#include "platform/ui/EventData.h"
#include "platform/ui/RectTransform.h"

namespace {
ob::Vector2 ScreenPosition(const ob::RectTransform& rect) {
    const ob::Vector3 p = rect.GetTransform()->GetPosition();
    return {p.x, p.y};
}
} // namespace

void Tavik_UIJoystick::Start() {
    if (const ob::RectTransform* background = backgroundSprite.Get()) {
        joystickPosition = ScreenPosition(*background);
    }
}

void Tavik_UIJoystick::OnPointerDown(ob::PointerEventData&) {}

void Tavik_UIJoystick::OnDrag(ob::PointerEventData& eventData) {
    const ob::RectTransform* background = backgroundSprite.Get();
    if (background == nullptr) {
        return;
    }
    // The pointer is in window pixels, the handle in canvas units: the radius is measured in each.
    const float radiusLocal = background->Size().x * 0.5f;
    const float radiusScreen = background->WorldBounds().Size().x * 0.5f;
    const ob::Vector2 d = eventData.position - joystickPosition;
    // With a radius of 110 canvas units drawn as 220 pixels, a drag of 110 pixels to the right
    // gives 0.5 and puts the handle 55 units out; 300 pixels gives 1 and 110 units.
    const float length = glm::length(d);
    if (length > radiusScreen) {
        inputVector = length > 1e-5f ? d / length : ob::Vector2(0.0f);
    } else {
        inputVector = radiusScreen > 0.0f ? d / radiusScreen : ob::Vector2(0.0f);
    }
    if (ob::RectTransform* handle = handleSprite.Get()) {
        handle->SetAnchoredPosition(inputVector * radiusLocal);
    }
}

void Tavik_UIJoystick::OnPointerUp(ob::PointerEventData&) { Release(); }
// Disabling in the middle of a drag must not leave the last input standing.
void Tavik_UIJoystick::OnDisable() { Release(); }

void Tavik_UIJoystick::Release() {
    inputVector = ob::Vector2(0.0f);
    if (ob::RectTransform* handle = handleSprite.Get()) {
        handle->SetAnchoredPosition(ob::Vector2(0.0f));
    }
}
