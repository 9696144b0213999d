#pragma once

namespace ob {
class Engine;
}

// The built-in content of the game that is not the car set.
namespace Content {
// The game's audio mixer by the name the time controller loads it: the cars' mixer, whose "Vehicles"
// group every game sound routes to and whose exposed "pitch" slow motion and the menus set.
inline constexpr const char* GameMixerPath = "Tavik_AudioMixer";

// Registers the built-in map "OblimarMap" with the engine's scenes and its components, the game's
// mixer under GameMixerPath, and installs the vehicle package as the gameplay bootstrap's services.
// Once per engine, from the game's set-up.
void Register(ob::Engine& engine);
} // namespace Content
