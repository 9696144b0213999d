#pragma once

#include "platform/core/Behaviour.h"
#include "vehicle/VehicleNeighbours.h"

#include <vector>

class Tavik_CarControllerV3;

// The registry of a gameplay scene, as far as the car and its wheels need it: the active player
// car, the scene's respawn volumes and the behaviour-change event. Found in the scene or created as
// "_TavikSceneManager".
class Tavik_SceneManager : public ob::Behaviour {
    OB_COMPONENT(Tavik_SceneManager)
    Tavik_SceneManager() = default;

    // The scene's manager, created on demand.
    static Tavik_SceneManager* Instance();
    // The manager if one exists, without creating one.
    static Tavik_SceneManager* Existing();

    // Raised when the behaviour preset changed; every enabled car and wheel re-applies it.
    ComponentSignal<> OnBehaviorChanged;

    ob::Ref<Tavik_CarControllerV3> activePlayerVehicle;
    std::vector<ob::Ref<RespawnCol>> RespawnColsInScene;
};

// The vehicle package's facade, as far as the car needs it.
struct Tavik {
    // Selects preset `index` of the settings asset and raises OnBehaviorChanged; `silent` only
    // tells the menu not to announce it.
    static void SetBehavior(int index, bool silent);
};
