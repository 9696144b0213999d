#pragma once

#include "platform/core/Math.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

class GameObject;
class ResourceBundle;
class Scene;
class SceneManager;

// A map's "Scene" file: a JSON document of objects (file-local id, name, tag, layer, active flag,
// parent, local pose) and their components by registered type name with their fields; fields name
// other objects and components by id and Resource items by name. The document is untrusted: Load
// scans the nesting before parsing, checks every number, the format and version, count and length
// caps, unique ids, existing parents, cycles and depth, and fails with an error naming the object.
// Build makes the objects; what only the registry can judge (field values, references of the right
// kind) fails the build, which then leaves nothing behind.
class SceneBundle {
public:
    static constexpr std::string_view Format = "OblimarScene";
    // The newest document version this build reads.
    static constexpr int Version = 1;

    struct ComponentEntry {
        std::string type;
        // Absent: nothing refers to it.
        std::optional<int64_t> id;
        nlohmann::json fields = nlohmann::json::object();
    };
    struct ObjectEntry {
        int64_t id = 0;
        std::string name;
        std::string tag = "Untagged";
        int layer = 0;
        bool active = true;
        // Index into Objects() of the parent, -1 for a root.
        int parent = -1;
        Vector3 position{0.0f};
        Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
        Vector3 scale{1.0f};
        std::vector<ComponentEntry> components;
    };

    // Null, with `error` set, when the document is not sound. Touches no game object (it may run on
    // a worker thread); Build and the registered scene run on the main thread.
    static std::shared_ptr<SceneBundle> Load(std::span<const uint8_t> bytes, std::string& error);
    static std::shared_ptr<SceneBundle> LoadFile(const std::filesystem::path& path, std::string& error);

    const std::vector<std::string>& ScenePaths() const { return scenePaths; }
    // The file name, without extension, of the first scene path; empty when the bundle lists none.
    std::string SceneName() const;
    const std::vector<ObjectEntry>& Objects() const { return objects; }

    // Makes every object in `scene` (roots in file order), asleep until the end, then gives each its
    // active flag. Unknown component types and fields are skipped with a log line. False, with
    // `error` naming the object, component and field, when a field cannot be read; then every object
    // made so far is destroyed at once. `resources` may be null for a scene that names no item.
    bool Build(Scene& scene, const ResourceBundle* resources, std::string& error) const;

    // Registers the scene under SceneName() as a stepped scene (a share of the objects per frame),
    // so that SceneManager::LoadSceneAsync loads it with progress and held activation. The bundles
    // are kept alive by the registration until SceneManager::UnregisterScene(SceneName()). A build
    // failure is logged and leaves the scene empty.
    // False, registering nothing, when the bundle lists no scene path (there is no name to load).
    [[nodiscard]] static bool Register(SceneManager& manager, std::shared_ptr<const SceneBundle> scene,
                                       std::shared_ptr<const ResourceBundle> resources);
    // The same with asset names resolved against several Resource bundles, the first holding a name
    // giving it (the Resource bundles loaded when the scene's bundle finished loading).
    [[nodiscard]] static bool Register(SceneManager& manager, std::shared_ptr<const SceneBundle> scene,
                                       std::vector<std::shared_ptr<const ResourceBundle>> resources);

private:
    friend class SceneBundleBuild;
    std::vector<std::string> scenePaths;
    std::vector<ObjectEntry> objects;
};

} // namespace ob
