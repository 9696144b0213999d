#pragma once

#include "platform/core/Behaviour.h"

// Spawns the player's car at its own pose when the scene starts: the catalogue entry at the index
// stored under "SelectedTavikVehicle" (the menu's car choice; the first car without one),
// controllable, engine running.
class Tavik_Spawner : public ob::Behaviour {
    OB_COMPONENT(Tavik_Spawner)
    Tavik_Spawner() = default;

    void Start() override;
};
