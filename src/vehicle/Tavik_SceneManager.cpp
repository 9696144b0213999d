/*
 * Keeps track of the player's car and the started cars, gives recordable cars a recorder, and
 * passes key presses on as commands. Signals from cars, AI drivers and the camera fill these
 * records while the manager is enabled; Update polls the keys and compares the active car with the
 * one it saw last to raise the change event. Recorders are components on the manager's own object,
 * tied to a car only by their carController reference. Commands reach them through allRecorders,
 * which a routine rebuilds at the end of a frame after a recordable car comes or goes.
 */
#include "vehicle/Tavik_SceneManager.h"

#include "core/GameState.h"
#include "core/PhysicsTransformSync.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_AICarControllerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Customization.h"
#include "vehicle/Tavik_RecorderBase.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TimeControllerBase.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <algorithm>

namespace {

// Used both to ask the registry whether the type exists and to add it, so it must stay equal to
// the name that replay playback registers.
constexpr std::string_view RecorderTypeName = "Tavik_Recorder";

// The reference turns empty when its manager goes away, which is what sends Existing() back to the
// list of woken managers.
ob::Ref<Tavik_SceneManager>& Cached() {
    static ob::Ref<Tavik_SceneManager> manager;
    return manager;
}

// Every manager that has woken, in waking order. Cars and wheels ask for the manager every step, so
// the look-up must not search the scene.
std::vector<ob::Ref<Tavik_SceneManager>>& Woken() {
    static std::vector<ob::Ref<Tavik_SceneManager>> managers;
    return managers;
}

// Reads the game's own control setting, not Tavik_Settings::controllerType; the two are separate
// values, and Update uses both.
bool IsKeyboardControls() { return GameState::Settings().Controls == Data::Control::Keyboard; }

} // namespace

// The signals are static and built on first use, so listeners can connect before a manager exists
// and stay connected when one replaces another.
ob::Signal<>& Tavik_SceneManager::OnVehicleChanged() {
    static ob::Signal<> signal;
    return signal;
}

ob::Signal<>& Tavik_SceneManager::OnBehaviorChanged() {
    static ob::Signal<> signal;
    return signal;
}

ob::Signal<>& Tavik_SceneManager::OnControllerChanged() {
    static ob::Signal<> signal;
    return signal;
}

// Answers from the cached reference while that manager lives. Otherwise it drops the dead entries
// first, so that front() is the earliest woken manager still alive, and caches that one. With none
// left the cache becomes empty and the result is null.
Tavik_SceneManager* Tavik_SceneManager::Existing() {
    if (Tavik_SceneManager* manager = Cached().Get()) {
        return manager;
    }
    std::vector<ob::Ref<Tavik_SceneManager>>& woken = Woken();
    std::erase_if(woken, [](const ob::Ref<Tavik_SceneManager>& manager) { return !manager; });
    Cached() = woken.empty() ? ob::Ref<Tavik_SceneManager>() : woken.front();
    return Cached().Get();
}

Tavik_SceneManager* Tavik_SceneManager::Instance() {
    if (Tavik_SceneManager* manager = Existing()) {
        return manager;
    }
    Cached() = ob::GameObject::Create("_TavikSceneManager")->AddComponent<Tavik_SceneManager>();
    return Cached().Get();
}

// ---- lifecycle ----

void Tavik_SceneManager::Awake() {
    // Has to happen for each manager, since Existing() knows no other way to find one that came
    // with the scene.
    Woken().emplace_back(this);
    // The engine paces its frames itself, so overrideFPS/maxFPS have nothing to set here.
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    if (settings && settings->useTelemetry) {
        if (std::shared_ptr<ob::Prefab> telemetry = settings->TavikTelemetry.Get()) {
            ob::Instantiate(telemetry->Root(), ob::Vector3(0.0f), ob::Quat::Identity());
        }
    }
    activePlayerCanvas = ob::FindObjectOfType<Tavik_UIDashboardDisplay>();
    // A manager created on demand wakes after the camera announced itself to nobody.
    if (!activePlayerCamera) {
        activePlayerCamera = ob::FindObjectOfType<Tavik_Camera>();
    }
    // With Keyboard controls the input manager owns the mouse lock. On a desktop the mouse is the
    // pointer of the on-screen controls and menus, so only a touch device locks it away.
    const ob::DevicePlatform& device = ob::DevicePlatform::Current();
    const bool touchDevice = device.IsAndroid() || device.IsIOS();
    // The lock needs all of these at once: the setting, a touch device, controls other than
    // Keyboard, and an input system to apply it.
    if (settings && settings->lockAndUnlockCursor && touchDevice && !IsKeyboardControls() &&
        ob::InputSystem::Find() != nullptr) {
        ob::Input::SetCursorLockState(ob::CursorLockMode::Locked);
    }
}

// The handlers capture this manager, so every connection is kept for OnDisable to cut; a
// connection left behind would go on calling a manager that is disabled or gone.
void Tavik_SceneManager::OnEnable() {
    connections.camera =
        Tavik_Camera::OnNemsaCameraSpawned().Connect([this](ob::GameObject& camera) { CameraStarted(camera); });
    connections.carStarted =
        Tavik_CarControllerV3::OnTavikPlayerSpawned().Connect([this](Tavik_CarControllerV3& car) { CarStarted(car); });
    connections.aiStarted =
        Tavik_AICarControllerBase::OnTavikAISpawned().Connect([this](Tavik_AICarControllerBase& ai) { AIStarted(ai); });
    connections.carDestroyed =
        Tavik_CarControllerV3::OnTavikPlayerDestroyed().Connect([this](Tavik_CarControllerV3& car) { CarGone(&car); });
    // The driver may have no car by now. CarGone then gets null and merely sweeps out entries
    // whose car no longer exists.
    connections.aiStopped = Tavik_AICarControllerBase::OnTavikAIDestroyed().Connect(
        [this](Tavik_AICarControllerBase& ai) { CarGone(ai.carController.Get()); });
}

void Tavik_SceneManager::OnDisable() {
    Tavik_Camera::OnNemsaCameraSpawned().Disconnect(connections.camera);
    Tavik_CarControllerV3::OnTavikPlayerSpawned().Disconnect(connections.carStarted);
    Tavik_AICarControllerBase::OnTavikAISpawned().Disconnect(connections.aiStarted);
    Tavik_CarControllerV3::OnTavikPlayerDestroyed().Disconnect(connections.carDestroyed);
    Tavik_AICarControllerBase::OnTavikAIDestroyed().Disconnect(connections.aiStopped);
    // Clears the handles after use, so none of them refers to a connection that has already been
    // cut.
    connections.camera = connections.carStarted = connections.aiStarted = connections.carDestroyed =
        connections.aiStopped = {};
}

void Tavik_SceneManager::Start() {
    // Volumes are read once: the wheels' ground check only needs those a map brings with it.
    RespawnColsInScene.clear();
    for (RespawnColBase* volume : ob::FindObjectsOfType<RespawnColBase>(true)) {
        RespawnColsInScene.emplace_back(volume);
    }
    std::vector<TimeControlButton*> buttons = ob::FindObjectsOfType<TimeControlButton>();
    // Sorting makes the choice independent of the search order. The loop below overwrites earlier
    // finds, so of two active buttons of one type with IDs 12 and 40, the one with 40 is kept.
    std::sort(buttons.begin(), buttons.end(), [](const TimeControlButton* a, const TimeControlButton* b) {
        return a->GetInstanceID() < b->GetInstanceID();
    });
    for (TimeControlButton* button : buttons) {
        if (!button->GetGameObject()->ActiveInHierarchy()) {
            continue;
        }
        if (button->buttonType == TimeControlButton::ButtonType::SlowMo) {
            ButtonSlowMotion = button;
        } else if (button->buttonType == TimeControlButton::ButtonType::StopTime) {
            ButtonStopTime = button;
        }
    }
}

void Tavik_SceneManager::Update() {
    // The comparison runs only while there is a player car. Losing the car therefore raises no
    // event, and getting the same car back raises none either, because lastActivePlayerVehicle
    // still names it.
    if (Tavik_CarControllerV3* car = activePlayerVehicle.Get()) {
        if (!(activePlayerVehicle == lastActivePlayerVehicle)) {
            // Emitted before lastActivePlayerVehicle moves on, so a listener can still read the
            // previous car from it.
            OnVehicleChanged().Emit();
        }
        // Stores the car read at the top, not the current activePlayerVehicle. If a listener
        // switches from car A to car B during the event, A is stored here and the next frame
        // raises the event for B.
        lastActivePlayerVehicle = car;
    }

    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    if (settings) {
        bool changeCamera = false;
        // Only these three controller types have a camera key polled here; the others reach
        // ChangeCamera() by calling it from elsewhere.
        switch (settings->controllerType) {
        case Tavik_Settings::ControllerType::Keyboard:
            changeCamera = Tavik_InputManager::GetKeyDown(settings->changeCameraKB);
            break;
        case Tavik_Settings::ControllerType::XBox360One:
            changeCamera = Tavik_InputManager::GetButtonDown(settings->Xbox_changeCameraKB);
            break;
        case Tavik_Settings::ControllerType::PS4:
            changeCamera = Tavik_InputManager::GetButtonDown(settings->PS4_changeCameraKB);
            break;
        default:
            break;
        }
        if (changeCamera) {
            ChangeCamera();
        }
    }

    // CheckDisplay() dereferences the canvas, so this test is its precondition.
    if (disableUIWhenNoPlayerVehicle && activePlayerCanvas) {
        CheckDisplay();
    }
    // ReadKeys() dereferences the settings without a test of its own. These keys depend on the
    // game's control setting, while the camera key above depends on controllerType.
    if (settings && IsKeyboardControls()) {
        ReadKeys();
    }

    activeMainCamera = ob::Camera::GetMain();

    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        if (recorder && activePlayerVehicle && recorder->carController == activePlayerVehicle &&
            !recorder->IngoreFromMain) {
            // The cast relies on both enums using the same numbers: the recorder's Record is 2 and
            // becomes RecordMode::Record. When no recorder matches, recordMode keeps its last
            // value.
            recordMode = static_cast<RecordMode>(recorder->mode);
        }
    }
}

// Switches the dashboard off unless the player's car is controllable, active and enabled. A driven
// car gets the full display, except that an open Customization display is left alone; without a
// driven car even that one is switched off.
void Tavik_SceneManager::CheckDisplay() {
    Tavik_CarControllerV3* car = activePlayerVehicle.Get();
    const bool driven =
        car != nullptr && car->canControl && car->GetGameObject()->ActiveInHierarchy() && car->IsEnabled();
    Tavik_UIDashboardDisplay& display = *activePlayerCanvas;
    if (!driven) {
        display.SetDisplayType(Tavik_UIDashboardDisplay::DisplayType::Off);
    } else if (display.displayType != Tavik_UIDashboardDisplay::DisplayType::Customization) {
        display.SetDisplayType(Tavik_UIDashboardDisplay::DisplayType::Full);
    }
}

// Must only be called when settings exist, as Update ensures.
void Tavik_SceneManager::ReadKeys() {
    const Tavik_Settings& settings = *Tavik_Settings::Instance();
    // The route panel takes the record and replay keys while it is open.
    if (!GameState::Scene().RecorderOpen) {
        if (Tavik_InputManager::GetKeyDown(settings.recordKB)) {
            Tavik::StartStopRecord();
        }
        if (Tavik_InputManager::GetKeyDown(settings.playbackKB)) {
            Tavik::StartStopReplay();
        }
    }
    // The key stands in for a click on the button found in Start, so it does nothing in a scene
    // that had no such active button.
    if (ButtonSlowMotion && Tavik_InputManager::GetKeyDown(settings.slowMotionKB)) {
        if (TimeControllerBase* time = TimeControllerBase::Instance()) {
            time->HandleButtonClick(*ButtonSlowMotion);
        }
    }
    if (ButtonStopTime && Tavik_InputManager::GetKeyDown(settings.stopTimeKB)) {
        if (TimeControllerBase* time = TimeControllerBase::Instance()) {
            time->HandleButtonClick(*ButtonStopTime);
        }
    }
}

// ---- hooks ----

bool Tavik_SceneManager::IsListed(const Tavik_CarControllerV3& car) const {
    return std::any_of(allVehicles.begin(), allVehicles.end(),
                       [&](const ob::Ref<Tavik_CarControllerV3>& listed) { return listed.Get() == &car; });
}

// A car can be announced here and through its AI driver, so the list is checked before it is
// added. With registerFirstVehicleAsPlayer set, a later controllable car takes the place of an
// earlier one.
void Tavik_SceneManager::CarStarted(Tavik_CarControllerV3& car) {
    if (!IsListed(car)) {
        allVehicles.emplace_back(&car);
        EnsureRecorder(car);
    }
    StartRoutine(CheckMissingRecorders());
    if (registerFirstVehicleAsPlayer) {
        RegisterPlayer(&car);
    }
}

void Tavik_SceneManager::AIStarted(Tavik_AICarControllerBase& driver) {
    Tavik_CarControllerV3* car = driver.carController.Get();
    if (car == nullptr) {
        return;
    }
    // Remembered before the car is added, because the recorder step below must know whether the
    // car was new.
    const bool listed = IsListed(*car);
    if (!listed) {
        allVehicles.emplace_back(car);
    }
    // Traffic cars are never recorded.
    if (car->vehicleRole == Tavik_CarControllerV3::VehicleRole::Traffic) {
        return;
    }
    if (!listed) {
        EnsureRecorder(*car);
    }
    StartRoutine(CheckMissingRecorders());
}

// Takes the car off the list at once. Its recorder is left to the routine, which looks for
// recorders whose car reference has become empty.
void Tavik_SceneManager::CarGone(Tavik_CarControllerV3* car) {
    std::erase_if(allVehicles,
                  [car](const ob::Ref<Tavik_CarControllerV3>& listed) { return !listed || listed.Get() == car; });
    StartRoutine(CheckMissingRecorders());
}

void Tavik_SceneManager::CameraStarted(ob::GameObject& cameraObject) {
    activePlayerCamera = cameraObject.GetComponent<Tavik_Camera>();
}

// Reads the list anew from the manager's object and its children, so recorders destroyed meanwhile
// drop out and added ones appear.
void Tavik_SceneManager::RebuildRecorders() {
    allRecorders.clear();
    for (Tavik_RecorderBase* recorder : GetGameObject()->GetComponentsInChildren<Tavik_RecorderBase>(true)) {
        allRecorders.emplace_back(recorder);
    }
}

void Tavik_SceneManager::EnsureRecorder(Tavik_CarControllerV3& car) {
    RebuildRecorders();
    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        if (recorder && recorder->carController.Get() == &car) {
            return;
        }
    }
    // Without replay playback in the program there is nothing to record with.
    if (ob::ComponentRegistry::Find(RecorderTypeName) == nullptr) {
        return;
    }
    ob::Component* added = GetGameObject()->AddComponentByName(RecorderTypeName);
    // The type was created by name, so only this cast proves that it can record. A component of
    // another type is removed at once rather than left on the manager.
    auto* recorder = dynamic_cast<Tavik_RecorderBase*>(added);
    if (recorder == nullptr) {
        ob::Log::Error("vehicle", "the component type '{}' is no recorder; the car gets none", RecorderTypeName);
        ob::DestroyImmediate(added);
        return;
    }
    // This reference is the only link between recorder and car. The recorder is not in
    // allRecorders yet; the CheckMissingRecorders() routine that the callers start next brings it
    // in.
    recorder->carController = &car;
}

// Waits for the end of the frame before judging, so cars destroyed during the frame have had time
// to go and a recorder just added already has its car.
ob::Routine Tavik_SceneManager::CheckMissingRecorders() {
    co_await ob::WaitEndOfFrame{};
    RebuildRecorders();
    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        if (recorder && !recorder->carController) {
            ob::Destroy(recorder.Get());
        }
    }
    // ob::Destroy is deferred, so a second wait comes before the rebuild; rebuilding at once could
    // list the recorders that were just marked for destruction.
    co_await ob::WaitEndOfFrame{};
    RebuildRecorders();
}

// ---- player car ----

void Tavik_SceneManager::RegisterPlayer(Tavik_CarControllerV3* car) {
    // This form respects canControl as it stands, whereas the two below overwrite it and so accept
    // a car that was not controllable. They do not load the stored customization either.
    if (car == nullptr || !car->canControl) {
        return;
    }
    activePlayerVehicle = car;
    if (Tavik_Camera* camera = activePlayerCamera.Get()) {
        camera->SetTarget(car->GetGameObject());
    }
    if (loadCustomizationAtFirst) {
        Tavik_Customization::LoadStats(car);
    }
}

void Tavik_SceneManager::RegisterPlayer(Tavik_CarControllerV3* car, bool isControllable) {
    if (car == nullptr) {
        return;
    }
    activePlayerVehicle = car;
    car->canControl = isControllable;
    if (Tavik_Camera* camera = activePlayerCamera.Get()) {
        camera->SetTarget(car->GetGameObject());
    }
}

// Also sets the engine state. As in the other forms the change event is not raised here but by the
// next Update that sees the new car.
void Tavik_SceneManager::RegisterPlayer(Tavik_CarControllerV3* car, bool isControllable, bool engineState) {
    if (car == nullptr) {
        return;
    }
    activePlayerVehicle = car;
    car->canControl = isControllable;
    car->SetEngine(engineState);
    if (Tavik_Camera* camera = activePlayerCamera.Get()) {
        camera->SetTarget(car->GetGameObject());
    }
}

void Tavik_SceneManager::DeRegisterPlayer() {
    // Control is taken away before the reference is cleared, since afterwards the car can no
    // longer be reached from here.
    if (Tavik_CarControllerV3* car = activePlayerVehicle.Get()) {
        car->canControl = false;
    }
    activePlayerVehicle = nullptr;
    if (Tavik_Camera* camera = activePlayerCamera.Get()) {
        camera->RemoveTarget();
    }
}

// ---- commands ----

void Tavik_SceneManager::Record() {
    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        // The test of activePlayerVehicle matters besides the comparison: a recorder whose car is
        // gone and a missing player car are both empty references and could otherwise match.
        // Play() and Stop() test the same way.
        if (recorder && activePlayerVehicle && recorder->carController == activePlayerVehicle) {
            recorder->Record();
        }
    }
}

void Tavik_SceneManager::Play() {
    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        if (recorder && activePlayerVehicle && recorder->carController == activePlayerVehicle) {
            recorder->Play();
        }
    }
}

void Tavik_SceneManager::Stop() {
    for (const ob::Ref<Tavik_RecorderBase>& recorder : allRecorders) {
        if (recorder && activePlayerVehicle && recorder->carController == activePlayerVehicle) {
            recorder->Stop();
        }
    }
}

void Tavik_SceneManager::ChangeCamera() {
    if (Tavik_Camera* camera = activePlayerCamera.Get()) {
        camera->ChangeCamera(false);
    }
}

// The index is stored unchecked. One outside the preset list makes selectedBehaviorType() return
// null, so listeners find no preset. The event is raised even when there are no settings.
void Tavik_SceneManager::SetBehavior(int behaviorIndex) {
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        settings->overrideBehavior = true;
        settings->behaviorSelectedIndex = behaviorIndex;
    }
    OnBehaviorChanged().Emit();
}

void Tavik_SceneManager::SetController(int controllerIndex) {
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        settings->controllerSelectedIndex = controllerIndex;
        // The range is checked before the cast so that controllerType stays a named value. An
        // index of 7 is stored as the selection but leaves the type as it was.
        if (controllerIndex >= 0 && controllerIndex <= static_cast<int>(Tavik_Settings::ControllerType::Custom)) {
            settings->controllerType = static_cast<Tavik_Settings::ControllerType>(controllerIndex);
        }
    }
    OnControllerChanged().Emit();
}

// Without a player car this passes null on, which the other form ignores.
void Tavik_SceneManager::Transport(const ob::Vector3& position, const ob::Quaternion& rotation) {
    Transport(activePlayerVehicle.Get(), position, rotation);
}

void Tavik_SceneManager::Transport(Tavik_CarControllerV3* car, const ob::Vector3& position,
                                   const ob::Quaternion& rotation) {
    ob::Ref<Tavik_CarControllerV3> alive(car);
    if (!alive) {
        return;
    }
    // Both velocities are cleared so that the car does not carry its old motion to the new place.
    // A car without a body is still moved.
    if (ob::Rigidbody* body = car->rigid.Get()) {
        body->SetVelocity(ob::Vector3(0.0f));
        body->SetAngularVelocity(ob::Vector3(0.0f));
    }
    PhysicsTransformSync::SetHierarchyPose(*car->GetTransform(), position, rotation);
}
