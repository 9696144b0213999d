/*
 * Turns anchors, pivot, size and anchored position into the local position of the object's
 * Transform, which other code may also move. SyncTransform writes the position and remembers it in
 * writtenLocal; AdoptTransformMoves compares the Transform with that and folds an outside move
 * into anchoredPosition. The public setters end in Changed, which syncs and marks the root
 * canvas's layout dirty. Sizes are worked out up the parent chain on each request.
 */
#include "platform/ui/RectTransform.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/LayoutGroup.h"

namespace ob {

// The layout group, mask and canvas cache are left out, so the copy does not point at components
// of the source. Copying writtenLocal and synced lets it notice a Transform move made before its
// first sync.
RectTransform::RectTransform(const RectTransform& other)
    : Component(other), anchorMin(other.anchorMin), anchorMax(other.anchorMax), pivot(other.pivot),
      sizeDelta(other.sizeDelta), anchoredPosition(other.anchoredPosition), writtenLocal(other.writtenLocal),
      synced(other.synced) {}

RectTransform::~RectTransform() = default;

RectTransform* RectTransform::Find(const GameObject* go) {
    if (go == nullptr) {
        return nullptr;
    }
    const auto& components = go->Components();
    // Interface objects get their rect transform right after the Transform.
    if (components.size() > 1) {
        // A component being destroyed counts as absent, so Of can add a fresh one beside it.
        if (auto* rect = dynamic_cast<RectTransform*>(components[1].get()); rect != nullptr && !rect->IsDestroying()) {
            return rect;
        }
    }
    for (const auto& c : components) {
        if (auto* rect = dynamic_cast<RectTransform*>(c.get()); rect != nullptr && !rect->IsDestroying()) {
            return rect;
        }
    }
    return nullptr;
}

// Unlike Find, this needs a non-null object, since it adds the component when there is none.
RectTransform* RectTransform::Of(GameObject* go) {
    RectTransform* rect = Find(go);
    return rect != nullptr ? rect : go->AddComponent<RectTransform>();
}

void RectTransform::SetAnchorMin(Vector2 value) {
    AdoptTransformMoves();
    anchorMin = value;
    Changed();
}

void RectTransform::SetAnchorMax(Vector2 value) {
    AdoptTransformMoves();
    anchorMax = value;
    Changed();
}

void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
    AdoptTransformMoves();
    anchorMin = min;
    anchorMax = max;
    Changed();
}

void RectTransform::SetPivot(Vector2 value) {
    AdoptTransformMoves();
    pivot = value;
    Changed();
}

void RectTransform::SetSizeDelta(Vector2 value) {
    sizeDelta = value;
    Changed();
}

Vector2 RectTransform::GetAnchoredPosition() const {
    AdoptTransformMoves();
    return anchoredPosition;
}

void RectTransform::SetAnchoredPosition(Vector2 value) {
    // A pending Transform move must be taken in first; otherwise the sync in Changed would add it
    // on top of the value just set.
    AdoptTransformMoves();
    anchoredPosition = value;
    Changed();
}

Vector2 RectTransform::GetOffsetMin() const { return GetAnchoredPosition() - sizeDelta * pivot; }

// Moves the lower-left corner and keeps the upper-right one in place. With width 100 and pivot
// 0.25, moving the left edge by 10 gives width 90 and shifts the position by 7.5. GetOffsetMin has
// already adopted outside moves.
void RectTransform::SetOffsetMin(Vector2 value) {
    Vector2 offset = value - GetOffsetMin();
    sizeDelta -= offset;
    anchoredPosition += offset * (Vector2(1.0f) - pivot);
    Changed();
}

Vector2 RectTransform::GetOffsetMax() const { return GetAnchoredPosition() + sizeDelta * (Vector2(1.0f) - pivot); }

void RectTransform::SetOffsetMax(Vector2 value) {
    Vector2 offset = value - GetOffsetMax();
    sizeDelta += offset;
    anchoredPosition += offset * pivot;
    Changed();
}

RectTransform* RectTransform::GetParentRect() const {
    Transform* transform = GetTransform();
    Transform* parent = transform != nullptr ? transform->GetParent() : nullptr;
    return parent != nullptr ? Find(parent->GetGameObject()) : nullptr;
}

// Under a parent 800 wide, anchors 0.25 to 0.75 and a sizeDelta of -20 give 380. Without a parent
// rectangle, sizeDelta is the whole size.
Vector2 RectTransform::Size() const {
    RectTransform* parent = GetParentRect();
    Vector2 parentSize = parent != nullptr ? parent->Size() : Vector2(0.0f);
    return parentSize * (anchorMax - anchorMin) + sizeDelta;
}

// The origin is the pivot: a size of 100 by 40 with a centred pivot starts at (-50, -20).
UIRect RectTransform::GetRect() const {
    Vector2 size = Size();
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
    UIRect r = GetRect();
    corners[0] = {r.x, r.y, 0.0f};
    corners[1] = {r.x, r.YMax(), 0.0f};
    corners[2] = {r.XMax(), r.YMax(), 0.0f};
    corners[3] = {r.XMax(), r.y, 0.0f};
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    GetLocalCorners(corners);
    // The matrix is only right for this rectangle once its own position has been written.
    SyncTransform();
    const Matrix4x4& m = GetTransform()->LocalToWorldMatrix();
    for (int i = 0; i < 4; ++i) {
        corners[i] = MultiplyPoint(m, corners[i]);
    }
}

UIRect RectTransform::WorldBounds() const {
    Vector3 c[4];
    GetWorldCorners(c);
    Vector2 lo(c[0]);
    Vector2 hi(c[0]);
    for (int i = 1; i < 4; ++i) {
        lo = glm::min(lo, Vector2(c[i]));
        hi = glm::max(hi, Vector2(c[i]));
    }
    return UIRect::MinMax(lo, hi);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    DriveSizeAlongAxis(static_cast<int>(axis), size);
    Changed();
}

// Solves Size for sizeDelta: a target of 300 under a parent of 800 with anchors 0 to 1 gives -500.
// It neither syncs nor marks the layout dirty, which is left to the caller.
void RectTransform::DriveSizeAlongAxis(int axis, float size) {
    RectTransform* parent = GetParentRect();
    float parentSize = parent != nullptr ? parent->Size()[axis] : 0.0f;
    sizeDelta[axis] = size - parentSize * (anchorMax[axis] - anchorMin[axis]);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool end = edge == Edge::Top || edge == Edge::Right;
    AdoptTransformMoves();
    float anchor = end ? 1.0f : 0.0f;
    anchorMin[axis] = anchor;
    anchorMax[axis] = anchor;
    sizeDelta[axis] = size;
    // For the right edge, inset 10, size 50 and pivot 0.5 give -10 - 25 = -35.
    anchoredPosition[axis] = end ? -inset - size * (1.0f - pivot[axis]) : inset + size * pivot[axis];
    Changed();
}

// Stops at the nearest enabled canvas, while GetRootCanvas goes on to the outermost.
Canvas* RectTransform::GetCanvas() const {
    for (Transform* t = GetTransform(); t != nullptr; t = t->GetParent()) {
        if (Canvas* canvas = t->GetGameObject()->GetComponent<Canvas>(); canvas != nullptr && canvas->IsEnabled()) {
            return canvas;
        }
    }
    return nullptr;
}

Canvas* RectTransform::GetRootCanvas() const {
    // A null result is cached too, so an object outside any canvas does not walk its parents again
    // until the epoch changes.
    if (canvasCacheEpoch == Canvas::Epoch()) {
        return canvasCache.Get();
    }
    Canvas* root = nullptr;
    for (Transform* t = GetTransform(); t != nullptr; t = t->GetParent()) {
        if (Canvas* canvas = t->GetGameObject()->GetComponent<Canvas>(); canvas != nullptr && canvas->IsEnabled()) {
            root = canvas;
        }
    }
    // A canvas change anywhere drops every cache: rare, and cheap to refill.
    canvasCache = root;
    canvasCacheEpoch = Canvas::Epoch();
    return root;
}

Vector2 RectTransform::ScreenPointToLocal(Vector2 screenPoint) const {
    SyncTransform();
    Matrix4x4 inverse = glm::inverse(GetTransform()->LocalToWorldMatrix());
    return Vector2(MultiplyPoint(inverse, Vector3(screenPoint, 0.0f)));
}

bool RectTransform::ContainsScreenPoint(Vector2 screenPoint) const {
    return GetRect().Contains(ScreenPointToLocal(screenPoint));
}

void RectTransform::MarkLayoutDirty() const {
    if (Canvas* root = GetRootCanvas()) {
        root->SetLayoutDirty();
    }
}

bool RectTransform::IsLayoutDriven() const {
    if (fitter) {
        return true;
    }
    RectTransform* parent = GetParentRect();
    return parent != nullptr && parent->layoutGroup;
}

void RectTransform::OnEnable() { MarkLayoutDirty(); }

void RectTransform::OnDisable() { MarkLayoutDirty(); }

void RectTransform::OnTransformParentChanged() {
    // The old root must be told before the cache is reset, as the new parent chain may no longer
    // lead to it.
    if (Canvas* old = canvasCacheEpoch != 0 ? canvasCache.Get() : nullptr) {
        old->SetLayoutDirty();
    }
    canvasCacheEpoch = 0;
    MarkLayoutDirty();
}

void RectTransform::Changed() {
    SyncTransform();
    MarkLayoutDirty();
}

void RectTransform::AdoptTransformMoves() const {
    // Before the first sync writtenLocal holds no written position to compare with.
    if (!synced) {
        return;
    }
    Transform* transform = GetTransform();
    if (transform == nullptr) {
        return;
    }
    Vector3 local = transform->GetLocalPosition();
    if (local.x != writtenLocal.x || local.y != writtenLocal.y) {
        // If 10 was written and the Transform now has 15, anchoredPosition grows by 5. Updating
        // writtenLocal keeps the next call from adding it again.
        anchoredPosition += Vector2(local) - writtenLocal;
        writtenLocal = Vector2(local);
    }
}

void RectTransform::SyncTransform(const UIRect& parentRect) const {
    Transform* transform = GetTransform();
    if (transform == nullptr) {
        return;
    }
    // Adopting comes before the write below, which would otherwise erase an outside move.
    AdoptTransformMoves();
    Vector2 anchorPoint = anchorMin + (anchorMax - anchorMin) * pivot;
    // A parent 200 wide with a centred pivot starts at -100; an anchor point of 0.5 and an
    // anchored position of 10 give -100 + 100 + 10 = 10.
    Vector2 position = parentRect.Min() + anchorPoint * parentRect.Size() + anchoredPosition;
    Vector3 local = transform->GetLocalPosition();
    if (!synced || local.x != position.x || local.y != position.y) {
        // Z is not part of this layout, so the Transform's own value is kept.
        transform->SetLocalPosition({position.x, position.y, local.z});
    }
    writtenLocal = position;
    synced = true;
}

void RectTransform::SyncTransform() const {
    RectTransform* parent = GetParentRect();
    SyncTransform(parent != nullptr ? parent->GetRect() : UIRect{});
}

} // namespace ob
