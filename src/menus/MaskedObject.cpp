/*
 * Converts a mask's rectangle into root-canvas space and sets it as the clip of one canvas.
 * Initialize stores the references, and ApplyClip does the work for it, for UpdateMask and for
 * LateUpdate.
 */
#include "menus/MaskedObject.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>

void MaskedObject::Initialize(ob::Canvas& canvas, ob::Canvas& root, ob::RectTransform& mask) {
    canvasRendererToClip = &canvas;
    rootCanvas = &root;
    maskRectTransform = &mask;
    initialized = true;
    ApplyClip();
}

void MaskedObject::UpdateMask() {
    if (initialized) {
        ApplyClip();
    }
}

void MaskedObject::ApplyClip() {
    ob::Canvas* canvas = canvasRendererToClip.Get();
    ob::Canvas* root = rootCanvas.Get();
    ob::RectTransform* mask = maskRectTransform.Get();
    if (canvas == nullptr || root == nullptr || mask == nullptr) {
        return;
    }
    // The mask's corners in the root canvas's space; their bounds are the clip.
    const ob::Matrix4x4 worldToRoot = glm::inverse(root->GetTransform()->LocalToWorldMatrix());
    ob::Vector3 corners[4];
    mask->GetWorldCorners(corners);
    // Starting from opposite infinities lets the first corner set both bounds. Corners at x -50
    // and 50, y -20 and 20 end as lo (-50, -20) and hi (50, 20).
    ob::Vector2 lo(INFINITY);
    ob::Vector2 hi(-INFINITY);
    for (const ob::Vector3& corner : corners) {
        const ob::Vector2 local(ob::MultiplyPoint(worldToRoot, corner));
        lo = glm::min(lo, local);
        hi = glm::max(hi, local);
    }
    canvas->EnableRectClipping(ob::UIRect::MinMax(lo, hi));
    if (const ob::RectTransform* own = ob::RectTransform::Find(GetGameObject())) {
        clippedSize = own->Size();
    }
}

void MaskedObject::OnEnable() { Instances.emplace_back(this); }

void MaskedObject::OnDisable() {
    const ob::Ref<MaskedObject> self(this);
    // Entries whose object is already gone are dropped along with this one.
    std::erase_if(Instances, [&](const ob::Ref<MaskedObject>& entry) { return !entry || entry == self; });
}

void MaskedObject::LateUpdate() {
    if (!initialized) {
        return;
    }
    // Only a change of this object's size is noticed here; a moved or resized mask needs
    // UpdateMask.
    if (const ob::RectTransform* own = ob::RectTransform::Find(GetGameObject());
        own != nullptr && own->Size() != clippedSize) {
        ApplyClip();
    }
}
