/*
 * Wraps a set of ids: a query treats an empty id as absent, while a change refuses it.
 */
#include "core/VehicleSettingsSession.h"

#include <stdexcept>

bool VehicleSettingsSession::HasValues(std::string_view vehicleId) const {
    return !vehicleId.empty() && modifiedVehicles.find(vehicleId) != modifiedVehicles.end();
}

// Repeating a call changes nothing: a present id is not added twice, and an absent one is not
// removed.
void VehicleSettingsSession::SetHasValues(std::string_view vehicleId, bool hasValues) {
    if (vehicleId.empty()) {
        throw std::invalid_argument("A stable vehicle ID is required.");
    }
    if (hasValues) {
        modifiedVehicles.emplace(vehicleId);
    } else if (auto found = modifiedVehicles.find(vehicleId); found != modifiedVehicles.end()) {
        modifiedVehicles.erase(found);
    }
}
