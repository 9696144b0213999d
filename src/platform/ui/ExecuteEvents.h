#pragma once

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/ui/EventData.h"
#include "platform/ui/EventInterfaces.h"

#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

namespace ob {

namespace detail {
// Logs a handler that threw; the event goes on to the next handler.
void ReportHandlerFailure(const Component& component, const char* what);
// Counts handler calls, so that the event system knows when the hierarchy may have changed.
inline uint64_t eventHandlerCalls = 0;
} // namespace detail

// Delivery of interface events to the handler interfaces of an object's components.
namespace ExecuteEvents {

// Calls `method` on every active and enabled component of `target` that implements H; true when
// there was one. A handler that throws is logged and skipped.
template <typename H, typename Data> bool Execute(GameObject* target, Data& data, void (H::*method)(Data&)) {
    if (target == nullptr) {
        return false;
    }
    std::vector<Ref<Component>> components = target->ComponentRefs();
    bool handled = false;
    for (const Ref<Component>& ref : components) {
        Component* c = ref.Get();
        if (c == nullptr || !c->IsActiveAndEnabled()) {
            continue;
        }
        H* handler = dynamic_cast<H*>(c);
        if (handler == nullptr) {
            continue;
        }
        handled = true;
        ++detail::eventHandlerCalls;
        try {
            (handler->*method)(data);
        } catch (const std::exception& e) {
            detail::ReportHandlerFailure(*c, e.what());
        } catch (...) {
            detail::ReportHandlerFailure(*c, "unknown error");
        }
    }
    return handled;
}

// True when an active and enabled component of the object implements H.
template <typename H> bool CanHandle(const GameObject* go) {
    if (go == nullptr) {
        return false;
    }
    for (const auto& c : go->Components()) {
        if (c->IsActiveAndEnabled() && dynamic_cast<H*>(c.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

// The nearest object at or above `root` that handles H, or null.
template <typename H> GameObject* GetEventHandler(GameObject* root) {
    for (Transform* t = root != nullptr ? root->GetTransform() : nullptr; t != nullptr; t = t->GetParent()) {
        if (CanHandle<H>(t->GetGameObject())) {
            return t->GetGameObject();
        }
    }
    return nullptr;
}

// Executes on the nearest object at or above `root` that handles H; returns it, or null.
template <typename H, typename Data>
GameObject* ExecuteHierarchy(GameObject* root, Data& data, void (H::*method)(Data&)) {
    GameObject* handler = GetEventHandler<H>(root);
    if (handler != nullptr) {
        Execute<H>(handler, data, method);
    }
    return handler;
}

} // namespace ExecuteEvents
} // namespace ob
