#pragma once

#include <set>
#include <string>
#include <string_view>

// The cars whose tuning was saved in the current scene (GameState::Vehicles), by catalogue id. The
// tuning panel empties it when its scene starts, on a restart and on a return to the first spawn
// point, so each scene begins with factory values.
struct VehicleSettingsSession {
    // Exact, case-sensitive ids.
    std::set<std::string, std::less<>> modifiedVehicles;

    // False for an empty id, else whether the id is in the set.
    bool HasValues(std::string_view vehicleId) const;
    // Adds or removes the id; an empty id throws std::invalid_argument.
    void SetHasValues(std::string_view vehicleId, bool hasValues);
    void Clear() { modifiedVehicles.clear(); }
};
