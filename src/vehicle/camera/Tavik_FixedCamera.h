#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

// A roadside vantage point of the fixed view: it watches the car go by, zooms with the distance
// and moves ahead of the car once it has passed too far.
class Tavik_FixedCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_FixedCamera)
    Tavik_FixedCamera() = default;

    // Picks a new place ahead of the active camera's car, behind an obstacle when one is in reach.
    void ChangePosition();

    void LateUpdate() override;

    ob::Vector3 targetPosition{0.0f};
    // Metres: beyond it a new place is picked.
    float maxDistance = 50.0f;
    float distance = 0.0f;
    // Degrees of field of view, close and far.
    float minimumFOV = 20.0f;
    float maximumFOV = 60.0f;
    // Set by the vehicle camera while the fixed view is on.
    bool canTrackNow = false;
};
