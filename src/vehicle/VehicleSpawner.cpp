#include "vehicle/VehicleSpawner.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

ob::Ref<ob::Transform> VehicleSpawner::inactiveRoot;

Tavik_CarControllerV3* VehicleSpawner::InstantiateCar(const Tavik_CarControllerV3& carTemplate,
                                                      const ob::Vector3& position, const ob::Quaternion& rotation,
                                                      ob::Transform* parent) {
    ob::GameObject* copy = ob::Instantiate(carTemplate.GetGameObject(), position, rotation, parent);
    // The copy's components stand in the order of the original's.
    const auto& from = carTemplate.GetGameObject()->Components();
    for (size_t i = 0; i < from.size() && i < copy->Components().size(); ++i) {
        if (from[i].get() == &carTemplate) {
            return dynamic_cast<Tavik_CarControllerV3*>(copy->Components()[i].get());
        }
    }
    ob::DestroyImmediate(copy);
    return nullptr;
}

Tavik_CarControllerV3* VehicleSpawner::Create(ob::Ref<Tavik_CarControllerV3> carTemplate, const ob::Vector3& position,
                                              const ob::Quaternion& rotation, Tavik_CarControllerV3::VehicleRole role) {
    if (!carTemplate) {
        return nullptr;
    }
    if (!inactiveRoot) {
        ob::GameObject* staging = ob::GameObject::Create("Vehicle spawn staging");
        staging->SetActive(false);
        inactiveRoot = staging->GetTransform();
    }
    // Under the inactive staging object none of the copy's components wakes yet; deactivating the
    // copy itself before it leaves the staging object keeps it so at the scene root.
    Tavik_CarControllerV3* car = InstantiateCar(*carTemplate, position, rotation, inactiveRoot.Get());
    if (car == nullptr) {
        return nullptr;
    }
    car->GetGameObject()->SetActive(false);
    car->ConfigureRole(role);
    car->GetTransform()->SetParent(nullptr, true);
    return car;
}
