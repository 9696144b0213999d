#pragma once

#include "platform/core/Behaviour.h"

// The dashboard display on the HUD canvas. So far it carries its display type, which the scene
// manager switches with the player car; the panels follow with the dashboard.
class Tavik_UIDashboardDisplay : public ob::Behaviour {
    OB_COMPONENT(Tavik_UIDashboardDisplay)
    Tavik_UIDashboardDisplay() = default;

    enum class DisplayType { Full = 0, Customization = 1, TopButtonsOnly = 2, Off = 3 };

    void SetDisplayType(DisplayType type) { displayType = type; }

    DisplayType displayType = DisplayType::Full;
};
