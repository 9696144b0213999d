#pragma once

#include "platform/core/Behaviour.h"

// A scene switch for an XR mode that this system does not have: it clears XREnabled and switches
// itself off when it wakes.
class Tavik_XRToggle final : public ob::Behaviour {
    OB_COMPONENT(Tavik_XRToggle)

    Tavik_XRToggle() = default;

    bool XREnabled = false; // cleared at wake

    void Awake() override {
        XREnabled = false;
        SetEnabled(false);
    }
};
