/*
 * Sets the physics step and frame cap, and gives colliders their contact offset scene by scene.
 * InitializeScenes treats the scenes already loaded, then leaves ConfigureScene connected to the
 * scene manager's signal. That one static connection is the only state kept, so ResetSession ends
 * the configuring by disconnecting it.
 */
#include "core/PhysicsTimePolicy.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"

namespace {
// Holds the signal weakly, so an engine that is gone leaves nothing to disconnect.
ob::ScopedConnection& SceneHook() {
    static ob::ScopedConnection connection;
    return connection;
}
} // namespace

void PhysicsTimePolicy::ResetSession() {
    ob::Time::SetFixedDeltaTime(FixedStep);
    // A frame at this cap holds four physics steps: 0.06 / 0.015 = 4.
    ob::Time::SetMaximumDeltaTime(MaximumFrameStep);
    SceneHook().Disconnect();
}

void PhysicsTimePolicy::InitializeScenes() {
    if (!ob::Engine::HasInstance()) {
        return;
    }
    ob::SceneManager& scenes = ob::SceneManager::Instance();
    // The signal connected below reports later loads only, so scenes already present are walked
    // here; ConfigureScene ignores the mode passed.
    for (int i = 0; i < scenes.SceneCount(); ++i) {
        ConfigureScene(*scenes.GetSceneAt(i), ob::LoadSceneMode::Single);
    }
    SceneHook() = scenes.sceneLoaded.ConnectScoped(&PhysicsTimePolicy::ConfigureScene);
}

void PhysicsTimePolicy::ConfigureScene(ob::Scene& scene, ob::LoadSceneMode) {
    if (!scene.IsLoaded()) {
        return;
    }
    // Copied: applying offsets must not be disturbed by roots that a callback adds or removes.
    std::vector<ob::Ref<ob::GameObject>> roots(scene.GetRootGameObjects().begin(), scene.GetRootGameObjects().end());
    for (const ob::Ref<ob::GameObject>& root : roots) {
        // A handle that has gone empty since the copy is skipped.
        if (root) {
            ApplyContactOffsets(*root);
        }
    }
}

void PhysicsTimePolicy::ApplyContactOffsets(ob::GameObject& root) {
    for (ob::Collider* collider : root.GetComponentsInChildren<ob::Collider>(true)) {
        collider->SetContactOffset(ContactOffset);
    }
}

bool PhysicsTimePolicy::ConfiguresLoadedScenes() { return SceneHook().Get().IsValid(); }
