#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/Tavik_CarControllerV3.h"

namespace ob {
class Transform;
}

// The staged spawn path for cars the player does not drive (object spawner, traffic): the car is
// created inactive, its role applied before any of its components wakes, and the caller activates
// it, so that the car's set-up runs once and already knows its role.
class VehicleSpawner {
public:
    // A copy of `carTemplate` at the pose at the scene root, inactive, with `role` applied; null
    // when the template is gone. The caller adds its components and activates the object.
    static Tavik_CarControllerV3* Create(ob::Ref<Tavik_CarControllerV3> carTemplate, const ob::Vector3& position,
                                         const ob::Quaternion& rotation, Tavik_CarControllerV3::VehicleRole role);

    // A copy of the template's object at the world pose under `parent` (the scene root for null),
    // and the copy's car; null when the copy has none.
    static Tavik_CarControllerV3* InstantiateCar(const Tavik_CarControllerV3& carTemplate, const ob::Vector3& position,
                                                 const ob::Quaternion& rotation, ob::Transform* parent = nullptr);

    // The inactive object "Vehicle spawn staging" that copies are made under; re-created after the
    // scene that held it was unloaded. It holds no children between calls.
    static ob::Ref<ob::Transform> inactiveRoot;

    VehicleSpawner() = delete;
};
