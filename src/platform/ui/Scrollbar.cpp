/*
 * Turns a 0..1 value and a handle size into anchors on the handle, and turns pointer positions
 * back into values. A left press records where the handle was grabbed or jumps to the pointer, and
 * later drags reuse that grab offset. Value changes from either path go through Set, which cleans,
 * snaps and compares before it moves the handle and notifies.
 */
#include "platform/ui/Scrollbar.h"

#include "platform/core/GameObject.h"
#include "platform/ui/EventData.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace ob {

// The listeners and the grab offset are left out, so a copy starts with an empty onValueChanged
// and no drag state.
Scrollbar::Scrollbar(const Scrollbar& other)
    : Selectable(other), handleRect(other.handleRect), direction(other.direction), value(other.value), size(other.size),
      numberOfSteps(other.numberOfSteps) {}

void Scrollbar::SetDirection(Direction newDirection) {
    direction = newDirection;
    UpdateVisuals();
}

void Scrollbar::SetSize(float newSize) {
    size = Mathf::Clamp01(newSize);
    UpdateVisuals();
}

void Scrollbar::SetNumberOfSteps(int steps) {
    numberOfSteps = std::clamp(steps, 0, MaxSteps);
    Set(value, true);
    UpdateVisuals();
}

void Scrollbar::Set(float newValue, bool notify) {
    // NaN would stick: nothing compares equal to it.
    float v = std::isfinite(newValue) ? Mathf::Clamp01(newValue) : 0.0f;
    // One step is excluded because positions would be 0 and the division would fail. With 5 steps
    // there are 4 intervals, so 0.6 becomes round(2.4) / 4 = 0.5.
    if (numberOfSteps > 1) {
        const float positions = static_cast<float>(numberOfSteps - 1);
        v = std::round(v * positions) / positions;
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

void Scrollbar::UpdateVisuals() {
    RectTransform* handle = handleRect.Get();
    if (handle == nullptr) {
        return;
    }
    const int axis = Axis();
    // The start covers only the free part of the track, so the handle stays inside it. Value 0.25
    // with size 0.2 gives 0.2, hence anchors 0.2 to 0.4, or 0.6 to 0.8 when reversed.
    const float start = value * (1.0f - size);
    Vector2 lo(0.0f);
    Vector2 hi(1.0f);
    if (Reversed()) {
        lo[axis] = 1.0f - start - size;
        hi[axis] = 1.0f - start;
    } else {
        lo[axis] = start;
        hi[axis] = start + size;
    }
    handle->SetAnchors(lo, hi);
}

RectTransform* Scrollbar::Track() const {
    RectTransform* handle = handleRect.Get();
    return handle != nullptr ? handle->GetParentRect() : nullptr;
}

void Scrollbar::UpdateDrag(const PointerEventData& eventData) {
    RectTransform* track = Track();
    if (track == nullptr) {
        return;
    }
    const int axis = Axis();
    const UIRect rect = track->GetRect();
    // The handle's centre travels over the track less the handle's own length.
    const float travel = rect.Size()[axis] * (1.0f - size);
    // A handle as long as the track has nowhere to go, so the value is kept and the division below
    // is avoided.
    if (travel <= 0.0f) {
        return;
    }
    const Vector2 local = track->ScreenPointToLocal(eventData.position) - grabOffset;
    // On a track 200 long with size 0.2, the centre starts 20 in and travels 160, so a pointer 100
    // in gives 80 / 160 = 0.5.
    const float centreStart = rect.Min()[axis] + rect.Size()[axis] * size * 0.5f;
    const float t = Mathf::Clamp01((local[axis] - centreStart) / travel);
    SetValue(Reversed() ? 1.0f - t : t);
}

void Scrollbar::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    Selectable::OnPointerDown(eventData);
    // Cleared first, so that an earlier grab does not shift a jump beside the handle.
    grabOffset = Vector2(0.0f);
    RectTransform* handle = handleRect.Get();
    RectTransform* track = Track();
    if (handle != nullptr && track != nullptr && handle->ContainsScreenPoint(eventData.position)) {
        const UIRect r = handle->GetRect();
        grabOffset = handle->ScreenPointToLocal(eventData.position) - r.Center();
    } else {
        UpdateDrag(eventData);
    }
}

void Scrollbar::OnDrag(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    UpdateDrag(eventData);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& eventData) { eventData.useDragThreshold = false; }

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

} // namespace ob
