#pragma once

#include "platform/core/Behaviour.h"

namespace ob {
class GameObject;
}

// What the wheel adapter needs of the car's wheel paint data. The paint data itself comes with
// painting (`WheelColorData`, registered under that type name).
class WheelColorDataBase : public ob::Behaviour {
public:
    // Registers the wheel-paint targets under `object` (a loose-wheel copy) so that it carries the
    // car's wheel paint; a missing object registers nothing.
    virtual void RegisterWheel(ob::GameObject* object) = 0;

protected:
    WheelColorDataBase() = default;
};
