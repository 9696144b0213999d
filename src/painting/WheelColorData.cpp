/*
 * Appends wheel objects to the car's list, skipping null but keeping duplicates.
 */
#include "painting/WheelColorData.h"

#include "platform/core/GameObject.h"

void WheelColorData::RegisterWheel(ob::GameObject* object) {
    if (object != nullptr) {
        registeredWheels.emplace_back(object);
    }
}
