#pragma once

namespace ob {
class Engine;
class Window;
} // namespace ob

namespace ob::app {

// Layers of the project's table that the car and damage code use by number.
namespace GameLayers {
// Cars, their parts and their debris; the damage code moves loose parts to and from it.
inline constexpr int Vehicle = 8;
// Debris that must not hit cars, for the first moments after it came off.
inline constexpr int DebrisPassingCars = 12;
// Parts authored here are moved to `Vehicle` when they start.
inline constexpr int PartAwaitingStart = 14;
// Seated occupants and crash dummies (their colliders); collides as the default layer does.
inline constexpr int Occupant = 15;
// An occupant that passes through cars: a seated occupant's colliders move here while it ignores its car.
inline constexpr int OccupantIgnoringCars = 16;
// Debris that must not hit the vehicle layer for as long as the part asks.
inline constexpr int DebrisPassingVehicles = 18;
// The drivable ground (roads, grass, sand, ramps): it collides as Default does, and the bus door
// guard casts against it alone.
inline constexpr int Ground = 19;
} // namespace GameLayers

// Names the game's layers and sets which of them collide (part of RegisterGame).
void NameGameLayers();

// Adds the engine services in their frame order: input, physics, web requests, interface, audio, rendering
// (last, so that it draws what the others prepared). A null window means headless.
void InstallEngineModules(Engine& engine, Window* window);

// Registers the game's components, content and scenes with the engine (once per engine, before any
// scene or scenario runs).
void RegisterGame(Engine& engine);

// Runs the start-up sequence into the first scene ("boot"). False when it could not begin.
bool StartGame(Engine& engine);

} // namespace ob::app
