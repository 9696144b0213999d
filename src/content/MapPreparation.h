#pragma once

#include <memory>

namespace ob {
class Material;
class Prefab;
class Scene;
struct PhysicMaterial;
} // namespace ob

class MapsInGameManager;

// The map preparer's content: the game-logic template it places, the clear and the brown water
// surfaces, the six ground physics materials, the sky put in place of the engine's default and the
// gradient sky shader a stylized sky is given.
namespace MapPreparation {

// Names of the ground physics materials (the ground table's materials by these names, so the
// wheels read their grip where the table has an entry).
inline constexpr const char* GrassGround = "Grass";
inline constexpr const char* SandGround = "Sand";
inline constexpr const char* ZeroFrictionGround = "ZeroFriction";
inline constexpr const char* IceGround = "Ice";
inline constexpr const char* SnowGround = "Snow";
inline constexpr const char* SnowRoadGround = "SnowRoad";
// The sky shader a map's stylized sky gets: the engine's gradient sky.
inline constexpr const char* SkyShader = "Skybox/Gradient";
// The water surfaces' resource paths; their objects' names lack "water", so that a water surface on
// a quality object survives the preparation's clean-up of water placeholders.
inline constexpr const char* ClearWaterPath = "Oblimar/ClearWaterSurface";
inline constexpr const char* BrownWaterPath = "Oblimar/BrownWaterSurface";
// The sky material's name.
inline constexpr const char* SkyName = "Oblimar Sky";

// Registers the water surfaces with Resources (once per process's resources).
void Register();
// The sky that replaces the engine's default on a map: the built-in map's colours. One material for
// the process.
std::shared_ptr<ob::Material> Skybox();
// Gives `preparer` every authored field.
void Configure(MapsInGameManager& preparer);
// Adds the persistent map preparer to the menu scene being built (its object moves to the
// persistent scene when it wakes; a second copy destroys itself).
void AddToMenu(ob::Scene& scene);

} // namespace MapPreparation
