/*
 * Finds the one time controller, or creates it on demand, and caches it in a function-local
 * static, so the scene search runs again only when the cached one is gone or about to be
 * destroyed.
 */
#include "vehicle/TimeControllerBase.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"

namespace {
ob::Ref<TimeControllerBase>& Current() {
    static ob::Ref<TimeControllerBase> controller;
    return controller;
}
} // namespace

TimeControllerBase* TimeControllerBase::Instance() {
    ob::Ref<TimeControllerBase>& current = Current();
    if (current && !current->IsDestroyRequested()) {
        return current.Get();
    }
    current = ob::FindObjectOfType<TimeControllerBase>(true);
    if (current) {
        return current.Get();
    }
    if (ob::ComponentRegistry::Find(TypeName) == nullptr) {
        return nullptr;
    }
    ob::GameObject* object = ob::GameObject::Create("TimeController");
    ob::Component* added = object->AddComponentByName(TypeName);
    auto* controller = dynamic_cast<TimeControllerBase*>(added);
    // The cast also fails when nothing was added; the new object is then destroyed so that
    // repeated calls leave no empty ones behind.
    if (controller == nullptr) {
        ob::Log::Error("vehicle", "the component type '{}' is no time controller", TypeName);
        ob::DestroyImmediate(object);
        return nullptr;
    }
    current = controller;
    return controller;
}
