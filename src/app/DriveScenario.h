#pragma once

namespace ob::app {

// Registers the scenario "drive": the game starts, Play is pressed in the menu through the
// interface's pointer path, the built-in map loads and its first catalogue car is driven down the
// straight with the keyboard, the camera key steps through the views, and Escape's exit dialog is
// answered "Yes". Its result holds "car", "spawned_at_spawn_point", "distance_m", "max_speed_kmh",
// "camera_modes_seen" and "final_scene".
void RegisterDriveScenario();

} // namespace ob::app
