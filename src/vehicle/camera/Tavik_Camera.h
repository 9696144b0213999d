#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"
#include "vehicle/ComponentSignal.h"

#include <memory>

namespace ob {
class Camera;
class Collision;
class GameObject;
class PointerEventData;
class Rigidbody;
class Scene;
class Transform;
} // namespace ob

class FreeCamManagerBase;
class Tavik_CarControllerV3;
class Tavik_Settings;
class Tavik_HoodCamera;
class Tavik_WheelCamera;
class Tavik_FixedCamera;
class Tavik_CinematicCamera;

// The player's camera of a gameplay scene: follows the active player car in one of its views
// (behind, hood, wheel, roadside, cinematic, top-down), orbits on drag, mouse or pad, shakes on hard
// hits, keeps obstacles out of the third-person view, and hands over to the free camera. The rig is
// this object, a child "Pivot" that carries the shake, and the camera under the pivot.
class Tavik_Camera : public ob::Behaviour {
    OB_COMPONENT(Tavik_Camera)
    Tavik_Camera() = default;

    enum class CameraMode { TPS = 0, FPS = 1, WHEEL = 2, FIXED = 3, CINEMATIC = 4, TOP = 5, Free = 6 };
    // Raised with the new mode after every step of the view cycle.
    using CameraEvent = ComponentSignal<CameraMode>;

    // Seconds of the opening pull-back of the first third-person view.
    static constexpr float IntroDuration = 1.2f;

    // A camera rig at the scene root (or under `parent`): the "Tavik Camera" object with this
    // component, its "Pivot" child and under that the main camera (tagged "MainCamera", with the
    // audio listener).
    static Tavik_Camera* CreateRig(ob::Transform* parent = nullptr);

    // Raised with the camera's object when a camera is enabled; the scene manager adopts it.
    static ob::Signal<ob::GameObject&>& OnNemsaCameraSpawned();

    // Follows the car on `player` (a null or car-less object leaves the camera without a target).
    void SetTarget(ob::GameObject* player);
    // Moves the camera to the scene root and forgets the car.
    void RemoveTarget();
    // One step of the view cycle; `changefromscript` keeps the cycle slot.
    void ChangeCamera(bool changefromscript);
    // Sets the view directly (the only way into TOP); the rig is reset for it in the next frame.
    void ChangeCamera(CameraMode mode);
    // Touch orbit from the drag area.
    void OnDrag(const ob::PointerEventData& data);
    // Eases the third-person distance and height to the car's size over 3 s.
    void AutoFocus();
    // The same for two bodies at once (a car and its trailer); a missing one counts as size 0.
    void AutoFocus(ob::Transform* bounds1, ob::Transform* bounds2);
    // Shows (true) or hides the camera.
    void ToggleCamera(bool state) { isRendering = state; }
    // The frame time the camera runs on: unscaled while time is stopped, else the game's.
    float CameraDeltaTime() const;
    // The scene manager's active camera; null when there is none.
    static Tavik_Camera* Active();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Update() override;
    void LateUpdate() override;

    std::shared_ptr<Tavik_Settings> TavikSettingsInstance;
    bool isRendering = true;
    ob::Ref<Tavik_CarControllerV3> playerCar;
    ob::Ref<ob::Rigidbody> playerRigid;
    // Smoothed speed of the target, km/h.
    float playerSpeed = 0.0f;
    ob::Ref<ob::Camera> thisCam;
    ob::Ref<ob::GameObject> pivot;
    CameraMode cameraMode = CameraMode::TPS;
    CameraMode lastCameraMode = CameraMode::TPS;

    bool useTopCameraMode = false;
    bool useHoodCameraMode = true;
    bool useOrbitInTPSCameraMode = true;
    bool useOrbitInHoodCameraMode = true;
    bool useWheelCameraMode = true;
    bool useFixedCameraMode = true;
    bool useCinematicCameraMode = true;
    bool useFreeCameraMode = true;
    bool useOrthoForTopCamera = false;
    bool useOcclusion = true;
    ob::LayerMask occlusionLayerMask = ob::LayerMask::Everything();
    // Cycles the views by itself every 10 s.
    bool useAutoChangeCamera = false;
    float autoChangeCameraTimer = 0.0f;

    // Degrees.
    ob::Vector3 topCameraAngle{45.0f, 45.0f, 0.0f};
    // Look-ahead of the top view (m), computed; at most maximumZDistanceOffset, reached at 100 km/h.
    float distanceOffset = 0.0f;
    float maximumZDistanceOffset = 10.0f;
    // Metres back along the top camera's own axis.
    float topCameraDistance = 100.0f;
    ob::Vector3 targetPosition{0.0f};
    // The car's drive direction as last seen: 1 forward, -1 reverse.
    int direction = 1;
    int lastDirection = 1;

    // Metres behind and above the car.
    float TPSDistance = 6.0f;
    float TPSHeight = 2.0f;
    float introElapsed = IntroDuration;
    bool hasInitialTarget = false;
    // Follow stiffness: the yaw's smooth time is 1 - damping seconds.
    float TPSRotationDamping = 0.75f;
    // Degrees.
    float TPSYaw = 0.0f;
    float TPSPitch = 15.0f;
    bool TPSAutoFocus = true;
    bool TPSAutoReverse = true;
    bool TPSCollision = true;
    // In car space, metres.
    ob::Vector3 TPSOffset{0.0f, 0.0f, 0.1f};
    // A one-time orbit (pitch, yaw degrees) taken by the next rig reset.
    ob::Vector3 TPSStartRotation{0.0f};
    // Degrees (the orthographic size in the top view).
    float targetFieldOfView = 60.0f;
    float TPSMinimumFOV = 50.0f;
    float TPSMaximumFOV = 70.0f;
    float hoodCameraFOV = 60.0f;
    float wheelCameraFOV = 60.0f;
    float minimumOrtSize = 10.0f;
    float maximumOrtSize = 20.0f;

    // Slot of the view cycle: 0 TPS, 1 hood, 2 wheel, 3 fixed, 4 cinematic, 5 free camera.
    int cameraSwitchCount = 0;
    ob::Ref<Tavik_HoodCamera> hoodCam;
    ob::Ref<Tavik_WheelCamera> wheelCam;
    ob::Ref<Tavik_FixedCamera> fixedCam;
    ob::Ref<Tavik_CinematicCamera> cinematicCam;

    float yVelocity = 0.0f;
    ob::Vector3 collisionVector{0.0f};
    ob::Vector3 collisionPos{0.0f};
    ob::Quaternion collisionRot = ob::Quat::Identity();

    // Orbit input, degrees of yaw (X) and pitch (Y).
    float orbitX = 0.0f;
    float orbitY = 0.0f;
    float orbitX_Smoothed = 0.0f;
    float orbitY_Smoothed = 0.0f;
    float minOrbitY = -20.0f;
    float maxOrbitY = 80.0f;
    float orbitXSpeed = 50.0f;
    float orbitYSpeed = 50.0f;
    float orbitSmooth = 10.0f;
    // Returns the orbit to zero after 2 s without input above 25 km/h.
    bool orbitReset = false;
    float orbitResetTimer = 0.0f;
    float oldOrbitX = 0.0f;
    float oldOrbitY = 0.0f;
    // A hit shake is blocked for 0.5 s after the last one.
    bool blockCol = false;
    // Zero the orbit on the next hood-view frame.
    bool resetFps = false;
    ob::Ref<FreeCamManagerBase> freeCam;
    CameraEvent onCameraChanged;

private:
    // A connection that a copy of the component does not inherit.
    struct OwnConnection {
        ob::SignalConnection id;
        OwnConnection() = default;
        OwnConnection(const OwnConnection&) {}
        OwnConnection& operator=(const OwnConnection&) { return *this; }
    };

    FreeCamManagerBase* FreeCam();
    bool KeyboardControls() const;
    void TargetSetup();
    void ResetRig();
    // Puts the rig under `anchor` at its origin; false (and nothing moved) without an anchor.
    bool AttachTo(ob::Transform* anchor);
    void ReadOrbitInput(float dt);
    void Orbit();
    void TPS(float dt);
    void FPS();
    void WHEEL();
    void FIXED();
    void CINEMATIC();
    void TOP();
    // A line from the car to the camera meets something that is neither the car nor a trigger,
    // on any layer but the car's own.
    bool Occluding();
    void OnPlayerCollision(Tavik_CarControllerV3& car, const ob::Collision& collision);
    ob::Routine SizeFit(float distance, float height);
    ob::Routine UnblockCollision();
    static Tavik_Camera* BuildRig(ob::Scene* scene, const Tavik_Camera* settingsFrom, const ob::Camera* cameraFrom,
                                  ob::Transform* parent = nullptr);

    OwnConnection collisionConnection;
    ob::RoutineHandle sizeFit;
    // The third-person yaw being smoothed, degrees.
    float currentYaw = 0.0f;
    float frameDelta = 0.0f;
};

// Where the hood view sits on a car. A joint on the anchor without a connected body is dropped
// together with the anchor's body when it wakes.
class Tavik_HoodCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_HoodCamera)
    Tavik_HoodCamera() = default;

    void Awake() override;
    // With a body that physics moves: interpolation off for one physics step and on again, so that
    // the camera does not shake when it arrives on the anchor.
    void FixShake();

private:
    ob::Routine FixShakeRoutine();
};

// Where the wheel view sits on a car.
class Tavik_WheelCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_WheelCamera)
    Tavik_WheelCamera() = default;
};
