#pragma once

#include "core/AdvertisingState.h"

// The game's shared enumerations and the type of the advertising record.
struct Data {
    // Control mode of the player car. The value 0 is no member: it marks that no mode has been
    // chosen yet, before the first gameplay scene.
    enum class Control : int {
        Buttons = 1,
        Joystick = 2,
        SteeringWheel = 3,
        Accelerometer = 4,
        Keyboard = 5,
    };

    // Replay recording mode chosen on the settings screen.
    enum class RecorderModeEnum : int {
        Smooth = 0,
        Accurate = 1,
    };

    // The type of GameState::Advertising: the advertising record with its defaults.
    struct AdConfig;

    Data() = delete;
};

struct Data::AdConfig : AdvertisingState {};
