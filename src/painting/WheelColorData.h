#pragma once

#include "platform/core/Object.h"
#include "vehicle/WheelColorDataBase.h"

#include <vector>

namespace ob {
class GameObject;
}

// The car's wheel paint data: the wheel objects that carry the car's wheel paint, loose-wheel
// copies included.
class WheelColorData : public WheelColorDataBase {
    OB_COMPONENT(WheelColorData)
    WheelColorData() = default;

    // Adds `object` to registeredWheels; a missing object registers nothing.
    void RegisterWheel(ob::GameObject* object) override;

    // The registered wheel objects, in registration order.
    std::vector<ob::Ref<ob::GameObject>> registeredWheels;
};
