#pragma once

namespace ob::app {

// Registers the scenario "ingame_menu": the game boots into the menu, waits for the menu's version
// status to have an answer and presses Play; on the
// built-in map, through the interface's event path, it opens the in-game menu, picks another car
// from the car list, seats two occupants, restarts the map, types the gravity "-1,62" into the
// all-cars panel and hides and shows the HUD with the hide button. Its result holds "menu_opened",
// "respawned_at_spawn_point", "car_changed_to", "restart_kept_occupants",
// "gravity_setting_applied", "online", "version_status" and "hud_restored_exactly".
void RegisterIngameMenuScenario();

} // namespace ob::app
