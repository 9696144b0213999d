#pragma once

#include "platform/core/Signal.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ob {
class AudioMixer;
}

// What the core needs of the vehicle package, which it cannot link: for the gameplay bootstrap the
// control mode, the mouse capture, the vehicle-changed event and the package's sound mixer; for the
// menu the names of the catalogue's cars and the start of the menu. The vehicle content installs its implementation at
// start-up (and tests a fake); with none installed the bootstrap runs on defaults and the menu
// offers no car (see Installed).
class GameplayVehicleServices {
public:
    // The package's touch control kinds.
    enum class TouchControl { TouchScreen, Joystick, SteeringWheel, Gyro };
    // The package's controller types that the bootstrap chooses between.
    enum class ControllerType { Keyboard, Mobile };

    virtual ~GameplayVehicleServices() = default;

    // Which touch controls the player car is driven with.
    virtual void SetMobileController(TouchControl control) = 0;
    virtual void SetController(ControllerType type) = 0;
    // A keyboard is there to drive with (always on a desktop; a phone only with one attached).
    virtual bool IsKeyboardConnected() = 0;
    // Back to the touch buttons: touch screen, mobile controller, stored "DRP_Controls" 0, mouse
    // released and the settings' control mode Buttons.
    virtual void ResetControls() = 0;
    // Captures (true) or releases the mouse for camera and steering.
    virtual void LockMouse(bool value) = 0;
    // Raised in the frame after the player's car changed; null when the package has none.
    virtual ob::Signal<>* VehicleChanged() = 0;
    // The mixer the package's car sounds play through; null when there is none.
    virtual std::shared_ptr<ob::AudioMixer> VehicleMixer() = 0;
    // The catalogue's cars in catalogue order (the order of the stored index "SelectedTavikVehicle"),
    // each as its Russian and its English name; empty when there is no catalogue.
    virtual std::vector<std::pair<std::string, std::string>> CatalogueCarNames() = 0;
    // The main menu started: the first car of the next map reads the stored behaviour choice again.
    virtual void MenuStarted() = 0;
    // The player car's bus doors: none (no player car or no bus doors), intact, or a group damaged.
    enum class BusDoorState { None, Intact, Damaged };
    virtual BusDoorState PlayerBusDoors() { return BusDoorState::None; }
    // Which of the HUD's three button sets of a kind shows for the player car: none, the driven
    // car's, the free camera's, or the route panel's for a spawned car.
    enum class HudSet { None, Driven, FreeCam, Npc };
    struct HudSets {
        HudSet police = HudSet::None;
        HudSet doors = HudSet::None;
        // The player car has bus doors (their pictures are refreshed even when no set shows).
        bool hasBusDoors = false;
    };
    virtual HudSets PlayerHudSets() { return {}; }

    // The installed services, else a stand-in that changes nothing, finds a keyboard exactly when the
    // engine's input does and has no event, mixer or cars. Never null.
    static GameplayVehicleServices& Installed();
    // Replaces the installed services; null goes back to the stand-in.
    static void Install(std::unique_ptr<GameplayVehicleServices> services);
};
