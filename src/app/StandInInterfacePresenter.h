#pragma once

struct SDL_Renderer;

namespace ob::app {

// Draws the stand-in interface (boot splash, placeholder menu) of the loaded scenes into the window,
// between clearing it and presenting it, until the interface toolkit draws through the renderer.
void DrawStandInInterface(SDL_Renderer* renderer);

} // namespace ob::app
