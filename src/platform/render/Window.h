#pragma once

#include <memory>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace ob {

struct WindowSettings {
    std::string title = "Oblimar";
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool resizable = true;
    // Created hidden (tests that only read pixels back still get a visible one by default).
    bool hidden = false;
};

// The game's desktop window with its OpenGL 3.3 core context (made current on the opening thread).
// Resize and close events are seen through an SDL event watch, so the window keeps its size right
// whoever polls SDL's queue (the input system does).
class Window {
public:
    // Null with `error` set when no window or context can be had (no display, no GL 3.3).
    static std::unique_ptr<Window> Open(const WindowSettings& settings, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Drawable size in pixels.
    int Width() const { return width; }
    int Height() const { return height; }
    // Size of the display the window is on, in pixels.
    void GetScreenSize(int& screenWidth, int& screenHeight) const;

    void SetFullscreen(bool value);
    void ToggleFullscreen() { SetFullscreen(!fullscreen); }
    bool IsFullscreen() const { return fullscreen; }
    // False when the driver refused.
    bool SetVsync(bool value);
    bool Vsync() const { return vsync; }
    void SetTitle(const std::string& title);

    // True once the player asked to close it (window close button, SDL_QUIT).
    bool CloseRequested() const { return closeRequested; }
    // Drains SDL's event queue; for runs without an input system, which would otherwise poll it.
    // Returns false once a close was requested.
    bool PumpEvents();
    // Shows the frame drawn.
    void SwapBuffers();
    // Makes its context current on the calling thread.
    void MakeCurrent();

    SDL_Window* Handle() const { return window; }

private:
    Window() = default;
    static int Watch(void* self, SDL_Event* event);
    void RefreshSize();

    SDL_Window* window = nullptr;
    void* context = nullptr;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool vsync = false;
    bool closeRequested = false;
};

} // namespace ob
