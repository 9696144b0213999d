#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"

// The animated field of view of the cinematic view, copied to the cinematic camera above it.
class Tavik_FOVForCinematicCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_FOVForCinematicCamera)
    Tavik_FOVForCinematicCamera() = default;

    void Awake() override;
    void Update() override;

    // Degrees.
    float FOV = 30.0f;

private:
    ob::Ref<Tavik_CinematicCamera> cinematicCamera;
};
