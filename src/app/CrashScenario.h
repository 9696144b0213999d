#pragma once

namespace ob::app {

// Registers the scenario "crash": a car at 50 km/h into the test world's wall, then a car at 50 km/h
// into the side of a standing one, then both crashed cars repaired. Its result holds the wall car's
// "wall_all_damage", the largest dent of its front and rear thirds ("wall_front_max_displacement_m",
// "wall_rear_max_displacement_m"), whether its body collider was rebuilt from the dented mesh
// ("wall_collider_dented"), the struck car's largest dent ("side_struck_max_displacement_m") and the
// largest dent left after the repair ("repaired_max_displacement_m").
void RegisterCrashScenario();

} // namespace ob::app
