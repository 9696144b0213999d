#pragma once

#include "platform/core/Math.h"

namespace ob {
class GameObject;
}

// The headless proving ground that tests, benchmarks and the driving scenario share: a long flat
// asphalt strip, an ice strip beside it, a 15 % slope and a wall. Every surface carries the ground
// table's material of its name, so wheels find their grip through the ground lookup.
struct TestWorld {
    // Where cars start: the near end of each strip, facing +Z (along the strip).
    ob::Vector3 asphaltStart{0.0f};
    ob::Vector3 iceStart{0.0f};
    ob::Vector3 slopeStart{0.0f};
    // The wall's face towards -Z, across the asphalt strip far beyond the benchmark's reach.
    ob::Vector3 wallFace{0.0f};
    // Width of the asphalt strip (m); lanes for many cars side by side.
    float asphaltWidth = 0.0f;
    ob::GameObject* root = nullptr;

    // Builds the world in the active scene and registers the vehicle content it needs.
    static TestWorld Build();
};
