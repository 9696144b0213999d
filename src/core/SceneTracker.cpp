/*
 * Holds two names that shift on each sceneLoaded signal: the current name becomes the previous one
 * and the loaded scene's name replaces it. Only the instance that survives Awake connects the
 * handler.
 */
#include "core/SceneTracker.h"

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

ob::Ref<SceneTracker> SceneTracker::instance;

bool SceneTracker::IsSceneReloaded() const {
    return !previousSceneName.empty() && previousSceneName == currentSceneName;
}

void SceneTracker::Awake() {
    if (instance && instance.Get() != this) {
        ob::Destroy(GetGameObject());
        return;
    }
    instance = this;
    ob::DontDestroyOnLoad(GetGameObject());
    currentSceneName.clear();
    previousSceneName.clear();
    sceneLoaded = ob::SceneManager::Instance().sceneLoaded.Connect([this](ob::Scene& scene, ob::LoadSceneMode) {
        previousSceneName = std::move(currentSceneName);
        currentSceneName = scene.GetName();
    });
}

void SceneTracker::OnDestroy() {
    // A duplicate that Awake destroyed must not disconnect the live tracker or clear its handle.
    if (instance.Get() == this) {
        ob::SceneManager::Instance().sceneLoaded.Disconnect(sceneLoaded);
        instance = nullptr;
    }
}
