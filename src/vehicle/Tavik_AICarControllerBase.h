#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

namespace ob {
class Transform;
}

class Tavik_CarControllerV3;

// What the car, its accessories, the scene manager and the damage code need of a car's waypoint and
// chase driver. The driver itself comes with traffic (`Tavik_AICarController`, registered under that
// type name), so the cars never depend on traffic: the car keeps its driver as `carAi` of this type.
class Tavik_AICarControllerBase : public ob::Behaviour {
public:
    // Raised with the driver when it takes a car over (enabled) and when it hands it back (disabled);
    // the scene manager lists and unlists the car on them.
    static ob::Signal<Tavik_AICarControllerBase&>& OnTavikAISpawned();
    static ob::Signal<Tavik_AICarControllerBase&>& OnTavikAIDestroyed();

    // The car it drives; found among its parents when it wakes without one.
    ob::Ref<Tavik_CarControllerV3> carController;
    // The transform it chases, or none; a police car's siren flashes while it is set.
    ob::Ref<ob::Transform> targetChase;
    // Set by the damage code when the car it drives takes a counted crash.
    bool Crashed = false;

protected:
    Tavik_AICarControllerBase() = default;
};
