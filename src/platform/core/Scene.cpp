/*
 * Creates root objects for a scene and keeps its root list, which holds plain pointers and deletes
 * nothing.
 */
#include "platform/core/Scene.h"

#include "platform/core/GameObject.h"

#include <algorithm>

namespace ob {

Scene::Scene(std::string sceneName, int sceneHandle, bool isPersistent)
    : name(std::move(sceneName)), handle(sceneHandle), persistent(isPersistent) {}

GameObject* Scene::CreateGameObject(std::string objectName) {
    auto* go = new GameObject(std::move(objectName));
    go->scene = this;
    AddRoot(go);
    // Runs after the scene pointer and root entry are set, so activation finds both.
    detail::RefreshActivation(go);
    return go;
}

void Scene::AddRoot(GameObject* object) { roots.push_back(object); }

void Scene::RemoveRoot(GameObject* object) { std::erase(roots, object); }

} // namespace ob
