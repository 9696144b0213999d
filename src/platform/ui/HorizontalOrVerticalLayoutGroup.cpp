/*
 * Lays children out in a row or a column with one shared algorithm, which the two final classes
 * select through isVertical. CalcAlongAxis sums up the children's sizes for an axis and stores the
 * totals. SetChildrenAlongAxis reads those totals back to divide the real rectangle, so it must
 * run after the calculation for the same axis. Both take a child's sizes from GetChildSizes, which
 * keeps the measured and the assigned sizes consistent.
 */
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"

#include "platform/ui/RectTransform.h"

#include <algorithm>

namespace ob {

void HorizontalOrVerticalLayoutGroup::SetSpacing(float value) {
    if (value != spacing) {
        spacing = value;
        SetDirty();
    }
}

// The flag is a reference to one of the group's own members, so the inline setters share a single
// compare-and-mark-dirty path.
void HorizontalOrVerticalLayoutGroup::SetFlag(bool& flag, bool value) {
    if (flag != value) {
        flag = value;
        SetDirty();
    }
}

void HorizontalOrVerticalLayoutGroup::GetChildSizes(const LayoutChild& child, int axis, float& min, float& preferred,
                                                    float& flexible) const {
    if (control[axis]) {
        min = child.min[axis];
        preferred = child.preferred[axis];
        flexible = child.flexible[axis];
    } else {
        // A child whose size is not controlled reports its current size as both minimum and
        // preferred, so its slot cannot be squeezed below it.
        min = child.rect->GetSizeDelta()[axis];
        preferred = min;
        flexible = 0.0f;
    }
    if (forceExpand[axis]) {
        flexible = std::max(flexible, 1.0f);
    }
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical, std::span<const LayoutChild> children) {
    float combinedPadding = static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
    float totalMin = combinedPadding;
    float totalPreferred = combinedPadding;
    float totalFlexible = 0.0f;
    // True when the axis runs across the line of children: the height of a row or the width of a
    // column.
    bool alongOtherAxis = isVertical != (axis == 1);
    for (const LayoutChild& child : children) {
        float min = 0.0f;
        float preferred = 0.0f;
        float flexible = 0.0f;
        GetChildSizes(child, axis, min, preferred, flexible);
        if (alongOtherAxis) {
            // Across the line the children lie side by side, so the largest one decides instead of
            // the sum.
            totalMin = std::max(min + combinedPadding, totalMin);
            totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        } else {
            totalMin += min + spacing;
            totalPreferred += preferred + spacing;
            totalFlexible += flexible;
        }
    }
    if (!alongOtherAxis && !children.empty()) {
        // The loop added a gap after each child, including the last: three children of 50 with
        // spacing 10 come to 180, and 170 is right. An empty group added no gap and keeps just its
        // padding.
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    // A child's minimum may exceed its preferred size; the total preferred size must still not
    // fall below the minimum, as the interpolation in SetChildrenAlongAxis runs from one to the
    // other.
    totalPreferred = std::max(totalMin, totalPreferred);
    SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical,
                                                           std::span<const LayoutChild> children, const UIRect& rect) {
    float size = rect.Size()[axis];
    bool alongOtherAxis = isVertical != (axis == 1);
    float alignment = AlignmentOnAxis(axis);
    auto child = [&](size_t i) -> const LayoutChild& { return children[reverse ? children.size() - 1 - i : i]; };
    if (alongOtherAxis) {
        float innerSize = size - static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
        for (size_t i = 0; i < children.size(); ++i) {
            const LayoutChild& c = child(i);
            float min = 0.0f;
            float preferred = 0.0f;
            float flexible = 0.0f;
            GetChildSizes(c, axis, min, preferred, flexible);
            // A flexible child fills the inner size, others stop at their preferred size, and the
            // minimum wins over both. In a rectangle of 100 with 20 of padding, a preferred size
            // of 120 gives 80, or 90 if the minimum is 90.
            float required = std::max(min, std::min(innerSize, flexible > 0.0f ? size : preferred));
            float start = GetStartOffset(axis, required, rect);
            if (control[axis]) {
                SetChildAlongAxis(c.rect, axis, start, required);
            } else {
                // The child keeps its size and is shifted inside its slot: 40 wide in a slot of 80
                // with alignment 0.5 moves by 20.
                float offsetInCell = (required - c.rect->GetSizeDelta()[axis]) * alignment;
                SetChildAlongAxis(c.rect, axis, start + offsetInCell);
            }
        }
        return;
    }
    float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
    float flexibleMultiplier = 0.0f;
    float surplus = size - TotalPreferred(axis);
    if (surplus > 0.0f) {
        if (TotalFlexible(axis) == 0.0f) {
            // Nobody takes the surplus, so the children are aligned as one block. Padding is
            // subtracted because GetStartOffset is given the size of the content alone.
            pos = GetStartOffset(
                axis, TotalPreferred(axis) - static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical()),
                rect);
        } else {
            // Surplus per unit of flexible size: 100 left over for children with 1 and 3 gives 25
            // and 75.
            flexibleMultiplier = surplus / TotalFlexible(axis);
        }
    }
    float minMaxLerp = 0.0f;
    if (TotalMin(axis) != TotalPreferred(axis)) {
        // How far the children get from minimum to preferred: totals of 100 and 200 in a size of
        // 150 give 0.5. Below the total minimum it clamps to 0, and the children overflow at their
        // minimum sizes. The check above avoids dividing by zero.
        minMaxLerp = Mathf::Clamp01((size - TotalMin(axis)) / (TotalPreferred(axis) - TotalMin(axis)));
    }
    for (size_t i = 0; i < children.size(); ++i) {
        const LayoutChild& c = child(i);
        float min = 0.0f;
        float preferred = 0.0f;
        float flexible = 0.0f;
        GetChildSizes(c, axis, min, preferred, flexible);
        float childSize = Mathf::Lerp(min, preferred, minMaxLerp) + flexible * flexibleMultiplier;
        if (control[axis]) {
            SetChildAlongAxis(c.rect, axis, pos, childSize);
        } else {
            float offsetInCell = (childSize - c.rect->GetSizeDelta()[axis]) * alignment;
            SetChildAlongAxis(c.rect, axis, pos + offsetInCell);
        }
        // Advances by the slot, not by the child's own size, so an uncontrolled child still takes
        // up its expanded share.
        pos += childSize + spacing;
    }
}

} // namespace ob
