#pragma once

#include "platform/core/Behaviour.h"

// A reverb zone of a map: sounds heard inside it echo. The map's preparation adds it to every
// object named with "zone_reverb". Until the zone's acoustics are built it carries only what the
// preparation decides.
class ReverbCollider final : public ob::Behaviour {
    OB_COMPONENT(ReverbCollider)
    ReverbCollider() = default;

    // ---- authored ----
    bool Stay = false; // the reverb holds while the listener stays inside (names with "stay")
};
