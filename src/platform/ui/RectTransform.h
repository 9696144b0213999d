#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/ui/UIDrawList.h"

namespace ob {

class Canvas;
class CanvasGroup;
class ContentSizeFitter;
class GameObject;
class Graphic;
class LayoutElement;
class LayoutGroup;
class Mask;
class RectMask2D;

// The rectangle of an interface object, placed by anchors in its parent's rectangle.
//
// The core gives every game object a plain Transform, so this is a second component beside it:
// the rect transform owns the 2D layout values (anchors, pivot, size, anchored position) and writes
// the position they give into the Transform's local position (x, y; z is left alone), while the
// Transform keeps the rotation and scale (a needle turned through transform.localEulerAngles works)
// and the hierarchy. A move made through the Transform (transform.position = pointer) is taken
// back into the anchored position. Units are canvas units: screen pixels divided by the canvas's
// scale factor; +y is up and a screen-space canvas's world space is window pixels from the
// bottom-left corner.
//
// anchorMin/anchorMax are fractions of the parent's rectangle; the anchored position is where the
// pivot sits relative to the anchors' reference point; sizeDelta is the size beyond the anchors'
// span. Layout groups and size fitters set these values on the objects they drive.
class RectTransform final : public Component {
    OB_COMPONENT(RectTransform)

    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left, Right, Top, Bottom };

    RectTransform() = default;
    RectTransform(const RectTransform& other);
    ~RectTransform() override;

    // The object's rect transform, added first when it has none.
    static RectTransform* Of(GameObject* gameObject);
    // The object's rect transform, or null.
    static RectTransform* Find(const GameObject* gameObject);

    Vector2 GetAnchorMin() const { return anchorMin; }
    void SetAnchorMin(Vector2 value);
    Vector2 GetAnchorMax() const { return anchorMax; }
    void SetAnchorMax(Vector2 value);
    void SetAnchors(Vector2 min, Vector2 max);
    Vector2 GetPivot() const { return pivot; }
    void SetPivot(Vector2 value);
    Vector2 GetSizeDelta() const { return sizeDelta; }
    void SetSizeDelta(Vector2 value);
    Vector2 GetAnchoredPosition() const;
    void SetAnchoredPosition(Vector2 value);
    // The lower-left corner relative to the lower-left anchor; setting it keeps the other corner.
    Vector2 GetOffsetMin() const;
    void SetOffsetMin(Vector2 value);
    // The upper-right corner relative to the upper-right anchor.
    Vector2 GetOffsetMax() const;
    void SetOffsetMax(Vector2 value);

    // The rectangle in local units, relative to the pivot: x = -pivot.x * width.
    UIRect GetRect() const;
    Vector2 Size() const;
    // Corners in local and world space: bottom-left, top-left, top-right, bottom-right.
    void GetLocalCorners(Vector3 corners[4]) const;
    void GetWorldCorners(Vector3 corners[4]) const;
    // Sets sizeDelta so that the size along the axis is `size`, whatever the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one edge of the parent, `inset` from it, `size` long along that axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // The parent's rect transform; null at a canvas root or under a plain object.
    RectTransform* GetParentRect() const;
    // The nearest canvas at or above this object; the root canvas (the top one).
    Canvas* GetCanvas() const;
    Canvas* GetRootCanvas() const;

    // A window point (pixels, bottom-left origin) in this rectangle's local space.
    Vector2 ScreenPointToLocal(Vector2 screenPoint) const;
    bool ContainsScreenPoint(Vector2 screenPoint) const;
    // The world-space (window pixel) bounds of the rectangle, rotation included.
    UIRect WorldBounds() const;

    // Asks the canvas to lay itself out again before it is next drawn or hit.
    void MarkLayoutDirty() const;
    // Its size is set from its layout sizes (a size fitter on it, or a layout group above it).
    bool IsLayoutDriven() const;

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;

private:
    friend class UISystem;
    friend class LayoutGroup;
    friend class Graphic;
    friend class Canvas;
    friend class CanvasGroup;
    friend class ContentSizeFitter;
    friend class LayoutElement;
    friend class Mask;
    friend class RectMask2D;

    // The layout pass sets values through these: the canvas is being laid out already.
    void DriveAnchors(Vector2 min, Vector2 max) {
        anchorMin = min;
        anchorMax = max;
    }
    void DriveSizeDelta(Vector2 value) { sizeDelta = value; }
    void DriveAnchoredPosition(Vector2 value) {
        AdoptTransformMoves();
        anchoredPosition = value;
    }
    void DrivePivot(Vector2 value) { pivot = value; }
    void DriveSizeAlongAxis(int axis, float size);
    // Writes the pivot's position in the parent into the Transform, given the parent's rect.
    void SyncTransform(const UIRect& parentRect) const;
    void SyncTransform() const;
    // Takes a move made through the Transform since the last sync into the anchored position.
    void AdoptTransformMoves() const;
    void Changed();

    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 pivot{0.5f, 0.5f};
    Vector2 sizeDelta{100.0f, 100.0f};
    mutable Vector2 anchoredPosition{0.0f, 0.0f};
    mutable Vector2 writtenLocal{0.0f, 0.0f};
    mutable bool synced = false;
    mutable Ref<Canvas> canvasCache;
    // The canvas epoch the cache was filled in; 0: not filled.
    mutable uint64_t canvasCacheEpoch = 0;

    // The object's components that the interface passes read, registered while they are enabled.
    Ref<Graphic> graphic;
    Ref<LayoutGroup> layoutGroup;
    Ref<ContentSizeFitter> fitter;
    Ref<LayoutElement> layoutElement;
    Ref<CanvasGroup> canvasGroup;
    Ref<Mask> mask;
    Ref<RectMask2D> rectMask;
    Ref<Canvas> canvas;
};

} // namespace ob
