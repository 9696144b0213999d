#pragma once

#include "core/Data.h"
#include "core/GameStateRecords.h"
#include "core/VehicleSettingsSession.h"

// The in-memory hub of the run's state: six records that nearly every subsystem reads and writes
// directly. Nothing here is stored. A record is replaced as a whole, so read it through GameState at
// the moment of use and keep no reference to it across a scene change. Main thread only.
class GameState {
public:
    // Whole run.
    static PlayerSettingsState& Settings();
    static void SetSettings(PlayerSettingsState record);
    // Whole run.
    static ApplicationSessionState& Application();
    static void SetApplication(ApplicationSessionState record);
    // Renewed by EnterMenu and BeginGameplayScene.
    static SceneSessionState& Scene();
    static void SetScene(SceneSessionState record);
    // Renewed by EnterMenu; kept over restarts and respawns within a map visit.
    static MapSessionState& MapSession();
    static void SetMapSession(MapSessionState record);
    // Whole run.
    static VehicleSettingsSession& Vehicles();
    static void SetVehicles(VehicleSettingsSession record);
    // Whole run.
    static Data::AdConfig& Advertising();
    static void SetAdvertising(Data::AdConfig record);

    // Builds all six records afresh; runs once at program start, before the first scene loads.
    // (The records also exist before it runs, with the same defaults.)
    static void InitializeApplication();
    // Fresh Scene and MapSession records (any restart snapshot is dropped); the main menu's start.
    static void EnterMenu();
    // A fresh Scene record with IsGameplay set; a gameplay scene's bootstrap when it wakes.
    static void BeginGameplayScene();
    // The map spawn after a restart: the scene takes the snapshot's occupant mode (marked as
    // restored, so the occupant panel's first start keeps it) and drops any pending occupants.
    static void RestoreRagdollMode(const MapRestartState& snapshot);

    GameState() = delete;
};
