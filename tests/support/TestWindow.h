#pragma once

#include "platform/render/Window.h"
#include "support/DisplaySupport.h"

#include <memory>
#include <string>

namespace ob::test {

// A fixed-size OpenGL window for a screenshot test, on the display EnsureDisplay finds; null with
// `why` set when there is no display or no OpenGL 3.3 window. Header-only: the display tests link
// the renderer, the support library does not.
inline std::unique_ptr<Window> OpenTestWindow(const std::string& title, int width, int height, std::string& why) {
    why = EnsureDisplay();
    if (!why.empty()) {
        return nullptr;
    }
    WindowSettings settings;
    settings.title = title;
    settings.width = width;
    settings.height = height;
    settings.vsync = false;
    settings.resizable = false;
    std::unique_ptr<Window> window = Window::Open(settings, why);
    if (!window) {
        why = "no OpenGL 3.3 window: " + why;
    }
    return window;
}

} // namespace ob::test
