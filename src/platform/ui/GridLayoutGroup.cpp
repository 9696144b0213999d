/*
 * Arranges children in a grid of equal cells, working in passes for width (axis 0) and height
 * (axis 1). The calculate methods report how much room the grid wants, and SetLayout then sizes
 * and places the children. The order matters: the width pass of SetLayout stores lastWidth, from
 * which the height calculation derives the number of rows in Flexible mode, and the height pass
 * does the final placing on both axes. The setters mark the layout dirty when a value really
 * changes.
 */
#include "platform/ui/GridLayoutGroup.h"

#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ob {

void GridLayoutGroup::SetCellSize(Vector2 value) {
    if (value != cellSize) {
        cellSize = value;
        SetDirty();
    }
}

void GridLayoutGroup::SetSpacing(Vector2 value) {
    if (value != spacing) {
        spacing = value;
        SetDirty();
    }
}

void GridLayoutGroup::SetStartCorner(Corner value) {
    if (value != startCorner) {
        startCorner = value;
        SetDirty();
    }
}

void GridLayoutGroup::SetStartAxis(Axis value) {
    if (value != startAxis) {
        startAxis = value;
        SetDirty();
    }
}

void GridLayoutGroup::SetConstraint(Constraint value) {
    if (value != constraint) {
        constraint = value;
        SetDirty();
    }
}

void GridLayoutGroup::SetConstraintCount(int value) {
    // Clamped before the comparison, so setting 0 when the count is already 1 causes no new
    // layout. The count is also a divisor in CeilDiv and must not be 0.
    value = std::max(1, value);
    if (value != constraintCount) {
        constraintCount = value;
        SetDirty();
    }
}

namespace {
// Rounds up for a count of 0 or more and a positive divisor: 7 children in rows of 3 give (7 + 2)
// / 3 = 3 rows, and no children give 0.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

// How many cells of `cell` fit `space` with `gap` between them; at least one.
int CellsThatFit(float space, float cell, float gap) {
    if (cell + gap <= 0.0f) {
        return INT_MAX;
    }
    // n cells have n - 1 gaps, so adding one gap to the space makes it divisible by whole steps:
    // 320 wide with cells of 100 and gaps of 10 gives 330 / 110 = 3. The 0.001 keeps a rounding
    // error from losing a cell that fits exactly.
    return std::max(1, static_cast<int>(std::floor((space + gap + 0.001f) / (cell + gap))));
}
} // namespace

void GridLayoutGroup::CalculateLayoutInput(int axis, std::span<const LayoutChild> children) {
    const int count = static_cast<int>(children.size());
    if (axis == 0) {
        int minColumns = 1;
        int preferredColumns = 1;
        if (constraint == Constraint::FixedColumnCount) {
            minColumns = preferredColumns = constraintCount;
        } else if (constraint == Constraint::FixedRowCount) {
            minColumns = preferredColumns = CeilDiv(count, constraintCount);
        } else {
            // Aims at a roughly square grid when the width is free: 10 children prefer 4 columns,
            // while the minimum stays at one.
            preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
        }
        float pad = static_cast<float>(padding.Horizontal());
        // Each column counts one gap and the surplus one is taken off again: 3 columns of 100 with
        // spacing 10 need 330 - 10 = 320 plus padding.
        SetLayoutInputForAxis(pad + (cellSize.x + spacing.x) * static_cast<float>(minColumns) - spacing.x,
                              pad + (cellSize.x + spacing.x) * static_cast<float>(preferredColumns) - spacing.x, -1.0f,
                              0);
        return;
    }
    int minRows = 1;
    if (constraint == Constraint::FixedColumnCount) {
        minRows = CeilDiv(count, constraintCount);
    } else if (constraint == Constraint::FixedRowCount) {
        minRows = constraintCount;
    } else {
        // Needs the width assigned by the axis 0 pass of SetLayout; before that has run, lastWidth
        // is 0 and the rows are counted for a single column when cells have a positive size.
        int columns = CellsThatFit(lastWidth - static_cast<float>(padding.Horizontal()), cellSize.x, spacing.x);
        minRows = CeilDiv(count, std::max(columns, 1));
    }
    float space =
        static_cast<float>(padding.Vertical()) + (cellSize.y + spacing.y) * static_cast<float>(minRows) - spacing.y;
    // Minimum and preferred height are the same, because cells do not shrink.
    SetLayoutInputForAxis(space, space, -1.0f, 1);
}

void GridLayoutGroup::SetLayout(int axis, std::span<const LayoutChild> children, const UIRect& rect) {
    if (axis == 0) {
        // Sizes now; positions once both axes of the rectangle are known.
        lastWidth = rect.width;
        for (const LayoutChild& child : children) {
            SetChildAlongAxis(child.rect, 0, 0.0f, cellSize.x);
            SetChildAlongAxis(child.rect, 1, 0.0f, cellSize.y);
        }
        return;
    }
    const int count = static_cast<int>(children.size());
    int cellsX = 1;
    int cellsY = 1;
    if (constraint == Constraint::FixedColumnCount) {
        cellsX = constraintCount;
        // With no more children than columns the grid stays at one row, the value set above.
        if (count > cellsX) {
            cellsY = CeilDiv(count, cellsX);
        }
    } else if (constraint == Constraint::FixedRowCount) {
        cellsY = constraintCount;
        if (count > cellsY) {
            cellsX = CeilDiv(count, cellsY);
        }
    } else {
        cellsX = CellsThatFit(rect.width - static_cast<float>(padding.Horizontal()), cellSize.x, spacing.x);
        cellsY = CellsThatFit(rect.height - static_cast<float>(padding.Vertical()), cellSize.y, spacing.y);
    }
    // Relies on the order of the Corner enum: the odd values are the right-hand corners, and
    // values 2 and 3 are the lower ones.
    int cornerX = static_cast<int>(startCorner) % 2;
    int cornerY = static_cast<int>(startCorner) / 2;
    int perMainAxis = 0;
    int actualX = 0;
    int actualY = 0;
    if (startAxis == Axis::Horizontal) {
        perMainAxis = cellsX;
        // Cuts the grid down to the cells in use, so that alignment acts on the occupied block: 2
        // children in 4 fixed columns make a block 2 wide. The inner max keeps the upper bound of
        // the clamp at 1 or more when there are no children.
        actualX = std::clamp(cellsX, 1, std::max(count, 1));
        actualY = std::clamp(cellsY, 1, std::max(CeilDiv(count, perMainAxis), 1));
    } else {
        perMainAxis = cellsY;
        actualY = std::clamp(cellsY, 1, std::max(count, 1));
        actualX = std::clamp(cellsX, 1, std::max(CeilDiv(count, perMainAxis), 1));
    }
    Vector2 required(static_cast<float>(actualX) * cellSize.x + static_cast<float>(actualX - 1) * spacing.x,
                     static_cast<float>(actualY) * cellSize.y + static_cast<float>(actualY - 1) * spacing.y);
    Vector2 start(GetStartOffset(0, required.x, rect), GetStartOffset(1, required.y, rect));
    for (int i = 0; i < count; ++i) {
        // The remainder runs along the start axis and the quotient counts finished lines: with 3
        // per row, child 4 lands at x = 1, y = 1.
        int x = startAxis == Axis::Horizontal ? i % perMainAxis : i / perMainAxis;
        int y = startAxis == Axis::Horizontal ? i / perMainAxis : i % perMainAxis;
        if (cornerX == 1) {
            // Mirrors within the occupied block, not the whole rectangle: in a block 3 wide,
            // column 0 becomes column 2.
            x = actualX - 1 - x;
        }
        if (cornerY == 1) {
            y = actualY - 1 - y;
        }
        RectTransform* child = children[static_cast<size_t>(i)].rect;
        SetChildAlongAxis(child, 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(x), cellSize.x);
        SetChildAlongAxis(child, 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(y), cellSize.y);
    }
}

} // namespace ob
