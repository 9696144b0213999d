/*
 * Turns the state of the player car and the free camera into the button sets the HUD shows.
 * OfPlayerCar gathers the facts from the scene; Choose works from those facts alone and touches no
 * scene object.
 */
#include "menus/HudButtonSets.h"

#include "environment/FreeCamManager.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/equipment/DoorBusSystem.h"

namespace HudButtonSets {

GameplayVehicleServices::HudSets Choose(const Facts& facts) {
    using Set = GameplayVehicleServices::HudSet;
    // The free camera outranks the car: with freeCamera and spawnedCar both true the result is
    // FreeCam. routeHasRecords counts only for a spawned car.
    const Set fitting = facts.freeCamera   ? Set::FreeCam
                        : facts.spawnedCar ? (facts.routeHasRecords ? Set::None : Set::Npc)
                                           : Set::Driven;
    GameplayVehicleServices::HudSets sets;
    sets.police = facts.hasPoliceLights ? fitting : Set::None;
    sets.doors = facts.hasBusDoors ? fitting : Set::None;
    sets.hasBusDoors = facts.hasBusDoors;
    return sets;
}

Facts OfPlayerCar() {
    Facts facts;
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    const Tavik_CarControllerV3* car = manager != nullptr ? manager->activePlayerVehicle.Get() : nullptr;
    // Without a car both equipment facts stay false, so Choose answers None for both sets.
    if (car != nullptr) {
        facts.hasPoliceLights = car->policeSounds;
        facts.hasBusDoors = static_cast<bool>(car->bussys);
        facts.spawnedCar = car->IsSpawnedVehicle();
    }
    const FreeCamManager* freeCamera = ob::FindObjectOfType<FreeCamManager>();
    facts.freeCamera = freeCamera != nullptr && freeCamera->Enable;
    return facts;
}

} // namespace HudButtonSets
