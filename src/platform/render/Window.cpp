/*
 * Opens an SDL window with an OpenGL context and tracks its size and close requests. Open goes
 * step by step through the video subsystem, attributes, window, context, version check and event
 * watch, and the destructor undoes this in reverse. SDL calls Watch as events are queued, and
 * Watch updates the fields that the accessors and PumpEvents read.
 */
#include "platform/render/Window.h"

#include "platform/core/Log.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace ob {

std::unique_ptr<Window> Window::Open(const WindowSettings& settings, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

    std::unique_ptr<Window> result(new Window());
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    flags |= settings.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    if (settings.fullscreen) {
        // This flag covers the desktop at its current resolution instead of switching the display
        // mode.
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    result->window = SDL_CreateWindow(settings.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      settings.width, settings.height, flags);
    if (result->window == nullptr) {
        error = SDL_GetError();
        // Done by hand here because the destructor returns early while there is no window. From
        // the next step on, the destructor does it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    result->context = SDL_GL_CreateContext(result->window);
    if (result->context == nullptr) {
        error = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        // The destructor closes the window and the video subsystem.
        return nullptr;
    }
    SDL_GL_MakeCurrent(result->window, result->context);
    // epoxy reports major * 10 + minor, so 33 means 3.3. It asks the current context, so one must
    // be current by now.
    if (epoxy_gl_version() < 33) {
        error = "the OpenGL driver offers version " + std::to_string(epoxy_gl_version()) + ", 3.3 is needed";
        return nullptr;
    }
    result->fullscreen = settings.fullscreen;
    // The result is ignored: if the driver refuses, the window still opens, with Vsync() false.
    result->SetVsync(settings.vsync);
    result->RefreshSize();
    // SDL keeps this raw pointer. The Window lives on the heap, so its address stays the same when
    // the unique_ptr is returned.
    SDL_AddEventWatch(&Window::Watch, result.get());
    Log::Info("Render", "window {}x{}, OpenGL {} ({})", result->width, result->height,
              reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return result;
}

Window::~Window() {
    if (window == nullptr) {
        return;
    }
    // The watch goes first, so that events raised while the window closes cannot reach an object
    // being destroyed. After a failed Open there is no watch, and the call removes nothing.
    SDL_DelEventWatch(&Window::Watch, this);
    if (context != nullptr) {
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL_QUIT concerns the whole application, but window events carry an id and those of other
// windows are passed over. SDL ignores the return value of a watch.
int Window::Watch(void* self, SDL_Event* event) {
    auto* w = static_cast<Window*>(self);
    if (event->type == SDL_QUIT) {
        w->closeRequested = true;
    } else if (event->type == SDL_WINDOWEVENT && event->window.windowID == SDL_GetWindowID(w->window)) {
        switch (event->window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            w->closeRequested = true;
            break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
            w->RefreshSize();
            break;
        default:
            break;
        }
    }
    return 0;
}

void Window::RefreshSize() {
    int w = 0;
    int h = 0;
    // On a high-DPI display the drawable is larger than the window: 1280x720 at scale 2 gives
    // 2560x1440.
    SDL_GL_GetDrawableSize(window, &w, &h);
    // At least 1, so that callers can divide by either side even if SDL reports zero.
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
}

void Window::GetScreenSize(int& screenWidth, int& screenHeight) const {
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(window);
    // A negative index means the display lookup failed, and the first display is asked instead. If
    // that fails too, the window's own drawable size is the answer.
    if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) == 0) {
        screenWidth = mode.w;
        screenHeight = mode.h;
    } else {
        screenWidth = width;
        screenHeight = height;
    }
}

void Window::SetFullscreen(bool value) {
    // On failure the `fullscreen` field keeps its value, so ToggleFullscreen will try the same
    // change again.
    if (SDL_SetWindowFullscreen(window, value ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        Log::Warning("Render", "full screen could not be {}: {}", value ? "entered" : "left", SDL_GetError());
        return;
    }
    fullscreen = value;
    RefreshSize();
}

bool Window::SetVsync(bool value) {
    // Adaptive vsync first (tears rather than stalls on a late frame), then plain.
    bool ok =
        value ? (SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0) : SDL_GL_SetSwapInterval(0) == 0;
    // A refused interval leaves the field at its former value.
    if (ok) {
        vsync = value;
    }
    return ok;
}

void Window::SetTitle(const std::string& title) { SDL_SetWindowTitle(window, title.c_str()); }

bool Window::PumpEvents() {
    SDL_Event event;
    // The body is empty because polling alone makes SDL gather events and call Watch. The events
    // are thrown away, so nothing else that polls would see them.
    while (SDL_PollEvent(&event) != 0) {
    }
    return !closeRequested;
}

void Window::SwapBuffers() { SDL_GL_SwapWindow(window); }

void Window::MakeCurrent() { SDL_GL_MakeCurrent(window, context); }

} // namespace ob
