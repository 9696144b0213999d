#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/ui/UIDrawList.h"

#include <cstdint>

namespace ob {

class RectTransform;

// The root of an interface drawn over the 3D view (screen-space overlay; world-space canvases are
// not supported). A canvas at the top of a hierarchy covers the window: its rect transform is set
// to the window size divided by the scale factor (from a CanvasScaler beside it, else
// SetScaleFactor). Root canvases draw in sortingOrder order, ties in creation order, higher on top;
// a nested canvas is part of its parent's drawing unless overrideSorting gives it an order of its
// own (dropdown lists use that to draw over everything). A canvas is laid out again only when
// something in it changed.
class Canvas final : public Behaviour {
    OB_COMPONENT(Canvas)

    Canvas() = default;
    Canvas(const Canvas& other);
    ~Canvas() override;

    int sortingOrder = 0;
    bool overrideSorting = false;

    // Window pixels per canvas unit, as last applied (root canvases; nested ones answer their root's).
    float ScaleFactor() const;
    // The factor used when no CanvasScaler is present or enabled.
    void SetScaleFactor(float factor);
    // No enabled canvas above it.
    bool IsRootCanvas() const;
    Canvas* RootCanvas() const;
    // Draws (and receives pointer events) in an order of its own.
    bool IsDrawRoot() const { return IsRootCanvas() || overrideSorting; }

    // Asks for a new layout of the whole canvas before it is next drawn or hit.
    void SetLayoutDirty() { layoutDirty = true; }
    bool IsLayoutDirty() const { return layoutDirty; }

    // Clips everything drawn under this canvas, and the pointer events it takes, to `rect`, given in
    // the local space of its root canvas (canvas units, origin at the root canvas's pivot, +y up),
    // on top of any mask above. Kept until DisableRectClipping; a clip of a nested canvas applies
    // whether or not it sorts on its own.
    void EnableRectClipping(const UIRect& rect);
    void DisableRectClipping() { rectClipping = false; }
    bool HasRectClipping() const { return rectClipping; }
    // The rectangle given to EnableRectClipping (root-canvas space).
    const UIRect& ClipRect() const { return clipRect; }

    // Bumped whenever a canvas is enabled, disabled or moved; rect transforms cache their canvas
    // against it.
    static uint64_t Epoch() { return epoch; }

    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override;

private:
    friend class UISystem;
    static inline uint64_t epoch = 1;
    bool layoutDirty = true;
    bool rectClipping = false; // EnableRectClipping is in force
    UIRect clipRect;           // its rectangle, root-canvas space
    float manualScale = 1.0f;
    float appliedScale = 1.0f;
    Vector2 appliedScreen{0.0f, 0.0f};
    uint64_t structureHash = 0;
    uint64_t creationOrder = 0;
};

} // namespace ob
