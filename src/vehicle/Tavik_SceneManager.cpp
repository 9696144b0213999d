#include "vehicle/Tavik_SceneManager.h"

#include "platform/core/GameObject.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Settings.h"

namespace {
ob::Ref<Tavik_SceneManager>& Cached() {
    static ob::Ref<Tavik_SceneManager> manager;
    return manager;
}
} // namespace

ob::Signal<>& Tavik_SceneManager::OnVehicleChanged() {
    static ob::Signal<> signal;
    return signal;
}

ob::Signal<>& Tavik_SceneManager::OnBehaviorChanged() {
    static ob::Signal<> signal;
    return signal;
}

ob::Signal<>& Tavik_SceneManager::OnControllerChanged() {
    static ob::Signal<> signal;
    return signal;
}

Tavik_SceneManager* Tavik_SceneManager::Existing() {
    if (Tavik_SceneManager* manager = Cached().Get()) {
        return manager;
    }
    if (ob::GameObject* found = ob::GameObject::Find("_TavikSceneManager")) {
        Cached() = found->GetComponent<Tavik_SceneManager>();
    }
    return Cached().Get();
}

Tavik_SceneManager* Tavik_SceneManager::Instance() {
    if (Tavik_SceneManager* manager = Existing()) {
        return manager;
    }
    Cached() = ob::GameObject::Create("_TavikSceneManager")->AddComponent<Tavik_SceneManager>();
    return Cached().Get();
}

void Tavik_SceneManager::SetBehavior(int behaviorIndex) {
    if (auto settings = Tavik_Settings::Instance()) {
        settings->overrideBehavior = true;
        settings->behaviorSelectedIndex = behaviorIndex;
    }
    OnBehaviorChanged().Emit();
}

void Tavik::SetBehavior(int behaviorIndex, bool silent) {
    Tavik_SceneManager::SetBehavior(behaviorIndex);
    if (!silent) {
        OnBehaviorChangedAfter().Emit();
    }
}

ob::Signal<>& Tavik::OnBehaviorChangedAfter() {
    static ob::Signal<> signal;
    return signal;
}
