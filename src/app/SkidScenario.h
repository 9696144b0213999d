#pragma once

namespace ob::app {

// Registers the scenario "skid": the sports coupe on the test world is driven up to 60 km/h on the
// asphalt and thrown into a handbrake turn, then stands on the sand strip and spins its driven
// wheels in a straight-line burnout. Its result holds "skidmark_quads" (quads drawn on asphalt),
// "skidmark_layers" (the grounds that got marks), "skidmark_quads_by_ground", "sand_skidmark_quads",
// "handbrake_turn_kmh", "heading_change_deg", "smoke_particles_peak" and "dust_particles_peak".
void RegisterSkidScenario();

} // namespace ob::app
