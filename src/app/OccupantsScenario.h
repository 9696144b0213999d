#pragma once

namespace ob::app {

// Registers the scenario "occupants", on the test world: (a) a Sedan with four occupants seated in
// movable mode, the front two belted and the back two not, run up to 60 km/h and into the wall;
// (b) a Sedan at 30 km/h into a standing crash-test dummy; (c) a dummy standing alone for 10 s. Its
// result counts the belted occupants whose pelvis stayed in its seat volume ("belted_in_seat") and the
// unbelted ones whose pelvis left it ("unbelted_thrown"), says whether the struck dummy fell
// ("dummy_hit_fell") and the lone one still stands ("dummy_alone_standing"), and gives the largest
// separation of a ragdoll joint's two anchors ("ragdoll_max_joint_error_m") and the fastest ragdoll
// body ("max_body_speed_ms") seen over the whole run.
void RegisterOccupantsScenario();

} // namespace ob::app
