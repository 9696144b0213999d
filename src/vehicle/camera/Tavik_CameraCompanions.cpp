/*
 * Places the vantage points that go with the vehicle camera, measures a body's size and registers
 * the camera types. The fixed and cinematic cameras read the car from the active Tavik_Camera on
 * each late update and stay where they are without one; the fixed one also writes its field of
 * view back to that camera, while the cinematic one keeps its own in targetFOV, fed by
 * Tavik_FOVForCinematicCamera. The showroom camera works from its target and drags alone.
 * RegisterCameraComponents makes the components known by name; the bounds helper is a plain static
 * function and is not among them.
 */
#include "vehicle/camera/Tavik_CameraCompanions.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/Bounds.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/TrailRenderer.h"
#include "platform/ui/EventData.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>
#include <cmath>

namespace {

// Null both when no vehicle camera is active and when it has no player car, so callers need a
// single check.
Tavik_CarControllerV3* ActiveCar() {
    Tavik_Camera* camera = Tavik_Camera::Active();
    return camera != nullptr ? camera->playerCar.Get() : nullptr;
}

} // namespace

// ---- fixed camera ----

void Tavik_FixedCamera::LateUpdate() {
    Tavik_Camera* camera = Tavik_Camera::Active();
    Tavik_CarControllerV3* car = camera != nullptr ? camera->playerCar.Get() : nullptr;
    // canTrackNow keeps an idle vantage point from overwriting the field of view of the active
    // camera.
    if (!canTrackNow || car == nullptr) {
        return;
    }
    ob::Transform* self = GetTransform();
    ob::Transform* carTransform = car->GetTransform();
    distance = ob::Vec3::Distance(self->GetPosition(), carTransform->GetPosition());
    // Within a tenth of maxDistance the zoom starts from 70 degrees instead of maximumFOV. With
    // the defaults the narrowest view is reached at 33.3 m; at 20 m the factor is 1.5 * 20 / 50 =
    // 0.6, which gives 60 - 0.6 * 40 = 36 degrees.
    const float base = distance > maxDistance / 10.0f ? maximumFOV : 70.0f;
    camera->targetFieldOfView = ob::Mathf::Lerp(base, minimumFOV, ob::Mathf::Clamp01(1.5f * distance / maxDistance));
    // Aims ahead of the car in proportion to its speed: at a speed of 100 the point lies 5 m in
    // front.
    targetPosition = carTransform->GetPosition() + carTransform->Forward() * car->speed * 0.05f;
    self->Translate(-carTransform->Forward() * car->speed / 50.0f * camera->CameraDeltaTime());
    self->LookAt(targetPosition);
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
    // One angle serves both the ray and the fallback below, so the fallback lies in the direction
    // that was just tested.
    const float angle = random.Range(-15.0f, 15.0f);
    PhysicsTransformSync::BeforeQuery();
    const ob::Vector3 origin = carTransform->GetPosition() + ob::Vec3::Up() * 3.0f;
    const ob::Vector3 along = ob::Quat::AngleAxis(angle, carTransform->Up()) * carTransform->Forward();
    // Points into hits, so that vector has to outlive every use of it.
    const ob::RaycastHit* blocking = nullptr;
    const std::vector<ob::RaycastHit> hits = ob::Physics::RaycastAll(
        origin, along, maxDistance, ob::LayerMask::Everything(), ob::QueryTriggerInteraction::Ignore);
    for (const ob::RaycastHit& hit : hits) {
        const ob::Collider* collider = hit.collider.Get();
        if (collider != nullptr && !collider->IsTrigger() && !collider->GetTransform()->IsChildOf(carTransform)) {
            blocking = &hit;
            break;
        }
    }
    if (blocking != nullptr) {
        self->SetPosition(blocking->point + ob::Vec3::Up() * random.Range(0.5f, 2.5f));
    } else {
        // Nothing in the way: start at the car, turn by the tested angle and go 0.9 * 50 = 45 m
        // out. Staying short of maxDistance keeps LateUpdate from picking again at once.
        self->SetPosition(carTransform->GetPosition() + ob::Vec3::Up() * random.Range(0.5f, 2.5f));
        self->SetRotation(carTransform->GetRotation() * ob::Quat::AngleAxis(angle, ob::Vec3::Up()));
        self->Translate(ob::Vec3::Forward() * (0.9f * maxDistance));
    }
    // Facing the car first makes the local forward step lead towards it, off the obstacle that was
    // hit or from 45 m to about 40 m.
    self->LookAt(carTransform->GetPosition());
    self->Translate(ob::Vec3::Forward() * 5.0f);
}

// ---- cinematic camera ----

void Tavik_CinematicCamera::EnsurePivot() {
    // Repeated calls keep the first pivot, as well as one set by the scene.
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
    // Keeps its own pitch and roll and takes only the yaw from the car, turned half round: a car
    // heading 90 degrees gives 270, so the settled view looks against the car's heading.
    const ob::Quaternion behind = ob::Quat::Euler(own.x, carTransform->GetEulerAngles().y + 180.0f, own.z);
    self->SetRotation(ob::Quat::Slerp(self->GetRotation(), behind, camera->CameraDeltaTime() * 3.0f));
    // Placed after the turn and along the new forward axis, so the car stays centred at 10 m while
    // only the angle lags.
    self->SetPosition(carTransform->GetPosition() - self->Forward() * 10.0f);
}

void Tavik_FOVForCinematicCamera::Awake() {
    cinematicCamera = GetGameObject()->GetComponentInParent<Tavik_CinematicCamera>(true);
}

void Tavik_FOVForCinematicCamera::Update() {
    if (Tavik_CinematicCamera* cinematic = cinematicCamera.Get()) {
        cinematic->targetFOV = FOV;
    }
}

// ---- showroom camera ----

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
    y = ob::Mathf::Clamp(y, yMinLimit, yMaxLimit);
    const ob::Quaternion rotation = ob::Quat::Euler(y, x, 0.0f);
    // The offset is rotated with the camera, which puts it distance behind its own forward axis
    // and keeps the target in the centre.
    GetTransform()->SetPositionAndRotation(around->GetPosition() + rotation * ob::Vector3(0.0f, 0.0f, -distance),
                                           rotation);
    if (selfTurnTime < 1.0f) {
        selfTurnTime += dt;
    } else {
        selfTurn = true;
    }
}

void Tavik_CameraCarSelection::OnDrag(const ob::PointerEventData& data) {
    // A drag of 10 units across turns 10 * 250 * 0.02 = 50 degrees; the time step is left out
    // because the delta is already a distance.
    x += data.delta.x * xSpeed * 0.02f;
    y -= data.delta.y * ySpeed * 0.02f;
    selfTurn = false;
    selfTurnTime = 0.0f;
}

// ---- bounds ----

float Tavik_GetBounds::MaxBoundsExtent(ob::Transform& transform) {
    // Starting with an empty box at the object's position makes that point part of the result:
    // with the object at 0, a renderer from 1 to 3 along x gives a box from 0 to 3 and an
    // extents.x of 1.5.
    ob::Bounds bounds{transform.GetPosition(), ob::Vec3::Zero()};
    bool any = false;
    for (ob::Renderer* renderer : transform.GetGameObject()->GetComponentsInChildren<ob::Renderer>()) {
        // Effects reach far beyond the body and would push the camera away.
        if (dynamic_cast<ob::ParticleSystem*>(renderer) != nullptr ||
            dynamic_cast<ob::TrailRenderer*>(renderer) != nullptr ||
            dynamic_cast<ob::SkinnedMeshRenderer*>(renderer) != nullptr) {
            continue;
        }
        bounds.Encapsulate(renderer->GetBounds());
        any = true;
    }
    if (!any) {
        return 0.0f;
    }
    return std::max({bounds.extents.x, bounds.extents.y, bounds.extents.z});
}

// ---- registration ----

void RegisterCameraComponents() {
    using ob::ComponentRegistry;
    ComponentRegistry::Register<Tavik_Camera>("Tavik_Camera")
        .Field("isRendering", &Tavik_Camera::isRendering)
        .Field("useTopCameraMode", &Tavik_Camera::useTopCameraMode)
        .Field("useHoodCameraMode", &Tavik_Camera::useHoodCameraMode)
        .Field("useOrbitInTPSCameraMode", &Tavik_Camera::useOrbitInTPSCameraMode)
        .Field("useOrbitInHoodCameraMode", &Tavik_Camera::useOrbitInHoodCameraMode)
        .Field("useWheelCameraMode", &Tavik_Camera::useWheelCameraMode)
        .Field("useFixedCameraMode", &Tavik_Camera::useFixedCameraMode)
        .Field("useCinematicCameraMode", &Tavik_Camera::useCinematicCameraMode)
        .Field("useFreeCameraMode", &Tavik_Camera::useFreeCameraMode)
        .Field("useOrthoForTopCamera", &Tavik_Camera::useOrthoForTopCamera)
        .Field("useOcclusion", &Tavik_Camera::useOcclusion)
        .Field("useAutoChangeCamera", &Tavik_Camera::useAutoChangeCamera)
        .Field("pivot", &Tavik_Camera::pivot)
        .Field("topCameraAngle", &Tavik_Camera::topCameraAngle)
        .Field("maximumZDistanceOffset", &Tavik_Camera::maximumZDistanceOffset)
        .Field("topCameraDistance", &Tavik_Camera::topCameraDistance)
        .Field("TPSDistance", &Tavik_Camera::TPSDistance)
        .Field("TPSHeight", &Tavik_Camera::TPSHeight)
        .Field("TPSRotationDamping", &Tavik_Camera::TPSRotationDamping)
        .Field("TPSYaw", &Tavik_Camera::TPSYaw)
        .Field("TPSPitch", &Tavik_Camera::TPSPitch)
        .Field("TPSAutoFocus", &Tavik_Camera::TPSAutoFocus)
        .Field("TPSAutoReverse", &Tavik_Camera::TPSAutoReverse)
        .Field("TPSCollision", &Tavik_Camera::TPSCollision)
        .Field("TPSOffset", &Tavik_Camera::TPSOffset)
        .Field("TPSStartRotation", &Tavik_Camera::TPSStartRotation)
        .Field("TPSMinimumFOV", &Tavik_Camera::TPSMinimumFOV)
        .Field("TPSMaximumFOV", &Tavik_Camera::TPSMaximumFOV)
        .Field("hoodCameraFOV", &Tavik_Camera::hoodCameraFOV)
        .Field("wheelCameraFOV", &Tavik_Camera::wheelCameraFOV)
        .Field("minimumOrtSize", &Tavik_Camera::minimumOrtSize)
        .Field("maximumOrtSize", &Tavik_Camera::maximumOrtSize)
        .Field("minOrbitY", &Tavik_Camera::minOrbitY)
        .Field("maxOrbitY", &Tavik_Camera::maxOrbitY)
        .Field("orbitXSpeed", &Tavik_Camera::orbitXSpeed)
        .Field("orbitYSpeed", &Tavik_Camera::orbitYSpeed)
        .Field("orbitSmooth", &Tavik_Camera::orbitSmooth)
        .Field("orbitReset", &Tavik_Camera::orbitReset);
    ComponentRegistry::Register<Tavik_HoodCamera>("Tavik_HoodCamera");
    ComponentRegistry::Register<Tavik_WheelCamera>("Tavik_WheelCamera");
    // Only the settings are listed; distance, targetPosition and canTrackNow are worked out or set
    // at run time.
    ComponentRegistry::Register<Tavik_FixedCamera>("Tavik_FixedCamera")
        .Field("maxDistance", &Tavik_FixedCamera::maxDistance)
        .Field("minimumFOV", &Tavik_FixedCamera::minimumFOV)
        .Field("maximumFOV", &Tavik_FixedCamera::maximumFOV);
    ComponentRegistry::Register<Tavik_CinematicCamera>("Tavik_CinematicCamera")
        .Field("pivot", &Tavik_CinematicCamera::pivot)
        .Field("targetFOV", &Tavik_CinematicCamera::targetFOV);
    ComponentRegistry::Register<Tavik_FOVForCinematicCamera>("Tavik_FOVForCinematicCamera")
        .Field("FOV", &Tavik_FOVForCinematicCamera::FOV);
    // x and y are left out because Start takes them from the transform.
    ComponentRegistry::Register<Tavik_CameraCarSelection>("Tavik_CameraCarSelection")
        .Field("target", &Tavik_CameraCarSelection::target)
        .Field("distance", &Tavik_CameraCarSelection::distance)
        .Field("xSpeed", &Tavik_CameraCarSelection::xSpeed)
        .Field("ySpeed", &Tavik_CameraCarSelection::ySpeed)
        .Field("yMinLimit", &Tavik_CameraCarSelection::yMinLimit)
        .Field("yMaxLimit", &Tavik_CameraCarSelection::yMaxLimit)
        .Field("selfTurn", &Tavik_CameraCarSelection::selfTurn);
}
