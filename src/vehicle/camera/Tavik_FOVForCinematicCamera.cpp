/*
 * Finds the cinematic camera above it once, in Awake, and then copies its own FOV into targetFOV
 * on each update.
 */
#include "vehicle/camera/Tavik_FOVForCinematicCamera.h"

#include "platform/core/GameObject.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"

void Tavik_FOVForCinematicCamera::Awake() {
    cinematicCamera = GetGameObject()->GetComponentInParent<Tavik_CinematicCamera>(true);
}

void Tavik_FOVForCinematicCamera::Update() {
    if (Tavik_CinematicCamera* cinematic = cinematicCamera.Get()) {
        cinematic->targetFOV = FOV;
    }
}
