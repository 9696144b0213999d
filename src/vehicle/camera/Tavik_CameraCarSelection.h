#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

namespace ob {
class PointerEventData;
class Transform;
} // namespace ob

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
