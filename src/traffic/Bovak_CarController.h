#pragma once

#include "vehicle/Bovak_CarControllerBase.h"

// The traffic driver of a car: it drives the car through the car's inputs (the car's
// externalController set, itself the car's carAiTraffic).
class Bovak_CarController : public Bovak_CarControllerBase {
    OB_COMPONENT(Bovak_CarController)
    Bovak_CarController() = default;

    // Finds its car among its parents when none is set and takes it over.
    void Awake() override;
};
