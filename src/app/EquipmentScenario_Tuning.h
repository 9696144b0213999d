#pragma once

#include "app/Scenarios.h"

#include <nlohmann/json.hpp>

namespace ob::app {

// The tuning figures of the "equipment" scenario. It loads a scene of its own (the test world with
// the built-in map's tuning panel on "GameController"), drives the sedan at full throttle for a minute
// from the factory, respawns it, raises its engine force and top speed in the panel, closes the panel
// (which saves) and drives the minute again; then closes and reopens the stored settings and reads
// the saved keys back. Returns "tuned_top_speed_gain_kmh" (tuned top speed minus the factory one) and
// "tuning_survives_restart" (every saved key read back from the reopened store). Leaves its scene
// loaded, the session empty and the ground table at its standard values; throws std::runtime_error
// when it cannot run.
nlohmann::json RunEquipmentTuning(ScenarioContext& context);

} // namespace ob::app
