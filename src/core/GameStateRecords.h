#pragma once

#include "core/Data.h"
#include "platform/core/Component.h"
#include "platform/core/Object.h"

#include <optional>
#include <string>
#include <vector>

// One occupant carried over a respawn or a restart. The occupants' code knows it as
// VechileDataRagDoll::RagdollInfo; it lives here because the scene and map-session records hold it.
struct RagdollInfo {
    // Seat: 1 front right, 2 front left, 3 back right, 4 back left.
    int Index = 0;
    // The occupant was belted.
    bool IsBelt = false;
};

// The player's settings as applied in this run (GameState::Settings). The settings screen fills it;
// it is never written back to storage.
struct PlayerSettingsState {
    // "RU" or "EN"; a Russian/English text pair shows the Russian one exactly when this is "RU".
    std::string Language = "RU";
    // Far clip distance in metres of every camera of a gameplay scene.
    int ViewDistance = 350;
    // Control mode of the player car; 0 until the first gameplay scene chooses one.
    Data::Control Controls = static_cast<Data::Control>(0);
    // Haptic feedback on impacts and wheel hits.
    bool Vibration = false;
    // Wheels can be damaged and torn off (mirrors the stored flag "WheelDam").
    bool WheelDamage = false;
    // Mirrors the stored flag "UnLim" of the in-game damage toggle.
    bool UnlimitedDamage = false;
    // Player-typed damage strength, -30..30 (clamped by the in-game menu); never stored.
    int DamageMultiplier = 0;
    float Volume = 1.0f;
    // Factor on the car's engine sound volumes; negative until the first car that wakes sets 1.
    float EngineSoundMultiplier = -1.0f;
    Data::RecorderModeEnum RecorderMode = Data::RecorderModeEnum::Smooth;

    // Controls = index when it lies in 1..5, else Buttons.
    void SetControlByIndex(int index);
};

// Facts learned once per run (GameState::Application).
struct ApplicationSessionState {
    bool StartAdCheck = false;
    // Set once a desktop-class device, an emulator or the editor was seen: a keyboard counts as
    // connected for the rest of the run.
    bool PermanentKeyboardConnected = false;
    // The version check finished with a verdict in this run.
    bool VersionTested = false;
    // Seasonal mode fetched early in the menu ("summer", "winter", "christmas"); "None" or empty
    // means not fetched.
    std::string WinterPreload = "None";
    // Stored-settings key of the car a rewarded advert is about to unlock; empty for none.
    std::string PendingRewardKey;
    // True from the boot loader's start until the menu's fade-in has taken it.
    bool LoadedFromLoader = false;
};

// State of the current scene only (GameState::Scene), renewed at every menu and gameplay start.
struct SceneSessionState {
    // Open page of the menu's settings screen: 0 none, 1 video, 2 controls, 3 other.
    int SettingsPanel = 0;
    // The mouse is captured for camera and steering; written only by the input manager's lock.
    bool MouseLocked = false;
    bool Rigidbodies = false;
    bool DetachWheels = false;
    int DetachedWheelCount = 0;
    // The occupant panel's one-time set-up of this scene has run.
    bool RagdollSecondaryEnabledOnce = false;
    // Occupants are posed and kinematic rather than simulated ragdolls.
    bool StaticRagdolls = false;
    // StaticRagdolls was taken from the restart snapshot: the occupant panel's first start keeps it
    // instead of forcing static mode.
    bool StaticRagdollsRestored = false;
    // Occupants to seat in the next car that wakes; empty for none.
    std::vector<RagdollInfo> PendingRagdolls;
    // The recorder's panel for other cars is open.
    bool RecorderOpen = false;
    // An advert is due, so the restart button must wait.
    bool RestartBlockedByAd = false;
    // Time is stopped by the time controller; cameras and effects that must move use real time.
    bool TimeStopped = false;
    // The current scene is a gameplay scene.
    bool IsGameplay = false;
};

// The restart snapshot of a map visit (MapSessionState::Restart).
struct MapRestartState {
    // The active scene when the snapshot was taken; a snapshot found in another scene is dropped.
    std::string SceneName;
    // Catalogue id (individualId) of the player's car.
    std::string VehicleId;
    // The catalogue's car template (its car controller); reads null once the template is gone.
    ob::Ref<ob::Component> Prefab;
    // The car's occupants; empty when it had none.
    std::vector<RagdollInfo> Ragdolls;
    // Copy of Scene.StaticRagdolls when the snapshot was taken.
    bool StaticRagdolls = false;
};

// One visit to a map, restarts included (GameState::MapSession); renewed on entering the menu.
struct MapSessionState {
    // Snapshot for the next restart of this map; consumed once.
    std::optional<MapRestartState> Restart;
    bool FreeCameraTipShown = false;
    // The traffic panel saved its settings for this visit; the next four fields are then valid.
    bool HasTrafficSettings = false;
    bool TrafficEnabled = false;
    int TrafficMaximumCars = 0;
    // Metres.
    int TrafficSpawnDistance = 0;
    bool TrafficAutoDisable = false;
    bool TrafficPolicePursuitEnabled = true;
};
