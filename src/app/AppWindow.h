#pragma once

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;

namespace ob::app {

// The game's desktop window.
class AppWindow {
public:
    // Null with `error` set when no window can be had (no display).
    static std::unique_ptr<AppWindow> Open(const std::string& title, int width, int height, std::string& error);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // Handles window events; false once the player closed the window.
    bool PumpEvents();
    void Present();

private:
    AppWindow() = default;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

} // namespace ob::app
