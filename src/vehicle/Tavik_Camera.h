#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

namespace ob {
class GameObject;
class PointerEventData;
} // namespace ob

class Tavik_CarControllerV3;

// The player's camera of a gameplay scene: follows the active player car in one of its views.
// (Being written; this is the surface other code relies on.)
class Tavik_Camera : public ob::Behaviour {
    OB_COMPONENT(Tavik_Camera)
    Tavik_Camera() = default;

    enum class CameraMode { TPS = 0, FPS = 1, WHEEL = 2, FIXED = 3, CINEMATIC = 4, TOP = 5, Free = 6 };

    // A camera rig at the scene root: the "Tavik Camera" object with this component, its "Pivot"
    // child and under that the main camera.
    static Tavik_Camera* CreateRig();

    // Raised with the camera's object when a camera is enabled; the scene manager adopts it.
    static ob::Signal<ob::GameObject&>& OnNemsaCameraSpawned();

    // Follows the car on `player`.
    void SetTarget(ob::GameObject* player);
    void RemoveTarget();
    // One step of the view cycle; `changefromscript` keeps the cycle slot.
    void ChangeCamera(bool changefromscript);
    // Sets the view directly (the only way into TOP).
    void ChangeCamera(CameraMode mode);
    // Touch orbit from the drag area.
    void OnDrag(const ob::PointerEventData& data);

    ob::Ref<Tavik_CarControllerV3> playerCar;
    CameraMode cameraMode = CameraMode::TPS;
    int cameraSwitchCount = 0;
};

// Where the hood view sits on a car.
class Tavik_HoodCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_HoodCamera)
    Tavik_HoodCamera() = default;
};

// Where the wheel view sits on a car.
class Tavik_WheelCamera : public ob::Behaviour {
    OB_COMPONENT(Tavik_WheelCamera)
    Tavik_WheelCamera() = default;
};
