/*
 * Forwards facade calls to the scene manager, to a given car or to the loaded skidmark managers,
 * so callers need none of those types. Most player, replay, camera and transport calls go straight
 * to the scene manager's instance, while control and engine calls act on the car passed in and
 * ignore null. Spawning is the longest path: instantiate, activate, set control, register if
 * asked, then settle the engine. The facade keeps no state apart from one signal, raised after a
 * preset change.
 */
#include "vehicle/Tavik.h"

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/VehicleSpawner.h"

Tavik_CarControllerV3* Tavik::SpawnTavik(Tavik_CarControllerV3* carTemplate, const ob::Vector3& position,
                                         const ob::Quaternion& rotation, bool registerAsPlayerVehicle,
                                         bool isControllable, bool isEngineRunning) {
    // A template that is null fails here, before anything is instantiated, so callers must expect
    // a null result.
    if (!ob::Ref<Tavik_CarControllerV3>(carTemplate)) {
        return nullptr;
    }
    Tavik_CarControllerV3* car = VehicleSpawner::InstantiateCar(*carTemplate, position, rotation);
    if (car == nullptr) {
        return nullptr;
    }
    // Control is set before registration because the one-argument RegisterPlayer decides by the
    // car's canControl flag.
    car->GetGameObject()->SetActive(true);
    car->canControl = isControllable;
    if (registerAsPlayerVehicle) {
        // The one-argument form: a car spawned without control stays unregistered.
        Tavik_SceneManager::Instance()->RegisterPlayer(car);
    }
    if (isEngineRunning) {
        car->StartEngine(true);
    } else {
        // Killing is needed even on a new car: its wake may already have started the engine
        // through the runEngineAtAwake setting.
        car->KillEngine();
    }
    return car;
}

void Tavik::RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle) {
    Tavik_SceneManager::Instance()->RegisterPlayer(vehicle);
}

void Tavik::RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle, bool isControllable) {
    Tavik_SceneManager::Instance()->RegisterPlayer(vehicle, isControllable);
}

void Tavik::RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle, bool isControllable, bool engineState) {
    Tavik_SceneManager::Instance()->RegisterPlayer(vehicle, isControllable, engineState);
}

void Tavik::DeRegisterPlayerVehicle() { Tavik_SceneManager::Instance()->DeRegisterPlayer(); }

void Tavik::SetControl(Tavik_CarControllerV3* vehicle, bool isControllable) {
    if (vehicle != nullptr) {
        vehicle->canControl = isControllable;
    }
}

void Tavik::SetEngine(Tavik_CarControllerV3* vehicle, bool engineState) {
    if (vehicle == nullptr) {
        return;
    }
    if (engineState) {
        // This form does nothing on a running engine and otherwise takes the delayed start, so the
        // engine is not yet running when the call returns.
        vehicle->StartEngine();
    } else {
        vehicle->KillEngine();
    }
}

void Tavik::SetMobileController(Tavik_Settings::MobileController mobileController) {
    // Without a settings asset the choice is dropped.
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        settings->mobileController = mobileController;
    }
}

void Tavik::SetController(int controllerIndex) { Tavik_SceneManager::SetController(controllerIndex); }

void Tavik::SetBehavior(int behaviorIndex, bool silent) {
    // The selection comes first so that listeners of the signal below find the new preset in
    // place; silent suppresses only that signal, not the change itself.
    Tavik_SceneManager::SetBehavior(behaviorIndex);
    if (!silent) {
        OnBehaviorChangedAfter().Emit();
    }
}

ob::Signal<>& Tavik::OnBehaviorChangedAfter() {
    static ob::Signal<> signal;
    return signal;
}

void Tavik::StartStopRecord() { Tavik_SceneManager::Instance()->Record(); }
void Tavik::StartStopReplay() { Tavik_SceneManager::Instance()->Play(); }
void Tavik::StopRecordReplay() { Tavik_SceneManager::Instance()->Stop(); }
void Tavik::ChangeCamera() { Tavik_SceneManager::Instance()->ChangeCamera(); }

void Tavik::Transport(const ob::Vector3& position, const ob::Quaternion& rotation) {
    Tavik_SceneManager::Instance()->Transport(position, rotation);
}

void Tavik::Transport(Tavik_CarControllerV3* vehicle, const ob::Vector3& position, const ob::Quaternion& rotation) {
    Tavik_SceneManager::Instance()->Transport(vehicle, position, rotation);
}

// Every manager of the loaded scenes: looking one up must not make one just to clean it.
void Tavik::CleanSkidmarks() {
    for (Tavik_SkidmarksManager* manager : ob::FindObjectsOfType<Tavik_SkidmarksManager>()) {
        manager->CleanSkidMark();
    }
}

// The index is passed unchanged to each manager found; with none loaded nothing happens.
void Tavik::CleanSkidmarks(int index) {
    for (Tavik_SkidmarksManager* manager : ob::FindObjectsOfType<Tavik_SkidmarksManager>()) {
        manager->CleanSkidMark(index);
    }
}
