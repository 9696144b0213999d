#pragma once

namespace ob::app {

// Registers the scenario "equipment": the game starts on the built-in map with keyboard controls;
// a police car switches its light bar and siren on with the dashboard's "PoliceFlares" and
// "PoliceAudio" buttons, a bus cycles its doors with "DoorOpenBus", and a pickup backs into the
// parked trailer's hitch with the arrow keys, tows it 200 m with turns and unhooks it with the
// trailer key. Every button is clicked and every key pressed through the input path. Then the sedan
// is tuned in the tuning panel (RunEquipmentTuning). Its result holds "police_lights_flashing",
// "siren_playing", "bus_doors_cycle", "bus_door_open_deg", "trailer_hitched",
// "trailer_follow_error_m", "tow_distance_m", "trailer_unhitched", "tuned_top_speed_gain_kmh" and
// "tuning_survives_restart".
void RegisterEquipmentScenario();

} // namespace ob::app
