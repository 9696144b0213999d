#pragma once

namespace ob {
class SceneManager;
class Scene;
} // namespace ob

// The scenes of the start-up, built by code, each with one interface canvas laid out for 1920×1080
// and scaled to the window.
namespace BootScenes {
// "boot": the splash with the logo and the load error line, the scene loader (which brings in
// "menu") and the scene tracker.
void RegisterBoot(ob::SceneManager& scenes);
// "menu" as a placeholder until the main menu is registered in its place: a dark background with the
// game's name, the fade-in cover, the animation controller and the menu's start duties.
void RegisterPlaceholderMenu(ob::SceneManager& scenes);

void BuildBoot(ob::Scene& scene);
void BuildPlaceholderMenu(ob::Scene& scene);
} // namespace BootScenes
