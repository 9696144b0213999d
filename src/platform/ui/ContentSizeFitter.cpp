/*
 * Keeps the fitter registered on its object's RectTransform while enabled, and marks the layout
 * dirty when a fit mode really changes or the fitter comes or goes.
 */
#include "platform/ui/ContentSizeFitter.h"

#include "platform/ui/RectTransform.h"

namespace ob {

void ContentSizeFitter::SetDirty() const {
    if (RectTransform* rect = RectTransform::Find(GetGameObject())) {
        rect->MarkLayoutDirty();
    }
}

void ContentSizeFitter::SetHorizontalFit(FitMode value) {
    if (value != horizontalFit) {
        horizontalFit = value;
        SetDirty();
    }
}

void ContentSizeFitter::SetVerticalFit(FitMode value) {
    if (value != verticalFit) {
        verticalFit = value;
        SetDirty();
    }
}

void ContentSizeFitter::OnEnable() {
    RectTransform* rect = RectTransform::Of(GetGameObject());
    rect->fitter = this;
    rect->MarkLayoutDirty();
}

void ContentSizeFitter::OnDisable() {
    // If another fitter has taken the slot since, it stays there and no new layout is requested.
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->fitter == this) {
        rect->fitter = nullptr;
        rect->MarkLayoutDirty();
    }
}

} // namespace ob
