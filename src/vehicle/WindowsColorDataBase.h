#pragma once

#include "platform/core/Behaviour.h"

// What the car's role set-up needs of the car's window tint data. The tint data itself comes with
// painting (`WindowsColorData`, registered under that type name).
class WindowsColorDataBase : public ob::Behaviour {
public:
    // True for every role but the player's: spawned cars are tinted apart from the player's.
    bool SpawnedCar = false;

protected:
    WindowsColorDataBase() = default;
};
