#pragma once

// Template bodies of GameObject.h, kept apart so that the header reads as an interface.

#include "platform/core/Transform.h"

#include <functional>

namespace ob {

namespace detail {
// Calls visit for each root object of every loaded scene, the persistent scene included.
void ForEachLoadedRoot(const std::function<void(GameObject*)>& visit);
} // namespace detail

template <typename T, typename Visit>
void GameObject::Walk(const GameObject* root, bool includeInactive, Visit&& visit, bool skipHidden) {
    if ((!includeInactive && !root->activeInHierarchy) || (skipHidden && root->hiddenAndUnsaved)) {
        return;
    }
    for (const auto& c : root->components) {
        if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->destroyed) {
            if (!visit(t)) {
                return;
            }
        }
    }
    for (Transform* child : root->transform->Children()) {
        Walk<T>(child->GetGameObject(), includeInactive, visit, skipHidden);
    }
}

template <typename T> T* GameObject::GetComponentInChildren(bool includeInactive) const {
    T* found = nullptr;
    // The object itself is searched even when inactive if asked on it directly with includeInactive.
    std::function<bool(const GameObject*)> search = [&](const GameObject* go) {
        if (!includeInactive && !go->activeInHierarchy) {
            return false;
        }
        if (T* t = go->GetComponent<T>()) {
            found = t;
            return true;
        }
        for (Transform* child : go->transform->Children()) {
            if (search(child->GetGameObject())) {
                return true;
            }
        }
        return false;
    };
    search(this);
    return found;
}

template <typename T> std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> found;
    Walk<T>(this, includeInactive, [&](T* t) {
        found.push_back(t);
        return true;
    });
    return found;
}

template <typename T> T* GameObject::GetComponentInParent(bool includeInactive) const {
    for (const Transform* t = transform; t != nullptr; t = t->GetParent()) {
        const GameObject* go = t->GetGameObject();
        if (!includeInactive && !go->activeInHierarchy) {
            continue;
        }
        if (T* found = go->GetComponent<T>()) {
            return found;
        }
    }
    return nullptr;
}

template <typename T> std::vector<T*> detail::FindAllOfType(bool includeInactive, bool includeHidden) {
    std::vector<T*> found;
    detail::ForEachLoadedRoot([&](GameObject* root) {
        GameObject::Walk<T>(
            root, includeInactive,
            [&](T* t) {
                if (!includeInactive) {
                    if constexpr (std::is_base_of_v<Component, T>) {
                        if (!t->IsEnabledSelf()) {
                            return true;
                        }
                    }
                }
                found.push_back(t);
                return true;
            },
            !includeHidden);
    });
    return found;
}

template <typename T> std::vector<T*> FindObjectsOfType(bool includeInactive) {
    return detail::FindAllOfType<T>(includeInactive, false);
}

template <typename T> T* FindObjectOfType(bool includeInactive) {
    std::vector<T*> all = FindObjectsOfType<T>(includeInactive);
    return all.empty() ? nullptr : all.front();
}

} // namespace ob
