/*
 * Queues scene loads and unloads and carries them out in Process, so a request returns before its
 * objects are built or destroyed. A Process call first handles the queued unloads, then advances
 * the load at the front of the queue: it creates the scene, steps its builder until progress
 * reaches 1, and activates it once the operation allows. The scenes vector owns the Scene objects,
 * while active, persistent, building and the queue entries are plain pointers to them. The loaded
 * flag decides whether lookups, counting and unloading accept a scene.
 */
#include "platform/core/SceneManager.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Transform.h"

#include <algorithm>

namespace ob {

SceneManager& SceneManager::Instance() { return Engine::Instance().Scenes(); }

SceneManager::SceneManager() {
    persistent = NewScene("DontDestroyOnLoad", true);
    persistent->loaded = true;
    // Like any engine, there is always an active scene to put new objects in.
    active = NewScene("Untitled", false);
    active->loaded = true;
}

SceneManager::~SceneManager() = default;

Scene* SceneManager::NewScene(std::string name, bool isPersistent) {
    scenes.push_back(std::make_unique<Scene>(std::move(name), nextHandle++, isPersistent));
    return scenes.back().get();
}

void SceneManager::RegisterScene(std::string name, Builder builder) {
    // Returning 1 reports the build as finished after one call, so one-shot and stepped builders
    // can share one map and one path through Process.
    builders[std::move(name)] = [builder = std::move(builder)](Scene& scene) {
        builder(scene);
        return 1.0f;
    };
}

void SceneManager::RegisterSteppedScene(std::string name, SteppedBuilder builder) {
    builders[std::move(name)] = std::move(builder);
}

bool SceneManager::HasScene(std::string_view name) const { return builders.find(name) != builders.end(); }

bool SceneManager::UnregisterScene(std::string_view name) {
    for (const PendingLoad& load : loads) {
        // A queued load blocks removal even before its first step, because Process looks the
        // builder up by name on each step. Once built, a load no longer needs it.
        if (load.name == name && !load.built) {
            return false;
        }
    }
    auto found = builders.find(name);
    if (found != builders.end()) {
        builders.erase(found);
    }
    return true;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name, LoadSceneMode mode) {
    if (!HasScene(name)) {
        Log::Error("Scenes", "no scene named '{}' can be loaded", name);
        return nullptr;
    }
    auto operation = std::make_shared<AsyncOperation>();
    loads.push_back({std::string(name), mode, operation});
    return operation;
}

void SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) { LoadSceneAsync(name, mode); }

std::shared_ptr<AsyncOperation> SceneManager::UnloadSceneAsync(Scene* scene) {
    if (scene == nullptr || !scene->IsLoaded() || scene->IsPersistent() || SceneCount() <= 1) {
        Log::Error("Scenes", "the scene '{}' cannot be unloaded", scene != nullptr ? scene->GetName() : "");
        return nullptr;
    }
    auto operation = std::make_shared<AsyncOperation>();
    unloads.push_back({scene, operation});
    return operation;
}

bool SceneManager::SetActiveScene(Scene* scene) {
    if (scene == nullptr || !scene->IsLoaded() || scene->IsPersistent()) {
        return false;
    }
    Scene* previous = active;
    // Set before the signal, so handlers that ask for the active scene get the new one.
    active = scene;
    if (previous != scene) {
        activeSceneChanged.Emit(previous, scene);
    }
    return true;
}

int SceneManager::SceneCount() const {
    return static_cast<int>(
        std::count_if(scenes.begin(), scenes.end(), [](const auto& s) { return s->loaded && !s->persistent; }));
}

Scene* SceneManager::GetSceneAt(int index) const {
    for (const auto& s : scenes) {
        // The short circuit lowers index only for scenes that count. With index 1 and the scenes
        // persistent, A, B, the first is skipped, A lowers it to 0 and B is returned. A negative
        // index ends in null.
        if (s->loaded && !s->persistent && index-- == 0) {
            return s.get();
        }
    }
    return nullptr;
}

Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (const auto& s : scenes) {
        // Unlike GetSceneAt, this also finds the persistent scene. When several loaded scenes
        // share a name, the earliest created one wins.
        if (s->loaded && s->name == name) {
            return s.get();
        }
    }
    return nullptr;
}

bool SceneManager::IsUnloading(const Scene* scene) const {
    return std::find(unloading.begin(), unloading.end(), scene) != unloading.end();
}

bool SceneManager::MoveGameObjectToScene(GameObject* object, Scene* scene) {
    if (object == nullptr || scene == nullptr || object->GetScene() == nullptr ||
        object->GetTransform()->GetParent() != nullptr) {
        return false;
    }
    // By address first: a scene that has been unloaded is gone and must not be read.
    const bool known = std::any_of(scenes.begin(), scenes.end(), [scene](const auto& s) { return s.get() == scene; });
    if (!known || !scene->IsLoaded() || IsUnloading(scene)) {
        return false;
    }
    if (object->GetScene() == scene) {
        return true;
    }
    object->GetScene()->RemoveRoot(object);
    scene->AddRoot(object);
    object->GetTransform()->SetSceneOfTree(scene);
    detail::RefreshActivation(object);
    return true;
}

void SceneManager::Unload(Scene* scene) {
    unloading.push_back(scene);
    scene->loaded = false;
    // Objects made by OnDestroy handlers in this scene are destroyed by a further round.
    for (int round = 0; round < 16 && !scene->roots.empty(); ++round) {
        // Destroying one root may destroy others or change the list, so the loop walks a copy and
        // tests each Ref before use. The limit of 16 rounds ends the loop even if handlers keep
        // creating objects.
        std::vector<Ref<GameObject>> roots(scene->roots.begin(), scene->roots.end());
        for (const Ref<GameObject>& root : roots) {
            if (root) {
                DestroyImmediate(root.Get());
            }
        }
    }
    std::erase(unloading, scene);
    if (active == scene) {
        active = nullptr;
        // Falls back to the earliest created scene that is still loaded. The scene being unloaded
        // has already cleared its flag, so it cannot be chosen, and active stays null if none is
        // left.
        for (const auto& s : scenes) {
            if (s->loaded && !s->persistent) {
                active = s.get();
                break;
            }
        }
    }
    // Raised while the Scene still exists, so handlers may read it. The erase below frees it, and
    // pointers to it are invalid from then on.
    sceneUnloaded.Emit(*scene);
    std::erase_if(scenes, [scene](const auto& s) { return s.get() == scene; });
}

void SceneManager::Activate(PendingLoad& load) {
    Scene* scene = load.scene;
    if (load.mode == LoadSceneMode::Single) {
        // Collected first because Unload erases from scenes, which would break a loop running over
        // that vector.
        std::vector<Scene*> others;
        for (const auto& s : scenes) {
            if (s.get() != scene && s->loaded && !s->persistent) {
                others.push_back(s.get());
            }
        }
        for (Scene* other : others) {
            Unload(other);
        }
    }
    scene->loaded = true;
    // Read after the unloads. When a single load of B replaces A, unloading A leaves active null,
    // so activeSceneChanged reports null and B.
    Scene* previous = active;
    // Chosen before the roots wake, so new roots their handlers create go into this scene on a
    // single load. An additive load takes over only when nothing is active.
    if (load.mode == LoadSceneMode::Single || active == nullptr) {
        active = scene;
    }
    std::vector<Ref<GameObject>> roots(scene->roots.begin(), scene->roots.end());
    for (const Ref<GameObject>& root : roots) {
        if (root) {
            detail::RefreshActivation(root.Get());
        }
    }
    load.operation->Complete();
    sceneLoaded.Emit(*scene, load.mode);
    if (previous != active) {
        activeSceneChanged.Emit(previous, active);
    }
}

void SceneManager::Process() {
    // Taking the list first leaves unloads requested by handlers below for the next call.
    auto pendingUnloads = std::move(unloads);
    unloads.clear();
    for (PendingUnload& unload : pendingUnloads) {
        // Matched by address before anything is read. If a scene was queued twice, the first entry
        // frees it and the second finds no match, yet its operation still completes.
        auto found = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s.get() == unload.scene; });
        if (found != scenes.end() && unload.scene->loaded) {
            Unload(unload.scene);
        }
        unload.operation->Complete();
    }
    if (loads.empty()) {
        return;
    }
    // A builder may request more loads while this reference is in use, since push_back on a deque
    // keeps references to its elements valid.
    PendingLoad& load = loads.front();
    if (load.scene == nullptr) {
        load.scene = NewScene(load.name, false);
    }
    if (!load.built) {
        auto builder = builders.find(load.name);
        // Starts at 1 so that a missing or throwing builder counts as finished. The scene then
        // activates with whatever was built instead of blocking the queue.
        float progress = 1.0f;
        building = load.scene;
        try {
            if (builder != builders.end()) {
                progress = builder->second(*load.scene);
            } else {
                Log::Error("Scenes", "the scene '{}' is no longer registered; it stays empty", load.name);
            }
        } catch (const std::exception& e) {
            Log::Error("Scenes", "building the scene '{}' failed: {}", load.name, e.what());
        } catch (...) {
            Log::Error("Scenes", "building the scene '{}' failed", load.name);
        }
        // Also reached after a throw, so later roots go to the active scene again.
        building = nullptr;
        // Building covers the first 0.9: a builder value of 0.5 is reported as 0.45, and 1 as 0.9.
        load.operation->SetProgress(0.9f * std::clamp(progress, 0.0f, 1.0f));
        load.built = progress >= 1.0f;
    }
    if (load.built && load.operation->AllowSceneActivation()) {
        // Removed from the queue before activation, so handlers that request loads then add them
        // behind the remaining ones.
        PendingLoad taken = std::move(load);
        loads.pop_front();
        Activate(taken);
    }
}

void SceneManager::DestroyAll() {
    for (PendingLoad& load : loads) {
        // A scene still being built was never marked loaded, so the Unload loop below passes it
        // over and its roots are destroyed here.
        if (load.scene != nullptr) {
            unloading.push_back(load.scene);
            std::vector<Ref<GameObject>> roots(load.scene->roots.begin(), load.scene->roots.end());
            for (const Ref<GameObject>& root : roots) {
                if (root) {
                    DestroyImmediate(root.Get());
                }
            }
        }
    }
    loads.clear();
    std::vector<Scene*> all;
    for (const auto& s : scenes) {
        if (s->loaded) {
            all.push_back(s.get());
        }
    }
    // The persistent scene goes last: its services may be called while the others end.
    std::stable_partition(all.begin(), all.end(), [](Scene* s) { return !s->persistent; });
    for (Scene* scene : all) {
        Unload(scene);
    }
    active = nullptr;
    scenes.clear();
    unloading.clear();
}

} // namespace ob
