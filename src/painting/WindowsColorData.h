#pragma once

#include "vehicle/WindowsColorDataBase.h"

// The car's window tint data. The car's role set-up marks spawned cars (SpawnedCar), which are
// tinted apart from the player's; the tint itself is still to come.
class WindowsColorData : public WindowsColorDataBase {
    OB_COMPONENT(WindowsColorData)
    WindowsColorData() = default;
};
