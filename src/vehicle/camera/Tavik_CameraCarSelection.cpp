/*
 * Keeps a camera orbiting its target from a yaw and a pitch that Start seeds from the scene pose,
 * OnDrag changes and LateUpdate turns into a position and rotation.
 */
#include "vehicle/camera/Tavik_CameraCarSelection.h"

#include "platform/core/Math.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/ui/EventData.h"

void Tavik_CameraCarSelection::Start() {
    const ob::Vector3 angles = GetTransform()->GetEulerAngles();
    x = angles.y;
    y = angles.x;
}

void Tavik_CameraCarSelection::LateUpdate() {
    ob::Transform* around = target.Get();
    if (around == nullptr) {
        return;
    }
    const float dt = ob::Time::DeltaTime();
    if (selfTurn) {
        x += xSpeed * 0.5f * dt;
    }
    if (y < -360.0f) {
        y += 360.0f;
    }
    if (y > 360.0f) {
        y -= 360.0f;
    }
    // Clamped before the rotation is built, so that a drag past a limit leaves no excess to undo.
    y = ob::Mathf::Clamp(y, yMinLimit, yMaxLimit);
    const ob::Quaternion rotation = ob::Quat::Euler(y, x, 0.0f);
    GetTransform()->SetPositionAndRotation(around->GetPosition() + rotation * ob::Vector3(0.0f, 0.0f, -distance),
                                           rotation);
    if (selfTurnTime < 1.0f) {
        selfTurnTime += dt;
    } else {
        selfTurn = true;
    }
}

void Tavik_CameraCarSelection::OnDrag(const ob::PointerEventData& data) {
    x += data.delta.x * xSpeed * 0.02f;
    y -= data.delta.y * ySpeed * 0.02f;
    // LateUpdate restarts the turn once a full second has been counted again.
    selfTurn = false;
    selfTurnTime = 0.0f;
}
