#pragma once

#include "platform/core/AsyncOperation.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ob {

class ContentBundle;
class ResourceBundle;
class SceneBundle;

// The running load of one bundle file (ContentBundle::LoadFromFileAsync). Progress, completion and
// the result are main-thread values, set at the start of a frame; routines await it.
class ContentBundleRequest : public AsyncOperation {
public:
    // The loaded bundle once done; null while loading and when the load failed.
    const std::shared_ptr<ContentBundle>& Bundle() const { return bundle; }
    // Why the load gave no bundle; empty otherwise.
    const std::string& Error() const { return error; }

private:
    friend class ContentBundleSystem;
    std::shared_ptr<ContentBundle> bundle;
    std::string error;
};

// A loaded map bundle file: a "Resource" (GLB: meshes, materials, textures, collision meshes) or a
// "Scene" (a scene document), told apart by the file's first bytes. A Scene bundle registers its
// scene with the engine's SceneManager as a stepped scene, its asset names resolved against the
// Resource bundles loaded when it finished loading, and keeps it registered until it is unloaded.
// Loaded bundles stay loaded, held by the engine, until they are unloaded (or the engine ends).
// Main thread only; the file is read and parsed on the task pool.
class ContentBundle {
public:
    enum class Kind : uint8_t { Resource, Scene };

    // Starts loading `path`: read (at most BundleLimits::MaxFileBytes) and parsed on a worker, then
    // handed over on the main thread at the start of a later frame. Never null; a file that cannot
    // be read or parsed completes with a null bundle and the loader's error. A Scene bundle whose
    // scene bears the name of a scene already registered ("menu", another map's) is refused: a map
    // must never replace one of the game's scenes.
    static std::shared_ptr<ContentBundleRequest> LoadFromFileAsync(const std::filesystem::path& path);

    Kind GetKind() const { return kind; }
    const std::filesystem::path& Path() const { return path; }
    // The scene paths of a Scene bundle, in file order; empty for a Resource bundle.
    std::vector<std::string> GetAllScenePaths() const;
    // The scene name registered for it (the first path's file name without extension); empty when
    // it registered none.
    const std::string& RegisteredScene() const { return registeredScene; }
    // Null once unloaded, and for the other kind.
    const std::shared_ptr<const ResourceBundle>& Resources() const { return resources; }
    const std::shared_ptr<const SceneBundle>& Scene() const { return scene; }
    bool IsLoaded() const { return loaded; }

    // Unloads the bundle: it leaves the loaded bundles, its scene is unregistered (at once, or as
    // soon as a load building it has finished), and it lets go of its items. With
    // `unloadAllLoadedObjects` every item still held elsewhere is emptied as well (meshes cleared,
    // textures shrunk to one clear pixel), so nothing made from the bundle keeps its memory. A
    // second call does nothing.
    void Unload(bool unloadAllLoadedObjects);
    // The same, completing at the start of the next frame once the scene is unregistered.
    std::shared_ptr<AsyncOperation> UnloadAsync(bool unloadAllLoadedObjects);
    // Unloads every loaded bundle at once (quitting).
    static void UnloadAllAssetBundles(bool unloadAllObjects);
    static std::vector<std::shared_ptr<ContentBundle>> GetAllLoadedAssetBundles();
    // Frees built-in resources nothing holds any more (Resources::UnloadUnusedAssets); completes at
    // the start of the next frame.
    static std::shared_ptr<AsyncOperation> UnloadUnusedAssetsAsync();

    // Items of the bundle still alive anywhere (the bundle itself, scene objects, materials): 0 once
    // nothing made from it is left.
    size_t LiveAssetCount() const;

private:
    friend class ContentBundleSystem;
    Kind kind = Kind::Resource;
    std::filesystem::path path;
    std::shared_ptr<const ResourceBundle> resources;
    std::shared_ptr<const SceneBundle> scene;
    std::string registeredScene;
    std::vector<std::weak_ptr<void>> items;
    bool loaded = false;
};

} // namespace ob
