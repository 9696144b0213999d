#pragma once

#include "platform/core/Behaviour.h"

// What the car's role set-up needs of the car's body paint data. The paint data itself comes with
// painting (`ColorData`, registered under that type name).
class ColorDataBase : public ob::Behaviour {
public:
    // True for every role but the player's: spawned cars are painted apart from the player's.
    bool SpawnedCar = false;

protected:
    ColorDataBase() = default;
};
