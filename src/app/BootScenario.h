#pragma once

namespace ob::app {

// Registers the scenario "boot": the game's start-up from the boot splash to the menu on a manual
// clock. Its result names the active scene at the end ("scene") and the game time at which the menu
// was activated ("menu_activated_at").
void RegisterBootScenario();

} // namespace ob::app
