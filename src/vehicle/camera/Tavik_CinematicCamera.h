#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
}

// The cinematic view's vantage point: it swings round behind the car at 10 m; an animated child
// (Tavik_FOVForCinematicCamera) drives its field of view.
class Tavik_CinematicCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_CinematicCamera)
    Tavik_CinematicCamera() = default;

    // Creates the child "Pivot" at the origin when none is set.
    void EnsurePivot();

    void Start() override;
    void LateUpdate() override;

    // Where the vehicle camera sits in this view.
    ob::Ref<ob::GameObject> pivot;
    ob::Vector3 targetPosition{0.0f};
    // Degrees.
    float targetFOV = 60.0f;
};
