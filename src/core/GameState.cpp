/*
 * Holds the game's shared state as six separately owned records behind static accessors. Getters
 * hand out a reference to the current record, and setters put a newly allocated one in its place.
 * Moving to the menu or into gameplay replaces only the records tied to a scene or map, while
 * application start replaces the whole set.
 */
#include "core/GameState.h"

#include <memory>

namespace {

struct Records {
    std::unique_ptr<PlayerSettingsState> settings = std::make_unique<PlayerSettingsState>();
    std::unique_ptr<ApplicationSessionState> application = std::make_unique<ApplicationSessionState>();
    std::unique_ptr<SceneSessionState> scene = std::make_unique<SceneSessionState>();
    std::unique_ptr<MapSessionState> mapSession = std::make_unique<MapSessionState>();
    std::unique_ptr<VehicleSettingsSession> vehicles = std::make_unique<VehicleSettingsSession>();
    std::unique_ptr<Data::AdConfig> advertising = std::make_unique<Data::AdConfig>();
};

// Built on first use, so that code running before the start-up sequence finds the records too.
Records& Current() {
    static Records records;
    return records;
}

} // namespace

// Indices 1 to 5 match the enumeration's values; others, such as 0 or 6, fall back to Buttons.
void PlayerSettingsState::SetControlByIndex(int index) {
    Controls = index >= 1 && index <= 5 ? static_cast<Data::Control>(index) : Data::Control::Buttons;
}

PlayerSettingsState& GameState::Settings() { return *Current().settings; }
void GameState::SetSettings(PlayerSettingsState record) {
    // The old record is destroyed here, so a reference taken from Settings() earlier must not be
    // used afterwards. The same holds for the other setters.
    Current().settings = std::make_unique<PlayerSettingsState>(std::move(record));
}

ApplicationSessionState& GameState::Application() { return *Current().application; }
void GameState::SetApplication(ApplicationSessionState record) {
    Current().application = std::make_unique<ApplicationSessionState>(std::move(record));
}

SceneSessionState& GameState::Scene() { return *Current().scene; }
void GameState::SetScene(SceneSessionState record) {
    Current().scene = std::make_unique<SceneSessionState>(std::move(record));
}

MapSessionState& GameState::MapSession() { return *Current().mapSession; }
void GameState::SetMapSession(MapSessionState record) {
    Current().mapSession = std::make_unique<MapSessionState>(std::move(record));
}

VehicleSettingsSession& GameState::Vehicles() { return *Current().vehicles; }
void GameState::SetVehicles(VehicleSettingsSession record) {
    Current().vehicles = std::make_unique<VehicleSettingsSession>(std::move(record));
}

Data::AdConfig& GameState::Advertising() { return *Current().advertising; }
void GameState::SetAdvertising(Data::AdConfig record) {
    Current().advertising = std::make_unique<Data::AdConfig>(std::move(record));
}

// Replaces the six records together, which ends the life of references to them.
void GameState::InitializeApplication() { Current() = Records{}; }

// Settings, application, vehicle and advertising records survive the return to the menu.
void GameState::EnterMenu() {
    SetScene({});
    SetMapSession({});
}

// Starts from a fresh record, so nothing from the previous scene carries over. Whatever must hold
// in the new scene has to be set after this call.
void GameState::BeginGameplayScene() {
    SceneSessionState scene;
    scene.IsGameplay = true;
    SetScene(std::move(scene));
}

// Edits the current scene record in place, so it belongs after BeginGameplayScene, which would
// discard the restored mode. The pending ragdolls are dropped with it.
void GameState::RestoreRagdollMode(const MapRestartState& snapshot) {
    SceneSessionState& scene = Scene();
    scene.StaticRagdolls = snapshot.StaticRagdolls;
    scene.StaticRagdollsRestored = true;
    scene.PendingRagdolls.clear();
}
