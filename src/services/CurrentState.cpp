/*
 * Looks up the running version in JSON arrays of version strings and keeps the results as flags,
 * each update overwriting its own.
 */
#include "services/CurrentState.h"

#include <nlohmann/json.hpp>

bool CurrentState::Lists(const nlohmann::json& versions, std::string_view version) {
    // Null or any other non-array value counts as not listed, which clears the caller's flag.
    if (!versions.is_array()) {
        return false;
    }
    for (const nlohmann::json& entry : versions) {
        // The type test must come first, because get_ref throws on an element that is not a
        // string.
        if (entry.is_string() && entry.get_ref<const std::string&>() == version) {
            return true;
        }
    }
    return false;
}

void CurrentState::UpdateVersion(std::string_view currentVersion, const nlohmann::json& stableVersions) {
    Version = std::string(currentVersion);
    IsLatestVersion = Lists(stableVersions, currentVersion);
}

void CurrentState::UpdateTestVersion(std::string_view currentVersion, const nlohmann::json& testingVersions) {
    IsTestVersion = Lists(testingVersions, currentVersion);
}
