#pragma once

#include "platform/ui/LayoutGroup.h"

namespace ob {

// Children in a row or a column, `spacing` apart. Along the row, children get their preferred
// sizes when there is room, shrink towards their min sizes when there is not, and share what is
// left by their flexible sizes. With childControlWidth/Height the group sets the children's sizes
// from their layout sizes, else it keeps their sizes and only places them; childForceExpand
// counts each child as flexible (at least 1) so that they spread over the rectangle.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float GetSpacing() const { return spacing; }
    void SetSpacing(float value);
    bool GetChildForceExpandWidth() const { return forceExpand[0]; }
    void SetChildForceExpandWidth(bool value) { SetFlag(forceExpand[0], value); }
    bool GetChildForceExpandHeight() const { return forceExpand[1]; }
    void SetChildForceExpandHeight(bool value) { SetFlag(forceExpand[1], value); }
    bool GetChildControlWidth() const { return control[0]; }
    void SetChildControlWidth(bool value) { SetFlag(control[0], value); }
    bool GetChildControlHeight() const { return control[1]; }
    void SetChildControlHeight(bool value) { SetFlag(control[1], value); }
    // Places the last child first.
    bool GetReverseArrangement() const { return reverse; }
    void SetReverseArrangement(bool value) { SetFlag(reverse, value); }

protected:
    HorizontalOrVerticalLayoutGroup() = default;
    HorizontalOrVerticalLayoutGroup(const HorizontalOrVerticalLayoutGroup& other) = default;

    void CalcAlongAxis(int axis, bool isVertical, std::span<const LayoutChild> children);
    void SetChildrenAlongAxis(int axis, bool isVertical, std::span<const LayoutChild> children, const UIRect& rect);

private:
    void SetFlag(bool& flag, bool value);
    void GetChildSizes(const LayoutChild& child, int axis, float& min, float& preferred, float& flexible) const;

    float spacing = 0.0f;
    bool forceExpand[2] = {true, true};
    bool control[2] = {true, true};
    bool reverse = false;
};

class HorizontalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
    OB_COMPONENT(HorizontalLayoutGroup)

    void CalculateLayoutInput(int axis, std::span<const LayoutChild> children) override {
        CalcAlongAxis(axis, false, children);
    }
    void SetLayout(int axis, std::span<const LayoutChild> children, const UIRect& rect) override {
        SetChildrenAlongAxis(axis, false, children, rect);
    }
};

class VerticalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
    OB_COMPONENT(VerticalLayoutGroup)

    void CalculateLayoutInput(int axis, std::span<const LayoutChild> children) override {
        CalcAlongAxis(axis, true, children);
    }
    void SetLayout(int axis, std::span<const LayoutChild> children, const UIRect& rect) override {
        SetChildrenAlongAxis(axis, true, children, rect);
    }
};

} // namespace ob
