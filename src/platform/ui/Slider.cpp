/*
 * Maps a value in a range to anchors of a fill and a handle, and pointer positions back to a
 * value. Pointer input becomes a 0..1 fraction, then a value in the range, and ends in Set, which
 * limits and rounds it, skips repeats, redraws and notifies. The setters for range and rounding
 * run the current value through Set again, so that it follows the new rules.
 */
#include "platform/ui/Slider.h"

#include "platform/core/GameObject.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

#include <cmath>

namespace ob {

// Listeners and the grab offset are not copied, so handlers must be connected to the copy
// separately.
Slider::Slider(const Slider& other)
    : Selectable(other), fillRect(other.fillRect), handleRect(other.handleRect), direction(other.direction),
      minValue(other.minValue), maxValue(other.maxValue), wholeNumbers(other.wholeNumbers), value(other.value) {}

void Slider::SetDirection(Direction newDirection) {
    direction = newDirection;
    UpdateVisuals();
}

void Slider::SetMinValue(float newMin) {
    minValue = newMin;
    Set(value, true);
    // Needed although Set redraws, because Set returns early when the value stays the same while
    // its fraction moves. Value 5 in 0..10 stands at 0.5; raising the maximum to 20 leaves 5 valid
    // but moves it to 0.25.
    UpdateVisuals();
}

void Slider::SetMaxValue(float newMax) {
    maxValue = newMax;
    Set(value, true);
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool whole) {
    wholeNumbers = whole;
    Set(value, true);
    UpdateVisuals();
}

float Slider::GetNormalizedValue() const {
    // An empty range has no meaningful fraction, and dividing by its width would fail, so the
    // start is reported.
    if (Mathf::Approximately(minValue, maxValue)) {
        return 0.0f;
    }
    return Mathf::InverseLerp(minValue, maxValue, value);
}

void Slider::SetNormalizedValue(float normalized) {
    // The ends are used as they stand, so a minimum above the maximum runs backwards: from 10 to
    // 0, a fraction of 0.25 gives 7.5.
    SetValue(Mathf::LerpUnclamped(minValue, maxValue, Mathf::Clamp01(normalized)));
}

void Slider::Set(float newValue, bool notify) {
    // Sorting the ends gives Clamp an ordered pair even when minValue is above maxValue.
    float lo = std::min(minValue, maxValue);
    float hi = std::max(minValue, maxValue);
    float v = Mathf::Clamp(newValue, lo, hi);
    if (wholeNumbers) {
        v = std::round(v);
    }
    if (v == value) {
        return;
    }
    value = v;
    UpdateVisuals();
    if (notify) {
        onValueChanged.Emit(value);
    }
}

void Slider::UpdateVisuals() {
    const int axis = Axis();
    const float normalized = GetNormalizedValue();
    if (RectTransform* fill = fillRect.Get()) {
        Vector2 lo(0.0f);
        Vector2 hi(1.0f);
        Image* image = fill->GetGameObject()->GetComponent<Image>();
        if (image != nullptr && image->GetType() == Image::Type::Filled) {
            // A Filled image keeps its full rectangle and shows the value by its fill amount,
            // which gets the fraction unreversed. Otherwise the anchors do it: 0.3 spans 0 to 0.3,
            // or 0.7 to 1 when reversed.
            image->SetFillAmount(normalized);
        } else if (Reversed()) {
            lo[axis] = 1.0f - normalized;
        } else {
            hi[axis] = normalized;
        }
        fill->SetAnchors(lo, hi);
    }
    if (RectTransform* handle = handleRect.Get()) {
        Vector2 lo(0.0f);
        Vector2 hi(1.0f);
        // Both anchors meet at one point along the axis, and across it they span the whole parent.
        lo[axis] = hi[axis] = Reversed() ? 1.0f - normalized : normalized;
        handle->SetAnchors(lo, hi);
    }
}

// The fill's parent is used when there is no handle or the handle has no parent rectangle. Null
// means dragging has no effect.
RectTransform* Slider::ClickRect() const {
    if (RectTransform* handle = handleRect.Get()) {
        if (RectTransform* parent = handle->GetParentRect()) {
            return parent;
        }
    }
    if (RectTransform* fill = fillRect.Get()) {
        return fill->GetParentRect();
    }
    return nullptr;
}

void Slider::UpdateDrag(const PointerEventData& eventData) {
    RectTransform* area = ClickRect();
    if (area == nullptr) {
        return;
    }
    const int axis = Axis();
    UIRect rect = area->GetRect();
    if (rect.Size()[axis] <= 0.0f) {
        return;
    }
    Vector2 local = area->ScreenPointToLocal(eventData.position) - offset;
    // On an area 200 long, a pointer 50 from the minimum edge gives 0.25. Reversed, that is 0.75,
    // or 7.5 in a 0..10 range, which whole numbers round to 8.
    float t = Mathf::Clamp01((local[axis] - rect.Min()[axis]) / rect.Size()[axis]);
    SetNormalizedValue(Reversed() ? 1.0f - t : t);
}

void Slider::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    Selectable::OnPointerDown(eventData);
    offset = Vector2(0.0f);
    RectTransform* handle = handleRect.Get();
    if (handle != nullptr && handle->ContainsScreenPoint(eventData.position)) {
        // Grabbing the handle keeps it under the pointer where it was taken.
        UIRect r = handle->GetRect();
        offset = handle->ScreenPointToLocal(eventData.position) - r.Center();
    } else {
        UpdateDrag(eventData);
    }
}

void Slider::OnDrag(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    UpdateDrag(eventData);
}

void Slider::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Slider::OnEnable() {
    Selectable::OnEnable();
    // Brings the stored value within the limits without telling listeners. The visuals are then
    // refreshed separately, since Set skips them when nothing changed.
    Set(value, false);
    UpdateVisuals();
}

} // namespace ob
