#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
}

class CarSettingsManager;

// The HUD button of the tuning panel, standing in for the in-game menu's entry: a click opens the
// panel (OpenMenu) or closes it by the menu's close rule: while no axle is driven it refuses, with
// the notice, and puts the factory axles back; otherwise the panel saves (SaveValues) and closes.
class TuningPanelButton final : public ob::Behaviour {
    OB_COMPONENT(TuningPanelButton)

    static constexpr const char* NoDriveRu = "Не выбран привод. Выберите один из приводов.";
    static constexpr const char* NoDriveEn = "The drive is not selected. Select one of the drives.";

    ob::Ref<ob::GameObject> panel;        // the tuning panel's widgets, shown while open
    ob::Ref<CarSettingsManager> settings; // the panel's logic, on "GameController"

    // Opens a closed panel, closes an open one.
    void OnClicked();
    void Open();
    // The close rule; false when it refused (the panel stays open).
    bool FastClose();
    bool IsOpen() const;
};
