#pragma once

#include "platform/core/Math.h"
#include "platform/core/Signal.h"
#include "vehicle/Tavik_Settings.h"

class Tavik_CarControllerV3;

// The vehicle package's facade: menus, the free camera, the route panel and props reach the cars
// only through these calls.
struct Tavik {
    // Instantiates a car template at the pose at the scene root, active, with the control flag;
    // registers it as the player's car when asked and starts (instantly) or kills its engine.
    static Tavik_CarControllerV3* SpawnTavik(Tavik_CarControllerV3* carTemplate, const ob::Vector3& position,
                                             const ob::Quaternion& rotation, bool registerAsPlayerVehicle,
                                             bool isControllable, bool isEngineRunning);
    static void RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle);
    static void RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle, bool isControllable);
    static void RegisterPlayerVehicle(Tavik_CarControllerV3* vehicle, bool isControllable, bool engineState);
    static void DeRegisterPlayerVehicle();
    static void SetControl(Tavik_CarControllerV3* vehicle, bool isControllable);
    static void SetEngine(Tavik_CarControllerV3* vehicle, bool engineState);
    static void SetMobileController(Tavik_Settings::MobileController mobileController);
    static void SetController(int controllerIndex);
    // Selects preset `index` (cars re-apply it), then raises OnBehaviorChangedAfter unless `silent`.
    static void SetBehavior(int behaviorIndex, bool silent);
    static void StartStopRecord();
    static void StartStopReplay();
    static void StopRecordReplay();
    static void ChangeCamera();
    static void Transport(const ob::Vector3& position, const ob::Quaternion& rotation);
    static void Transport(Tavik_CarControllerV3* vehicle, const ob::Vector3& position, const ob::Quaternion& rotation);
    static void CleanSkidmarks();
    static void CleanSkidmarks(int index);
    static void SetUnits() {}
    static void SetAutomaticGear() {}

    // Raised after every car has applied a newly selected behaviour preset.
    static ob::Signal<>& OnBehaviorChangedAfter();
};
