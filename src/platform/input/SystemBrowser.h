#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ob {

// Opens web pages in the player's own browser (the desktop's default handler for the address).
// The opener is replaceable, so that tests and scripted runs record the address instead of
// starting a browser. Main thread only.
namespace SystemBrowser {
using Opener = std::function<bool(std::string_view url)>;
// Hands `url` to the opener; false when it could not be handed on. Only http and https addresses
// are passed on: anything else (a file, a program's scheme) is refused.
bool OpenUrl(std::string_view url);
// Replaces the opener; null goes back to the desktop's.
void SetOpener(Opener opener);
} // namespace SystemBrowser

} // namespace ob
