#pragma once

#include "vehicle/ColorDataBase.h"

// The car's body paint data. The car's role set-up marks spawned cars (SpawnedCar), which are
// painted apart from the player's; the paint itself is still to come.
class ColorData : public ColorDataBase {
    OB_COMPONENT(ColorData)
    ColorData() = default;
};
