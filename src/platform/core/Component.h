#pragma once

#include "platform/core/Object.h"

#include <any>
#include <memory>
#include <string_view>

namespace ob {

class GameObject;
class Transform;
class Component;

namespace detail {
void ActivateComponent(Component& component);
void DeactivateComponent(Component& component);
} // namespace detail

// Declares the copy and type-name hooks every concrete component needs; put it first in the class.
// It leaves the access at public.
#define OB_COMPONENT(Type)                                                                                             \
public:                                                                                                                \
    std::unique_ptr<::ob::Component> Clone() const override { return std::make_unique<Type>(*this); }                  \
    std::string_view TypeName() const override { return #Type; }

// Something attached to a game object. The engine calls the lifecycle hooks of every component:
// Awake once, when its object is first active in a loaded scene; OnEnable/OnDisable on every change
// of "active and enabled"; OnDestroy when it is destroyed after having woken.
class Component : public Object {
public:
    ~Component() override;

    GameObject* GetGameObject() const { return gameObject; }
    Transform* GetTransform() const;
    // A component goes by its object's name.
    const std::string& GetName() const override;
    void SetName(std::string newName) override;

    // The component's own switch; plain components are always enabled.
    virtual bool IsEnabledSelf() const { return true; }
    // Active in the hierarchy of a loaded scene, enabled, and told so through OnEnable.
    bool IsActiveAndEnabled() const { return live; }
    bool HasAwoken() const { return awoken; }
    // Destruction has begun (OnDestroy ran or is running).
    bool IsDestroying() const { return destroyed; }

    // A deep copy for instantiation: fields copied, identity new, not attached to any object.
    virtual std::unique_ptr<Component> Clone() const = 0;
    virtual std::string_view TypeName() const = 0;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // The object's parent changed (the transform's own world pose may have changed with it).
    virtual void OnTransformParentChanged() {}
    // The object's layer changed.
    virtual void OnLayerChanged() {}
    // A named message sent to the object (see GameObject::SendMessage); unhandled names are ignored.
    virtual void OnMessage(std::string_view name, const std::any& argument) {
        (void)name;
        (void)argument;
    }

protected:
    Component() = default;
    Component(const Component& other);

private:
    friend class GameObject;
    friend class Engine;
    friend class Behaviour;
    friend void detail::ActivateComponent(Component& component);
    friend void detail::DeactivateComponent(Component& component);
    GameObject* gameObject = nullptr;
    bool awoken = false;
    bool live = false;
    bool destroyed = false;
};

} // namespace ob
