/*
 * Holds one callable per replay event in a function-local static, so the code that installs a hook
 * and the code that uses it share the same slot. An installer assigns through the returned
 * reference. The helpers test the slot before the call, because calling an empty std::function
 * throws std::bad_function_call.
 */
#include "vehicle/Tavik_ReplayHooks.h"

#include "platform/core/GameObject.h"

// No helper here wraps this hook, so its caller must test it for emptiness before calling it.
std::function<void(Tavik_CarControllerV3&)>& Tavik_ReplayHooks::ForgetVehicle() {
    static std::function<void(Tavik_CarControllerV3&)> hook;
    return hook;
}

std::function<bool(const ob::GameObject&)>& Tavik_ReplayHooks::IsRetained() {
    static std::function<bool(const ob::GameObject&)> hook;
    return hook;
}

std::function<void(ob::GameObject&)>& Tavik_ReplayHooks::DestroyWhenReleased() {
    static std::function<void(ob::GameObject&)> hook;
    return hook;
}

std::function<void(ob::GameObject&)>& Tavik_ReplayHooks::CancelDeferredDestroy() {
    static std::function<void(ob::GameObject&)> hook;
    return hook;
}

bool Tavik_ReplayHooks::Retained(const ob::GameObject& object) { return IsRetained() && IsRetained()(object); }

// False means that nothing was queued and the object's destruction is still up to the caller; true
// means that the hook has taken it over.
bool Tavik_ReplayHooks::DeferDestroy(ob::GameObject& object) {
    if (!DestroyWhenReleased()) {
        return false;
    }
    DestroyWhenReleased()(object);
    return true;
}

void Tavik_ReplayHooks::CancelDeferred(ob::GameObject& object) {
    if (CancelDeferredDestroy()) {
        CancelDeferredDestroy()(object);
    }
}

std::function<void(ob::Renderer*, const std::vector<std::shared_ptr<ob::Material>>&)>&
Tavik_ReplayHooks::NotifyMaterialsChanged() {
    static std::function<void(ob::Renderer*, const std::vector<std::shared_ptr<ob::Material>>&)> hook;
    return hook;
}

std::function<void(const std::shared_ptr<ob::Material>&)>& Tavik_ReplayHooks::NotifyMaterialChanged() {
    static std::function<void(const std::shared_ptr<ob::Material>&)> hook;
    return hook;
}

std::function<void(ob::Object&)>& Tavik_ReplayHooks::DestroyResource() {
    static std::function<void(ob::Object&)> hook;
    return hook;
}

void Tavik_ReplayHooks::MaterialsChanged(ob::Renderer* renderer,
                                         const std::vector<std::shared_ptr<ob::Material>>& list) {
    if (NotifyMaterialsChanged()) {
        NotifyMaterialsChanged()(renderer, list);
    }
}

void Tavik_ReplayHooks::MaterialChanged(const std::shared_ptr<ob::Material>& material) {
    if (NotifyMaterialChanged()) {
        NotifyMaterialChanged()(material);
    }
}

// The return keeps the two ways apart: once the hook has the object, the engine must not be asked
// to destroy it as well.
void Tavik_ReplayHooks::Destroy(ob::Object& object) {
    if (DestroyResource()) {
        DestroyResource()(object);
        return;
    }
    ob::Destroy(&object);
}
