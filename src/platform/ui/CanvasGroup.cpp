/*
 * Decides whether an object may be interacted with by walking from it up to the root, through the
 * groups that OnEnable registers on each RectTransform and OnDisable clears.
 */
#include "platform/ui/CanvasGroup.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/RectTransform.h"

namespace ob {

bool CanvasGroup::AllowsInteraction(const GameObject* object) {
    for (Transform* t = object != nullptr ? object->GetTransform() : nullptr; t != nullptr; t = t->GetParent()) {
        RectTransform* rect = RectTransform::Find(t->GetGameObject());
        CanvasGroup* group = rect != nullptr ? rect->canvasGroup.Get() : nullptr;
        if (group == nullptr || !group->IsActiveAndEnabled()) {
            continue;
        }
        // Tested before ignoreParentGroups, so a non-interactable group blocks even when it
        // ignores its parents.
        if (!group->interactable) {
            return false;
        }
        if (group->ignoreParentGroups) {
            return true;
        }
    }
    return true;
}

void CanvasGroup::OnEnable() { RectTransform::Of(GetGameObject())->canvasGroup = this; }

void CanvasGroup::OnDisable() {
    // Clears the slot only while it still holds this group, so a group registered later survives.
    if (RectTransform* rect = RectTransform::Find(GetGameObject()); rect != nullptr && rect->canvasGroup == this) {
        rect->canvasGroup = nullptr;
    }
}

} // namespace ob
