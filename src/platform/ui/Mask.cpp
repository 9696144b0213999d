/*
 * Both behaviours put themselves in a slot of their object's RectTransform while enabled, and on
 * disabling clear it only if it still holds them, so another one's registration survives.
 */
#include "platform/ui/Mask.h"

#include "platform/ui/RectTransform.h"

namespace ob {

void Mask::OnEnable() { RectTransform::Of(GetGameObject())->mask = this; }

void Mask::OnDisable() {
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->mask == this) {
        rect->mask = nullptr;
    }
}

void RectMask2D::OnEnable() { RectTransform::Of(GetGameObject())->rectMask = this; }

void RectMask2D::OnDisable() {
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->rectMask == this) {
        rect->rectMask = nullptr;
    }
}

} // namespace ob
