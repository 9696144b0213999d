#pragma once

#include "platform/core/Behaviour.h"

namespace ob {
class GameObject;
}

// What the scene manager and the wheels need of a respawn volume, a kill volume that sends what
// touches it back to a spawn point. The volume itself comes with the environment (`RespawnCol`,
// registered under that type name); the scene manager lists every one of the loaded scenes.
class RespawnColBase : public ob::Behaviour {
public:
    // Handles an object that touched the volume: the wheel adapter passes a wheel's own object
    // when the wheel stands on the volume's collider.
    virtual void RespawnMethod(ob::GameObject& object) = 0;

    // Respawning is blocked (for a moment after any respawn).
    bool blockspawn = false;

protected:
    RespawnColBase() = default;
};
