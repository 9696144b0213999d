#pragma once

#include "platform/core/Signal.h"

// The scene's one switch between static occupants (posed, moving rigidly with their car) and
// movable ones (simulated ragdolls): GameState Scene StaticRagdolls, and the event every enabled
// occupant hears when it changes. Whatever switches the mode goes through SetStatic, so no
// occupant misses a change.
struct OccupantModeEvents {
    // Raised after every SetStatic (also when the value stays); enabled occupants re-apply their mode.
    static ob::Signal<>& statsChanged();
    // Writes Scene.StaticRagdolls and raises statsChanged.
    static void SetStatic(bool value);
};
