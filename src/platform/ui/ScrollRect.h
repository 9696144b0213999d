#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "platform/ui/EventInterfaces.h"
#include "platform/ui/UIDrawList.h"

namespace ob {

class RectTransform;

// Scrolls its content (a child of the viewport, usually sized by a layout group and a size fitter)
// by dragging and by the mouse wheel, within the viewport (the scroll rect's own rectangle when
// none). Elastic lets the content go past its edges and springs back (elasticity seconds), Clamped
// stops it there. With inertia the content keeps moving after a drag, slowing by decelerationRate
// a second. Put a Mask or RectMask2D on the viewport to clip the content. normalizedPosition is 0
// at the left/bottom end and 1 at the right/top. A drag that starts on a button in the content
// scrolls and the button gets no click.
class ScrollRect final : public Behaviour,
                         public IInitializePotentialDragHandler,
                         public IBeginDragHandler,
                         public IDragHandler,
                         public IEndDragHandler,
                         public IScrollHandler {
    OB_COMPONENT(ScrollRect)

    enum class MovementType { Unrestricted, Elastic, Clamped };

    ScrollRect() = default;
    ScrollRect(const ScrollRect& other);

    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    // Canvas units per wheel step.
    float scrollSensitivity = 20.0f;
    // Canvas units a second.
    Vector2 velocity{0.0f};
    // Raised with the normalized position whenever the content or the bounds moved.
    Signal<Vector2> onValueChanged;

    Vector2 GetNormalizedPosition();
    void SetNormalizedPosition(Vector2 value);
    float GetHorizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float value) { SetNormalizedPosition(value, 0); }
    float GetVerticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float value) { SetNormalizedPosition(value, 1); }
    void StopMovement() { velocity = Vector2(0.0f); }
    bool IsDragging() const { return dragging; }

    void OnInitializePotentialDrag(PointerEventData& eventData) override;
    void OnBeginDrag(PointerEventData& eventData) override;
    void OnDrag(PointerEventData& eventData) override;
    void OnEndDrag(PointerEventData& eventData) override;
    void OnScroll(PointerEventData& eventData) override;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

private:
    RectTransform* ViewRect() const;
    void UpdateBounds();
    Vector2 CalculateOffset(Vector2 delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void SetNormalizedPosition(float value, int axis);
    float NormalizedPosition(int axis);

    UIRect viewBounds;
    UIRect contentBounds;
    Vector2 pointerStartLocal{0.0f};
    Vector2 contentStartPosition{0.0f};
    bool dragging = false;
    bool hasPrevious = false;
    Vector2 previousPosition{0.0f};
    UIRect previousViewBounds;
    UIRect previousContentBounds;
};

} // namespace ob
