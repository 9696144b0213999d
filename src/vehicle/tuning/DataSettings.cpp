/*
 * Hands a starting player car to the tuning panel and brings its tuning up to date. It registers
 * the car, records the factory gear ratios, forces rear drive under the Drift preset, then applies
 * the stored values or restores the standard grounds' forward stiffness.
 */
#include "vehicle/tuning/DataSettings.h"

#include "core/InGameMenu.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/tuning/CarSettingsManager.h"

void DataSettings::Start() {
    auto* car = GetGameObject()->GetComponent<Tavik_CarControllerV3>();
    if (car == nullptr || car->IsSpawnedVehicle()) {
        return;
    }
    ob::GameObject* controller = ob::GameObject::FindWithTag("GameController");
    CarSettingsManager* panel = controller != nullptr ? controller->GetComponent<CarSettingsManager>() : nullptr;
    if (panel == nullptr) {
        return;
    }
    panel->nowCarSettings = this;
    panel->nowCar = car;
    if (!panel->menuManager) {
        panel->menuManager = controller->GetComponent<InGameMenu>();
    }
    // The gearbox is laid out on the car's first physics step; the ratios to scale are needed now.
    if (car->gears.empty()) {
        // Must come before any apply, which overwrites maxRatio; ratios recorded later would
        // already be scaled.
        car->InitGears();
    }
    originalGearsRatio.clear();
    for (const Tavik_CarControllerV3::Gear& gear : car->gears) {
        originalGearsRatio.push_back(gear.maxRatio);
    }
    // Runs after registration, since FastApplyRide works on the panel's current car, and before
    // the stored values are read.
    if (CarSettingsManager::DriftSelected() && car->wheelTypeChoise != Tavik_CarControllerV3::WheelType::RWD) {
        panel->RearToggleFromScript(true);
        panel->FrontToggleFromScript(false);
        panel->FastApplyRide();
    }
    if (panel->CheckHaveCarOnData()) {
        panel->GetValues();
        panel->ApplyNowValues();
    } else {
        panel->ForwardSetDefualt();
    }
}
