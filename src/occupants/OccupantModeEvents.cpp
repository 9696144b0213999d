/*
 * Stores the scene's ragdoll flag before emitting the shared signal, so listeners read the new
 * value.
 */
#include "occupants/OccupantModeEvents.h"

#include "core/GameState.h"

ob::Signal<>& OccupantModeEvents::statsChanged() {
    static ob::Signal<> signal;
    return signal;
}

void OccupantModeEvents::SetStatic(bool value) {
    GameState::Scene().StaticRagdolls = value;
    statsChanged().Emit();
}
