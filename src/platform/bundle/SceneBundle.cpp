/*
 * Turns a JSON scene document into a checked list of plain entries, then turns those entries into
 * game objects a batch at a time. Load first reads the objects one by one, then links parents and
 * rejects cycles, so the build can index by parent without checking again. SceneBundleBuild keeps
 * its position between Step calls and finishes each phase for the whole document before the next
 * begins, because later phases look up what earlier ones made. Build runs the steps back to back,
 * while Register hands them to the scene manager one call at a time.
 */
#include "platform/bundle/SceneBundle.h"

#include "platform/bundle/BundleJson.h"
#include "platform/bundle/BundleLimits.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/RenderSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ob {

namespace {

using nlohmann::json;

// Reads one object's members; the first failure names the object and the member.
class EntryReader {
public:
    // Keeps a reference to the JSON value, not a copy, so the value must outlive the reader.
    EntryReader(const json& value, std::string where) : object(value), where(std::move(where)) {}
    std::string error;

    // Returns false so that a check can report and leave in one statement. A later failure does
    // not replace the first text. With where set to object 3, a bad tag gives: object 3: "tag" is
    // not a string.
    template <typename... Args> bool Fail(fmt::format_string<Args...> format, Args&&... args) {
        if (error.empty()) {
            error = where + ": " + fmt::format(format, std::forward<Args>(args)...);
        }
        return false;
    }
    // An absent key succeeds and leaves out as it was, which is how the defaults in ObjectEntry
    // survive: an object without a tag stays "Untagged". Bool and Floats follow the same rule.
    bool String(const char* key, std::string& out) {
        auto found = object.find(key);
        if (found == object.end()) {
            return true;
        }
        if (!found->is_string()) {
            return Fail("\"{}\" is not a string", key);
        }
        out = found->get<std::string>();
        // The limit counts bytes, not characters, so a name in a multi-byte encoding reaches it
        // sooner. A string of exactly the limit passes.
        if (out.size() > BundleLimits::MaxNameBytes) {
            return Fail("\"{}\" is longer than {} bytes", key, BundleLimits::MaxNameBytes);
        }
        return true;
    }
    bool Bool(const char* key, bool& out) {
        auto found = object.find(key);
        if (found == object.end()) {
            return true;
        }
        if (!found->is_boolean()) {
            return Fail("\"{}\" is not true or false", key);
        }
        out = found->get<bool>();
        return true;
    }
    // Null counts as absent here, so "parent": null and no parent at all both give a root. Whether
    // an id is required is left to the caller.
    bool Id(const char* key, std::optional<int64_t>& out) {
        auto found = object.find(key);
        if (found == object.end() || found->is_null()) {
            return true;
        }
        // The JSON library counts unsigned values as integers too, so those above INT64_MAX need
        // their own test: 9223372036854775808 would otherwise turn negative in the conversion
        // below. A number written as 1.0 is a float and is refused.
        if (!found->is_number_integer() || (found->is_number_unsigned() && found->get<uint64_t>() > INT64_MAX)) {
            return Fail("\"{}\" is not a whole-number id", key);
        }
        out = found->get<int64_t>();
        return true;
    }
    // The caller's array must hold count floats. The whole JSON array is checked before the first
    // write, so on failure the defaults are still intact.
    bool Floats(const char* key, float* out, size_t count) {
        auto found = object.find(key);
        if (found == object.end()) {
            return true;
        }
        if (!found->is_array() || found->size() != count ||
            !std::all_of(found->begin(), found->end(), [](const json& v) { return v.is_number(); })) {
            return Fail("\"{}\" is not an array of {} numbers", key, count);
        }
        for (size_t i = 0; i < count; ++i) {
            out[i] = (*found)[i].get<float>();
        }
        return true;
    }

    // Const, so operator[] may not be used for a key that might be missing; the readers go through
    // find instead.
    const json& object;
    // Prefix of the error text, read at the moment Fail runs. Load extends it once the object's
    // name is known.
    std::string where;
};

} // namespace

// Checks run from cheap to costly: size, syntax, header, then objects. A failure at any point
// returns null and drops the half-filled bundle with its last pointer.
std::shared_ptr<SceneBundle> SceneBundle::Load(std::span<const uint8_t> bytes, std::string& error) {
    error.clear();
    auto fail = [&](std::string text) {
        error = "Scene: " + std::move(text);
        return nullptr;
    };
    if (bytes.size() > BundleLimits::MaxFileBytes) {
        return fail(fmt::format("{} bytes, more than {}", bytes.size(), BundleLimits::MaxFileBytes));
    }
    json root;
    std::string jsonError;
    if (!BundleJson::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "document",
                           root, jsonError)) {
        return fail(jsonError);
    }
    if (!root.is_object()) {
        return fail("the document is not a JSON object");
    }
    // The contains test comes first because operator[] on a non-const JSON object would insert a
    // null member for a missing key.
    if (!root.contains("format") || root["format"] != Format) {
        return fail(fmt::format("\"format\" is not \"{}\"", Format));
    }
    // A missing version becomes a null value, which the integer test below refuses. The reference
    // keeps that temporary alive to the end of the function.
    const json& version = root.contains("version") ? root["version"] : json();
    if (!version.is_number_integer() || version.get<int64_t>() < 1) {
        return fail("\"version\" is not a whole number of at least 1");
    }
    if (version.get<int64_t>() > Version) {
        return fail(fmt::format("version {} is newer than this game reads ({})", version.get<int64_t>(), Version));
    }
    auto bundle = std::make_shared<SceneBundle>();
    // The list is optional. Without it the bundle can still be built directly, but SceneName is
    // empty and Register refuses it.
    if (auto scenes = root.find("scenes"); scenes != root.end()) {
        if (!scenes->is_array() || scenes->size() > BundleLimits::MaxScenePaths) {
            return fail(fmt::format("\"scenes\" is not an array of at most {} paths", BundleLimits::MaxScenePaths));
        }
        for (const json& path : *scenes) {
            if (!path.is_string() || path.get_ref<const std::string&>().size() > BundleLimits::MaxNameBytes) {
                return fail("a scene path is not a string of a sensible length");
            }
            bundle->scenePaths.push_back(path.get<std::string>());
        }
    }
    // Unlike the scene list this member is required, though an empty array is accepted and gives a
    // scene with no objects.
    auto objects = root.find("objects");
    if (objects == root.end() || !objects->is_array()) {
        return fail("\"objects\" is not an array");
    }
    if (objects->size() > BundleLimits::MaxObjects) {
        return fail(fmt::format("{} objects, more than {}", objects->size(), BundleLimits::MaxObjects));
    }
    // Objects and components share one id space: a reference names either.
    std::unordered_map<int64_t, int> objectIndex;
    // Used as a set: only the keys matter. It spans objects and components, while objectIndex
    // holds objects alone, since a parent must be an object.
    std::unordered_map<int64_t, bool> usedIds;
    // Parent ids as read, parallel to bundle->objects. They become indices after this loop,
    // because a child may be listed before its parent.
    std::vector<std::optional<int64_t>> parentIds;
    bundle->objects.reserve(objects->size());
    parentIds.reserve(objects->size());
    for (size_t i = 0; i < objects->size(); ++i) {
        const json& value = (*objects)[i];
        if (!value.is_object()) {
            return fail(fmt::format("object {} is not a JSON object", i));
        }
        EntryReader reader(value, fmt::format("object {}", i));
        ObjectEntry entry;
        std::optional<int64_t> id;
        std::optional<int64_t> parent;
        float position[3] = {0, 0, 0};
        float rotation[4] = {0, 0, 0, 1};
        float scale[3] = {1, 1, 1};
        // Id and name are read before the rest so that later messages, including those of the
        // components, can carry the name.
        bool ok = reader.Id("id", id) && reader.String("name", entry.name);
        if (ok && !entry.name.empty()) {
            reader.where += fmt::format(" (\"{}\")", entry.name);
        }
        ok = ok && reader.String("tag", entry.tag) && reader.Bool("active", entry.active) &&
             reader.Id("parent", parent) && reader.Floats("position", position, 3) &&
             reader.Floats("rotation", rotation, 4) && reader.Floats("scale", scale, 3);
        // Must come before the duplicate test, which dereferences the id.
        if (ok && !id) {
            ok = reader.Fail("\"id\" is missing");
        }
        // The object is const here, so the key has to be known to exist before operator[] is used
        // on it.
        if (ok && value.contains("layer")) {
            const json& layer = value["layer"];
            if (!layer.is_number_integer() || layer.get<int64_t>() < 0 || layer.get<int64_t>() > 31) {
                ok = reader.Fail("\"layer\" is not a whole number from 0 to 31");
            } else {
                entry.layer = static_cast<int>(layer.get<int64_t>());
            }
        }
        if (ok && !usedIds.emplace(*id, true).second) {
            ok = reader.Fail("id {} is used twice", *id);
        }
        // The document stores x, y, z, w and the constructor takes w first, hence index 3 in
        // front. The default 0, 0, 0, 1 is thus the identity.
        Quaternion q(rotation[3], rotation[0], rotation[1], rotation[2]);
        float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Guards the division by length further down. A rotation of 0, 0, 0, 2 passes with length
        // 2 and is stored as the identity, while all zeros fails. Writing the test as a negated
        // "greater than" makes NaN fail as well.
        if (ok && !(length > 1e-6f && std::isfinite(length))) {
            ok = reader.Fail("\"rotation\" is not a rotation (length {})", length);
        }
        if (ok && value.contains("components")) {
            const json& components = value["components"];
            if (!components.is_array() || components.size() > BundleLimits::MaxComponentsPerObject) {
                ok = reader.Fail("\"components\" is not an array of at most {}", BundleLimits::MaxComponentsPerObject);
            }
            for (size_t c = 0; ok && c < components.size(); ++c) {
                const json& component = components[c];
                EntryReader creader(component, fmt::format("{}, component {}", reader.where, c));
                ComponentEntry centry;
                if (!component.is_object()) {
                    ok = reader.Fail("component {} is not a JSON object", c);
                    break;
                }
                ok = creader.String("type", centry.type) && creader.Id("id", centry.id);
                if (ok && centry.type.empty()) {
                    ok = creader.Fail("\"type\" is missing");
                }
                if (ok && centry.id && !usedIds.emplace(*centry.id, true).second) {
                    ok = creader.Fail("id {} is used twice", *centry.id);
                }
                // Without "fields" the entry keeps its empty object, so the build finds nothing to
                // read for that component.
                if (ok && component.contains("fields")) {
                    if (!component["fields"].is_object()) {
                        ok = creader.Fail("\"fields\" is not a JSON object");
                    } else {
                        centry.fields = component["fields"];
                    }
                }
                if (!ok) {
                    // The return after the loop reports the outer reader's error, so the
                    // component's text has to be carried over.
                    reader.error = creader.error;
                    break;
                }
                entry.components.push_back(std::move(centry));
            }
        }
        if (!ok) {
            return fail(reader.error);
        }
        entry.id = *id;
        entry.position = {position[0], position[1], position[2]};
        entry.rotation = q / length;
        entry.scale = {scale[0], scale[1], scale[2]};
        // i is also the entry's index in bundle->objects, because a bad object ends the load
        // instead of being skipped.
        objectIndex.emplace(entry.id, static_cast<int>(i));
        parentIds.push_back(parent);
        bundle->objects.push_back(std::move(entry));
    }
    for (size_t i = 0; i < bundle->objects.size(); ++i) {
        if (!parentIds[i]) {
            continue;
        }
        // An id that belongs to a component is not in this map, so naming a component as parent
        // fails here too.
        auto found = objectIndex.find(*parentIds[i]);
        if (found == objectIndex.end()) {
            return fail(fmt::format("object {} (id {}): parent {} is not an object of this scene", i,
                                    bundle->objects[i].id, *parentIds[i]));
        }
        bundle->objects[i].parent = found->second;
    }
    // Depth of each object, worked out once per object: 0 unknown, -1 on the walk now, else depth + 1.
    std::vector<int> depth(bundle->objects.size(), 0);
    std::vector<int> walk;
    for (size_t start = 0; start < bundle->objects.size(); ++start) {
        walk.clear();
        int at = static_cast<int>(start);
        // Climbs from start towards the root, marking what it passes, and stops at a root or at an
        // object already marked or measured. With object 0 under 1 and 1 under root 2, the walk is
        // 0, 1, 2.
        while (at >= 0 && depth[at] == 0) {
            depth[at] = -1;
            walk.push_back(at);
            at = bundle->objects[at].parent;
        }
        // Finished walks leave positive values behind, so a -1 can only come from this walk: the
        // climb has met itself. An object that is its own parent is caught the same way after one
        // step.
        if (at >= 0 && depth[at] == -1) {
            return fail(
                fmt::format("object {} (id {}) is its own ancestor (a parent cycle)", at, bundle->objects[at].id));
        }
        int known = at >= 0 ? depth[at] : 0;
        // Goes back down from the topmost object, adding one per level. For the walk 0, 1, 2
        // above, known starts at 0 and the stored values are 1 for object 2, 2 for object 1 and 3
        // for object 0.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            depth[*it] = ++known;
            // A root is stored as 1, not 0, so the limit is raised by one to match.
            if (known > BundleLimits::MaxHierarchyDepth + 1) {
                return fail(fmt::format("object {} (id {}) lies deeper than {} levels", *it, bundle->objects[*it].id,
                                        BundleLimits::MaxHierarchyDepth));
            }
        }
    }
    return bundle;
}

std::shared_ptr<SceneBundle> SceneBundle::LoadFile(const std::filesystem::path& path, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ImageCodec::ReadFile(path, bytes, BundleLimits::MaxFileBytes, error)) {
        // Load adds this prefix to its own errors, so only a failed read needs it here.
        error = "Scene: " + error;
        return nullptr;
    }
    return Load(bytes, error);
}

std::string SceneBundle::SceneName() const {
    if (scenePaths.empty()) {
        return {};
    }
    std::string_view path = scenePaths.front();
    // Both separators are accepted whatever the platform. "Maps/Arena.v2.scene" gives "Arena.v2",
    // since only the last extension goes. A path ending in a separator gives an empty name.
    size_t slash = path.find_last_of("/\\");
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    // A dot in first place is part of the name, not the start of an extension: ".hidden" stays
    // whole.
    return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

// One build in steps: objects, then parents, then components, then fields, then active flags.
class SceneBundleBuild {
public:
    // Objects (or components, or fields of that many objects) handled per step.
    static constexpr size_t ObjectsPerStep = 4000;

    // Asset names resolve against `resources` in order; the first bundle holding the name gives it.
    SceneBundleBuild(std::shared_ptr<const SceneBundle> document,
                     std::vector<std::shared_ptr<const ResourceBundle>> resources)
        : document(std::move(document)), resources(std::move(resources)) {}

    // Progress in [0, 1]; 1 when done (also after a failure, with `error` set).
    float Step(Scene& scene);
    // Empty unless the build failed. Step returns 1 either way, so callers must look here to tell
    // the two apart.
    std::string error;

private:
    void Fail(std::string text);
    const SceneBundle& Doc() const { return *document; }

    std::shared_ptr<const SceneBundle> document;
    std::vector<std::shared_ptr<const ResourceBundle>> resources;
    // Parallel to the document's objects, so an entry's parent index can be used on it directly.
    std::vector<Ref<GameObject>> made;
    // Indexed by object, then by position in the entry's component list. A skipped component keeps
    // a null slot so that the positions still match.
    std::vector<std::vector<Ref<Component>>> components;
    // Holds objects and components under their file ids. Load has made the ids unique, so no
    // emplace here is dropped.
    std::unordered_map<int64_t, Ref<Object>> byId;
    // 0 to 4 are the phases in Step; 5 means finished or failed.
    int phase = 0;
    // First object the current phase has not handled yet; goes back to 0 when the phase changes.
    size_t next = 0;
};

void SceneBundleBuild::Fail(std::string text) {
    error = std::move(text);
    // Destroys roots only, as children go with their parent. This relies on the parenting phase
    // being complete, which holds because only field reading calls Fail. Slots whose object is
    // already gone are passed over.
    for (size_t i = 0; i < made.size(); ++i) {
        GameObject* object = made[i].Get();
        if (object != nullptr && object->GetTransform()->GetParent() == nullptr) {
            DestroyImmediate(object);
        }
    }
    made.clear();
    phase = 5;
}

// Call repeatedly with the same scene until it returns 1. One call does one batch of one phase:
// 10000 objects take three calls (4000, 4000, 2000) in each of the first four phases and one for
// the last, 13 in total.
float SceneBundleBuild::Step(Scene& scene) {
    const auto& objects = Doc().objects;
    size_t total = objects.size();
    size_t end = std::min(total, next + ObjectsPerStep);
    switch (phase) {
    case 0:
        if (next == 0) {
            // A map's scene has the engine's sky until something of the map's own replaces it.
            RenderSettings::Current().skybox = RenderSettings::DefaultSkybox();
        }
        for (; next < end; ++next) {
            const SceneBundle::ObjectEntry& entry = objects[next];
            GameObject* object = GameObject::Create(entry.name, scene);
            // Asleep until every field is set: a component must not wake on half its data.
            object->SetActive(false);
            object->SetTag(entry.tag);
            object->SetLayer(entry.layer);
            made.push_back(object);
            byId.emplace(entry.id, Ref<Object>(object));
        }
        break;
    case 1:
        // A separate phase because a parent may come later in the file than its child; by now made
        // holds every object.
        for (; next < end; ++next) {
            const SceneBundle::ObjectEntry& entry = objects[next];
            Transform* transform = made[next]->GetTransform();
            if (entry.parent >= 0) {
                transform->SetParent(made[static_cast<size_t>(entry.parent)]->GetTransform(), false);
            }
            // Set after the parent, so that the document's values stand as the pose relative to
            // it.
            transform->SetLocalPositionAndRotation(entry.position, entry.rotation);
            transform->SetLocalScale(entry.scale);
        }
        break;
    case 2:
        // Does nothing after the first batch of this phase, so slots already filled are kept.
        components.resize(total);
        for (; next < end; ++next) {
            for (const SceneBundle::ComponentEntry& entry : objects[next].components) {
                Component* component = nullptr;
                if (ComponentRegistry::Find(entry.type) == nullptr) {
                    Log::Warning("Bundle", "object {} (\"{}\"): no component type \"{}\", skipped", objects[next].id,
                                 objects[next].name, entry.type);
                } else {
                    component = made[next]->AddComponentByName(entry.type);
                }
                components[next].push_back(component);
                if (entry.id && component != nullptr) {
                    byId.emplace(*entry.id, Ref<Object>(component));
                }
            }
        }
        break;
    // Starts once all components exist, so a field can refer to an object or component further on
    // in the file. An id whose component was skipped resolves to null.
    case 3: {
        FieldReadContext context;
        context.resolve = [this](int64_t id) -> Object* {
            auto found = byId.find(id);
            return found != byId.end() ? found->second.Get() : nullptr;
        };
        context.resolveAsset = [this](std::string_view name) {
            for (const auto& items : resources) {
                // A null bundle in the list is passed over, which is how a scene without resources
                // gets here. A name found nowhere gives an empty handle.
                if (items != nullptr && items->Find(name) != nullptr) {
                    return items->Resolve(name);
                }
            }
            return AssetHandle{};
        };
        for (; next < end; ++next) {
            const SceneBundle::ObjectEntry& entry = objects[next];
            for (size_t c = 0; c < entry.components.size(); ++c) {
                Component* component = components[next][c].Get();
                if (component == nullptr) {
                    continue;
                }
                const SceneBundle::ComponentEntry& centry = entry.components[c];
                // Not null at this point: a component exists only if its type was found in the
                // registry in the phase before.
                const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find(centry.type);
                // The JSON library keeps object members sorted by key, so fields are read in that
                // order and not in the order of the file.
                for (const auto& [fieldName, value] : centry.fields.items()) {
                    const ComponentRegistry::FieldInfo* field = info->FindField(fieldName);
                    if (field == nullptr) {
                        Log::Warning("Bundle", "object {} (\"{}\"), {}: no field \"{}\", skipped", entry.id, entry.name,
                                     centry.type, fieldName);
                        continue;
                    }
                    try {
                        field->read(*component, value, context);
                    } catch (const std::exception& e) {
                        Fail(fmt::format("Scene: object {} (\"{}\"), {}, field \"{}\": {}", entry.id, entry.name,
                                         centry.type, fieldName, e.what()));
                        // Leaves at once: Fail has destroyed the objects this loop works on and
                        // set the final phase, which the code below the switch must not advance.
                        return 1.0f;
                    }
                }
            }
        }
        break;
    }
    case 4:
        // Children first, so that waking each root wakes its whole tree once, parents before children.
        for (size_t i = 0; i < total; ++i) {
            // Runs over the whole document in one step, without batches, so no frame sees a
            // half-woken scene.
            if (objects[i].parent >= 0) {
                made[i]->SetActive(objects[i].active);
            }
        }
        for (size_t i = 0; i < total; ++i) {
            if (objects[i].parent < 0) {
                made[i]->SetActive(objects[i].active);
            }
        }
        // Makes the shared code below move on to the finished state.
        next = total;
        break;
    default:
        return 1.0f;
    }
    // With no objects this holds at once, so an empty document still passes through each phase,
    // one call apiece.
    if (next >= total) {
        ++phase;
        next = 0;
    }
    // Must match the number of working phases above. After the first 4000 of 10000 objects,
    // progress is (0 + 0.4) / 5 = 0.08; when the first phase ends it is 0.2.
    constexpr float Phases = 5.0f;
    return phase >= 5 ? 1.0f
                      : std::min(0.99f, (static_cast<float>(phase) +
                                         (total > 0 ? static_cast<float>(next) / static_cast<float>(total) : 0.0f)) /
                                            Phases);
}

// Blocks until the scene is complete. Both pointers made here are non-owning, so this bundle and
// the resources must stay alive for the call; a null resources pointer stays null and is skipped
// in lookups.
bool SceneBundle::Build(Scene& scene, const ResourceBundle* resources, std::string& error) const {
    // The build holds the documents only for its own length, so it does not own them here.
    std::shared_ptr<const SceneBundle> self(std::shared_ptr<const SceneBundle>{}, this);
    std::shared_ptr<const ResourceBundle> items(std::shared_ptr<const ResourceBundle>{}, resources);
    SceneBundleBuild build(self, {items});
    while (build.Step(scene) < 1.0f) {
    }
    error = build.error;
    return error.empty();
}

bool SceneBundle::Register(SceneManager& manager, std::shared_ptr<const SceneBundle> scene,
                           std::shared_ptr<const ResourceBundle> resources) {
    return Register(manager, std::move(scene),
                    std::vector<std::shared_ptr<const ResourceBundle>>{std::move(resources)});
}

// The scene pointer must not be null, as its name is read first.
bool SceneBundle::Register(SceneManager& manager, std::shared_ptr<const SceneBundle> scene,
                           std::vector<std::shared_ptr<const ResourceBundle>> resources) {
    std::string name = scene->SceneName();
    if (name.empty()) {
        return false;
    }
    // Two levels of pointer: the outer slot is shared by copies of the callback, and the inner one
    // is the build in progress, null between loads.
    auto build = std::make_shared<std::shared_ptr<SceneBundleBuild>>();
    manager.RegisterSteppedScene(name, [scene, resources, build](Scene& target) {
        // A scene may be loaded again (a restart): each load starts a build of its own.
        if (*build == nullptr) {
            *build = std::make_shared<SceneBundleBuild>(scene, resources);
        }
        float progress = (*build)->Step(target);
        if (progress >= 1.0f) {
            if (!(*build)->error.empty()) {
                Log::Error("Bundle", "{}", (*build)->error);
            }
            // Empties the slot after success and failure alike, so the next load starts from the
            // first phase.
            build->reset();
        }
        return progress;
    });
    return true;
}

} // namespace ob
