/*
 * Loads map bundle files in the background and tracks them until they are unloaded. Starting a
 * load queues a pool task that reads and parses the file; an engine module polls the task at frame
 * start and, once it is done, builds the bundle, registers its scene if it has one and completes
 * the request. The worker reports back through an atomic progress value and the task's result,
 * while the lists of bundles, loads and unloads belong to the main thread. Unloading detaches a
 * bundle at once, but its operation completes in the frame-start pass, after the scene name has
 * been released.
 */
#include "platform/bundle/ContentBundle.h"

#include "platform/bundle/BundleLimits.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Task.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ob {

namespace {

namespace fs = std::filesystem;

// Reading takes this share of a load's progress, parsing the rest up to ParsedProgress; the hand-over
// on the main thread ends it.
constexpr float ReadShare = 0.6f;
constexpr float ParsedProgress = 0.9f;
// The file is read in pieces of this size so that progress moves and a stop is seen.
constexpr size_t ReadPieceBytes = 1u << 20;
constexpr uint8_t GlbMagic[4] = {'g', 'l', 'T', 'F'};

// What the worker hands to the main thread. At most one of the two pointers is set; both null
// means the load failed, with the reason in the error.
struct ParsedBundle {
    ContentBundle::Kind kind = ContentBundle::Kind::Resource;
    std::shared_ptr<ResourceBundle> resources;
    std::shared_ptr<SceneBundle> scene;
    std::string error;
};

ParsedBundle ReadAndParse(const fs::path& path, std::atomic<float>& progress, std::stop_token stop) {
    ParsedBundle parsed;
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) {
        parsed.error = fmt::format("{}: the file cannot be read ({})", path.filename().string(), ec.message());
        return parsed;
    }
    if (size > BundleLimits::MaxFileBytes) {
        parsed.error =
            fmt::format("{}: the file is larger than {} bytes", path.filename().string(), BundleLimits::MaxFileBytes);
        return parsed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        parsed.error = fmt::format("{}: the file cannot be opened", path.filename().string());
        return parsed;
    }
    // The whole file is allocated in one go, which is why the size cap has to be checked before
    // this line.
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        if (stop.stop_requested()) {
            parsed.error = "Cancelled.";
            return parsed;
        }
        // The last piece is whatever remains: a file of 2.5 MiB is read as 1, 1 and 0.5 MiB.
        const size_t piece = std::min(ReadPieceBytes, bytes.size() - done);
        in.read(reinterpret_cast<char*>(bytes.data() + done), static_cast<std::streamsize>(piece));
        if (static_cast<size_t>(in.gcount()) != piece) {
            parsed.error = fmt::format("{}: the file ended early", path.filename().string());
            return parsed;
        }
        done += piece;
        // An empty file never enters the loop, so this does not divide by zero. With a 4 MiB file
        // each piece adds 0.15, a quarter of the reading share.
        progress.store(ReadShare * static_cast<float>(done) / static_cast<float>(bytes.size()),
                       std::memory_order_relaxed);
    }
    // The size test keeps the comparison inside the buffer. Whatever lacks these four bytes, even
    // an empty file, goes to the scene loader.
    if (bytes.size() >= sizeof(GlbMagic) && std::memcmp(bytes.data(), GlbMagic, sizeof(GlbMagic)) == 0) {
        parsed.kind = ContentBundle::Kind::Resource;
        parsed.resources = ResourceBundle::Load(bytes, parsed.error);
    } else {
        parsed.kind = ContentBundle::Kind::Scene;
        parsed.scene = SceneBundle::Load(bytes, parsed.error);
    }
    progress.store(ParsedProgress, std::memory_order_relaxed);
    return parsed;
}

} // namespace

// The engine's side of content bundles: the loaded bundles, loads waiting for their worker,
// unloads waiting for their scene to be unregistered. Added to the engine by the first use.
class ContentBundleSystem final : public EngineModule {
public:
    static ContentBundleSystem& Get() {
        Engine& engine = Engine::Instance();
        if (auto* system = engine.GetModule<ContentBundleSystem>()) {
            return *system;
        }
        return *engine.AddModule(std::make_unique<ContentBundleSystem>());
    }

    struct PendingLoad {
        std::shared_ptr<ContentBundleRequest> request;
        fs::path path;
        // Shared with the task's lambda, so the value lives as long as either side still uses it.
        std::shared_ptr<std::atomic<float>> progress;
        Task<ParsedBundle> task;
    };
    struct PendingUnload {
        std::string scene; // still to unregister; empty when done
        std::shared_ptr<AsyncOperation> operation;
    };

    std::vector<std::shared_ptr<ContentBundle>> loadedBundles;
    std::vector<PendingLoad> loads;
    std::vector<PendingUnload> unloads;

    void OnFrameStart() override {
        // Hand-overs may start unloads; both lists are walked by index for that.
        for (size_t i = 0; i < loads.size();) {
            PendingLoad& load = loads[i];
            load.request->SetProgress(load.progress->load(std::memory_order_relaxed));
            if (!load.task.IsDone()) {
                ++i;
                continue;
            }
            // The entry is moved out and erased before the hand-over, so no reference into the
            // list is held if the hand-over leads to a new load being appended. The index stays
            // put because the next entry has slid into this place.
            PendingLoad finished = std::move(load);
            loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(i));
            HandOver(finished);
        }
        for (size_t i = 0; i < unloads.size();) {
            PendingUnload& unload = unloads[i];
            // A refusal leaves the name in place, and the next frame tries again.
            if (!unload.scene.empty() && Engine::Instance().Scenes().UnregisterScene(unload.scene)) {
                unload.scene.clear();
            }
            if (unload.scene.empty()) {
                // The operation is taken out before the erase destroys its entry, and completed
                // after it, when the list is consistent again.
                std::shared_ptr<AsyncOperation> operation = std::move(unload.operation);
                unloads.erase(unloads.begin() + static_cast<std::ptrdiff_t>(i));
                if (operation != nullptr) {
                    operation->SetProgress(1.0f);
                    operation->Complete();
                }
                continue;
            }
            ++i;
        }
    }

    void OnShutdown() override {
        for (PendingLoad& load : loads) {
            // Every task is asked to stop before any is destroyed. The read loop looks at the
            // request between pieces; parsing does not look at it.
            load.task.RequestStop();
        }
        loads.clear();
        // Walks a copy, because unloading a bundle erases it from the member list.
        for (const std::shared_ptr<ContentBundle>& bundle : std::vector(loadedBundles)) {
            bundle->Unload(false);
        }
        // Has to come last: the unloads just above append to this list.
        unloads.clear();
    }

    void HandOver(PendingLoad& load) {
        ContentBundleRequest& request = *load.request;
        ParsedBundle parsed;
        try {
            parsed = load.task.TakeResult();
        } catch (const std::exception& e) {
            // Both pointers stay null here, so a task that threw takes the same failure path as a
            // file that was refused.
            parsed.error = e.what();
        }
        if (parsed.resources == nullptr && parsed.scene == nullptr) {
            Fail(request, load.path, parsed.error);
            return;
        }
        auto bundle = std::make_shared<ContentBundle>();
        bundle->kind = parsed.kind;
        bundle->path = load.path;
        if (parsed.resources != nullptr) {
            for (const ResourceBundle::Item& item : parsed.resources->Items()) {
                bundle->items.push_back(item.asset);
            }
            // The bundle object is counted along with its items. The list holds weak pointers, so
            // tracking an asset does not keep it alive.
            bundle->items.push_back(std::shared_ptr<void>(parsed.resources));
            bundle->resources = std::move(parsed.resources);
        } else {
            const std::string name = parsed.scene->SceneName();
            SceneManager& manager = Engine::Instance().Scenes();
            if (!name.empty() && manager.HasScene(name)) {
                Fail(request, load.path,
                     fmt::format("Scene: its scene \"{}\" bears the name of a scene the game "
                                 "already has",
                                 name));
                return;
            }
            // A snapshot of the Resource bundles loaded by now. One that finishes later is not in
            // it, so a map's Resource file has to finish loading before its Scene file does.
            std::vector<std::shared_ptr<const ResourceBundle>> resources;
            for (const std::shared_ptr<ContentBundle>& other : loadedBundles) {
                if (other->resources != nullptr) {
                    resources.push_back(other->resources);
                }
            }
            if (SceneBundle::Register(manager, parsed.scene, std::move(resources))) {
                // Stays empty when nothing was registered; the bundle still counts as loaded, and
                // unloading it then has no name to release.
                bundle->registeredScene = name;
            }
            bundle->items.push_back(std::shared_ptr<void>(parsed.scene));
            bundle->scene = std::move(parsed.scene);
        }
        bundle->loaded = true;
        loadedBundles.push_back(bundle);
        // The result must be in place before the request completes, since whoever awaits it may
        // read it straight away.
        request.bundle = std::move(bundle);
        request.SetProgress(1.0f);
        request.Complete();
    }

    static void Fail(ContentBundleRequest& request, const fs::path& path, std::string error) {
        // A failed request always carries some text, so an empty error can be read as no failure.
        request.error = error.empty() ? "the bundle could not be loaded" : std::move(error);
        Log::Error("Bundle", "{}: {}", path.filename().string(), request.error);
        request.SetProgress(1.0f);
        request.Complete();
    }
};

std::shared_ptr<ContentBundleRequest> ContentBundle::LoadFromFileAsync(const fs::path& path) {
    ContentBundleSystem& system = ContentBundleSystem::Get();
    auto request = std::make_shared<ContentBundleRequest>();
    auto progress = std::make_shared<std::atomic<float>>(0.0f);
    // The lambda copies the path and the progress pointer, so the worker does not depend on the
    // caller's argument outliving this call.
    Task<ParsedBundle> task = TaskPool::Instance().Run(
        [path, progress](std::stop_token stop) { return ReadAndParse(path, *progress, stop); });
    system.loads.push_back({request, path, progress, std::move(task)});
    return request;
}

std::vector<std::string> ContentBundle::GetAllScenePaths() const {
    return scene != nullptr ? scene->ScenePaths() : std::vector<std::string>{};
}

// Dropping the returned operation cancels nothing: the unload queue holds its own reference and
// finishes the work.
void ContentBundle::Unload(bool unloadAllLoadedObjects) { (void)UnloadAsync(unloadAllLoadedObjects); }

std::shared_ptr<AsyncOperation> ContentBundle::UnloadAsync(bool unloadAllLoadedObjects) {
    auto operation = std::make_shared<AsyncOperation>();
    if (!loaded) {
        operation->SetProgress(1.0f);
        operation->Complete();
        return operation;
    }
    // Cleared first, so a repeated call takes the early exit above and gets an operation that is
    // already complete.
    loaded = false;
    ContentBundleSystem& system = ContentBundleSystem::Get();
    // The engine's reference goes here while members are still used below, so the caller must hold
    // one of its own, as the copied lists in OnShutdown and UnloadAllAssetBundles do.
    std::erase_if(system.loadedBundles,
                  [this](const std::shared_ptr<ContentBundle>& held) { return held.get() == this; });
    // Must run before the reset below, which may free the item list. The kind stored beside each
    // untyped pointer tells which cast is right.
    if (unloadAllLoadedObjects && resources != nullptr) {
        for (const ResourceBundle::Item& item : resources->Items()) {
            if (item.kind == ResourceItemKind::Mesh) {
                static_cast<Mesh*>(item.asset.get())->Clear();
            } else if (item.kind == ResourceItemKind::Texture) {
                static_cast<Texture2D*>(item.asset.get())->Resize(1, 1);
            }
        }
    }
    resources.reset();
    scene.reset();
    std::string sceneName = std::exchange(registeredScene, {});
    // When the scene cannot be released yet, its name goes into the queue and OnFrameStart keeps
    // trying.
    if (!sceneName.empty() && Engine::Instance().Scenes().UnregisterScene(sceneName)) {
        sceneName.clear();
    }
    system.unloads.push_back({std::move(sceneName), operation});
    return operation;
}

void ContentBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // The getter returns a copy, so each unload can erase from the real list during this loop.
    for (const std::shared_ptr<ContentBundle>& bundle : GetAllLoadedAssetBundles()) {
        bundle->Unload(unloadAllObjects);
    }
}

std::vector<std::shared_ptr<ContentBundle>> ContentBundle::GetAllLoadedAssetBundles() {
    return ContentBundleSystem::Get().loadedBundles;
}

std::shared_ptr<AsyncOperation> ContentBundle::UnloadUnusedAssetsAsync() {
    ContentBundleSystem& system = ContentBundleSystem::Get();
    Resources::UnloadUnusedAssets();
    auto operation = std::make_shared<AsyncOperation>();
    // With no scene name to wait for, the entry completes in the next pass over the unload list.
    system.unloads.push_back({std::string(), operation});
    return operation;
}

size_t ContentBundle::LiveAssetCount() const {
    return static_cast<size_t>(
        std::count_if(items.begin(), items.end(), [](const std::weak_ptr<void>& item) { return !item.expired(); }));
}

} // namespace ob
