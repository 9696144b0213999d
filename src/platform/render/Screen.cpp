/*
 * Answers questions about the screen by looking up the render system on each call and keeping no
 * pointer to it, so the functions also work before one exists or in a run without a window. The
 * only state held here is the fallback refresh rate.
 */
#include "platform/render/Screen.h"

#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"

#include <SDL.h>

namespace ob::Screen {

namespace {
RefreshRate headlessRate;
} // namespace

int Width() {
    RenderSystem* rs = RenderSystem::Find();
    return rs != nullptr ? rs->ScreenWidth() : 1280;
}

int Height() {
    RenderSystem* rs = RenderSystem::Find();
    return rs != nullptr ? rs->ScreenHeight() : 720;
}

bool IsFullScreen() {
    RenderSystem* rs = RenderSystem::Find();
    return rs != nullptr && rs->GetWindow() != nullptr && rs->GetWindow()->IsFullscreen();
}

void SetFullScreen(bool value) {
    RenderSystem* rs = RenderSystem::Find();
    if (rs != nullptr && rs->GetWindow() != nullptr) {
        rs->GetWindow()->SetFullscreen(value);
    }
}

RefreshRate CurrentRefreshRate() {
    RenderSystem* rs = RenderSystem::Find();
    if (rs != nullptr && rs->GetWindow() != nullptr) {
        const int display = SDL_GetWindowDisplayIndex(rs->GetWindow()->Handle());
        SDL_DisplayMode mode{};
        // SDL reports failure as a negative index or a non-zero result, and an unspecified rate as
        // 0; these cases fall through to the headless rate. A 60 Hz display gives 60/1.
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
            return {static_cast<uint32_t>(mode.refresh_rate), 1};
        }
    }
    return headlessRate;
}

void SetHeadlessRefreshRate(RefreshRate rate) {
    if (rate.denominator != 0) {
        headlessRate = rate;
    }
}

} // namespace ob::Screen
