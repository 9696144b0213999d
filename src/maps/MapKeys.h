#pragma once

#include <string>
#include <string_view>

// The stored-settings keys of one map. Map ids come from the server, so every per-map key lives
// under "Map:<id>": no id can name a setting of the game ("Fire", "Reflections", ...) or another
// map's key (map "a" + "Version" and map "aVersion" stay apart), because ":" is never part of a
// valid id (MapStorage::IsValidId).
namespace MapKeys {

inline constexpr std::string_view Prefix = "Map:";

// 1 once the map is installed.
std::string Downloaded(std::string_view id);
// The catalogue version installed, as text.
std::string Version(std::string_view id);
// 1 once the warning for heavy maps was shown for this map.
std::string AlertPowerful(std::string_view id);

} // namespace MapKeys
