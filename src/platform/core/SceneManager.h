#pragma once

#include "platform/core/AsyncOperation.h"
#include "platform/core/Signal.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

class GameObject;
class Scene;

enum class LoadSceneMode { Single, Additive };

// Scenes by name, built by registered builder functions, loaded asynchronously at the end of frames.
// A load builds the scene's objects asleep, reports 0.9, waits for allowSceneActivation, then (for a
// single load) unloads every other scene but the persistent one, wakes the new scene's objects,
// makes it active and raises sceneLoaded. Loads run one at a time in request order.
class SceneManager {
public:
    // Builds the scene's objects in one go.
    using Builder = std::function<void(Scene&)>;
    // Called once per frame until it returns 1; the value is the build's progress in [0, 1].
    using SteppedBuilder = std::function<float(Scene&)>;

    void RegisterScene(std::string name, Builder builder);
    void RegisterSteppedScene(std::string name, SteppedBuilder builder);
    bool HasScene(std::string_view name) const;
    // Forgets a registered scene and what its builder holds (a map's loaded bundles). False, and
    // nothing changes, while a load of that scene is still building it; true once it is gone.
    bool UnregisterScene(std::string_view name);

    // Null, with a log line, for an unknown scene name.
    std::shared_ptr<AsyncOperation> LoadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // The same with activation allowed; the scene is there after the current frame ends.
    void LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Unloads at the end of the frame; null when the scene is not loaded or is the last one.
    std::shared_ptr<AsyncOperation> UnloadSceneAsync(Scene* scene);

    Scene* GetActiveScene() const { return active; }
    bool SetActiveScene(Scene* scene);
    // Loaded scenes (the persistent scene not among them), in load order.
    int SceneCount() const;
    Scene* GetSceneAt(int index) const;
    Scene* GetSceneByName(std::string_view name) const;
    Scene* PersistentScene() const { return persistent; }
    // True while an unload or the engine's shutdown is destroying this scene's objects.
    bool IsUnloading(const Scene* scene) const;
    // Moves a root object (and everything below it) into `scene`, which must be loaded and not
    // unloading. False, and nothing moves, for a null or non-root object, or for any other scene.
    bool MoveGameObjectToScene(GameObject* object, Scene* scene);

    Signal<Scene&, LoadSceneMode> sceneLoaded;
    Signal<Scene&> sceneUnloaded;
    Signal<Scene*, Scene*> activeSceneChanged;

    // The one of the running engine.
    static SceneManager& Instance();

    SceneManager();
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

private:
    friend class Engine;
    friend class GameObject;
    struct PendingLoad {
        std::string name;
        LoadSceneMode mode;
        std::shared_ptr<AsyncOperation> operation;
        Scene* scene = nullptr;
        bool built = false;
    };
    struct PendingUnload {
        Scene* scene;
        std::shared_ptr<AsyncOperation> operation;
    };

    // End-of-frame work: unloads, then the head load's build step or activation.
    void Process();
    void Unload(Scene* scene);
    void Activate(PendingLoad& load);
    Scene* NewScene(std::string name, bool isPersistent);
    void DestroyAll();
    // Where GameObject::Create puts new roots.
    Scene* CreationScene() const { return building != nullptr ? building : active; }

    std::map<std::string, SteppedBuilder, std::less<>> builders;
    std::vector<std::unique_ptr<Scene>> scenes;
    std::deque<PendingLoad> loads;
    std::vector<PendingUnload> unloads;
    std::vector<const Scene*> unloading;
    Scene* active = nullptr;
    Scene* persistent = nullptr;
    Scene* building = nullptr;
    int nextHandle = 1;
};

} // namespace ob
