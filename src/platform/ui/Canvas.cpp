/*
 * Connects a canvas to its rect transform and to the UISystem while it is enabled, and finds the
 * root canvas by walking up the parents. The walks count only active, enabled canvases, so
 * switching one above can change the answer. Enabling, disabling and reparenting therefore raise
 * the shared epoch, which outdates canvas lookups cached elsewhere.
 */
#include "platform/ui/Canvas.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UISystem.h"

namespace ob {

// Copies the settings only; layout state, applied scale and creation order start afresh.
Canvas::Canvas(const Canvas& other)
    : Behaviour(other), sortingOrder(other.sortingOrder), overrideSorting(other.overrideSorting),
      rectClipping(other.rectClipping), clipRect(other.clipRect), manualScale(other.manualScale) {}

void Canvas::EnableRectClipping(const UIRect& rect) {
    rectClipping = true;
    clipRect = rect;
}

Canvas::~Canvas() = default;

void Canvas::OnEnable() {
    RectTransform* rect = RectTransform::Of(GetGameObject());
    rect->canvas = this;
    creationOrder = GetInstanceID();
    layoutDirty = true;
    ++epoch;
    UISystem::Get().RegisterCanvas(this);
}

void Canvas::OnDisable() {
    // Clears the link only if it still points here, so another canvas's link is not wiped.
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->canvas == this) {
        rect->canvas = nullptr;
    }
    ++epoch;
    if (UISystem* system = UISystem::Find()) {
        system->UnregisterCanvas(this);
    }
    // A nested canvas is laid out as part of its root, so the root has to close the gap.
    if (Canvas* root = IsRootCanvas() ? nullptr : RootCanvas()) {
        root->SetLayoutDirty();
    }
}

void Canvas::OnTransformParentChanged() {
    ++epoch;
    layoutDirty = true;
}

bool Canvas::IsRootCanvas() const {
    Transform* t = GetTransform();
    for (Transform* p = t != nullptr ? t->GetParent() : nullptr; p != nullptr; p = p->GetParent()) {
        Canvas* above = p->GetGameObject()->GetComponent<Canvas>();
        if (above != nullptr && above->IsActiveAndEnabled()) {
            return false;
        }
    }
    return true;
}

Canvas* Canvas::RootCanvas() const {
    Canvas* root = const_cast<Canvas*>(this);
    Transform* t = GetTransform();
    for (Transform* p = t != nullptr ? t->GetParent() : nullptr; p != nullptr; p = p->GetParent()) {
        Canvas* above = p->GetGameObject()->GetComponent<Canvas>();
        if (above != nullptr && above->IsActiveAndEnabled()) {
            // No break here: the walk goes on so that the topmost canvas wins. With A above B
            // above C, C gets A.
            root = above;
        }
    }
    return root;
}

float Canvas::ScaleFactor() const {
    const Canvas* root = IsRootCanvas() ? this : RootCanvas();
    return root->appliedScale;
}

void Canvas::SetScaleFactor(float factor) {
    // The canvas size is the window size divided by this, so zero must not get through. Zero,
    // negative values and NaN all become 0.01.
    manualScale = factor > 0.01f ? factor : 0.01f;
    layoutDirty = true;
}

} // namespace ob
