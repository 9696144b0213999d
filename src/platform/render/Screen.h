#pragma once

#include <cstdint>

namespace ob {

// A refresh rate as the display reports it, a ratio so that 59.94 Hz (60000/1001) stays exact.
struct RefreshRate {
    uint32_t numerator = 60;  // frames per `denominator` seconds
    uint32_t denominator = 1; // seconds; never 0 in a rate the screen reports
    // Hertz; 0 for a zero denominator.
    double Value() const { return denominator != 0 ? static_cast<double>(numerator) / denominator : 0.0; }
};

// The drawing surface's size in pixels: the window's drawable size, or the virtual screen of a
// headless run (1280x720 unless set with RenderSystem::SetScreenSize).
namespace Screen {

int Width();
int Height();
// True while the window fills its display.
bool IsFullScreen();
// Asks the window to go to or leave full screen; nothing in a headless run.
void SetFullScreen(bool value);
// The refresh rate of the display the window is on (SDL reports whole hertz); without a window, or
// when the display does not say, the headless rate.
RefreshRate CurrentRefreshRate();
// The rate reported without a window: 60/1 until set (headless runs and tests; RefreshRate{} puts
// the default back). A zero denominator is refused.
void SetHeadlessRefreshRate(RefreshRate rate);

} // namespace Screen

} // namespace ob
