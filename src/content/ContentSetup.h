#pragma once

namespace ob {
class Engine;
}

// The built-in content of the game that is not the car set.
namespace Content {
// Registers the built-in map "OblimarMap" with the engine's scenes and its components, and installs
// the vehicle package as the gameplay bootstrap's services. Once per engine, from the game's set-up.
void Register(ob::Engine& engine);
} // namespace Content
