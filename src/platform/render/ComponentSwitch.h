#pragma once

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"

namespace ob::detail {

// The enabled switch of a render component that is not a behaviour: the same OnEnable/OnDisable
// calls a behaviour's switch gives.
inline void SwitchComponent(Component& component, bool& flag, bool value) {
    if (flag == value) {
        return;
    }
    flag = value;
    GameObject* go = component.GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy() || component.IsDestroying()) {
        return;
    }
    if (value) {
        ActivateComponent(component);
    } else if (component.IsActiveAndEnabled()) {
        DeactivateComponent(component);
    }
}

} // namespace ob::detail
