#pragma once

namespace ob {
class Engine;
class Window;
} // namespace ob

namespace ob::app {

// Adds the engine services in their frame order: input, physics, web requests, interface, audio, rendering
// (last, so that it draws what the others prepared). A null window means headless.
void InstallEngineModules(Engine& engine, Window* window);

// Registers the game's components, content and scenes with the engine and runs the start-up
// sequence into the first scene ("boot"). False when the start-up could not begin.
bool StartGame(Engine& engine);

} // namespace ob::app
