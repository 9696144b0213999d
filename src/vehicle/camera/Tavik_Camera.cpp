/*
 * Keeps a camera rig on the player's car. Update reads the orbit input and eases the speed and the
 * field of view; LateUpdate then places the rig for the current view, using the frame time that
 * Update stored in frameDelta. The views share the orbit angles, targetFieldOfView and the shake
 * offsets. Most view changes only write cameraMode: LateUpdate compares it with lastCameraMode and
 * calls ResetRig, which hangs the rig on the new view's anchor or falls back to third person.
 * TargetSetup must have found the car and its body first, since LateUpdate does nothing without
 * them.
 */
#include "vehicle/camera/Tavik_Camera.h"

#include "core/GameState.h"
#include "core/PhysicsTransformSync.h"
#include "platform/audio/AudioListener.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/ui/EventData.h"
#include "vehicle/FreeCamManagerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"
#include "vehicle/camera/Tavik_FixedCamera.h"
#include "vehicle/camera/Tavik_GetBounds.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/input/UnifiedMouseCapture.h"

#include <cmath>

namespace {

// Heading of a direction about the world's up axis, degrees.
float YawOf(const ob::Vector3& forward) { return std::atan2(forward.x, forward.z) * ob::Mathf::Rad2Deg; }

// Critically damped smoothing of an angle along the shorter arc, without a speed limit.
float CustomSmoothDampAngle(float current, float target, float& velocity, float smoothTime, float dt) {
    // Moves the target to the equivalent angle nearest to current: from 350 to 10 the difference
    // is 20, so the target becomes 370 and the turn goes on through 360. The result can therefore
    // leave the 0 to 360 range, and TPS wraps it again.
    target = current + ob::Mathf::DeltaAngle(current, target);
    // A frame without elapsed time is given 0.0001 s, so that SmoothDamp works with a positive
    // step.
    return ob::Mathf::SmoothDamp(current, target, velocity, smoothTime, dt <= 0.0f ? 0.0001f : dt);
}

// Eases from 0 to 1 with no slope at either end: 0.25 gives about 0.16 and 0.5 gives 0.5. Values
// outside the range are clamped first.
float Smoothstep01(float u) {
    u = ob::Mathf::Clamp01(u);
    return 3.0f * u * u - 2.0f * u * u * u;
}

// The nearest hit of the line that is neither a trigger nor part of `car`.
bool LineBlocked(const ob::Vector3& from, const ob::Vector3& to, ob::LayerMask mask, const ob::Transform& car,
                 ob::RaycastHit& blocking) {
    const ob::Vector3 line = to - from;
    const float length = ob::Vec3::Magnitude(line);
    // Points closer than 0.1 mm give no usable direction and count as an unblocked line.
    if (length < 1e-4f) {
        return false;
    }
    // All hits are asked for, not one, because the callers start the line at the car's own
    // position, where the car's colliders could hide an obstacle behind them.
    for (const ob::RaycastHit& hit :
         ob::Physics::RaycastAll(from, line, length, mask, ob::QueryTriggerInteraction::Ignore)) {
        ob::Collider* collider = hit.collider.Get();
        if (collider == nullptr || collider->IsTrigger() || collider->GetTransform()->IsChildOf(&car)) {
            continue;
        }
        // Written only on success; after a false result the caller's hit is unchanged.
        blocking = hit;
        return true;
    }
    return false;
}

} // namespace

// One signal shared by all cameras, created on the first call, so listeners can connect before any
// camera exists.
ob::Signal<ob::GameObject&>& Tavik_Camera::OnNemsaCameraSpawned() {
    static ob::Signal<ob::GameObject&> signal;
    return signal;
}

Tavik_Camera* Tavik_Camera::CreateRig(ob::Transform* parent) { return BuildRig(nullptr, nullptr, nullptr, parent); }

// A parent takes precedence over the scene. With settingsFrom and cameraFrom, the new components
// are copy-constructed and so start with the old rig's settings.
Tavik_Camera* Tavik_Camera::BuildRig(ob::Scene* scene, const Tavik_Camera* settingsFrom, const ob::Camera* cameraFrom,
                                     ob::Transform* parent) {
    ob::GameObject* root = parent != nullptr  ? ob::GameObject::Create("Tavik Camera", parent)
                           : scene != nullptr ? scene->CreateGameObject("Tavik Camera")
                                              : ob::GameObject::Create("Tavik Camera");
    ob::GameObject* pivotObject = ob::GameObject::Create("Pivot", root->GetTransform());
    ob::GameObject* cameraObject = ob::GameObject::Create("Camera", pivotObject->GetTransform());
    cameraObject->SetTag("MainCamera");
    if (cameraFrom != nullptr) {
        cameraObject->AddComponent<ob::Camera>(*cameraFrom);
    } else {
        cameraObject->AddComponent<ob::Camera>();
    }
    cameraObject->AddComponent<ob::AudioListener>();
    // The camera and pivot are found when the component wakes, which it does at once in a loaded
    // scene: the rig must be complete before the component is added.
    Tavik_Camera* camera =
        settingsFrom != nullptr ? root->AddComponent<Tavik_Camera>(*settingsFrom) : root->AddComponent<Tavik_Camera>();
    // A copied component still names the source's pivot and camera. Both are set here as well as
    // in Awake, because Awake has not run yet if the scene is not loaded.
    camera->pivot = pivotObject;
    camera->thisCam = cameraObject->GetComponent<ob::Camera>();
    // An inherited handle would stand for the source's size routine, and the next AutoFocus would
    // hand it to StopRoutine.
    camera->sizeFit = {};
    return camera;
}

// A missing manager is passed on as null, so OnDestroy can ask this while a scene is coming down.
Tavik_Camera* Tavik_Camera::Active() {
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    return manager != nullptr ? manager->activePlayerCamera.Get() : nullptr;
}

// Asks the game's settings, whereas ReadOrbitInput and the look-back check in TPS go by
// controllerType in Tavik_Settings. The two are read independently.
bool Tavik_Camera::KeyboardControls() const { return GameState::Settings().Controls == Data::Control::Keyboard; }

FreeCamManagerBase* Tavik_Camera::FreeCam() {
    // Looked up again while missing: the sandbox tools may add it after the camera woke.
    if (!freeCam) {
        if (Tavik_SceneManager* manager = Tavik_SceneManager::Existing()) {
            freeCam = manager->GetGameObject()->GetComponent<FreeCamManagerBase>();
        }
    }
    return freeCam.Get();
}

// With a time scale of 0 the scaled frame time would be 0 too, and orbit and smoothing would
// freeze with the game.
float Tavik_Camera::CameraDeltaTime() const {
    if (ob::Time::TimeScale() == 0.0f || GameState::Scene().TimeStopped) {
        return ob::Time::UnscaledDeltaTime();
    }
    return ob::Time::DeltaTime();
}

void Tavik_Camera::Awake() {
    TavikSettingsInstance = Tavik_Settings::Instance();
    thisCam = GetGameObject()->GetComponentInChildren<ob::Camera>(true);
    // A copied rig still names the original's pivot until it is pointed at its own.
    if (!pivot || !pivot->GetTransform()->IsChildOf(GetTransform())) {
        pivot = nullptr;
        if (thisCam) {
            ob::Transform* parent = thisCam->GetTransform()->GetParent();
            // Only an object strictly between the rig and the camera can be the pivot. If the
            // camera hangs directly under the rig, pivot stays null, which is why each use of it
            // is tested.
            if (parent != nullptr && parent != GetTransform() && parent->IsChildOf(GetTransform())) {
                pivot = parent->GetGameObject();
            }
        }
    }
    freeCam = Tavik_SceneManager::Instance()->GetGameObject()->GetComponent<FreeCamManagerBase>();
    if (KeyboardControls()) {
        InputManager::LockMouse(false, true);
    }
}

void Tavik_Camera::OnEnable() {
    OnNemsaCameraSpawned().Emit(*GetGameObject());
    // The handler captures this, so the connection must not outlive the enabled component;
    // OnDisable drops it by the stored id.
    collisionConnection.id = Tavik_CarControllerV3::OnTavikPlayerCollision().Connect(
        [this](Tavik_CarControllerV3& car, const ob::Collision& collision) { OnPlayerCollision(car, collision); });
}

void Tavik_Camera::OnDisable() {
    Tavik_CarControllerV3::OnTavikPlayerCollision().Disconnect(collisionConnection.id);
    collisionConnection.id = {};
    // Disabling stops the routine that would have lifted the block.
    blockCol = false;
}

void Tavik_Camera::OnDestroy() {
    ob::Scene* scene = GetGameObject()->GetScene();
    // A replacement is built only while the scene lives on and this rig is still the active one. A
    // rig that goes down with its scene, or that has already been replaced, is not recreated.
    if (scene == nullptr || !scene->IsLoaded() || Active() != this) {
        return;
    }
    // The rig may be going down with a car it sat in; a new one at the scene root takes over and is
    // adopted through its own start event.
    Tavik_Camera* copy = BuildRig(scene, this, thisCam.Get());
    // The new rig takes over the old pose, so the picture does not start from the scene origin.
    copy->GetTransform()->SetPositionAndRotation(GetTransform()->GetPosition(), GetTransform()->GetRotation());
    Tavik_CarControllerV3* car = playerCar.Get();
    if (car != nullptr && !car->IsDestroying() && !car->GetGameObject()->IsDestroyRequested()) {
        copy->SetTarget(car->GetGameObject());
    } else {
        // The copied settings still refer to the old car, which is going away, so the reference
        // has to be cleared.
        copy->RemoveTarget();
    }
}

void Tavik_Camera::SetTarget(ob::GameObject* player) {
    playerCar = player != nullptr ? player->GetComponent<Tavik_CarControllerV3>() : nullptr;
    // Cleared so that an early return from TargetSetup, for instance while the free camera is on,
    // is made up for: Update repeats the setup each frame until a body is found.
    playerRigid = nullptr;
    TargetSetup();
}

void Tavik_Camera::RemoveTarget() {
    // Leaves the anchor first, since in the hood or wheel view the rig sits inside the car's
    // hierarchy and would be destroyed with it. cameraMode is kept, so the next target is shown in
    // the same view.
    GetTransform()->SetParent(nullptr);
    playerCar = nullptr;
    playerRigid = nullptr;
}

// Sizes the third-person view to the car, finds its body and the view anchors, then resets the
// rig. The first target seen in third person also gets the opening pose.
void Tavik_Camera::TargetSetup() {
    Tavik_CarControllerV3* car = playerCar.Get();
    if (car == nullptr || car->IsDestroyRequested()) {
        return;
    }
    if (FreeCamManagerBase* free = FreeCam(); free != nullptr && free->Enable) {
        return;
    }
    ob::Transform* carTransform = car->GetTransform();
    if (TPSAutoFocus) {
        const float extent = Tavik_GetBounds::MaxBoundsExtent(*carTransform);
        // Keyboard players get the new size at once because SizeFit stops immediately under
        // keyboard controls, so easing would leave the old size. An extent of 2 m gives a distance
        // of 5.1 m and a height of 1.5 m; an extent of 0 keeps the previous values.
        if (!hasInitialTarget || KeyboardControls()) {
            if (extent > 0.0f) {
                TPSDistance = 2.55f * extent;
                TPSHeight = 0.75f * extent;
            }
        } else {
            AutoFocus();
        }
    }
    playerRigid = car->rigid ? car->rigid.Get() : car->GetGameObject()->GetComponent<ob::Rigidbody>();
    hoodCam = car->GetGameObject()->GetComponentInChildren<Tavik_HoodCamera>(true);
    wheelCam = car->GetGameObject()->GetComponentInChildren<Tavik_WheelCamera>(true);
    // The hood and wheel anchors belong to the car, but the fixed and cinematic cameras are looked
    // up in the whole scene.
    fixedCam = ob::FindObjectOfType<Tavik_FixedCamera>();
    cinematicCam = ob::FindObjectOfType<Tavik_CinematicCamera>();
    // Needs the anchors found above. It must also come before the check below, because it may
    // itself turn a view without an anchor into TPS.
    ResetRig();
    if (!hasInitialTarget && cameraMode == CameraMode::TPS) {
        hasInitialTarget = true;
        introElapsed = 0.0f;
        yVelocity = 0.0f;
        orbitX = orbitY = orbitX_Smoothed = orbitY_Smoothed = oldOrbitX = oldOrbitY = 0.0f;
        const float heading = YawOf(carTransform->Forward());
        const ob::Quaternion headingRotation = ob::Quat::Euler(0.0f, heading, 0.0f);
        currentYaw = heading;
        // Uses 0.8 of the distance, the same factor with which TPS begins the pull-back at
        // introElapsed 0, so the first followed frame joins on without a jump.
        GetTransform()->SetPositionAndRotation(carTransform->GetPosition() + carTransform->GetRotation() * TPSOffset -
                                                   headingRotation * ob::Vec3::Forward() * (0.8f * TPSDistance) +
                                                   ob::Vec3::Up() * TPSHeight,
                                               headingRotation * ob::Quat::Euler(TPSPitch, 0.0f, TPSYaw));
        targetFieldOfView = TPSMinimumFOV;
        if (thisCam) {
            // The lens is set together with its target, so that the opening does not also zoom in
            // from another angle.
            thisCam->fieldOfView = TPSMinimumFOV;
        }
    }
}

void Tavik_Camera::AutoFocus() {
    Tavik_CarControllerV3* car = playerCar.Get();
    if (car == nullptr) {
        return;
    }
    const float extent = Tavik_GetBounds::MaxBoundsExtent(*car->GetTransform());
    if (extent <= 0.0f) {
        return;
    }
    // The running routine is stopped first; otherwise two of them would pull distance and height
    // towards different sizes.
    StopRoutine(sizeFit);
    sizeFit = StartRoutine(SizeFit(2.55f * extent, 0.75f * extent));
}

void Tavik_Camera::AutoFocus(ob::Transform* bounds1, ob::Transform* bounds2) {
    const float extent1 = bounds1 != nullptr ? Tavik_GetBounds::MaxBoundsExtent(*bounds1) : 0.0f;
    const float extent2 = bounds2 != nullptr ? Tavik_GetBounds::MaxBoundsExtent(*bounds2) : 0.0f;
    StopRoutine(sizeFit);
    // A car with an extent of 2 m and a trailer with 3 m give a distance of 5.1 + 8.25 = 13.35 m
    // and a height of 1.5 + 1.8 = 3.3 m.
    sizeFit = StartRoutine(SizeFit(2.55f * extent1 + 2.75f * extent2, 0.75f * extent1 + 0.6f * extent2));
}

// Each frame closes a share of the remaining gap equal to the frame time, so the goal is
// approached but not quite reached: at 60 frames per second about 5% of the gap is left after 3 s,
// and a move from 6 m to 10 m ends near 9.8 m. Switching to keyboard controls ends it early.
ob::Routine Tavik_Camera::SizeFit(float distance, float height) {
    float elapsed = 0.0f;
    while (elapsed < 3.0f && !KeyboardControls()) {
        // Capped at 1, so a frame longer than a second lands on the goal and does not overshoot
        // it.
        const float fraction = std::min(ob::Time::DeltaTime(), 1.0f);
        TPSDistance += (distance - TPSDistance) * fraction;
        TPSHeight += (height - TPSHeight) * fraction;
        elapsed += ob::Time::DeltaTime();
        co_await ob::WaitNextFrame{};
    }
}

bool Tavik_Camera::AttachTo(ob::Transform* anchor) {
    if (anchor == nullptr) {
        return false;
    }
    // From here on the parent link carries the rig, which is why WHEEL, FIXED and CINEMATIC do not
    // place it themselves.
    GetTransform()->SetParent(anchor, false);
    GetTransform()->SetLocalPositionAndRotation(ob::Vec3::Zero(), ob::Quat::Identity());
    return true;
}

// Brings the rig to a neutral state and then sets up the current view. It runs for each new target
// and after each change of cameraMode.
void Tavik_Camera::ResetRig() {
    if (fixedCam) {
        // Tracking is switched off for all views; only the FIXED case below turns it on again.
        fixedCam->canTrackNow = false;
    }
    // Drops what is left of a shake, so that a hit from the previous view does not show up in the
    // next one.
    collisionPos = ob::Vec3::Zero();
    collisionRot = ob::Quat::Identity();
    if (thisCam) {
        thisCam->GetTransform()->SetLocalPositionAndRotation(ob::Vec3::Zero(), ob::Quat::Identity());
        thisCam->orthographic = false;
    }
    if (pivot) {
        pivot->GetTransform()->SetLocalPositionAndRotation(ob::Vec3::Zero(), ob::Quat::Identity());
    }
    // The start rotation is used once: (10, 90, 0) gives a yaw orbit of 90 and a pitch of 10, and
    // is then zeroed so that later resets begin straight behind the car. The smoothed values are
    // not touched and ease towards it.
    orbitX = TPSStartRotation.y;
    orbitY = TPSStartRotation.x;
    if (TPSStartRotation != ob::Vec3::Zero()) {
        TPSStartRotation = ob::Vec3::Zero();
    }

    // A view whose anchor is missing falls back to the third-person view rather than to nowhere.
    switch (cameraMode) {
    case CameraMode::FPS:
        if (AttachTo(hoodCam ? hoodCam->GetTransform() : nullptr)) {
            targetFieldOfView = hoodCameraFOV;
            hoodCam->FixShake();
            return;
        }
        break;
    case CameraMode::WHEEL:
        if (AttachTo(wheelCam ? wheelCam->GetTransform() : nullptr)) {
            targetFieldOfView = wheelCameraFOV;
            return;
        }
        break;
    case CameraMode::FIXED:
        if (AttachTo(fixedCam ? fixedCam->GetTransform() : nullptr)) {
            targetFieldOfView = 60.0f;
            fixedCam->canTrackNow = true;
            return;
        }
        break;
    case CameraMode::CINEMATIC:
        if (cinematicCam) {
            // Called before the pivot is read, because the pivot is the anchor of this view.
            cinematicCam->EnsurePivot();
        }
        if (AttachTo(cinematicCam && cinematicCam->pivot ? cinematicCam->pivot->GetTransform() : nullptr)) {
            targetFieldOfView = 30.0f;
            return;
        }
        break;
    case CameraMode::TOP:
        GetTransform()->SetParent(nullptr);
        targetFieldOfView = minimumOrtSize;
        if (pivot) {
            pivot->GetTransform()->SetLocalPositionAndRotation(ob::Vec3::Zero(), ob::Quat::Identity());
        }
        if (Tavik_CarControllerV3* car = playerCar.Get()) {
            ob::Transform* carTransform = car->GetTransform();
            targetPosition = carTransform->GetPosition() + carTransform->Forward() * distanceOffset;
            GetTransform()->SetPosition(carTransform->GetPosition());
        }
        return;
    // The free view keeps the rig's parent, place and target field of view; only the neutral
    // resets above apply to it.
    case CameraMode::Free:
        return;
    case CameraMode::TPS:
        break;
    }
    // Views that found no anchor arrive here too, so the mode is really changed. cameraSwitchCount
    // stays, and the next step of the cycle goes on from the failed slot.
    cameraMode = CameraMode::TPS;
    GetTransform()->SetParent(nullptr);
    targetFieldOfView = TPSMinimumFOV;
    // The smoothing starts from where the last view looked, so leaving a view turns, not jumps.
    const ob::Vector3 forward = GetTransform()->Forward();
    // A view straight up or down has no heading, so the previous yaw is kept.
    if (std::fabs(forward.x) + std::fabs(forward.z) > 1e-3f) {
        currentYaw = YawOf(forward);
    }
}

void Tavik_Camera::Update() {
    ob::GameObject* cameraObject = thisCam ? thisCam->GetGameObject() : nullptr;
    if (!isRendering) {
        if (cameraObject != nullptr && cameraObject->ActiveSelf()) {
            // Only the camera's object is switched off, not the rig's, so that this component
            // keeps running and can switch it on again.
            cameraObject->SetActive(false);
        }
        return;
    }
    if (cameraObject != nullptr && !cameraObject->ActiveSelf()) {
        cameraObject->SetActive(true);
    }
    // Retries the setup each frame while the car or its body is missing.
    if (!playerCar || !playerRigid) {
        TargetSetup();
    }
    frameDelta = CameraDeltaTime();
    const float dt = frameDelta;
    ReadOrbitInput(dt);
    // Closes five times the frame time of the gap, a tenth at 0.02 s. The clamp keeps frames
    // longer than 0.2 s from overshooting.
    const float t = ob::Mathf::Clamp01(dt * 5.0f);
    if (Tavik_CarControllerV3* car = playerCar.Get()) {
        playerSpeed = ob::Mathf::Lerp(playerSpeed, car->speed, t);
    }
    if (thisCam) {
        // Eases towards the value the active view set in the last LateUpdate. This is the one
        // place where the lens follows targetFieldOfView over time.
        thisCam->fieldOfView = ob::Mathf::Lerp(thisCam->fieldOfView, targetFieldOfView, t);
    }
}

void Tavik_Camera::ReadOrbitInput(float dt) {
    const Tavik_Settings* settings = TavikSettingsInstance.get();
    if (settings != nullptr) {
        switch (settings->controllerType) {
        case Tavik_Settings::ControllerType::Keyboard:
            // Mouse movement turns the camera only while the pointer is locked, so using a free
            // pointer does not swing the view.
            if (GameState::Scene().MouseLocked) {
                if (ob::Input::IsMobilePlatform()) {
                    const ob::Vector2 delta = UnifiedMouseCapture::Instance()->GetMouseDelta();
                    // At a speed of 50, a delta of 55 turns the orbit by 5 degrees.
                    orbitX += delta.x * orbitXSpeed / 550.0f;
                    orbitY += delta.y * orbitYSpeed / 550.0f;
                } else {
                    orbitX += Tavik_InputManager::GetAxis(settings->mouseXInput) * orbitXSpeed * 0.02f;
                    orbitY -= Tavik_InputManager::GetAxis(settings->mouseYInput) * orbitYSpeed * 0.02f;
                }
            }
            break;
        case Tavik_Settings::ControllerType::XBox360One:
            orbitX += Tavik_InputManager::GetAxis(settings->Xbox_mouseXInput) * orbitXSpeed * 0.01f;
            orbitY -= Tavik_InputManager::GetAxis(settings->Xbox_mouseYInput) * orbitYSpeed * 0.01f;
            break;
        case Tavik_Settings::ControllerType::PS4:
            orbitX += Tavik_InputManager::GetAxis(settings->PS4_mouseXInput) * orbitXSpeed * 0.01f;
            orbitY -= Tavik_InputManager::GetAxis(settings->PS4_mouseYInput) * orbitYSpeed * 0.01f;
            break;
        default:
            break;
        }
    }
    if (cameraMode == CameraMode::FPS) {
        // The hood view may turn at most 85 degrees to either side. The limit sits here and not in
        // Orbit, so it also holds when orbiting in the hood view is switched off.
        orbitX = ob::Mathf::Clamp(orbitX, -85.0f, 85.0f);
    }
    const float ease = ob::Mathf::Clamp01(dt * orbitSmooth);
    // The views turn by the smoothed angles, while input and limits act on the raw ones. With
    // orbitSmooth 10, a 0.02 s frame closes a fifth of the gap.
    orbitX_Smoothed = ob::Mathf::Lerp(orbitX_Smoothed, orbitX, ease);
    orbitY_Smoothed = ob::Mathf::Lerp(orbitY_Smoothed, orbitY, ease);
}

void Tavik_Camera::LateUpdate() {
    Tavik_CarControllerV3* car = playerCar.Get();
    // TPS, FPS, TOP and Occluding use playerCar without testing it and rely on this check.
    if (car == nullptr || !playerRigid || !car->GetGameObject()->ActiveInHierarchy()) {
        return;
    }
    const float dt = frameDelta;
    switch (cameraMode) {
    case CameraMode::TPS:
        if (useOrbitInTPSCameraMode) {
            Orbit();
        }
        TPS(dt);
        break;
    case CameraMode::FPS:
        if (useOrbitInHoodCameraMode) {
            Orbit();
        }
        FPS();
        break;
    case CameraMode::WHEEL:
        WHEEL();
        break;
    case CameraMode::FIXED:
        FIXED();
        break;
    case CameraMode::CINEMATIC:
        CINEMATIC();
        break;
    case CameraMode::TOP:
        TOP();
        break;
    case CameraMode::Free:
        break;
    }
    // Compared after the view has run, so that a switch to TPS made by WHEEL or CINEMATIC is set
    // up within the same frame. A mode set from outside runs its view once before this reset.
    if (cameraMode != lastCameraMode) {
        ResetRig();
    }
    // Stored after ResetRig, which may have changed the mode itself; storing it earlier would
    // cause a second reset in the next frame.
    lastCameraMode = cameraMode;
    autoChangeCameraTimer += dt;
    if (useAutoChangeCamera && autoChangeCameraTimer > 10.0f) {
        autoChangeCameraTimer = 0.0f;
        ChangeCamera(false);
    }
}

void Tavik_Camera::Orbit() {
    // Clamped before the comparison, so pushing against a pitch limit gives the same value again
    // and does not count as input.
    orbitY = ob::Mathf::Clamp(orbitY, minOrbitY, maxOrbitY);
    if (orbitX != oldOrbitX || orbitY != oldOrbitY) {
        // Any change of the angles restarts the 2 s wait, whichever device it came from.
        orbitResetTimer = 2.0f;
    }
    oldOrbitX = orbitX;
    oldOrbitY = orbitY;
    if (orbitResetTimer > 0.0f) {
        // Counts in game time and not in the camera's, so the wait stands still while the time
        // scale is 0.
        orbitResetTimer -= ob::Time::DeltaTime();
    }
    if (orbitReset && !KeyboardControls() && playerSpeed >= 25.0f && orbitResetTimer <= 0.0f) {
        orbitX = 0.0f;
        orbitY = 0.0f;
    }
}

void Tavik_Camera::TPS(float dt) {
    Tavik_CarControllerV3* car = playerCar.Get();
    ob::Transform* carTransform = car->GetTransform();
    const Tavik_Settings* settings = TavikSettingsInstance.get();

    direction = car->direction;
    if (direction != lastDirection) {
        lastDirection = direction;
        // When the drive direction flips, the raw and the smoothed orbit are both zeroed, so the
        // turn to the other side does not start with an old offset.
        if (TPSAutoReverse) {
            orbitX = orbitY = orbitX_Smoothed = orbitY_Smoothed = 0.0f;
        }
    }
    // Any direction other than 1 puts the camera on the other side, looking the way the car is
    // reversing.
    float yawOffset = TPSAutoReverse && direction != 1 ? 180.0f : 0.0f;
    if (settings != nullptr) {
        if ((settings->controllerType == Tavik_Settings::ControllerType::Keyboard &&
             Tavik_InputManager::GetKey(settings->lookBackKB)) ||
            (settings->controllerType == Tavik_Settings::ControllerType::XBox360One &&
             Tavik_InputManager::GetButton(settings->Xbox_lookBackKB))) {
            yawOffset = 180.0f;
        }
    }

    const float pitch = useOrbitInTPSCameraMode && orbitY != 0.0f ? orbitY_Smoothed : 0.0f;
    const float heading = YawOf(carTransform->Forward());
    // An orbit replaces yawOffset: the turn for reversing and the look-back key take effect only
    // while orbitX is 0. The orbit follows with a smooth time of 0.025 s, almost directly; the
    // plain chase uses 1 - 0.75 = 0.25 s with the default damping.
    if (useOrbitInTPSCameraMode && orbitX != 0.0f) {
        currentYaw = CustomSmoothDampAngle(currentYaw, heading + orbitX_Smoothed, yVelocity, 0.025f, dt);
    } else {
        currentYaw = CustomSmoothDampAngle(currentYaw, heading + yawOffset, yVelocity, 1.0f - TPSRotationDamping, dt);
    }
    // Kept near the car's heading so that the angle never grows without bound.
    currentYaw = heading + ob::Mathf::DeltaAngle(heading, currentYaw);

    introElapsed = std::min(introElapsed + dt, IntroDuration);
    // Halfway through the intro, at 0.6 s, the factor is 0.8 + 0.2 * 0.5 = 0.9, so a distance of 6
    // m is shown as 5.4 m. From 1.2 s on it stays at 1.
    const float distance = TPSDistance * (0.8f + 0.2f * Smoothstep01(introElapsed / IntroDuration));

    const ob::Quaternion view = ob::Quat::Euler(pitch, currentYaw, 0.0f);
    // The offset turns with the car, the distance runs back along the smoothed view, and the
    // height is added along the world's up axis, so a rolling car does not swing the camera
    // sideways.
    const ob::Vector3 position = carTransform->GetPosition() + carTransform->GetRotation() * TPSOffset -
                                 view * ob::Vec3::Forward() * distance + ob::Vec3::Up() * TPSHeight;
    // TPSPitch and TPSYaw tilt only the look direction; the position was computed without them.
    GetTransform()->SetPositionAndRotation(position, view * ob::Quat::Euler(TPSPitch, 0.0f, TPSYaw));

    // The shake works in two stages: a hit displaces collisionPos and collisionRot, which fade
    // here, while the pivot chases them at twice that rate. The picture therefore swings out and
    // back instead of jumping.
    const float decay = ob::Mathf::Clamp01(dt * 5.0f);
    collisionPos = ob::Vec3::Lerp(collisionPos, ob::Vec3::Zero(), decay);
    collisionRot = ob::Quat::Slerp(collisionRot, ob::Quat::Identity(), decay);
    if (pivot) {
        ob::Transform* pivotTransform = pivot->GetTransform();
        const float follow = ob::Mathf::Clamp01(dt * 10.0f);
        pivotTransform->SetLocalPositionAndRotation(
            ob::Vec3::Lerp(pivotTransform->GetLocalPosition(), collisionPos, follow),
            ob::Quat::Slerp(pivotTransform->GetLocalRotation(), collisionRot, follow));
    }

    // Widens with speed in either direction: 75 km/h gives 50 + 20 * 0.5 = 60 degrees with the
    // defaults, and from 150 km/h on it stays at the maximum.
    targetFieldOfView =
        TPSMinimumFOV + (TPSMaximumFOV - TPSMinimumFOV) * std::min(std::fabs(playerSpeed) / 150.0f, 1.0f);

    if (useOcclusion) {
        PhysicsTransformSync::BeforeQuery();
        ob::RaycastHit hit;
        if (LineBlocked(carTransform->GetPosition(), position, occlusionLayerMask, *carTransform, hit)) {
            // Sits 0.2 m off the surface along its normal, to keep the lens out of the obstacle.
            // The next frame starts again from the unblocked position, so the camera returns by
            // itself once the line is clear.
            GetTransform()->SetPosition(hit.point + hit.normal * 0.2f);
        }
    }
}

// Sets only the rotation; the position comes from the hood anchor that ResetRig made the parent.
void Tavik_Camera::FPS() {
    const ob::Quaternion carRotation = playerCar->GetTransform()->GetRotation();
    if (resetFps) {
        resetFps = false;
        orbitX = orbitY = orbitX_Smoothed = orbitY_Smoothed = oldOrbitX = oldOrbitY = 0.0f;
        GetTransform()->SetRotation(carRotation);
        return;
    }
    // The orbit is applied in the car's own space, so the view pitches and rolls with the car.
    GetTransform()->SetRotation(carRotation * ob::Quat::Euler(orbitY_Smoothed, orbitX_Smoothed, 0.0f));
}

bool Tavik_Camera::Occluding() {
    ob::Transform* carTransform = playerCar->GetTransform();
    ob::LayerMask mask = ob::LayerMask::Everything();
    if (TavikSettingsInstance && !TavikSettingsInstance->TavikLayer.empty()) {
        const int own = ob::Layers::NameToLayer(TavikSettingsInstance->TavikLayer);
        // An unknown layer name gives a negative index, which must not be used as a shift; the
        // mask then keeps all layers.
        if (own >= 0) {
            mask.value &= ~(1u << own);
        }
    }
    PhysicsTransformSync::BeforeQuery();
    // Measured to where the camera really is, pivot offset included, while TPS tests the position
    // it is about to take.
    const ob::Vector3 cameraPosition = thisCam ? thisCam->GetTransform()->GetPosition() : GetTransform()->GetPosition();
    ob::RaycastHit hit;
    return LineBlocked(carTransform->GetPosition(), cameraPosition, mask, *carTransform, hit);
}

void Tavik_Camera::WHEEL() {
    if (useOcclusion && Occluding()) {
        // Only the mode changes. The cycle slot stays at the wheel view, so the next step goes on
        // to the fixed one.
        cameraMode = CameraMode::TPS;
    }
}

void Tavik_Camera::FIXED() {
    Tavik_FixedCamera* fixed = fixedCam.Get();
    if (fixed == nullptr) {
        return;
    }
    if (fixed->GetTransform()->GetParent() != nullptr) {
        // Freed from any parent, so that the roadside camera stays where it is and does not travel
        // with another object.
        fixed->GetTransform()->SetParent(nullptr);
    }
    if (useOcclusion && Occluding()) {
        // A blocked roadside view asks for another position instead of giving up the view.
        fixed->ChangePosition();
    }
}

void Tavik_Camera::CINEMATIC() {
    Tavik_CinematicCamera* cinematic = cinematicCam.Get();
    if (cinematic == nullptr) {
        return;
    }
    if (cinematic->GetTransform()->GetParent() != nullptr) {
        cinematic->GetTransform()->SetParent(nullptr);
    }
    // Taken over each frame, so the zoom of the cinematic camera replaces the 30 degrees set by
    // ResetRig.
    targetFieldOfView = cinematic->targetFOV;
    if (useOcclusion && Occluding()) {
        cameraMode = CameraMode::TPS;
    }
}

void Tavik_Camera::TOP() {
    ob::Transform* carTransform = playerCar->GetTransform();
    if (thisCam) {
        thisCam->orthographic = useOrthoForTopCamera;
    }
    // At 50 km/h f is 0.5, which with the defaults gives a look-ahead of 5 m and a size of 15.
    const float f = std::min(std::fabs(playerSpeed) / 100.0f, 1.0f);
    distanceOffset = maximumZDistanceOffset * f;
    // One number serves both lenses: it is the orthographic size below, and Update also eases the
    // perspective angle towards it.
    targetFieldOfView = minimumOrtSize + (maximumOrtSize - minimumOrtSize) * f;
    if (thisCam) {
        thisCam->orthographicSize = targetFieldOfView;
    }
    targetPosition = carTransform->GetPosition() + carTransform->Forward() * distanceOffset;
    // The angle is fixed in the world, so the picture does not turn with the car.
    GetTransform()->SetPositionAndRotation(targetPosition, ob::Quat::Euler(topCameraAngle));
    if (pivot) {
        // The rig stands on the point looked at, and the pivot moves the camera back along the
        // tilted axis. ResetRig has to zero this offset when the view is left.
        pivot->GetTransform()->SetLocalPosition({0.0f, 0.0f, -topCameraDistance});
    }
}

void Tavik_Camera::OnPlayerCollision(Tavik_CarControllerV3&, const ob::Collision& collision) {
    if (!IsActiveAndEnabled() || !isRendering || cameraMode != CameraMode::TPS || !TPSCollision || blockCol) {
        return;
    }
    const ob::Transform* view = thisCam ? thisCam->GetTransform() : GetTransform();
    // Without a contact the normal is zero, so the test below fails and no shake follows.
    const ob::Vector3 normal = collision.ContactCount() > 0 ? collision.GetContact(0).normal : ob::Vec3::Zero();
    const ob::Vector3 relative = collision.relativeVelocity;
    // The vertical part of a hit (a landing) is left out of the shake.
    const ob::Vector3 v = relative * (1.0f - std::fabs(ob::Vec3::Dot(normal, view->Up())));
    const float along = std::fabs(ob::Vec3::Dot(normal, ob::Vec3::Normalized(v)));
    // The product is the part of the speed that runs into the surface. A 10 m/s hit at 45 degrees
    // to a wall counts as about 7.1 and shakes; a 6 m/s hit counts as about 4.2 and does not.
    if (ob::Vec3::Magnitude(v) * along >= 5.0f) {
        // In camera space, 15 m/s straight along the view gives 0.5, which moves the shake offset
        // by 2.5 m and tilts it by 5 degrees. Offsets of successive hits add up, while the
        // rotation is replaced.
        collisionVector = view->InverseTransformDirection(v) / 30.0f;
        collisionPos += collisionVector * -5.0f;
        collisionRot =
            ob::Quat::Euler(-10.0f * collisionVector.z, -10.0f * collisionVector.y, -10.0f * collisionVector.x);
        const float current = thisCam ? thisCam->fieldOfView : targetFieldOfView;
        // Narrows the view by up to 15 degrees. TPS writes the target again in its next pass, so
        // this is a short kick.
        targetFieldOfView = current - ob::Mathf::Clamp(ob::Vec3::Magnitude(relative), 0.0f, 15.0f);
    }
    // Set for weak hits too, so a car scraping along a wall is examined at most about twice a
    // second.
    blockCol = true;
    StartRoutine(UnblockCollision());
}

ob::Routine Tavik_Camera::UnblockCollision() {
    co_await ob::WaitSeconds{0.5f};
    blockCol = false;
}

// Raises no event and leaves the cycle slot alone; the next LateUpdate notices the change.
void Tavik_Camera::ChangeCamera(CameraMode mode) { cameraMode = mode; }

// Steps to the next slot. A slot that is switched off or has no anchor calls this again to move
// on, and the search ends at slot 0 at the latest, since third person needs no anchor.
void Tavik_Camera::ChangeCamera(bool changefromscript) {
    if (!changefromscript) {
        ++cameraSwitchCount;
    }
    if (cameraSwitchCount >= 6) {
        cameraSwitchCount = 0;
    }
    FreeCamManagerBase* free = FreeCam();
    if (cameraSwitchCount == 5) {
        // Without a free camera in the scene the slot counts as switched off.
        if (!useFreeCameraMode || GameState::Scene().RecorderOpen || free == nullptr) {
            ChangeCamera(false);
        } else {
            // Third person is set underneath, so that is the view the rig has when the free camera
            // is left.
            cameraMode = CameraMode::TPS;
            free->IndexCameraWhenEnter = 5;
            free->EnableFreeCam();
        }
    } else if (free != nullptr && free->Enable) {
        // Any step taken while the free camera is on ends it and restarts the cycle at third
        // person, whatever the slot was.
        free->DisableFreeCam();
        cameraSwitchCount = 0;
        cameraMode = CameraMode::TPS;
    } else {
        switch (cameraSwitchCount) {
        case 0:
            cameraMode = CameraMode::TPS;
            break;
        case 1:
            if (useHoodCameraMode && hoodCam) {
                cameraMode = CameraMode::FPS;
                // Makes the first hood frame look straight ahead instead of keeping the orbit of
                // the previous view.
                resetFps = true;
            } else {
                ChangeCamera(false);
            }
            break;
        case 2:
            if (useWheelCameraMode && wheelCam) {
                cameraMode = CameraMode::WHEEL;
            } else {
                ChangeCamera(false);
            }
            break;
        case 3:
            if (useFixedCameraMode && fixedCam) {
                cameraMode = CameraMode::FIXED;
            } else {
                ChangeCamera(false);
            }
            break;
        case 4:
            if (useCinematicCameraMode && cinematicCam) {
                cameraMode = CameraMode::CINEMATIC;
            } else {
                ChangeCamera(false);
            }
            break;
        default:
            break;
        }
    }
    // Nested calls raise it as well: going from slot 0 past a missing hood and wheel camera to the
    // fixed one raises it three times, each time with FIXED.
    onCameraChanged.Emit(cameraMode);
}

void Tavik_Camera::OnDrag(const ob::PointerEventData& data) {
    // A drag of 20 units at a speed of 50 turns the orbit by 1 degree.
    orbitX += data.delta.x * orbitXSpeed / 1000.0f;
    orbitY -= data.delta.y * orbitYSpeed / 1000.0f;
    orbitResetTimer = 0.0f;
}

// ---- anchors ----

void Tavik_HoodCamera::Awake() {
    ob::Joint* joint = GetGameObject()->GetComponent<ob::Joint>();
    if (joint == nullptr) {
        return;
    }
    if (joint->GetConnectedBody() == nullptr) {
        ob::Rigidbody* body = GetGameObject()->GetComponent<ob::Rigidbody>();
        ob::Destroy(joint);
        if (body != nullptr) {
            ob::Destroy(body);
        }
    } else {
        // Keeps the connected anchor as it was set up instead of having it computed again.
        joint->SetAutoConfigureConnectedAnchor(false);
    }
}

void Tavik_HoodCamera::FixShake() {
    ob::Rigidbody* body = GetGameObject()->GetComponent<ob::Rigidbody>();
    // A routine is started only on an active component, and a kinematic body is left alone.
    if (body != nullptr && !body->IsKinematic() && IsActiveAndEnabled()) {
        StartRoutine(FixShakeRoutine());
    }
}

ob::Routine Tavik_HoodCamera::FixShakeRoutine() {
    co_await ob::WaitFixedStep{};
    // The body is looked up again after each wait, because it may have been destroyed in the
    // meantime.
    if (ob::Rigidbody* body = GetGameObject()->GetComponent<ob::Rigidbody>()) {
        body->SetInterpolation(ob::RigidbodyInterpolation::None);
    }
    co_await ob::WaitFixedStep{};
    if (ob::Rigidbody* body = GetGameObject()->GetComponent<ob::Rigidbody>()) {
        // Interpolation is on afterwards, whatever the setting was before.
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
    }
}
