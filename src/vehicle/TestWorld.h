#pragma once

#include "platform/core/Math.h"

namespace ob {
class GameObject;
}

// The headless proving ground that tests, benchmarks and the driving scenario share: a long flat
// asphalt strip, an ice strip beside it and a sand strip beyond the ice, a 15 % slope, a wall and,
// on a pad of its own, a kerb. Every surface carries the ground table's material of its name, so
// wheels find their grip through the ground lookup; every surface but the wall lies on the ground
// layer.
struct TestWorld {
    // Where cars start: the near end of each strip, facing +Z (along the strip).
    ob::Vector3 asphaltStart{0.0f};
    ob::Vector3 iceStart{0.0f};
    ob::Vector3 sandStart{0.0f};
    ob::Vector3 slopeStart{0.0f};
    // The wall's face towards -Z, across the asphalt strip far beyond the benchmark's reach.
    ob::Vector3 wallFace{0.0f};
    // The kerb: an L of two blocks KerbHeight high on an asphalt pad behind the strip, one across
    // the direction of travel and one along it, meeting at a square corner. `kerbStart` is where a
    // car starts facing +Z at the cross block, `kerbCorner` the corner's outer top edge at ground level.
    static constexpr float KerbHeight = 0.15f;
    static constexpr float KerbWidth = 0.3f;
    static constexpr float KerbLength = 6.0f;
    ob::Vector3 kerbStart{0.0f};
    ob::Vector3 kerbCorner{0.0f};
    // The layer of every drivable surface (all but the wall), as in the game's layer table: named
    // "TavikGround", colliding as Default does.
    static constexpr int GroundLayer = 19;
    static constexpr const char* GroundLayerName = "TavikGround";
    // Width of the asphalt strip (m); lanes for many cars side by side.
    float asphaltWidth = 0.0f;
    ob::GameObject* root = nullptr;

    // Builds the world in the active scene and registers the vehicle content it needs; names the
    // ground layer and gives it Default's collisions when the layer table has no name for it yet.
    static TestWorld Build();
};
