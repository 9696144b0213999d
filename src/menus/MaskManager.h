#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
class RectTransform;
} // namespace ob

// The settings screen's clipping: at its first frame every canvas below it (inactive ones too) is
// clipped to MaskUi; an opened dropdown list (DropdownOpened) is let out of that clip, to its root
// canvas's whole rectangle, so it can hang over the screen's edge.
class MaskManager final : public ob::Behaviour {
    OB_COMPONENT(MaskManager)

    ob::Ref<ob::RectTransform> MaskUi;       // the settings screen's mask
    ob::Ref<ob::RectTransform> MaskDropdown; // a second mask, kept for the screens that set it

    // Every canvas below `dropdownList` (its own included) is clipped to the rectangle of the list's
    // root canvas, reusing a masked object it already has; nothing when the list has no canvas.
    void DropdownOpened(ob::GameObject& dropdownList);

    void Start() override;
};
