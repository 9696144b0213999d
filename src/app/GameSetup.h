#pragma once

namespace ob {
class Engine;
class Window;
} // namespace ob

namespace ob::app {

// Adds the engine services in their frame order: input, physics, web requests, interface, audio, rendering
// (last, so that it draws what the others prepared). A null window means headless.
void InstallEngineModules(Engine& engine, Window* window);

// Registers the game's components, content and scenes with the engine (once per engine, before any
// scene or scenario runs).
void RegisterGame(Engine& engine);

// Runs the start-up sequence into the first scene ("boot"). False when it could not begin.
bool StartGame(Engine& engine);

} // namespace ob::app
