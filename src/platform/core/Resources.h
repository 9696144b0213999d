#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace ob {

class GameObject;

// A resource load that completes on the main thread in a later frame (the engine's dispatcher runs
// it), so that callers can spread loads over frames. Routines await it through its shared pointer.
class ResourceRequest {
public:
    bool IsDone() const { return done; }
    // The loaded value when it is of type T; null before completion and when the load failed.
    template <typename T> std::shared_ptr<T> Get() const {
        return done && type == typeid(T) ? std::static_pointer_cast<T>(value) : nullptr;
    }

private:
    friend class Resources;
    std::type_index type = typeid(void);
    std::shared_ptr<void> value;
    bool done = false;
};

// A template hierarchy for Instantiate, kept out of every scene: its components never wake.
class Prefab {
public:
    explicit Prefab(std::string name);
    ~Prefab();
    Prefab(const Prefab&) = delete;
    Prefab& operator=(const Prefab&) = delete;
    GameObject* Root() const { return root; }

private:
    GameObject* root;
};

// Built-in content by the game's resource paths ("Tavik Assets/Tavik_Settings", car templates, ...).
// Content registers a loader per path; the first Load runs it and the result is kept until Reset.
class Resources {
public:
    template <typename T> static void Register(std::string path, std::function<std::shared_ptr<T>()> loader) {
        Add(std::move(path), typeid(T), [loader = std::move(loader)]() -> std::shared_ptr<void> { return loader(); });
    }

    // Null, with a log line, when nothing of type T is registered at the path or its loader fails.
    template <typename T> static std::shared_ptr<T> Load(std::string_view path) {
        return std::static_pointer_cast<T>(LoadAs(path, typeid(T)));
    }

    // As Load, completed in a later frame; a failed load completes with a null value.
    template <typename T> static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path) {
        return LoadAsyncAs(path, typeid(T));
    }

    static bool Exists(std::string_view path);
    // Paths registered under a folder ("Cars/" lists "Cars/Sedan", ...), sorted.
    static std::vector<std::string> List(std::string_view folder);
    // Forgets loaded values; registrations stay.
    static void ReleaseLoaded();
    // Forgets the loaded values nothing outside holds any more (after a map's bundles went), so
    // they are freed; the next Load makes them again. Returns how many were freed.
    static size_t UnloadUnusedAssets();
    // Forgets everything (tests).
    static void Reset();

private:
    static void Add(std::string path, std::type_index type, std::function<std::shared_ptr<void>()> loader);
    static std::shared_ptr<void> LoadAs(std::string_view path, std::type_index type);
    static std::shared_ptr<ResourceRequest> LoadAsyncAs(std::string_view path, std::type_index type);
};

} // namespace ob
