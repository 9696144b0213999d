#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

namespace ob {

class RectTransform;

// A value between minValue and maxValue set by pressing or dragging along its rectangle (the
// handle's parent, else the fill's parent). Pressing on the handle keeps the grab offset; pressing
// beside it jumps there. The fill rectangle's anchors stretch to the value (or a Filled fill image
// gets the fill amount) and the handle's anchors sit at it. onValueChanged gets each new value.
class Slider final : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
    OB_COMPONENT(Slider)

    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Slider() = default;
    Slider(const Slider& other);

    Ref<RectTransform> fillRect;
    Ref<RectTransform> handleRect;
    Signal<float> onValueChanged;

    Direction GetDirection() const { return direction; }
    void SetDirection(Direction value);
    float GetMinValue() const { return minValue; }
    void SetMinValue(float value);
    float GetMaxValue() const { return maxValue; }
    void SetMaxValue(float value);
    // Values are rounded to whole numbers.
    bool GetWholeNumbers() const { return wholeNumbers; }
    void SetWholeNumbers(bool value);
    float GetValue() const { return value; }
    void SetValue(float newValue) { Set(newValue, true); }
    void SetValueWithoutNotify(float newValue) { Set(newValue, false); }
    // 0..1 between min and max.
    float GetNormalizedValue() const;
    void SetNormalizedValue(float normalized);

    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnEnable() override;

private:
    void Set(float newValue, bool notify);
    void UpdateVisuals();
    void UpdateDrag(const PointerEventData& eventData);
    RectTransform* ClickRect() const;
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }

    Direction direction = Direction::LeftToRight;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    float value = 0.0f;
    Vector2 offset{0.0f};
};

} // namespace ob
