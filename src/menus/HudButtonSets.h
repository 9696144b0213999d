#pragma once

#include "core/GameplayVehicleServices.h"

// Which of the HUD's police-light and bus-door button sets shows for the player car: the driven
// car's, the free camera's, or, for a spawned car whose route is being recorded, the route panel's
// (only while its recorder holds no playable recording). GoMenu shows the answer.
namespace HudButtonSets {

// What the choice depends on.
struct Facts {
    bool hasPoliceLights = false; // the player car has a siren and light bar (policeSounds)
    bool hasBusDoors = false;     // the player car has a DoorBusSystem
    bool freeCamera = false;      // the free camera is on
    bool spawnedCar = false;      // the player car is a spawned car (IsSpawnedVehicle)
    bool routeHasRecords = false; // the route panel's recorder holds a playable recording
};

GameplayVehicleServices::HudSets Choose(const Facts& facts);
// The facts of the active scene: its player car, its free camera. The route panel is still to
// come, so no route has a playable recording yet.
Facts OfPlayerCar();

} // namespace HudButtonSets
