#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

// What VersionCheck knows about this build's standing on the server's version list.
class CurrentState {
public:
    std::string Version;             // the game version last checked
    bool IsLatestVersion = false;    // listed among the stable versions
    bool IsTestVersion = false;      // listed among the testing versions (only looked up when not latest)
    bool IsConnecting = false;       // a fetch of the list is under way
    bool HasVersionResponse = false; // a valid list was received

    // Version = currentVersion; latest when an element of the array is exactly that text.
    void UpdateVersion(std::string_view currentVersion, const nlohmann::json& stableVersions);
    // Testing when an element of the array is exactly currentVersion.
    void UpdateTestVersion(std::string_view currentVersion, const nlohmann::json& testingVersions);
    void MarkVersionReceived() { HasVersionResponse = true; }
    void SetConnecting(bool isConnecting) { IsConnecting = isConnecting; }

    // An element of `versions` (a JSON array) is the string `version`, compared as text; other
    // element types never match.
    static bool Lists(const nlohmann::json& versions, std::string_view version);
};
