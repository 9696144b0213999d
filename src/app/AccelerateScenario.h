#pragma once

namespace ob::app {

// Registers the scenario "accelerate": the first car on the test world, started, driven through its
// gears at full throttle for a minute, braked to a stop and rolled onto its roof to see the automatic
// reset. Its result holds "car", "t_0_100_s", "gears_used", "top_speed_kmh",
// "stop_distance_100_m" and "reset_after_roll".
void RegisterAccelerateScenario();

} // namespace ob::app
