/*
 * Keeps one process-wide map from path to a typed loader and the value it made, and manages the
 * root objects of prefabs. Registering only stores the loader; the first load runs it and caches
 * the shared pointer, which later loads return. An asynchronous load posts the same lookup to the
 * main-thread dispatcher, so both kinds share the cache and the error logs.
 */
#include "platform/core/Resources.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Task.h"

#include <exception>
#include <map>

namespace ob {

Prefab::Prefab(std::string name) : root(GameObject::CreateDetached(std::move(name))) {}

Prefab::~Prefab() { DestroyImmediate(root); }

namespace {
struct Entry {
    std::type_index type;
    std::function<std::shared_ptr<void>()> loader;
    std::shared_ptr<void> loaded;
};
std::map<std::string, Entry, std::less<>>& Entries() {
    static std::map<std::string, Entry, std::less<>> entries;
    return entries;
}
} // namespace

void Resources::Add(std::string path, std::type_index type, std::function<std::shared_ptr<void>()> loader) {
    // Registering a path again replaces its loader and drops the cached value; other holders keep
    // the old one alive.
    Entries().insert_or_assign(std::move(path), Entry{type, std::move(loader), nullptr});
}

std::shared_ptr<void> Resources::LoadAs(std::string_view path, std::type_index type) {
    auto found = Entries().find(path);
    if (found == Entries().end()) {
        Log::Error("Resources", "nothing is registered at '{}'", path);
        return nullptr;
    }
    Entry& entry = found->second;
    if (entry.type != type) {
        Log::Error("Resources", "'{}' holds another type of content", path);
        return nullptr;
    }
    if (!entry.loaded) {
        try {
            // Only a non-null result counts as loaded, so a loader that throws or returns null
            // runs again on the next load.
            entry.loaded = entry.loader();
        } catch (const std::exception& e) {
            Log::Error("Resources", "loading '{}' failed: {}", path, e.what());
            return nullptr;
        }
        if (!entry.loaded) {
            Log::Error("Resources", "loading '{}' gave nothing", path);
        }
    }
    return entry.loaded;
}

std::shared_ptr<ResourceRequest> Resources::LoadAsyncAs(std::string_view path, std::type_index type) {
    auto request = std::make_shared<ResourceRequest>();
    request->type = type;
    // The path is copied because the caller's view may be gone by the time this runs.
    MainThreadDispatcher::Post([request, path = std::string(path)] {
        request->value = LoadAs(path, request->type);
        request->done = true;
    });
    return request;
}

bool Resources::Exists(std::string_view path) { return Entries().find(path) != Entries().end(); }

std::vector<std::string> Resources::List(std::string_view folder) {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : Entries()) {
        // A plain prefix test: "Car" would also match "Cars/Sedan", so a folder needs its trailing
        // slash.
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
            paths.push_back(path);
        }
    }
    return paths;
}

void Resources::ReleaseLoaded() {
    for (auto& [path, entry] : Entries()) {
        entry.loaded.reset();
    }
}

size_t Resources::UnloadUnusedAssets() {
    size_t freed = 0;
    for (auto& [path, entry] : Entries()) {
        // A count of 1 means that only this map holds the value.
        if (entry.loaded != nullptr && entry.loaded.use_count() == 1) {
            entry.loaded.reset();
            ++freed;
        }
    }
    return freed;
}

void Resources::Reset() { Entries().clear(); }

} // namespace ob
