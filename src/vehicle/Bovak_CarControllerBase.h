#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

class Tavik_CarControllerV3;

// What the car and the damage code need of a car's traffic driver. The driver itself comes with
// traffic (`Bovak_CarController`, registered under that type name); the car keeps it as
// `carAiTraffic` of this type.
class Bovak_CarControllerBase : public ob::Behaviour {
public:
    // The car it drives; found among its parents when it wakes without one.
    ob::Ref<Tavik_CarControllerV3> carController;
    // 1 forward, -1 reverse: the car's automatic reverse engagement follows it.
    int direction = 1;
    // Set by the damage code when the car it drives takes a counted crash.
    bool crashed = false;

protected:
    Bovak_CarControllerBase() = default;
};
