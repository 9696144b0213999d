/*
 * Opens a resizable SDL window, polls its events and draws the interface over a cleared black
 * frame. A caller alternates PumpEvents and Present until the first returns false. The object owns
 * the window, the renderer and one hold on SDL's video subsystem.
 */
#include "app/AppWindow.h"

#include "app/StandInInterfacePresenter.h"

#include <SDL.h>

namespace ob::app {

std::unique_ptr<AppWindow> AppWindow::Open(const std::string& title, int width, int height, std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<AppWindow> result(new AppWindow());
    result->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_RESIZABLE);
    if (result->window == nullptr) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // May fail and leave null; the window is still returned, and Present then waits 16 ms in place
    // of drawing.
    result->renderer = SDL_CreateRenderer(result->window, -1, SDL_RENDERER_PRESENTVSYNC);
    return result;
}

// A null window means that Open has already given the video subsystem back, so it is released only
// together with a window.
AppWindow::~AppWindow() {
    if (renderer != nullptr) {
        SDL_DestroyRenderer(renderer);
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool AppWindow::PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT) {
            return false;
        }
    }
    return true;
}

void AppWindow::Present() {
    if (renderer != nullptr) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        DrawStandInInterface(renderer);
        SDL_RenderPresent(renderer);
    } else {
        SDL_Delay(16);
    }
}

} // namespace ob::app
