#pragma once

#include "platform/core/Behaviour.h"

// Stands in for the main menu until the menus take its place: it does what the main menu's start
// must do for the core (fresh scene and map-session records, pause reset, physics timing reset).
class PlaceholderMenu final : public ob::Behaviour {
    OB_COMPONENT(PlaceholderMenu)

    void Start() override;
};
