#pragma once

namespace ob::app {

// Registers the scenario "replay", on the record scenario's stage: the record key captures 10 s of
// the Sedan's drive into the wall (the standing car taken along), then the replay key plays the
// recording once with frames of one physics step. Its result gives the largest distance between
// the replayed car (its object and its body shell's proxy) and the recorded car pose at the
// playback time ("replay_max_position_error_m"), whether every dented body proxy ends showing the
// recorded mesh within 1e-5 m per vertex ("replay_dents_match", "replay_dent_error_m") and every
// part ends on, loose or off the car as recorded ("replay_parts_match"); how exactly the live car
// carries on from the end of the one-shot: its pose ("handoff_position_error_m"), its speed
// ("handoff_speed_error_kmh") and its damage, dented meshes and colliders and parts
// ("handoff_damage_kept"); then how far the live car
// is off its pose and velocity after a second replay closed halfway without hand-back
// ("live_restored_error_m", m, m/s and rad mixed), and the wraps of a loop watched for two passes
// ("loop_count"); last the time-control figures of ScenarioTimeControl on the standing car
// ("slowmo_time_scale", "audio_pitch_follows_time"); and last, with a live Sedan parked on the
// replayed path, whether the look-ahead hands the replayed car back at most one physics step before
// their first contact impulse (the steps between: "lookahead_contact_steps_after_handoff"), the
// parked car takes no damage while the other is replay-driven and the crash then dents both live
// ("lookahead_handoff_before_contact"). A belted and an unbelted occupant ride in the crashing car,
// which brakes hard before the wall; how they are replayed and handed back is reported by
// ReplayOccupantFigures ("occupants_replayed", "occupants_handed_back"); with them the driver
// figure's figures of ScenarioRig ("rig_replayed": its bones shown where they were recorded), and the skidmark
// figures of ReplayScenarioSkidmarks ("skidmarks_replayed", "skidmarks_committed").
void RegisterReplayScenario();

} // namespace ob::app
