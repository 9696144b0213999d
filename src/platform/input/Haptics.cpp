/*
 * Looks up the input system on each call and walks its controllers in index order, stopping at the
 * first that qualifies. Without an input system both functions return false.
 */
#include "platform/input/Haptics.h"

#include "platform/input/InputSystem.h"

namespace ob::Haptics {

bool Vibrate(uint32_t durationMs, float strength) {
    InputSystem* system = InputSystem::Find();
    if (system == nullptr) {
        return false;
    }
    for (int i = 0; i < system->ControllerCount(); ++i) {
        // A controller that refuses does not end the search.
        if (system->Rumble(i, strength, strength, durationMs)) {
            return true;
        }
    }
    return false;
}

bool IsSupported() {
    InputSystem* system = InputSystem::Find();
    if (system == nullptr) {
        return false;
    }
    for (int i = 0; i < system->ControllerCount(); ++i) {
        if (system->CanRumble(i)) {
            return true;
        }
    }
    return false;
}

} // namespace ob::Haptics
