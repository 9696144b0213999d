#pragma once

#include <string_view>

namespace ob::BuildInfo {

// The game's version string as the build states it (the project version, "major.minor.patch"),
// compared as text with the server's version lists.
std::string_view Version();

} // namespace ob::BuildInfo
