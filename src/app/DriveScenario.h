#pragma once

namespace ob::app {

// Registers the scenario "drive": the game starts, Play is pressed in the menu through the
// interface's pointer path, the built-in map loads and its first catalogue car is driven down the
// straight with the keyboard, the camera key steps through the views, the low-beam key switches the
// head lamps on and off again, the car brakes to a stop at the end of the straight, and Escape's exit
// dialog is answered "Yes". Its result holds "car", "spawned_at_spawn_point", "distance_m",
// "max_speed_kmh", "camera_modes_seen", what the HUD and the car show at the end of the straight
// ("hud_speed_kmh", "car_speed_kmh", "hud_gear", "car_gear"), the engine layers heard as the revs
// pass 4,000 rpm ("engine_layers_audible"), "brake_lamps_lit_when_braking", "headlights_toggled",
// "stopped_after_braking" and "final_scene".
void RegisterDriveScenario();

} // namespace ob::app
