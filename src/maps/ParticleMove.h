#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class ParticleSystem;
}

// The soft snow of a snowy map: a box of slowly falling flakes kept above the main camera, so the
// player drives through snow wherever the car goes. The map's preparation adds one to the
// "GameController" object per "effect_snow_soft" object when the stored "Fire" switch is on.
class ParticleMove final : public ob::Behaviour {
    OB_COMPONENT(ParticleMove)
    ParticleMove() = default;

    // ---- authored ----
    float heightAboveCamera = 12.0f; // metres: where the flakes start above the camera
    float areaSide = 40.0f;          // metres: side of the square the flakes fall over
    float flakesPerSecond = 120.0f;
    // ---- running ----
    ob::Ref<ob::ParticleSystem> snow; // the flakes, on an object of their own made when this wakes

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;
};
