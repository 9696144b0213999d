#pragma once

#include <nlohmann/json.hpp>

namespace ob {
class Engine;
}

namespace ob::app {

struct CrashRecording;
class ReplayOccupantWatch;

// The occupants of the replay scenario: a belted occupant (seat 1) and an unbelted one (seat 2),
// movable, seated through the occupant panel in the crashing car before the capture. The watch
// samples their live root and body poses after every physics step of the capture, compares what the
// first replay shows at every frame with the live poses at that recording time, and at the frame the
// replay ends (before the next physics step) compares the handed-back occupants with the last live
// sample: pose, velocities, kinematic flags, static mode and belt. Throws std::runtime_error when
// the car has no seats or an occupant is not seated.
ReplayOccupantWatch& SetUpReplayOccupants(Engine& engine, CrashRecording& stage);

// Drives the crashing car at the wall as the stage does, but gathering speed as a car does (the
// occupants ride along) and braking hard, brake and handbrake, for the last stretch, so that the
// occupants are thrown forward before the hit; throws when the car never hits the wall.
void BrakeIntoWall(Engine& engine, CrashRecording& stage);

// "occupants_replayed": the recording holds both occupants, the unbelted one left its seat by more
// than 0.2 m in the crash, and every replayed frame showed both roots and bodies within 0.01 m of
// their live poses ("occupants_replay_max_error_m"). "occupants_handed_back": at the end of the first
// replay both are where it showed them within 0.01 m, each simulated body with its recorded velocity
// within 0.1 m/s, kinematic flags, static mode and belt as recorded. "unbelted_seat_offset_m": how
// far the unbelted occupant got from its seat.
nlohmann::json ReplayOccupantFigures(const ReplayOccupantWatch& watch);

} // namespace ob::app
