#pragma once

#include "platform/core/Math.h"

namespace ob {
class Scene;
class SceneManager;
} // namespace ob

// The built-in map "OblimarMap", built by code: a square kilometre of grass with an asphalt circuit
// (a 520 m straight, a parallel back straight and the links between them) crossed by a long road,
// two sand fields, a hill, ramps, crash walls, buildings and lamp posts. Every surface has a
// collider whose material is the ground table's entry of its name ("Asphalt", "Grass", "Sand"), so
// wheels find their grip; static geometry of one material is one mesh. It carries the gameplay
// objects: "GameController" (GoMenu, MenuInGame with its panels, AdsInGame), "spawn_point" at the
// start of the straight facing along it, where the menu spawns the player's car, the vehicle camera rig, the gameplay
// canvas with the touch controls and the HUD (OblimarHud), a box trailer parked near the start ("Trailer", when its
// template is registered), the sun with shadows, sky and fog. When the crash-test dummy template is registered, five
// dummies
// ("CrashDummies") stand before the wall across the straight, facing the straight.
namespace OblimarMap {

inline constexpr const char* SceneName = "OblimarMap";

// Height of the asphalt and sand surfaces above the grass (m): they are slabs laid on it.
inline constexpr float SurfaceHeight = 0.05f;
// Where the straight begins and the car starts (the right-hand lane), and the way it faces (+Z).
inline constexpr ob::Vector3 StraightStart{3.0f, SurfaceHeight, -240.0f};
// The far end of the straight, where it meets the circuit's north link.
inline constexpr float StraightEndZ = 260.0f;
// The layer of the drivable ground (grass, hill, roads, sand, ramps; walls, buildings and posts
// stay on Default). The game's start-up names it and gives it Default's collisions.
inline constexpr int GroundLayer = 19;
// Where the trailer stands parked (its origin; it faces +Z, tongue first), in the left-hand lane a
// little ahead of the start, so a pickup can back up to it; and its name in the scene.
inline constexpr ob::Vector3 TrailerPark{-3.0f, SurfaceHeight + 0.3f, -228.0f};
inline constexpr const char* TrailerName = "Trailer";
// Height above the road at which cars are placed, so they settle onto their wheels.
inline constexpr float SpawnHeight = 0.7f;

// The standing crash-test dummy's template path (the occupant library registers it).
inline constexpr const char* CrashTestDummyPath = "Tavik Assets/Ragdolls/CrashTestDummy";

// Registers the scene with a builder that spreads the work over a few frames, so a load reports
// its progress.
void Register(ob::SceneManager& scenes);
// Builds the whole scene at once into `scene` (the scene being built).
void Build(ob::Scene& scene);

} // namespace OblimarMap
