#pragma once

#include "platform/core/Behaviour.h"

#include <memory>

namespace ob {
class GameObject;
class Prefab;
} // namespace ob

// The game logic of every gameplay scene as one template: the built-in map places it, and the map
// preparer places it into every map scene. Its root "GameLogic" carries the builder below; the
// placed copy builds, below itself, "GameController" (tagged so: the in-game menu MenuInGame with its
// panels, AdsInGame, the gameplay bootstrap GoMenu, the tuning panel), "KeyboardWatch", the touch
// controls canvas with the HUD, the vehicle camera rig and, when the free camera's manager is
// registered, "Car Picking". No name in it matches a row of the map-scene naming contract.
namespace OblimarLogic {

inline constexpr const char* ResourcePath = "Oblimar/GameLogic";
inline constexpr const char* RootName = "GameLogic";

// Registers the template under ResourcePath (once per process's resources).
void Register();
// The template (loaded through Resources).
std::shared_ptr<ob::Prefab> Template();
// Builds the game logic below `root`, asleep: the caller's root is inactive until it is all there.
void Build(ob::GameObject& root);

} // namespace OblimarLogic

// The template's builder: when the placed copy wakes, it builds the game logic below its object with
// the object held inactive, then lets it all wake at once in the order it was made, as a scene's
// objects wake when the scene activates (the menu finds its panels, the bootstrap its menu).
class OblimarLogicBuilder final : public ob::Behaviour {
    OB_COMPONENT(OblimarLogicBuilder)
    OblimarLogicBuilder() = default;

    bool built = false; // a copy of a built hierarchy builds nothing again

    void Awake() override;
};
