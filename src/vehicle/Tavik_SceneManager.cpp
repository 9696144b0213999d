#include "vehicle/Tavik_SceneManager.h"

#include "platform/core/GameObject.h"
#include "vehicle/Tavik_Settings.h"

namespace {
ob::Ref<Tavik_SceneManager>& Cached() {
    static ob::Ref<Tavik_SceneManager> manager;
    return manager;
}
} // namespace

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

void Tavik::SetBehavior(int index, bool silent) {
    (void)silent;
    if (auto settings = Tavik_Settings::Instance()) {
        settings->behaviorSelectedIndex = index;
    }
    Tavik_SceneManager::Instance()->OnBehaviorChanged.Emit();
}
