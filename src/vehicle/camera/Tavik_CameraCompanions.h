#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

namespace ob {
class GameObject;
class PointerEventData;
class Transform;
} // namespace ob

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

// The showroom camera of the car selection: turns round the target by itself until dragged, and
// again one second after the last drag.
class Tavik_CameraCarSelection : public ob::Behaviour {
    OB_COMPONENT(Tavik_CameraCarSelection)
    Tavik_CameraCarSelection() = default;

    // Turns by the drag and holds the self-turn.
    void OnDrag(const ob::PointerEventData& data);

    void Start() override;
    void LateUpdate() override;

    ob::Ref<ob::Transform> target;
    // Metres from the target.
    float distance = 10.0f;
    // Degrees per second of self-turn (half of xSpeed) and drag sensitivities.
    float xSpeed = 250.0f;
    float ySpeed = 120.0f;
    // Pitch limits, degrees.
    float yMinLimit = -20.0f;
    float yMaxLimit = 80.0f;
    // Yaw and pitch, degrees.
    float x = 0.0f;
    float y = 0.0f;
    bool selfTurn = true;
    // Seconds since the last drag, up to 1.
    float selfTurnTime = 0.0f;
};

struct Tavik_GetBounds {
    // The largest half-size along any axis of the box that starts at the object's position and
    // holds every renderer under it (particles, trails and skinned meshes left out); 0 without any.
    static float MaxBoundsExtent(ob::Transform& transform);
};

// Registers the vehicle camera and its companions by type name, with their plain fields, so that
// scene documents can carry them.
void RegisterCameraComponents();
