#pragma once

#include "platform/core/Behaviour.h"

// What a car needs of a piece of its debris: the debris lifetime itself lives with the damage code
// (`WaitingDestroy`), built on the vehicle library, so the car's registry holds this base.
class DetachedPartBase : public ob::Behaviour {
public:
    // Removes the debris now (deactivated and destroyed, or kept for a recording that still shows
    // it); the car calls it for each of its debris when the car is destroyed.
    virtual void DestroyWithOwner() = 0;

protected:
    DetachedPartBase() = default;
};
