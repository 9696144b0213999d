#pragma once

#include "platform/ui/LayoutGroup.h"

namespace ob {

// Children in cells of one size, filled row by row (startAxis Horizontal) or column by column,
// from a corner. The number of columns is fixed (FixedColumnCount), follows from a fixed number of
// rows (FixedRowCount), or is as many as fit the width (Flexible). Cell sizes are not controlled
// by the children's layout sizes.
class GridLayoutGroup final : public LayoutGroup {
    OB_COMPONENT(GridLayoutGroup)

    enum class Corner { UpperLeft, UpperRight, LowerLeft, LowerRight };
    enum class Axis { Horizontal, Vertical };
    enum class Constraint { Flexible, FixedColumnCount, FixedRowCount };

    GridLayoutGroup() = default;
    GridLayoutGroup(const GridLayoutGroup& other) = default;

    Vector2 GetCellSize() const { return cellSize; }
    void SetCellSize(Vector2 value);
    Vector2 GetSpacing() const { return spacing; }
    void SetSpacing(Vector2 value);
    Corner GetStartCorner() const { return startCorner; }
    void SetStartCorner(Corner value);
    Axis GetStartAxis() const { return startAxis; }
    void SetStartAxis(Axis value);
    Constraint GetConstraint() const { return constraint; }
    void SetConstraint(Constraint value);
    int GetConstraintCount() const { return constraintCount; }
    // At least 1.
    void SetConstraintCount(int value);

    void CalculateLayoutInput(int axis, std::span<const LayoutChild> children) override;
    void SetLayout(int axis, std::span<const LayoutChild> children, const UIRect& rect) override;

private:
    Vector2 cellSize{100.0f, 100.0f};
    Vector2 spacing{0.0f, 0.0f};
    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;
    float lastWidth = 0.0f;
};

} // namespace ob
