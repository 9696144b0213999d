/*
 * Drives a lamp's lens flare according to what the camera can see. Each Update first recomputes
 * MaxFlash from the camera mode, depth, distance and a raycast, then advances the running tween,
 * and last forces the brightness to zero if the lamp is hidden. AnimateFlare starts a tween
 * towards a brightness capped by the MaxFlash of the latest visibility check.
 */
#include "vehicle/equipment/FlareByDistance.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/camera/Tavik_Camera.h"

#include <algorithm>
#include <cmath>

void FlareByDistance::Start() { lens = GetGameObject()->GetComponent<ob::LensFlare>(); }

void FlareByDistance::OnEnable() { firstEnable = true; }

void FlareByDistance::AnimateFlare(float targetBrightness) {
    // With MaxFlash at 2 a request for 3 becomes 2, and a hidden lamp's cap of 0 turns any
    // positive request into 0.
    targetFlash = std::min(MaxFlash, targetBrightness);
    transitionTweener.Kill();
    // The callback holds its own reference to the flare instead of this, so a tick after the flare
    // is gone writes nothing.
    ob::Ref<ob::LensFlare> target = lens;
    transitionTweener.Start(lastValue, targetFlash, duration, [target](float value) {
        if (ob::LensFlare* l = target.Get()) {
            l->brightness = value;
        }
    });
    lastValue = targetFlash;
}

void FlareByDistance::RefreshVisibility() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    ob::Transform* ownRoot = GetTransform()->GetRoot();
    Tavik_CarControllerV3* playerCar = manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
    Tavik_Camera* playerCamera = manager != nullptr ? manager->activePlayerCamera.Get() : nullptr;
    const bool insideView = playerCamera != nullptr && (playerCamera->cameraMode == Tavik_Camera::CameraMode::FPS ||
                                                        playerCamera->cameraMode == Tavik_Camera::CameraMode::WHEEL);
    const bool ownCarIsPlayer = playerCar != nullptr && playerCar->GetTransform()->GetRoot() == ownRoot;
    if (insideView && ownCarIsPlayer) {
        MaxFlash = 0.0f;
        return;
    }
    ob::Camera* camera =
        manager != nullptr && manager->activeMainCamera ? manager->activeMainCamera.Get() : ob::Camera::GetMain();
    if (camera == nullptr) {
        MaxFlash = 0.0f;
        return;
    }
    const ob::Vector3 c = camera->GetTransform()->GetPosition();
    const ob::Vector3 f = camera->GetTransform()->Forward();
    const ob::Vector3 l = GetTransform()->GetPosition();
    const ob::Vector3 toLamp = l - c;
    const float depth = glm::dot(toLamp, f);
    const float distance = glm::length(toLamp);
    // A lamp on or behind the camera's plane would give an infinite or negative glare; and the ray
    // must reach the lamp itself, not stop at the depth, or an off-axis wall in front of the lamp
    // would not hide it.
    if (depth <= MinDepth || distance > MaxDistance) {
        MaxFlash = 0.0f;
        return;
    }
    const ob::Vector3 direction = distance > 1e-5f ? toLamp / distance : ob::Vector3{0.0f};
    PhysicsTransformSync::BeforeQuery();
    ob::RaycastHit hit;
    bool visible = true;
    if (ob::Physics::Raycast(c, direction, hit, distance, ob::DefaultRaycastLayers,
                             ob::QueryTriggerInteraction::Ignore)) {
        ob::Collider* collider = hit.collider.Get();
        ob::Transform* hitRoot = collider != nullptr ? collider->GetTransform()->GetRoot() : nullptr;
        // Only the hit the ray reports is judged. The lamp's own car does not hide it, and in FPS
        // mode neither does the player's car in front of another car's lamp; a hit without a
        // collider counts as blocked.
        const bool ownCar = hitRoot == ownRoot;
        const bool throughPlayerCar = playerCamera != nullptr &&
                                      playerCamera->cameraMode == Tavik_Camera::CameraMode::FPS && !ownCarIsPlayer &&
                                      playerCar != nullptr && hitRoot == playerCar->GetTransform()->GetRoot();
        visible = ownCar || throughPlayerCar;
    }
    // Glare falls with depth along the view axis, not with distance: a strength of 10 gives 2 at
    // depth 5 and 0.5 at depth 20. The earlier depth check keeps the divisor above MinDepth.
    MaxFlash = visible ? strength / depth : 0.0f;
}

void FlareByDistance::Update() {
    RefreshVisibility();
    transitionTweener.Tick(ob::Time::DeltaTime());
    // The exact comparison works because the hidden cases assign a literal 0. It comes after the
    // tick so that it overwrites whatever the tween wrote in this frame.
    if (ob::LensFlare* l = lens.Get(); l != nullptr && MaxFlash == 0.0f) {
        // A lens flare has no switch of its own: a hidden lamp draws nothing.
        transitionTweener.Kill();
        l->brightness = 0.0f;
    }
}
