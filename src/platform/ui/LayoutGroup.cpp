/*
 * Registers the group on its object's RectTransform while enabled, and gives derived groups the
 * arithmetic for reporting sizes and placing children. They store their totals per axis, take a
 * starting point from GetStartOffset and pass positions to SetChildAlongAxis.
 */
#include "platform/ui/LayoutGroup.h"

#include "platform/ui/RectTransform.h"

namespace ob {

LayoutGroup::~LayoutGroup() = default;

void LayoutGroup::SetPadding(RectOffset value) {
    if (!(value == padding)) {
        padding = value;
        SetDirty();
    }
}

void LayoutGroup::SetChildAlignment(TextAnchor value) {
    if (value != childAlignment) {
        childAlignment = value;
        SetDirty();
    }
}

void LayoutGroup::SetDirty() const {
    if (RectTransform* rect = RectTransform::Find(GetGameObject())) {
        rect->MarkLayoutDirty();
    }
}

void LayoutGroup::OnEnable() {
    RectTransform* rect = RectTransform::Of(GetGameObject());
    rect->layoutGroup = this;
    rect->MarkLayoutDirty();
}

void LayoutGroup::OnDisable() {
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->layoutGroup == this) {
        rect->layoutGroup = nullptr;
        rect->MarkLayoutDirty();
    }
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
    totalMin[axis] = min;
    totalPreferred[axis] = preferred;
    totalFlexible[axis] = flexible;
}

// Reads the enum value as row times 3 plus column: 5 gives column 2, so 1.0 across, and row 1, so
// 0.5 down.
float LayoutGroup::AlignmentOnAxis(int axis) const {
    int anchor = static_cast<int>(childAlignment);
    return axis == 0 ? static_cast<float>(anchor % 3) * 0.5f : static_cast<float>(anchor / 3) * 0.5f;
}

float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding, const UIRect& rect) const {
    float requiredSpace =
        requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
    // With a width of 200, padding of 10 on both sides and content of 100, 80 is left over, and
    // centring starts at 10 + 40 = 50. Content that is too long makes this negative, so centred
    // content starts before the padding.
    float surplus = rect.Size()[axis] - requiredSpace;
    return static_cast<float>(axis == 0 ? padding.left : padding.top) + surplus * AlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* child, int axis, float pos) {
    Vector2 anchor = child->anchorMin;
    anchor[axis] = axis == 0 ? 0.0f : 1.0f;
    Vector2 anchorMax = child->anchorMax;
    anchorMax[axis] = anchor[axis];
    child->DriveAnchors(anchor, anchorMax);
    Vector2 position = child->GetAnchoredPosition();
    float size = child->sizeDelta[axis];
    // Y grows upwards from the top anchor, hence the minus signs. With pos 10, size 40 and pivot
    // 0.5, x becomes 30 and y becomes -30.
    position[axis] = axis == 0 ? pos + size * child->pivot.x : -pos - size * (1.0f - child->pivot.y);
    child->DriveAnchoredPosition(position);
}

void LayoutGroup::SetChildAlongAxis(RectTransform* child, int axis, float pos, float size) {
    Vector2 sizeDelta = child->sizeDelta;
    sizeDelta[axis] = size;
    Vector2 anchor = child->anchorMin;
    anchor[axis] = axis == 0 ? 0.0f : 1.0f;
    Vector2 anchorMax = child->anchorMax;
    anchorMax[axis] = anchor[axis];
    child->DriveAnchors(anchor, anchorMax);
    // Must come before the call below, which reads sizeDelta back to work out the pivot's offset.
    child->DriveSizeDelta(sizeDelta);
    SetChildAlongAxis(child, axis, pos);
}

} // namespace ob
