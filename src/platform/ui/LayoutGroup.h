#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/ui/TextGenerator.h"
#include "platform/ui/UIDrawList.h"

#include <span>

namespace ob {

class RectTransform;

// Space kept free inside a layout group's rectangle, canvas units.
struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
    bool operator==(const RectOffset&) const = default;
};

// A child as a layout group sees it: its sizes per axis (x horizontal, y vertical), preferred at
// least min.
struct LayoutChild {
    RectTransform* rect = nullptr;
    Vector2 min{0.0f};
    Vector2 preferred{0.0f};
    Vector2 flexible{0.0f};
};

// Places and sizes the active children of its object (those not ignoring layout) inside its
// rectangle. The canvas's layout pass runs, for the horizontal axis and then the vertical one:
// every group's CalculateLayoutInput from the bottom of the tree up (its own min, preferred and
// flexible sizes from its children's), then every group's SetLayout from the top down. A driven
// child is anchored to the group's top-left corner.
class LayoutGroup : public Behaviour {
public:
    ~LayoutGroup() override;

    RectOffset GetPadding() const { return padding; }
    void SetPadding(RectOffset value);
    // Where children sit when they do not fill the rectangle.
    TextAnchor GetChildAlignment() const { return childAlignment; }
    void SetChildAlignment(TextAnchor value);

    // Sizes this group asks for along an axis (0 horizontal, 1 vertical), from the last pass.
    float TotalMin(int axis) const { return totalMin[axis]; }
    float TotalPreferred(int axis) const { return totalPreferred[axis]; }
    float TotalFlexible(int axis) const { return totalFlexible[axis]; }

    // The layout pass's two steps for one axis.
    virtual void CalculateLayoutInput(int axis, std::span<const LayoutChild> children) = 0;
    virtual void SetLayout(int axis, std::span<const LayoutChild> children, const UIRect& rect) = 0;

    void OnEnable() override;
    void OnDisable() override;

protected:
    LayoutGroup() = default;
    LayoutGroup(const LayoutGroup& other) = default;

    void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
    // Where content `requiredSpaceWithoutPadding` long starts along the axis, by the alignment.
    float GetStartOffset(int axis, float requiredSpaceWithoutPadding, const UIRect& rect) const;
    float AlignmentOnAxis(int axis) const;
    // Anchors the child to the top-left corner and puts its near edge `pos` from the group's edge
    // (keeping its size, or giving it `size`).
    static void SetChildAlongAxis(RectTransform* child, int axis, float pos);
    static void SetChildAlongAxis(RectTransform* child, int axis, float pos, float size);
    void SetDirty() const;

    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

private:
    Vector2 totalMin{0.0f};
    Vector2 totalPreferred{0.0f};
    Vector2 totalFlexible{0.0f};
};

} // namespace ob
