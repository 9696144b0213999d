#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/ui/CanvasGroup.h"

// The menu's fade-in from black after the boot splash. When the menu wakes straight from the boot
// loader, its full-screen cover fades from 1 to 0 over 1 s and stops catching pointer input once it
// is below 0.4; entered from a map, the menu shows at once.
class SceneTransition final : public ob::Behaviour {
    OB_COMPONENT(SceneTransition)

    // The full-screen black cover.
    ob::Ref<ob::CanvasGroup> CanvasTransition;

    void Awake() override;
    void OnEnable() override;

private:
    bool fadePending = false;
};
