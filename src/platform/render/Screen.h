#pragma once

namespace ob {

// The drawing surface's size in pixels: the window's drawable size, or the virtual screen of a
// headless run (1280x720 unless set with RenderSystem::SetScreenSize).
namespace Screen {

int Width();
int Height();
// True while the window fills its display.
bool IsFullScreen();
// Asks the window to go to or leave full screen; nothing in a headless run.
void SetFullScreen(bool value);

} // namespace Screen

} // namespace ob
