/*
 * Turns changes of the enabled switch into activation calls and ties routines to the behaviour
 * that started them. Each routine is started with this behaviour as its owner, which is how
 * StopAll finds them on request or on destruction.
 */
#include "platform/core/Behaviour.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/RoutineScheduler.h"

namespace ob {

namespace detail {
void ActivateComponent(Component& component);
void DeactivateComponent(Component& component);
} // namespace detail

Behaviour::Behaviour(const Behaviour& other) : Component(other), enabled(other.enabled) {}

Behaviour::~Behaviour() {
    // A behaviour may be destroyed after the engine, so the scheduler is reached only while an
    // engine exists.
    if (Engine::HasInstance()) {
        Engine::Instance().Routines().StopAll(this);
    }
}

void Behaviour::SetEnabled(bool value) {
    if (enabled == value) {
        return;
    }
    enabled = value;
    GameObject* go = GetGameObject();
    // On an inactive object only the flag changes.
    if (go == nullptr || !go->ActiveInHierarchy() || destroyed) {
        return;
    }
    // Deactivation depends on the live flag, not on the switch just cleared, so a behaviour that
    // was never activated is not deactivated.
    if (value) {
        detail::ActivateComponent(*this);
    } else if (IsActiveAndEnabled()) {
        detail::DeactivateComponent(*this);
    }
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    // Awake may start routines: the object is active even though OnEnable has not run yet.
    GameObject* go = GetGameObject();
    if (go == nullptr || !go->ActiveInHierarchy() || !enabled || destroyed) {
        Log::Warning("Routine", "'{}' cannot start a routine while it is inactive or disabled", GetName());
        return {};
    }
    return Engine::Instance().Routines().Start(std::move(routine), this);
}

void Behaviour::StopRoutine(RoutineHandle handle) {
    if (Engine::HasInstance()) {
        Engine::Instance().Routines().Stop(handle.id);
    }
}

void Behaviour::StopAllRoutines() {
    if (Engine::HasInstance()) {
        Engine::Instance().Routines().StopAll(this);
    }
}

} // namespace ob
