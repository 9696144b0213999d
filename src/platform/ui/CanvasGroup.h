#pragma once

#include "platform/core/Behaviour.h"

namespace ob {

class GameObject;

// Settings for everything below its object: alpha multiplies the drawn colour, interactable
// false makes selectables inactive, blocksRaycasts false lets pointer events pass through (the
// graphics stay visible). Groups multiply and combine with those above unless ignoreParentGroups.
// Read every frame; no need to mark anything after changing them.
class CanvasGroup final : public Behaviour {
    OB_COMPONENT(CanvasGroup)

    CanvasGroup() = default;
    CanvasGroup(const CanvasGroup& other) = default;

    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // Every enabled group at or above the object allows interaction (up to one ignoring its parents).
    static bool AllowsInteraction(const GameObject* object);

    void OnEnable() override;
    void OnDisable() override;
};

} // namespace ob
