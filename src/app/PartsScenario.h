#pragma once

namespace ob::app {

// Registers the scenario "parts": a Sedan at 70 km/h head-on into the test world's wall, a car at
// 60 km/h into a standing car's driver door, and, with realistic wheel damage, a front wheel at
// 60 km/h into the kerb's corner; then the game is paused and 80 s of real time pass. Its result
// lists the wall car's parts that worked loose and came off ("wall_loosened", "wall_detached"),
// the struck door's state ("door_hit_state": "intact", "loose" or "detached"), whether the kerb car
// lost a wheel ("wheel_torn_off") and its largest camber bend ("wheel_camber_deg"), and the debris
// registered with the cars before and after the debris lifetime ("debris_registered",
// "debris_after_lifetime").
void RegisterPartsScenario();

} // namespace ob::app
