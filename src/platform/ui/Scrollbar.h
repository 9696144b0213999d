#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

namespace ob {

class RectTransform;

// A handle sliding along a track: value 0..1 says where the handle stands between the track's
// start and end, size 0..1 how much of the track the handle covers. Dragging the handle keeps the
// grab point under the pointer; pressing the track beside the handle jumps the handle's centre
// there. With numberOfSteps above 1 the value snaps to that many evenly spaced positions.
// onValueChanged gets each new value (never a repeat of the current one).
class Scrollbar final : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
    OB_COMPONENT(Scrollbar)

    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Scrollbar() = default;
    Scrollbar(const Scrollbar& other);

    // The handle; its parent is the track the value is measured along.
    Ref<RectTransform> handleRect;
    Signal<float> onValueChanged;

    Direction GetDirection() const { return direction; }
    void SetDirection(Direction value);
    // 0..1.
    float GetValue() const { return value; }
    void SetValue(float newValue) { Set(newValue, true); }
    void SetValueWithoutNotify(float newValue) { Set(newValue, false); }
    // Share of the track the handle covers, 0..1.
    float GetSize() const { return size; }
    void SetSize(float newSize);
    // 0 or 1: any value; 2..11: that many positions.
    int GetNumberOfSteps() const { return numberOfSteps; }
    void SetNumberOfSteps(int steps);

    void OnPointerDown(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnEnable() override;

    // Most positions a scroll bar snaps to.
    static constexpr int MaxSteps = 11;

private:
    void Set(float newValue, bool notify);
    void UpdateVisuals();
    // Moves the handle so that the grab point follows the pointer.
    void UpdateDrag(const PointerEventData& eventData);
    RectTransform* Track() const;
    int Axis() const { return direction == Direction::LeftToRight || direction == Direction::RightToLeft ? 0 : 1; }
    bool Reversed() const { return direction == Direction::RightToLeft || direction == Direction::TopToBottom; }

    Direction direction = Direction::LeftToRight;
    float value = 0.0f;
    float size = 0.2f;
    int numberOfSteps = 0;
    // Pointer position within the handle, from its centre, local units of the track.
    Vector2 grabOffset{0.0f};
};

} // namespace ob
