/*
 * Watches the active camera's car from a roadside spot and zooms by distance. While canTrackNow is
 * set, LateUpdate measures the distance, writes the field of view to the active camera and turns
 * towards the car. Past maxDistance it calls ChangePosition, which casts a ray ahead of the car
 * and settles near the obstacle hit, or most of the way out when there is none.
 */
#include "vehicle/camera/Tavik_FixedCamera.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/camera/Tavik_Camera.h"

#include <vector>

namespace {

Tavik_CarControllerV3* ActiveCar() {
    Tavik_Camera* camera = Tavik_Camera::Active();
    return camera != nullptr ? camera->playerCar.Get() : nullptr;
}

} // namespace

void Tavik_FixedCamera::LateUpdate() {
    Tavik_Camera* camera = Tavik_Camera::Active();
    Tavik_CarControllerV3* car = camera != nullptr ? camera->playerCar.Get() : nullptr;
    if (!canTrackNow || car == nullptr) {
        return;
    }
    ob::Transform* self = GetTransform();
    ob::Transform* carTransform = car->GetTransform();
    distance = ob::Vec3::Distance(self->GetPosition(), carTransform->GetPosition());
    const float base = distance > maxDistance / 10.0f ? maximumFOV : 70.0f;
    // At 4 m with the defaults the zoom starts from 70 and gives 70 - 0.12 * 50 = 64 degrees.
    camera->targetFieldOfView = ob::Mathf::Lerp(base, minimumFOV, ob::Mathf::Clamp01(1.5f * distance / maxDistance));
    targetPosition = carTransform->GetPosition() + carTransform->Forward() * car->speed * 0.05f;
    self->Translate(-carTransform->Forward() * car->speed / 50.0f * camera->CameraDeltaTime());
    self->LookAt(targetPosition);
    // Uses the distance measured before the drift above, so the zoom for a new place follows on
    // the next update.
    if (distance > maxDistance) {
        ChangePosition();
    }
}

void Tavik_FixedCamera::ChangePosition() {
    Tavik_CarControllerV3* car = ActiveCar();
    if (car == nullptr) {
        return;
    }
    ob::Random& random = ob::Random::Global();
    ob::Transform* self = GetTransform();
    ob::Transform* carTransform = car->GetTransform();
    const float angle = random.Range(-15.0f, 15.0f);
    PhysicsTransformSync::BeforeQuery();
    const ob::Vector3 origin = carTransform->GetPosition() + ob::Vec3::Up() * 3.0f;
    const ob::Vector3 along = ob::Quat::AngleAxis(angle, carTransform->Up()) * carTransform->Forward();
    const ob::RaycastHit* blocking = nullptr;
    const std::vector<ob::RaycastHit> hits = ob::Physics::RaycastAll(
        origin, along, maxDistance, ob::LayerMask::Everything(), ob::QueryTriggerInteraction::Ignore);
    for (const ob::RaycastHit& hit : hits) {
        const ob::Collider* collider = hit.collider.Get();
        // The ray starts above the car and may cross its own colliders, which must not count as an
        // obstacle.
        if (collider != nullptr && !collider->IsTrigger() && !collider->GetTransform()->IsChildOf(carTransform)) {
            blocking = &hit;
            break;
        }
    }
    if (blocking != nullptr) {
        self->SetPosition(blocking->point + ob::Vec3::Up() * random.Range(0.5f, 2.5f));
    } else {
        self->SetPosition(carTransform->GetPosition() + ob::Vec3::Up() * random.Range(0.5f, 2.5f));
        self->SetRotation(carTransform->GetRotation() * ob::Quat::AngleAxis(angle, ob::Vec3::Up()));
        // Ends at 45 m of the default 50, so the next check does not move it again at once.
        self->Translate(ob::Vec3::Forward() * (0.9f * maxDistance));
    }
    self->LookAt(carTransform->GetPosition());
    self->Translate(ob::Vec3::Forward() * 5.0f);
}
