/*
 * Turns a map description into a folder of bundles, preview and entry, checks it by loading it
 * back, and merges such folders into one catalogue. BuildMapFile parses the description and hands
 * it to BuildMap, which makes everything in memory, encrypts the bundles if asked, records their
 * hashes and sizes in the entry, writes the files and ends in ReloadMap. WriteCatalogue works
 * separately, from the entry files already on disk. The resource and scene bundles are tied
 * together by mesh and material names that two functions derive independently, so a naming change
 * has to be made in both. Failures come back as false with a message in `error`.
 */
#include "mapkit/MapKit.h"

#include "mapkit/MapImages.h"
#include "mapkit/MapNaming.h"
#include "platform/audio/AudioSystem.h"
#include "platform/bundle/BundleLimits.h"
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/ResourceWriter.h"
#include "platform/bundle/SceneBundle.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/RenderAssets.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace ob::mapkit {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Largest description or key file read; a description of a whole map is a few hundred kilobytes.
constexpr size_t MaxDescriptionBytes = 16u * 1024u * 1024u;
constexpr double BytesPerMegabyte = 1024.0 * 1024.0;
// A plane collides as a thin slab below its surface.
constexpr float PlaneColliderThickness = 0.1f;

// Three plain numbers in braces make nlohmann::json build the array [x, y, z].
json ToJson(const Vector3& v) { return {v.x, v.y, v.z}; }

// Also cuts a trailing carriage return, which std::getline leaves on lines that end in CR LF.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

bool WriteBytes(const fs::path& path, std::span<const uint8_t> bytes, std::string& error) {
    if (!ImageCodec::WriteFile(path, bytes, error)) {
        // The new message is formatted completely before it replaces `error`, so the old text can
        // be one of its arguments.
        error = fmt::format("{}: {}", path.filename().string(), error);
        return false;
    }
    return true;
}

// Dotted versions compared component by component; a missing component is lower than any present.
std::vector<long> VersionParts(const json& value) {
    // Numbers rather than text make "1.10" ({1, 10}) sort after "1.9" ({1, 9}), and "1.2" before
    // "1.2.0".
    std::vector<long> parts;
    if (!value.is_string()) {
        // A version that is missing or not a string yields no parts and so sorts before any real
        // one.
        return parts;
    }
    std::stringstream in(value.get<std::string>());
    std::string part;
    while (std::getline(in, part, '.')) {
        try {
            parts.push_back(std::stol(part));
        } catch (const std::exception&) {
            // One part that std::stol rejects discards the whole version, which then sorts first.
            // A part such as "2b" is accepted as 2, since stol stops at the first non-digit.
            return {};
        }
    }
    return parts;
}

// Percent-encodes one path segment byte by byte, so "my map" becomes "my%20map". A slash is
// encoded too, which keeps a name from splitting into two segments.
std::string EncodeSegment(std::string_view segment) {
    std::string out;
    // Unsigned, because std::isalnum is undefined for negative values and bytes of UTF-8 text
    // above 127 could be negative as char.
    for (unsigned char c : segment) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Looks up one component type per module and takes the whole module as registered when it is
// found, so repeated reloads in one process do not register it again.
void RegisterEngineComponents() {
    // The reload builds the scene through the registry, as the game does; the game registers these
    // at start-up, a standalone run does it here.
    if (ComponentRegistry::Find("MeshFilter") == nullptr) {
        Render::RegisterComponents();
    }
    if (ComponentRegistry::Find("BoxCollider") == nullptr) {
        Physics::RegisterComponents();
    }
    if (ComponentRegistry::Find("AudioSource") == nullptr) {
        Audio::RegisterComponents();
    }
}

// Holds the finished files until all are made. For a protected map BuildMap replaces the first two
// with their encrypted bytes, so later steps see what goes to disk.
struct BuiltFiles {
    std::vector<uint8_t> resource;
    std::vector<uint8_t> scene;
    std::vector<uint8_t> preview;
};

// Adds textures, then materials, then meshes, because each stage refers to the indices the writer
// returned for the one before.
bool MakeResource(const MapDescription& map, std::vector<uint8_t>& out, std::string& error) {
    ResourceWriter writer;
    std::map<std::string, int, std::less<>> textures;
    for (const TextureDesc& texture : map.textures) {
        std::vector<uint8_t> png;
        // The temporary pixel vector lives until the end of the whole condition, so its data
        // pointer stays valid during the encoding.
        if (!ImageCodec::EncodePng(TexturePixels(texture).data(), texture.size, texture.size, png, error)) {
            error = fmt::format("texture \"{}\": {}", texture.name, error);
            return false;
        }
        textures[texture.name] = writer.AddTexture(texture.name, std::move(png));
    }
    std::map<std::string, int, std::less<>> materials;
    for (const MaterialDesc& material : map.materials) {
        ResourceWriter::MaterialDesc desc;
        desc.name = material.name;
        desc.color = material.color;
        desc.metallic = material.metallic;
        desc.smoothness = material.smoothness;
        // -1 stands for no texture. A name that no texture carries makes at() throw, so the
        // description must have consistent names by this point.
        desc.texture = material.texture.empty() ? -1 : textures.at(material.texture);
        // Transparency is not a setting of its own here: an alpha of 0.99 already makes the
        // material transparent.
        desc.transparent = material.color.a < 1.0f;
        materials[material.name] = writer.AddMaterial(desc);
    }
    for (const ObjectDesc& object : map.objects) {
        if (!object.shape) {
            continue;
        }
        const ShapeEntry& shape = *object.shape;
        if (shape.render) {
            // MakeScene writes the same "_mesh" and "_collision" names into its components; the
            // two have to stay equal for the scene to find its meshes.
            writer.AddMesh(object.name + "_mesh", ShapeMesh(shape.shape), {materials.at(shape.material)});
        }
        // Independent of `render`, so an invisible object can still carry a collision mesh.
        if (shape.collider == ColliderKind::Mesh || shape.collider == ColliderKind::Convex) {
            writer.AddCollisionMesh(object.name + "_collision", ShapeCollision(shape.shape));
        }
    }
    out = writer.Write();
    return true;
}

// "@name" is that object's id, "@name/Type" the id of its first component of that type.
bool ResolveReferences(json& value, const std::map<std::string, int64_t, std::less<>>& ids, std::string& error) {
    // Walks arrays and objects recursively and replaces reference strings in place with numeric
    // ids; object keys are left alone. It stops at the first unknown name, with earlier references
    // already replaced.
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // A lone "@" is kept as ordinary text.
        if (text.size() > 1 && text[0] == '@') {
            auto found = ids.find(std::string_view(text).substr(1));
            if (found == ids.end()) {
                error = fmt::format("\"{}\" names no object or component of the description", text);
                return false;
            }
            // This assignment destroys the string that `text` refers to, so `text` must not be
            // read afterwards.
            value = found->second;
        }
        return true;
    }
    if (value.is_array() || value.is_object()) {
        for (auto& element : value) {
            if (!ResolveReferences(element, ids, error)) {
                return false;
            }
        }
    }
    return true;
}

// Works in three passes: object ids, then component lists with their ids, then the output. All ids
// exist before the first reference is resolved, so a field may point to an object or component
// described later.
bool MakeScene(const MapDescription& map, std::vector<uint8_t>& out, std::string& error) {
    // Ids: objects 1..n in description order, then components in order.
    std::map<std::string, int64_t, std::less<>> ids;
    int64_t nextId = 1;
    for (const ObjectDesc& object : map.objects) {
        ids[object.name] = nextId++;
    }
    struct Pending {
        std::string type;
        json fields;
    };
    // One list per object, in the same order as map.objects; the later passes rely on matching
    // indices.
    std::vector<std::vector<Pending>> components(map.objects.size());
    for (size_t i = 0; i < map.objects.size(); ++i) {
        const ObjectDesc& object = map.objects[i];
        auto& list = components[i];
        if (object.shape) {
            const ShapeEntry& shape = *object.shape;
            if (shape.render) {
                list.push_back({"MeshFilter", {{"mesh", object.name + "_mesh"}}});
                list.push_back({"MeshRenderer", {{"materials", {shape.material}}}});
            }
            Vector3 size = shape.shape.size;
            Vector3 centre(0.0f);
            // With a thickness of 0.1 the centre sits at -0.05, so the slab reaches from -0.1 up
            // to 0 and its top lies level with the plane.
            if (shape.shape.kind == ShapeKind::Plane) {
                size.y = PlaneColliderThickness;
                centre.y = -PlaneColliderThickness * 0.5f;
            }
            switch (shape.collider) {
            case ColliderKind::Box:
                list.push_back({"BoxCollider",
                                {{"center", ToJson(centre)}, {"size", ToJson(size)}, {"isTrigger", shape.trigger}}});
                break;
            // Both kinds use the one collision mesh MakeResource stored and differ only in the
            // "convex" flag.
            case ColliderKind::Mesh:
            case ColliderKind::Convex:
                list.push_back({"MeshCollider",
                                {{"sharedMesh", object.name + "_collision"},
                                 {"convex", shape.collider == ColliderKind::Convex},
                                 {"isTrigger", shape.trigger}}});
                break;
            case ColliderKind::None:
                break;
            }
        }
        // The description's own components follow those derived from the shape, so on equal types
        // a reference "@name/Type" means the shape's component.
        for (const ComponentDesc& component : object.components) {
            list.push_back({component.type, component.fields});
        }
    }
    std::vector<std::vector<int64_t>> componentIds(map.objects.size());
    for (size_t i = 0; i < map.objects.size(); ++i) {
        for (const Pending& component : components[i]) {
            // Component ids continue after the last object id: two objects with two components and
            // one get 1 and 2, their components 3, 4 and 5.
            int64_t id = nextId++;
            componentIds[i].push_back(id);
            // emplace leaves an existing entry alone, which is what makes the first component of a
            // type win.
            ids.emplace(map.objects[i].name + "/" + component.type, id);
        }
    }
    json objects = json::array();
    for (size_t i = 0; i < map.objects.size(); ++i) {
        const ObjectDesc& object = map.objects[i];
        Quaternion q = Quat::Euler(object.rotationDegrees);
        json entry = {{"id", ids.at(object.name)},
                      {"name", object.name},
                      {"tag", object.tag},
                      {"layer", object.layer},
                      {"active", object.active},
                      {"position", ToJson(object.position)},
                      {"rotation", {q.x, q.y, q.z, q.w}},
                      {"scale", ToJson(object.scale)}};
        // A root object gets no "parent" key at all.
        if (!object.parent.empty()) {
            entry["parent"] = ids.at(object.parent);
        }
        json list = json::array();
        for (size_t c = 0; c < components[i].size(); ++c) {
            json fields = components[i][c].fields;
            if (!ResolveReferences(fields, ids, error)) {
                error = fmt::format("object \"{}\", {}: {}", object.name, components[i][c].type, error);
                return false;
            }
            // componentIds was filled in the same order as the component list, so index c gives
            // the id that references were resolved against.
            list.push_back({{"type", components[i][c].type}, {"id", componentIds[i][c]}, {"fields", fields}});
        }
        entry["components"] = list;
        objects.push_back(entry);
    }
    json document = {{"format", SceneBundle::Format},
                     {"version", SceneBundle::Version},
                     {"scenes", {map.scenePath}},
                     {"objects", objects}};
    // nlohmann::json keeps object keys sorted, so the text does not depend on the order in which
    // keys were set.
    std::string text = document.dump(1) + "\n";
    out.assign(text.begin(), text.end());
    return true;
}

std::string Sha256Hex(std::span<const uint8_t> bytes) { return Crypto::ToHex(Crypto::Sha256Of(bytes)); }

// Puts the file name in front of the reader's message; `maxBytes` is the caller's limit for this
// kind of file.
bool ReadSmallFile(const fs::path& path, std::vector<uint8_t>& out, size_t maxBytes, std::string& error) {
    if (!ImageCodec::ReadFile(path, out, maxBytes, error)) {
        error = fmt::format("{}: {}", path.filename().string(), error);
        return false;
    }
    return true;
}

} // namespace

bool ReadKeyFile(const fs::path& path, MapKey& out, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadSmallFile(path, bytes, 4096, error)) {
        return false;
    }
    // Just the first two lines are read; anything after them is ignored.
    std::stringstream in(std::string(bytes.begin(), bytes.end()));
    std::string key, iv;
    std::getline(in, key);
    std::getline(in, iv);
    if (!Crypto::TryParseHex(Trim(key), out.key) || !Crypto::TryParseHex(Trim(iv), out.iv)) {
        error = "the key file is not two lines of 32 hex digits (key, then IV)";
        return false;
    }
    return true;
}

bool BuildMap(const MapDescription& map, const fs::path& outDir, const std::optional<MapKey>& key, BuildResult& result,
              std::string& error) {
    error.clear();
    // Checked before any work, and it is what allows the encryption step to dereference `key`. A
    // key given for an unprotected map is not used.
    if (map.protect && !key) {
        error = "the map sets UseProtect: give its key with --key-file";
        return false;
    }
    BuiltFiles files;
    if (!MakeResource(map, files.resource, error) || !MakeScene(map, files.scene, error)) {
        return false;
    }
    if (!ImageCodec::EncodePng(PreviewPixels(map).data(), PreviewSize, PreviewSize, files.preview, error)) {
        error = "preview: " + error;
        return false;
    }
    // Encryption has to come before the hashes and sizes below, because these describe the stored
    // files and ReloadMap hashes them before decrypting. The preview stays unencrypted.
    if (map.protect) {
        for (std::vector<uint8_t>* file : {&files.resource, &files.scene}) {
            std::vector<uint8_t> sealed;
            if (!Crypto::AesCbcTransform(Crypto::CipherDirection::Encrypt, *file, key->key, key->iv, sealed, error)) {
                return false;
            }
            *file = std::move(sealed);
        }
    }
    // Starts from the description's catalogue fields; the computed values below overwrite fields
    // of the same name.
    json entry = map.catalogue;
    // The download count belongs to the catalogue's map element, never to a version.
    entry.erase("Downloads");
    const bool ios = entry.value("IsSupportIos", false);
    // Both platforms name the same two files, so their hashes and sizes are equal. The iOS fields
    // are added just when the entry supports iOS.
    for (const char* platform : {"Android", "Ios"}) {
        if (std::string_view(platform) == "Ios" && !ios) {
            continue;
        }
        entry[fmt::format("UrlAssets{}", platform)] = ResourceFile;
        entry[fmt::format("UrlScene{}", platform)] = SceneFile;
        entry[fmt::format("Sha256Assets{}", platform)] = Sha256Hex(files.resource);
        entry[fmt::format("Sha256Scene{}", platform)] = Sha256Hex(files.scene);
        entry[fmt::format("SizeAssets{}", platform)] = files.resource.size();
        entry[fmt::format("SizeScene{}", platform)] = files.scene.size();
    }
    entry["UrlScreens"] = PreviewFile;
    // Text with two decimals, counting the two bundles but not the preview: 1572864 bytes give
    // "1.50".
    entry["WeightMegabites"] =
        fmt::format("{:.2f}", static_cast<double>(files.resource.size() + files.scene.size()) / BytesPerMegabyte);
    std::string entryText = entry.dump(2) + "\n";
    std::error_code ec;
    // A folder that already exists is not an error here, so a map can be rebuilt in place.
    fs::create_directories(outDir, ec);
    if (ec) {
        error = fmt::format("cannot make the output folder: {}", ec.message());
        return false;
    }
    // The entry is written last and || stops at the first failure, so no new entry is written for
    // bundles that did not reach the disk.
    if (!WriteBytes(outDir / ResourceFile, files.resource, error) ||
        !WriteBytes(outDir / SceneFile, files.scene, error) ||
        !WriteBytes(outDir / PreviewFile, files.preview, error) ||
        !WriteBytes(outDir / EntryFile, std::span(reinterpret_cast<const uint8_t*>(entryText.data()), entryText.size()),
                    error)) {
        return false;
    }
    // Set before the reload, so the caller has the entry even when the reload fails; the written
    // files stay in place then too.
    result.entry = entry;
    return ReloadMap(outDir, key, result.namingRows, error);
}

bool BuildMapFile(const fs::path& descriptionFile, const fs::path& outDir, const std::optional<MapKey>& key,
                  BuildResult& result, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadSmallFile(descriptionFile, bytes, MaxDescriptionBytes, error)) {
        return false;
    }
    // The last argument turns parse exceptions off; bad input comes back as a discarded value
    // instead.
    json document = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (document.is_discarded()) {
        error = fmt::format("{}: not valid JSON", descriptionFile.filename().string());
        return false;
    }
    MapDescription map;
    if (!ParseDescription(document, map, error)) {
        error = fmt::format("{}: {}", descriptionFile.filename().string(), error);
        return false;
    }
    return BuildMap(map, outDir, key, result, error);
}

bool ReloadMap(const fs::path& dir, const std::optional<MapKey>& key, std::vector<std::string>& rows,
               std::string& error) {
    rows.clear();
    std::vector<uint8_t> entryBytes;
    if (!ReadSmallFile(dir / EntryFile, entryBytes, MaxDescriptionBytes, error)) {
        return false;
    }
    json entry = json::parse(entryBytes.begin(), entryBytes.end(), nullptr, false);
    // Catches unparsable text as well, since a discarded value is not an object.
    if (!entry.is_object()) {
        error = "entry.json is not a JSON object";
        return false;
    }
    bool protect = entry.value("UseProtect", false);
    if (protect && !key) {
        error = "the map is protected: its key is needed to reload it";
        return false;
    }
    std::vector<uint8_t> bundles[2];
    // Index 0 is the resource bundle and 1 the scene. The Android hashes are compared because
    // BuildMap writes them for every map, unlike the iOS ones.
    const std::pair<std::string_view, const char*> files[] = {{ResourceFile, "Sha256AssetsAndroid"},
                                                              {SceneFile, "Sha256SceneAndroid"}};
    for (int i = 0; i < 2; ++i) {
        if (!ReadSmallFile(dir / files[i].first, bundles[i], BundleLimits::MaxFileBytes, error)) {
            return false;
        }
        // The hash covers the bytes as stored, so the comparison must come before decryption.
        if (entry.value(files[i].second, std::string()) != Sha256Hex(bundles[i])) {
            error = fmt::format("{} does not match its SHA-256 in entry.json", files[i].first);
            return false;
        }
        if (protect) {
            std::vector<uint8_t> plain;
            if (!Crypto::AesCbcTransform(Crypto::CipherDirection::Decrypt, bundles[i], key->key, key->iv, plain,
                                         error)) {
                error = fmt::format("{}: {}", files[i].first, error);
                return false;
            }
            bundles[i] = std::move(plain);
        }
    }
    // Loaded before the scene because building the scene takes these resources.
    auto resources = ResourceBundle::Load(bundles[0], error);
    if (resources == nullptr) {
        return false;
    }
    auto scene = SceneBundle::Load(bundles[1], error);
    if (scene == nullptr) {
        return false;
    }
    // Uses the running engine if there is one. Otherwise a temporary one lasts until return; being
    // declared after `resources` and `scene`, it is destroyed before them.
    std::unique_ptr<Engine> own;
    if (!Engine::HasInstance()) {
        own = std::make_unique<Engine>();
    }
    RegisterEngineComponents();
    Scene* target = Engine::Instance().Scenes().GetActiveScene();
    // The active scene may already hold objects. This count marks where the map's roots begin, so
    // the scan and the clean-up leave earlier ones alone.
    size_t rootsBefore = target->GetRootGameObjects().size();
    if (!scene->Build(*target, resources.get(), error)) {
        return false;
    }
    // Copies the pointers, so the loop that destroys the roots does not walk the scene's own list
    // while changing it.
    std::vector<GameObject*> built(target->GetRootGameObjects().begin() + static_cast<long>(rootsBefore),
                                   target->GetRootGameObjects().end());
    // Every object, pre-order, as the preparer's scan sees them (inactive ones included).
    std::vector<Transform*> stack;
    // Pushed in reverse because a stack returns the last entry first; the first root is then
    // visited first.
    for (auto it = built.rbegin(); it != built.rend(); ++it) {
        stack.push_back((*it)->GetTransform());
    }
    while (!stack.empty()) {
        Transform* t = stack.back();
        stack.pop_back();
        GameObject* object = t->GetGameObject();
        std::vector<std::string> types;
        for (Component* component : object->GetComponents<Component>()) {
            types.emplace_back(component->TypeName());
        }
        // Roots pass an empty parent name to NamingRows.
        std::string parent = t->GetParent() != nullptr ? t->GetParent()->GetGameObject()->GetName() : std::string();
        for (const std::string& row : NamingRows(object->GetName(), parent, object->ActiveInHierarchy(), types)) {
            rows.push_back(object->GetName() + ": " + row);
        }
        // Children go on in reverse for the same reason: for A with children B and C, C is pushed
        // before B, and the visits run A, B, C.
        for (int c = t->ChildCount() - 1; c >= 0; --c) {
            stack.push_back(t->GetChild(c));
        }
    }
    // Runs after the rows are collected, since the walk above still needs the objects.
    for (GameObject* root : built) {
        DestroyImmediate(root);
    }
    return true;
}

bool WriteCatalogue(const fs::path& mapsDir, std::string_view baseUrl, json& catalogue, std::string& error) {
    std::string base(baseUrl);
    // Guarantees a slash between the base and the folder name, whether or not the caller gave one.
    if (base.empty() || base.back() != '/') {
        base.push_back('/');
    }
    std::vector<fs::path> folders;
    std::error_code ec;
    // If the folder cannot be opened, the iterator equals the end, the loop body does not run and
    // `ec` is reported below.
    for (const auto& item : fs::directory_iterator(mapsDir, ec)) {
        // is_directory follows links, hence the separate symlink test. Folders without an entry
        // file are passed over.
        if (item.is_directory() && !item.is_symlink() && fs::exists(item.path() / EntryFile)) {
            folders.push_back(item.path());
        }
    }
    if (ec) {
        error = fmt::format("cannot list the maps folder: {}", ec.message());
        return false;
    }
    // Directory iteration has no defined order; sorting makes the catalogue repeatable.
    std::sort(folders.begin(), folders.end());
    // Remembers the ids in the order their first folder came up, because the map below is sorted
    // by id instead.
    std::vector<std::string> order;
    std::map<std::string, std::vector<json>> versions;
    for (const fs::path& folder : folders) {
        std::vector<uint8_t> bytes;
        if (!ReadSmallFile(folder / EntryFile, bytes, MaxDescriptionBytes, error)) {
            return false;
        }
        json entry = json::parse(bytes.begin(), bytes.end(), nullptr, false);
        std::string id = entry.is_object() ? entry.value("IndividualId", std::string()) : std::string();
        // Also reached when the file is not valid JSON or not an object. One such entry fails the
        // whole catalogue rather than being left out.
        if (id.empty()) {
            error = fmt::format("{}/entry.json has no IndividualId", folder.filename().string());
            return false;
        }
        std::string folderUrl = base + EncodeSegment(folder.filename().string()) + "/";
        // Fields an entry lacks, such as the iOS ones, are skipped, and addresses containing "://"
        // are kept as they are. In folder "my map", "Scene" becomes the base followed by
        // "my%20map/Scene".
        for (const char* keyName :
             {"UrlScreens", "UrlAssetsAndroid", "UrlSceneAndroid", "UrlAssetsIos", "UrlSceneIos"}) {
            if (entry.contains(keyName) && entry[keyName].is_string() &&
                entry[keyName].get<std::string>().find("://") == std::string::npos) {
                entry[keyName] = folderUrl + EncodeSegment(entry[keyName].get<std::string>());
            }
        }
        if (!versions.contains(id)) {
            order.push_back(id);
        }
        versions[id].push_back(entry);
    }
    json maps = json::array();
    for (const std::string& id : order) {
        std::vector<json>& list = versions[id];
        // Versions that compare equal stay in folder order.
        std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
            return VersionParts(a.value("MapVersion", json())) < VersionParts(b.value("MapVersion", json()));
        });
        maps.push_back({{"Downloads", 0}, {"versions", list}});
    }
    // Assigned before the file is written, so the caller receives the document even if the write
    // fails.
    catalogue = {{"sortbydownloads", false}, {"maps", maps}};
    fs::path out = mapsDir / CataloguePath;
    fs::create_directories(out.parent_path(), ec);
    std::string text = catalogue.dump(2) + "\n";
    return WriteBytes(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

} // namespace ob::mapkit
