#pragma once

#include "replay/store/Tavik_RecorderRecords.h"

class Tavik_CarControllerV3;

// Writes a recorded input sample back into a car: what a replay drives the frozen car with, and
// what a disposed player restores. The recorder's own ApplyInput does the same for its commands.
class Tavik_ReplayInput {
public:
    // The seven input axes, direction, gear, the reverse and gear-change flags, indicators, both
    // beams and the siren directly; the flare into the light bar's switch when the car has one; and
    // a door action other than None into the bus doors' open flag. The sample's time is not written.
    static void Apply(Tavik_CarControllerV3& car, const Tavik_RecorderRecords::PlayerInput& input);

    Tavik_ReplayInput() = delete;
};
