#pragma once

namespace ob::app {

// Registers the scenario "record", on the test world: a Sedan is driven at 50 km/h head-on into the
// wall while a second Sedan stands near the wall beside its path, and a recording captures both cars
// (each through the recorder the scene manager gave it) after every physics step for 10 s, the
// pending damage of each car applied before each sample. Its result gives the recorded time
// ("recorded_seconds"), the cars recorded ("cars"), the tracks of all cars by kind ("part_tracks",
// "wheel_tracks", "renderer_tracks", "debris_tracks", "collider_tracks", "light_tracks"), the events
// ("deformation_events", "crash_sound_events", "spark_events"), the booked bytes ("bytes"), and
// how faithfully the recording shows the crashed car's dents: over every dented mesh of that car, the
// largest distance between its final vertices and those a geometry player rebuilds from the recorded
// deformation steps on the undented copy ("damage_replay_error_m"; a dented mesh without recorded
// steps counts with its whole dent), beside the dented meshes ("dented_meshes") and the deepest dent
// ("largest_dent_m"). The game's settings list no crash clips yet; the scenario gives them the
// game's synthesized crash sounds, so that the crash is heard and its sounds recorded.
void RegisterRecordScenario();

} // namespace ob::app
