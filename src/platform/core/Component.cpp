/*
 * Forwards a component's name and transform to its game object while attached; when detached, the
 * name is its own and the transform is null.
 */
#include "platform/core/Component.h"

#include "platform/core/GameObject.h"

namespace ob {

// The lifecycle flags are not copied, so a copy has not awoken.
Component::Component(const Component& other) : Object(other) {}

Component::~Component() = default;

Transform* Component::GetTransform() const { return gameObject != nullptr ? gameObject->GetTransform() : nullptr; }

const std::string& Component::GetName() const {
    return gameObject != nullptr ? gameObject->GetName() : Object::GetName();
}

void Component::SetName(std::string newName) {
    if (gameObject != nullptr) {
        gameObject->SetName(std::move(newName));
    } else {
        Object::SetName(std::move(newName));
    }
}

} // namespace ob
