#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/Tavik_Core.h"

#include <memory>

namespace ob {
class CanvasGroup;
class EventTrigger;
class GameObject;
class Image;
class PointerEventData;
class RectTransform;
} // namespace ob

class Tavik_Settings;

// The on-screen steering wheel (on the wheel image): turned by dragging around its centre, it
// returns to the centre when released. Its input is the wheel angle over the largest angle, to two
// decimals. Active while the settings asset's touch layout is SteeringWheel; hidden otherwise.
class Tavik_UISteeringWheelController final : public Tavik_Core {
    OB_COMPONENT(Tavik_UISteeringWheelController)
    Tavik_UISteeringWheelController() = default;

    bool isSteeringWheelPressed() const { return steeringWheelPressed; }

    // The event trigger's handlers (window pixels, bottom-left origin).
    void OnPointerDown(const ob::PointerEventData& eventData);
    void OnDrag(const ob::PointerEventData& eventData);
    void OnEndDrag(const ob::PointerEventData& eventData);

    void Awake() override;
    void Update() override;
    void OnDisable() override;

    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    ob::Ref<ob::GameObject> steeringWheelGameObject;
    // Taken from the control's own object when it wakes, if not set.
    ob::Ref<ob::Image> steeringWheelTexture;
    // -1 .. 1.
    float input = 0.0f;
    // Degrees, positive to the right.
    float steeringWheelAngle = 0.0f;
    float steeringWheelMaximumsteerAngle = 270.0f;
    // Hundreds of degrees a second back towards the centre; also the angle (degrees) under which the
    // wheel snaps to the centre.
    float steeringWheelResetPosSpeed = 20.0f;
    // Screen pixels around the centre in which a touch does not turn the wheel.
    float steeringWheelCenterDeadZoneRadius = 5.0f;
    ob::Ref<ob::RectTransform> steeringWheelRect;
    ob::Ref<ob::CanvasGroup> steeringWheelCanvasGroup;
    // Degrees from screen up of the touch at the last update, and now.
    float steeringWheelTempAngle = 0.0f;
    float steeringWheelNewAngle = 0.0f;
    bool steeringWheelPressed = false;
    // Window pixels.
    ob::Vector2 steeringWheelCenter{0.0f};
    ob::Vector2 steeringWheelTouchPos{0.0f};
    ob::Ref<ob::EventTrigger> eventTrigger;

private:
    Tavik_Settings* Settings();
    void SetUp();
    ob::Vector2 RectCenter() const;
    // Degrees between screen up and the direction from the centre to the touch.
    float AngleFromUp(ob::Vector2 touch) const;
    void HideWheel();
};
