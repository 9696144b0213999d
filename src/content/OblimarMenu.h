#pragma once

#include <memory>

namespace ob {
class AnimationClip;
class GameObject;
} // namespace ob

class MenuInGame;

// The in-game menu of the built-in map, built by code on a canvas of its own above the HUD: the
// menu button, the full-screen tap area that closes it, the version label, the main panel (car
// list, respawn, restart, all-cars settings, quit), the all-cars panel (the four gravity presets,
// the gravity and damage inputs, the behaviour, controller, touch-control and quality dropdowns)
// and the message box, with the panel transitions as real-time clips. Texts are Russian or English
// by the game's language when it is built. The short notice is the tuning panel's.
namespace OblimarMenu {

// Seconds of every panel transition.
inline constexpr float TransitionSeconds = 0.3f;

// A panel transition: `from` (a path below the animated object) fades out and hides at the end,
// `to` shows at the start and fades in; either may be missing in the scene.
std::shared_ptr<ob::AnimationClip> TransitionClip(const char* name, const char* from, const char* to);

// Adds MenuInGame to `controller` (the object tagged "GameController") with its panels. Returns it.
MenuInGame* Build(ob::GameObject& controller);

} // namespace OblimarMenu
