#pragma once

#include "vehicle/Tavik_AICarControllerBase.h"

// The waypoint and chase driver of a car. While enabled it drives the car through the car's inputs
// (the car's externalController set, itself the car's carAi) and the scene manager lists the car.
class Tavik_AICarController : public Tavik_AICarControllerBase {
    OB_COMPONENT(Tavik_AICarController)
    Tavik_AICarController() = default;

    // Finds its car among its parents when none is set and clears the car's exhaust flame.
    void Awake() override;
    // Takes the car over and raises OnTavikAISpawned.
    void OnEnable() override;
    // Hands the car back and raises OnTavikAIDestroyed.
    void OnDisable() override;
};
