#include "platform/render/Screen.h"

#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"

namespace ob::Screen {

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

} // namespace ob::Screen
