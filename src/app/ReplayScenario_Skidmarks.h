#pragma once

#include <nlohmann/json.hpp>

namespace ob::app {

struct CrashRecording;

// The skidmark figures of the replay scenario, from a watch on the crashing car's recorder that sees
// every frame after the frame's updates: when the first capture is saved it notes the car's live
// marks; during the first replay it checks at every frame that the replay's layers hold exactly the
// sections the recording holds up to the playback time (the marks behind the car at the start, then
// each recorded mark at its position, in order, per ground) and that the car's own marks are hidden;
// in the frame of the hand-back it checks that the car's live marks are those it had when the
// capture was saved (positions, edges, strip links and wheels, on every ground), that they show,
// and that every wheel's strip is broken, so that its next mark starts a new strip.
namespace ReplayScenarioSkidmarks {

class Watch;

// Starts watching the stage's crashing car; call before the capture starts.
Watch& Start(CrashRecording& stage);
// "skidmarks_replayed" and "skidmarks_committed" (both false when the recording holds no mark),
// "skidmark_samples" (marks recorded), "skidmark_frames_checked" (replayed frames compared).
nlohmann::json Figures(const Watch& watch);

} // namespace ReplayScenarioSkidmarks

} // namespace ob::app
