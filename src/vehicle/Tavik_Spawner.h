#pragma once

#include "platform/core/Behaviour.h"

class Tavik_CarControllerV3;

// Spawns the player's car at its own pose when the scene starts: the catalogue entry at the index
// stored under "SelectedTavikVehicle" (the menu's car choice; the first car without one),
// controllable, engine running.
class Tavik_Spawner : public ob::Behaviour {
    OB_COMPONENT(Tavik_Spawner)
    Tavik_Spawner() = default;

    // The car template of the menu's car choice: the catalogue entry at the stored index, the first
    // entry when the index is outside the catalogue; null (with an error log line) without a
    // catalogue or a template.
    static Tavik_CarControllerV3* SelectedTemplate();

    void Start() override;
};
