#pragma once

#include "core/GameState.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/Tavik_InputManager.h"

// Back to a fresh run for the vehicle package: resources, stored settings, the shared assets, the
// registry of active cars, scripted inputs and the state records, with the stored behaviour choice as
// the main menu's start leaves it (stored, not yet read). Tests of a store the menu has not yet seen
// start from an empty one of their own instead.
inline void ResetVehicleState() {
    ob::Resources::Reset();
    ob::Prefs::Reset();
    ob::Prefs::SetInt("LastBeh", 0);
    Tavik_Settings::ResetInstance();
    Tavik_GroundMaterials::ResetInstance();
    Tavik_CarControllerV3::ResetActiveVehicles();
    Tavik_Core::fromSave = false;
    Tavik_InputManager::Reset();
    GameState::SetSettings({});
    GameState::SetScene({});
}
