#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <limits>

namespace ob {
class Rigidbody;
}

// Samples a rigid body's motion at every physics step before the simulation runs, so that an impact
// with a car can use the velocity the body had before the contact changed it. The damage intake adds
// one to every non-car body that hits a car (Track); hazards add theirs when they start.
class VehicleImpactMotion final : public ob::Behaviour {
    OB_COMPONENT(VehicleImpactMotion)

    ob::Ref<ob::Rigidbody> body;
    // World velocities (m/s, rad/s) and centre of mass at the sample.
    ob::Vector3 velocity{0.0f};
    ob::Vector3 angularVelocity{0.0f};
    ob::Vector3 center{0.0f};
    // Physics time of the sample; a sample is valid only during the step in which it was taken.
    double sampleTime = -std::numeric_limits<double>::infinity();

    // The motion sampler of the target's object, added when there is none, tracking the target.
    // Null for a null target.
    static VehicleImpactMotion* Track(ob::Rigidbody* target);

    // Velocity (m/s) of a world point of the body as it was before this step's contacts; the body's
    // current point velocity when no sample of this step exists; zero without a (live) body.
    ob::Vector3 GetIncomingPointVelocity(const ob::Vector3& point) const;

    void Awake() override;
    void FixedUpdate() override;
    // Late in the step, so that the sample holds what scripts set this step before the simulation.
    int ExecutionOrder() const override { return 1000; }
};
