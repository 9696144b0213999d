/*
 * Passes a web address to the installed opener or, without one, to SDL, after a check that refuses
 * other text in both cases.
 */
#include "platform/input/SystemBrowser.h"

#include "platform/core/Log.h"

#include <SDL.h>

namespace ob::SystemBrowser {
namespace {

Opener& Installed() {
    static Opener opener;
    return opener;
}

bool IsWebAddress(std::string_view url) {
    return (url.starts_with("https://") || url.starts_with("http://")) &&
           url.find_first_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

bool OpenUrl(std::string_view url) {
    if (!IsWebAddress(url)) {
        Log::Warning("Platform", "not a web address, not opened: {}", url);
        return false;
    }
    if (Installed()) {
        return Installed()(url);
    }
    const std::string text(url);
    if (SDL_OpenURL(text.c_str()) != 0) {
        Log::Warning("Platform", "the browser could not be started for {}: {}", url, SDL_GetError());
        return false;
    }
    return true;
}

void SetOpener(Opener opener) { Installed() = std::move(opener); }

} // namespace ob::SystemBrowser
