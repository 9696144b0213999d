#pragma once

#include <string_view>

namespace ob {

// This build's version string, dotted decimal: the text that the server's version list must name for
// the map list to open, and that the version label shows. Raise it with every release.
inline constexpr std::string_view BuildVersion = "1.0.0";

} // namespace ob
