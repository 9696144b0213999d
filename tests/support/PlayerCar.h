#pragma once

#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <memory>
#include <string>

namespace ob::test {

// The car the player drives now; null without one.
inline Tavik_CarControllerV3* PlayerCar() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
}

// The catalogue id of the player's car; "" without one.
inline std::string PlayerCarId() {
    Tavik_CarControllerV3* car = PlayerCar();
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    if (car == nullptr || !catalogue) {
        return {};
    }
    for (const Tavik_DemoVehicles::Tavik_DemoVehicle& entry : catalogue->TavikDemoVehicles) {
        if (entry.MatchesVehicle(ob::Ref<Tavik_CarControllerV3>(car))) {
            return entry.individualId;
        }
    }
    return {};
}

} // namespace ob::test
