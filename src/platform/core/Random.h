#pragma once

#include "platform/core/Math.h"

#include <cstdint>

namespace ob {

// Seeded random numbers (xoshiro128** seeded through splitmix64). A seed gives the same sequence
// on every machine and build: only integer operations and correctly rounded float arithmetic are
// used, no library distributions. Not for cryptography.
class Random {
public:
    explicit Random(uint32_t seed);

    // Restarts the sequence of `seed`.
    void InitState(uint32_t seed);

    // Uniform in [0, 1], both ends included.
    float Value();
    // Uniform between min and max, both included; min may be above max.
    float Range(float min, float max);
    // Uniform integer in [min, maxExclusive), without bias; min when maxExclusive <= min.
    int Range(int min, int maxExclusive);
    // Uniform point in the unit ball (length <= 1).
    Vector3 InsideUnitSphere();
    // Uniform direction (length 1).
    Vector3 OnUnitSphere();
    // Uniform point in the unit disc (length <= 1).
    Vector2 InsideUnitCircle();
    // Uniformly distributed rotation (unit quaternion).
    Quaternion RotationUniform();

    // The process-wide generator of the game's unseeded calls.
    static Random& Global();
    // Restarts the process-wide generator; the start-up sequence and tests call it.
    static void ResetGlobal(uint32_t seed = 0);

private:
    uint32_t NextUInt();

    uint32_t state[4];
};

} // namespace ob
