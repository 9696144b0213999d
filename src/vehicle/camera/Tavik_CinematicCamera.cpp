/*
 * Swings a vantage point round the active camera's car at a fixed 10 m and holds the pivot object,
 * which Start creates when none was set.
 */
#include "vehicle/camera/Tavik_CinematicCamera.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/camera/Tavik_Camera.h"

void Tavik_CinematicCamera::EnsurePivot() {
    if (!pivot) {
        pivot = ob::GameObject::Create("Pivot", GetTransform());
    }
}

void Tavik_CinematicCamera::Start() { EnsurePivot(); }

void Tavik_CinematicCamera::LateUpdate() {
    Tavik_Camera* camera = Tavik_Camera::Active();
    Tavik_CarControllerV3* car = camera != nullptr ? camera->playerCar.Get() : nullptr;
    if (car == nullptr) {
        return;
    }
    ob::Transform* self = GetTransform();
    ob::Transform* carTransform = car->GetTransform();
    const ob::Vector3 own = self->GetEulerAngles();
    const ob::Quaternion behind = ob::Quat::Euler(own.x, carTransform->GetEulerAngles().y + 180.0f, own.z);
    // Only the angle is smoothed, by 6 % of the remaining turn at a step of 0.02 s; the position
    // follows the car at once.
    self->SetRotation(ob::Quat::Slerp(self->GetRotation(), behind, camera->CameraDeltaTime() * 3.0f));
    self->SetPosition(carTransform->GetPosition() - self->Forward() * 10.0f);
}
