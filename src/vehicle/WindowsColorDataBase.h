#pragma once

#include "platform/core/Behaviour.h"

#include <memory>

namespace ob {
class Material;
}

// What the car's role set-up needs of the car's window tint data. The tint data itself comes with
// painting (`WindowsColorData`, registered under that type name).
class WindowsColorDataBase : public ob::Behaviour {
public:
    // True for every role but the player's: spawned cars are tinted apart from the player's.
    bool SpawnedCar = false;

    // `material` (a glass one of a damaged part) in the car's window colour; this base has no colour
    // and gives it back unchanged.
    virtual std::shared_ptr<ob::Material> PaintMaterial(std::shared_ptr<ob::Material> material) { return material; }

protected:
    WindowsColorDataBase() = default;
};
