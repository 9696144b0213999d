#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Routine.h"
#include "platform/core/Signal.h"
#include "vehicle/RespawnColBase.h"
#include "vehicle/TimeControlButton.h"

#include <vector>

namespace ob {
class Camera;
}

class Tavik_AICarControllerBase;
class Tavik_CarControllerV3;
class Tavik_Camera;
class Tavik_RecorderBase;
class Tavik_UIDashboardDisplay;

// The registry of a gameplay scene: the car the player drives, the vehicle camera, the dashboard,
// every started car and the recorder of each. It turns the record, replay, time and camera keys
// into commands and raises the events that tell other code what changed. Found in the scene or
// created as "_TavikSceneManager".
class Tavik_SceneManager : public ob::Behaviour {
    OB_COMPONENT(Tavik_SceneManager)
    Tavik_SceneManager() = default;

    // Numbered as the recorder's own modes.
    enum class RecordMode { Neutral = 0, Play = 1, Record = 2 };

    // The scene's manager, created on demand.
    static Tavik_SceneManager* Instance();
    // The manager if one exists, without creating one.
    static Tavik_SceneManager* Existing();

    // Raised in the frame after the active player car changed.
    static ob::Signal<>& OnVehicleChanged();
    // Raised when the behaviour preset changed; every enabled car and wheel re-applies it.
    static ob::Signal<>& OnBehaviorChanged();
    // Raised when the controller type changed (touch controls and the dashboard follow it).
    static ob::Signal<>& OnControllerChanged();

    // Makes a controllable car the player's (camera target, stored customization); a car whose
    // canControl is clear is ignored.
    void RegisterPlayer(Tavik_CarControllerV3* car);
    void RegisterPlayer(Tavik_CarControllerV3* car, bool isControllable);
    void RegisterPlayer(Tavik_CarControllerV3* car, bool isControllable, bool engineState);
    // Takes control from the player car and clears it and the camera target.
    void DeRegisterPlayer();
    // Record, replay and stop on the recorders of the active player car.
    void Record();
    void Play();
    void Stop();
    // One step of the vehicle camera's view cycle.
    void ChangeCamera();
    static void SetBehavior(int behaviorIndex);
    // Index 0..5 also becomes the controller type; any index is stored as the selection.
    static void SetController(int controllerIndex);
    // Places the car (the player's for the first form) at rest at the pose.
    void Transport(const ob::Vector3& position, const ob::Quaternion& rotation);
    void Transport(Tavik_CarControllerV3* car, const ob::Vector3& position, const ob::Quaternion& rotation);

    ob::Ref<Tavik_CarControllerV3> activePlayerVehicle;
    ob::Ref<Tavik_CarControllerV3> lastActivePlayerVehicle;
    ob::Ref<Tavik_Camera> activePlayerCamera;
    ob::Ref<Tavik_UIDashboardDisplay> activePlayerCanvas;
    ob::Ref<ob::Camera> activeMainCamera;
    bool registerFirstVehicleAsPlayer = true;
    bool disableUIWhenNoPlayerVehicle = false;
    bool loadCustomizationAtFirst = true;
    std::vector<ob::Ref<Tavik_RecorderBase>> allRecorders;
    RecordMode recordMode = RecordMode::Neutral;
    std::vector<ob::Ref<Tavik_CarControllerV3>> allVehicles;
    std::vector<ob::Ref<RespawnColBase>> RespawnColsInScene;
    ob::Ref<TimeControlButton> ButtonSlowMotion;
    ob::Ref<TimeControlButton> ButtonStopTime;

    // Telemetry, the dashboard display and the camera already in the scene, the cursor lock.
    void Awake() override;
    // Listens to the cars, the AI drivers and the camera while enabled.
    void OnEnable() override;
    void OnDisable() override;
    // Collects the respawn volumes and the time buttons.
    void Start() override;
    // Vehicle-changed event, camera, record, replay and time keys, display check, record mode.
    void Update() override;

private:
    // Subscriptions belong to the listening manager: a copy starts without them.
    struct Connections {
        Connections() = default;
        Connections(const Connections&) {}
        Connections& operator=(const Connections&) { return *this; }
        ob::SignalConnection camera, carStarted, carDestroyed, aiStarted, aiStopped;
    };

    void CarStarted(Tavik_CarControllerV3& car);
    void AIStarted(Tavik_AICarControllerBase& driver);
    void CarGone(Tavik_CarControllerV3* car);
    void CameraStarted(ob::GameObject& cameraObject);
    void RebuildRecorders();
    // Adds a recorder for the car unless one of the rebuilt list already serves it.
    void EnsureRecorder(Tavik_CarControllerV3& car);
    bool IsListed(const Tavik_CarControllerV3& car) const;
    // The recorders' list after the end of the frame, without those whose car is gone.
    ob::Routine CheckMissingRecorders();
    void CheckDisplay();
    void ReadKeys();

    Connections connections;
};
