#pragma once

#include "core/GameplayVehicleServices.h"

// The vehicle package behind the gameplay bootstrap's services: the facade's controller and touch
// control switches, the input manager's keyboard, mouse capture and control reset, the scene
// manager's vehicle-changed event, the mixer of the package's car sounds, the catalogue's car
// names and the stored behaviour choice's read flag.
class GameplayServices final : public GameplayVehicleServices {
public:
    void SetMobileController(TouchControl control) override;
    void SetController(ControllerType type) override;
    bool IsKeyboardConnected() override;
    void ResetControls() override;
    void LockMouse(bool value) override;
    ob::Signal<>* VehicleChanged() override;
    std::shared_ptr<ob::AudioMixer> VehicleMixer() override;
    std::vector<std::pair<std::string, std::string>> CatalogueCarNames() override;
    void MenuStarted() override;
    BusDoorState PlayerBusDoors() override;
    HudSets PlayerHudSets() override;

    // Makes these the bootstrap's services.
    static void Install();
};
