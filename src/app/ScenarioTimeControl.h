#pragma once

#include <nlohmann/json.hpp>

class Tavik_CarControllerV3;

namespace ob {
class Engine;
}

// The time-control figures of the replay scenario: with the car's engine running, the scene's
// slow-motion button (one is made when the scene has none) is clicked and, once its transition is
// over, the game's time scale is "slowmo_time_scale"; "audio_pitch_follows_time" holds when the
// mixer's "pitch" is 0.4 in slow motion, 0.2 with time stopped (the stop-time button) and 1 after
// releasing it, and in each a running engine layer of the car plays at that factor of its own
// pitch: its play position moves by the frame's real time × pitch × mixer pitch. Leaves the game at
// normal speed. Throws std::runtime_error when there is no time controller, no mixer or no engine
// sound playing.
namespace ob::app::ScenarioTimeControl {

nlohmann::json Figures(Engine& engine, Tavik_CarControllerV3& car);

} // namespace ob::app::ScenarioTimeControl
