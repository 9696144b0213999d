#pragma once

#include "platform/core/Math.h"

class Tavik_WheelCollider;

namespace Plorin::Rotal {
struct WheelHit;
}

// What the car asks of wheel damage, which lives in a library built on the vehicle's: the car
// forwards its wheel hooks to the handler it was given and keeps its plain behaviour without one.
class VehicleWheelDamage {
public:
    virtual ~VehicleWheelDamage() = default;

    // A wheel's landing, with its contact and the car's velocity at the contact; keeps the peak load.
    virtual void ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                                   const ob::Vector3& incomingVelocity, float& peakLoad) = 0;
    // A wheel whose mount broke under `load`.
    virtual void DetachWheel(Tavik_WheelCollider& wheel, float load) = 0;
};
