/*
 * Reads a binary glTF file held in memory into meshes, materials, textures and collision meshes
 * that are looked up by name. The loader checks the container, splits it into a JSON chunk and an
 * optional binary chunk, and parses the JSON under the bundle limits. A reader then takes the
 * tables in order of dependency: buffers, views, accessors, textures, materials, meshes. Each step
 * stores checked entries that later steps use by index, so the order cannot change. The first
 * failure ends the load with a message and no bundle.
 */
#include "platform/bundle/ResourceBundle.h"

#include "platform/bundle/BundleJson.h"
#include "platform/bundle/BundleLimits.h"
#include "platform/bundle/GlbFormat.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/Shader.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <optional>

namespace ob {

// Resolve puts these strings into the handles it returns, so renaming one changes what users of
// the handles see. They are literals, so the views stay valid for the whole run.
std::string_view ResourceItemKindName(ResourceItemKind kind) {
    switch (kind) {
    case ResourceItemKind::Mesh:
        return "Mesh";
    case ResourceItemKind::Material:
        return "Material";
    case ResourceItemKind::Texture:
        return "Texture";
    case ResourceItemKind::CollisionMesh:
        return "CollisionMesh";
    }
    // Reached only by a value outside the enumeration.
    return "Unknown";
}

namespace {

using nlohmann::json;

// Puts the value together byte by byte, lowest first, so it works at any alignment and on any host
// byte order. The bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. The caller must make sure that four
// bytes are there.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Once ReadViews has stored a view, its whole range lies inside the declared buffer, so later
// steps slice the chunk without checking again.
struct View {
    uint64_t offset = 0; // in the binary chunk
    uint64_t length = 0;
    uint64_t stride = 0; // 0: tightly packed
};

// Once ReadAccessors has stored one, the count is at least 1, the stride is at least the size of
// an element, and every element lies inside the binary chunk. Floats and Indices read on the
// strength of that and make no bounds checks of their own.
struct Accessor {
    uint64_t offset = 0; // in the binary chunk, of element 0
    uint64_t stride = 0;
    uint64_t count = 0;
    uint32_t componentType = 0;
    int components = 0;
};

// Zero stands for an unsupported type, and ReadAccessors refuses the accessor on it.
uint32_t ComponentBytes(uint32_t componentType) {
    switch (componentType) {
    case GlbFormat::UnsignedByte:
        return 1;
    case GlbFormat::UnsignedShort:
        return 2;
    case GlbFormat::UnsignedInt:
    case GlbFormat::Float:
        return 4;
    default:
        return 0;
    }
}

// Zero stands for any other type name, matrices included, and makes ReadAccessors refuse the
// accessor.
int ComponentsOf(std::string_view type) {
    if (type == "SCALAR") {
        return 1;
    }
    if (type == "VEC2") {
        return 2;
    }
    if (type == "VEC3") {
        return 3;
    }
    if (type == "VEC4") {
        return 4;
    }
    return 0;
}

} // namespace

// Walks the JSON chunk table by table; the first failure sets `error` and every later step stops.
class ResourceBundleReader {
public:
    // Keeps a view of the chunk and a reference to the bundle, so both must outlive the reader.
    ResourceBundleReader(std::span<const uint8_t> binChunk, ResourceBundle& out) : bin(binChunk), bundle(out) {}

    bool Read(const json& root);
    std::string error;

private:
    // Keeps the first message and drops later ones, so an outer step may fail again without hiding
    // the precise cause. It returns false so that a caller can report and leave in one statement.
    template <typename... Args> bool Fail(fmt::format_string<Args...> format, Args&&... args) {
        if (error.empty()) {
            error = fmt::format(format, std::forward<Args>(args)...);
        }
        return false;
    }
    // A table of the root, absent meaning empty.
    bool Table(const json& root, const char* key, const json*& table);
    // An unsigned integer member; absent gives `fallback`, or fails when there is none.
    bool Unsigned(const json& object, const char* key, std::string_view where, uint64_t& out,
                  std::optional<uint64_t> fallback = std::nullopt);
    bool Number(const json& object, const char* key, std::string_view where, float& out, float fallback);
    bool NumberArray(const json& object, const char* key, std::string_view where, float* out, size_t count);
    bool Name(const json& object, std::string_view where, std::string& out);
    bool NoUri(const json& object, std::string_view where);
    bool AddItem(std::string name, ResourceItemKind kind, std::shared_ptr<void> asset, std::string_view where);

    bool ReadBuffers(const json& root);
    bool ReadViews(const json& root);
    bool ReadAccessors(const json& root);
    bool ReadImagesAndTextures(const json& root);
    bool ReadMaterials(const json& root);
    bool ReadMeshes(const json& root);
    // The accessor as `components` floats per element, with Z negated for positions and normals.
    bool Floats(uint64_t index, int components, bool mirrorZ, std::string_view where, std::vector<float>& out);
    bool Indices(uint64_t index, uint64_t vertexCount, uint64_t base, std::string_view where,
                 std::vector<uint32_t>& out);
    bool AccessorIndex(const json& object, const char* key, std::string_view where, uint64_t& out);

    std::span<const uint8_t> bin;
    // The length the JSON declares, which may be less than the chunk holds but not more. It stays
    // 0 when the file declares no buffer.
    uint64_t bufferLength = 0;
    ResourceBundle& bundle;
    std::vector<View> views;
    std::vector<Accessor> accessors;
    // Holds every texture in table order, unnamed ones too, because materials refer to textures by
    // table index. The material list below works the same way for meshes.
    std::vector<std::shared_ptr<Texture2D>> textures;
    std::vector<std::shared_ptr<Material>> materials;
    uint64_t texturePixels = 0;
};

bool ResourceBundleReader::Table(const json& root, const char* key, const json*& table) {
    // Static because the caller keeps a pointer to it after this function returns.
    static const json empty = json::array();
    auto found = root.find(key);
    if (found == root.end()) {
        table = &empty;
        return true;
    }
    if (!found->is_array()) {
        return Fail("\"{}\" is not an array", key);
    }
    if (found->size() > BundleLimits::MaxTableEntries) {
        return Fail("\"{}\" has {} entries, more than {}", key, found->size(), BundleLimits::MaxTableEntries);
    }
    table = &*found;
    return true;
}

bool ResourceBundleReader::Unsigned(const json& object, const char* key, std::string_view where, uint64_t& out,
                                    std::optional<uint64_t> fallback) {
    auto found = object.find(key);
    if (found == object.end()) {
        if (!fallback) {
            return Fail("{}: \"{}\" is missing", where, key);
        }
        out = *fallback;
        return true;
    }
    // The parser gives this type only to whole numbers without a sign or fraction: 3 passes, while
    // -1 and 3.0 are refused.
    if (!found->is_number_unsigned()) {
        return Fail("{}: \"{}\" is not a whole number of at least 0", where, key);
    }
    out = found->get<uint64_t>();
    return true;
}

bool ResourceBundleReader::Number(const json& object, const char* key, std::string_view where, float& out,
                                  float fallback) {
    auto found = object.find(key);
    if (found == object.end()) {
        out = fallback;
        return true;
    }
    if (!found->is_number()) {
        return Fail("{}: \"{}\" is not a number", where, key);
    }
    // The narrowing stays within range, because BundleJson::Parse has already refused numbers
    // beyond FLT_MAX.
    out = found->get<float>();
    return true;
}

bool ResourceBundleReader::NumberArray(const json& object, const char* key, std::string_view where, float* out,
                                       size_t count) {
    auto found = object.find(key);
    if (found == object.end()) {
        // An absent array counts as success and leaves the output untouched, so callers must fill
        // in the defaults beforehand.
        return true;
    }
    if (!found->is_array() || found->size() != count) {
        return Fail("{}: \"{}\" is not an array of {} numbers", where, key, count);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!(*found)[i].is_number()) {
            return Fail("{}: \"{}\" is not an array of {} numbers", where, key, count);
        }
        out[i] = (*found)[i].get<float>();
    }
    return true;
}

bool ResourceBundleReader::Name(const json& object, std::string_view where, std::string& out) {
    auto found = object.find("name");
    if (found == object.end()) {
        // An absent name is no error; it comes back empty, which AddItem takes to mean unnamed.
        out.clear();
        return true;
    }
    if (!found->is_string()) {
        return Fail("{}: \"name\" is not a string", where);
    }
    out = found->get<std::string>();
    if (out.size() > BundleLimits::MaxNameBytes) {
        return Fail("{}: name longer than {} bytes", where, BundleLimits::MaxNameBytes);
    }
    return true;
}

bool ResourceBundleReader::NoUri(const json& object, std::string_view where) {
    // A map is two files: anything it names outside itself (a file path, a web address, a data
    // URI that side-steps the size checks) is refused.
    if (object.contains("uri")) {
        return Fail("{}: external or data URIs are not allowed", where);
    }
    return true;
}

// Enters an asset under its name. All kinds share one set of names, so a texture and a material
// both called "road" make the load fail. An unnamed asset is accepted but not listed, and can then
// be reached only through whatever refers to it.
bool ResourceBundleReader::AddItem(std::string name, ResourceItemKind kind, std::shared_ptr<void> asset,
                                   std::string_view where) {
    if (name.empty()) {
        return true;
    }
    if (bundle.byName.contains(name)) {
        return Fail("{}: the name \"{}\" is used twice", where, name);
    }
    // The index must be taken before the append and the key copied before the name is moved away.
    // Items are only ever appended here, so a stored index keeps pointing at its item.
    bundle.byName.emplace(name, bundle.items.size());
    bundle.items.push_back({std::move(name), kind, std::move(asset)});
    return true;
}

bool ResourceBundleReader::Read(const json& root) {
    if (!root.is_object()) {
        return Fail("the JSON chunk is not an object");
    }
    auto asset = root.find("asset");
    if (asset == root.end() || !asset->is_object() || !asset->contains("version") ||
        (*asset)["version"] != GlbFormat::GltfVersion) {
        return Fail("asset.version is not \"{}\"", GlbFormat::GltfVersion);
    }
    // The mere presence of the key is refused, even with an empty list. Extensions that a file
    // uses without requiring them are not looked at.
    if (root.contains("extensionsRequired")) {
        return Fail("required glTF extensions are not supported");
    }
    // The chain stops at the first step that fails, and each step relies on the lists filled by
    // those before it.
    return ReadBuffers(root) && ReadViews(root) && ReadAccessors(root) && ReadImagesAndTextures(root) &&
           ReadMaterials(root) && ReadMeshes(root);
}

bool ResourceBundleReader::ReadBuffers(const json& root) {
    const json* buffers = nullptr;
    if (!Table(root, "buffers", buffers)) {
        return false;
    }
    if (buffers->size() > 1) {
        return Fail("{} buffers; a Resource file has only its binary chunk", buffers->size());
    }
    if (buffers->empty()) {
        // The declared length stays 0, and ReadViews then refuses any view that has bytes.
        return true;
    }
    const json& buffer = (*buffers)[0];
    if (!buffer.is_object()) {
        return Fail("buffer 0 is not an object");
    }
    if (!NoUri(buffer, "buffer 0") || !Unsigned(buffer, "byteLength", "buffer 0", bufferLength)) {
        return false;
    }
    // The chunk may be longer than the declared length, for instance by its padding, but never
    // shorter.
    if (bufferLength > bin.size()) {
        return Fail("buffer 0: {} bytes declared, the binary chunk holds {}", bufferLength, bin.size());
    }
    return true;
}

bool ResourceBundleReader::ReadViews(const json& root) {
    const json* table = nullptr;
    if (!Table(root, "bufferViews", table)) {
        return false;
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const json& entry = (*table)[i];
        std::string where = fmt::format("buffer view {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        uint64_t buffer = 0;
        View view;
        if (!Unsigned(entry, "buffer", where, buffer) || !Unsigned(entry, "byteOffset", where, view.offset, 0) ||
            !Unsigned(entry, "byteLength", where, view.length) ||
            !Unsigned(entry, "byteStride", where, view.stride, 0)) {
            return false;
        }
        // Only buffer 0 can exist. Without a buffer an empty view still passes, since it reads
        // nothing.
        if (buffer != 0 || (bufferLength == 0 && view.length > 0)) {
            return Fail("{}: buffer {} does not exist", where, buffer);
        }
        // Both are below 2^64 / 2 only when checked one by one: a sum could wrap.
        if (view.offset > bufferLength || view.length > bufferLength - view.offset) {
            return Fail("{}: bytes {}+{} lie past the end of the buffer ({} bytes)", where, view.offset, view.length,
                        bufferLength);
        }
        if (view.stride != 0 && (view.stride < 4 || view.stride > 252 || view.stride % 4 != 0)) {
            return Fail("{}: byte stride {} is not 4 to 252 in steps of 4", where, view.stride);
        }
        views.push_back(view);
    }
    return true;
}

bool ResourceBundleReader::ReadAccessors(const json& root) {
    const json* table = nullptr;
    if (!Table(root, "accessors", table)) {
        return false;
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const json& entry = (*table)[i];
        std::string where = fmt::format("accessor {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        if (entry.contains("sparse")) {
            return Fail("{}: sparse accessors are not supported", where);
        }
        uint64_t viewIndex = 0;
        uint64_t offset = 0;
        uint64_t componentType = 0;
        Accessor accessor;
        // A buffer view is demanded here: an accessor without one fails as missing its member.
        if (!Unsigned(entry, "bufferView", where, viewIndex) || !Unsigned(entry, "byteOffset", where, offset, 0) ||
            !Unsigned(entry, "componentType", where, componentType) ||
            !Unsigned(entry, "count", where, accessor.count)) {
            return false;
        }
        if (viewIndex >= views.size()) {
            return Fail("{}: buffer view {} does not exist", where, viewIndex);
        }
        accessor.componentType = static_cast<uint32_t>(componentType);
        // The full 64-bit value is tested before the narrowed one is used. Otherwise 4294972422,
        // which is 2^32 + 5126, would pass for the float type after the cast.
        uint32_t componentBytes = componentType <= 0xFFFFFFFFu ? ComponentBytes(accessor.componentType) : 0;
        if (componentBytes == 0) {
            return Fail("{}: component type {} is not supported", where, componentType);
        }
        auto type = entry.find("type");
        accessor.components = type != entry.end() && type->is_string() ? ComponentsOf(type->get<std::string>()) : 0;
        if (accessor.components == 0) {
            return Fail("{}: \"type\" is not SCALAR, VEC2, VEC3 or VEC4", where);
        }
        // Checked here, before anything is sized by it: a count a file merely declares costs nothing,
        // one that is allocated can cost gigabytes.
        if (accessor.count == 0 || accessor.count > BundleLimits::MaxIndicesPerMesh) {
            return Fail("{}: {} elements declared, not 1 to {}", where, accessor.count,
                        BundleLimits::MaxIndicesPerMesh);
        }
        const View& view = views[viewIndex];
        uint64_t elementBytes = componentBytes * static_cast<uint64_t>(accessor.components);
        accessor.stride = view.stride != 0 ? view.stride : elementBytes;
        // A smaller stride would make neighbouring elements overlap. A packed accessor passes by
        // definition, since its stride was just set to the element size.
        if (accessor.stride < elementBytes) {
            return Fail("{}: byte stride {} is smaller than its {}-byte elements", where, accessor.stride,
                        elementBytes);
        }
        // count and stride are both capped far below 2^32, so the product cannot wrap.
        uint64_t span = accessor.stride * (accessor.count - 1) + elementBytes;
        if (offset > view.length || span > view.length - offset) {
            return Fail("{}: {} elements from byte {} lie past the end of buffer view {} ({} bytes)", where,
                        accessor.count, offset, viewIndex, view.length);
        }
        // From here on the offset counts from the start of the binary chunk, so readers no longer
        // need the view.
        accessor.offset = view.offset + offset;
        accessors.push_back(accessor);
    }
    return true;
}

bool ResourceBundleReader::ReadImagesAndTextures(const json& root) {
    const json* images = nullptr;
    const json* table = nullptr;
    if (!Table(root, "images", images) || !Table(root, "textures", table)) {
        return false;
    }
    // Image entries are only checked and remembered here. Decoding happens per texture, so an
    // image that no texture names is never decoded, and one named by two textures is decoded twice
    // and counts twice towards the pixel total.
    std::vector<const json*> imageEntries;
    for (size_t i = 0; i < images->size(); ++i) {
        const json& entry = (*images)[i];
        std::string where = fmt::format("image {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        if (!NoUri(entry, where)) {
            return false;
        }
        imageEntries.push_back(&entry);
    }
    ImageLimits limits;
    limits.maxWidth = BundleLimits::MaxTextureSize;
    limits.maxHeight = BundleLimits::MaxTextureSize;
    // 4096 * 4096 is 16 Mi pixels, so the limit for the whole file has room for eight textures of
    // full size.
    limits.maxPixels = static_cast<uint64_t>(BundleLimits::MaxTextureSize) * BundleLimits::MaxTextureSize;
    for (size_t i = 0; i < table->size(); ++i) {
        const json& entry = (*table)[i];
        std::string where = fmt::format("texture {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        uint64_t source = 0;
        std::string name;
        if (!Unsigned(entry, "source", where, source) || !Name(entry, where, name)) {
            return false;
        }
        if (source >= imageEntries.size()) {
            return Fail("{}: image {} does not exist", where, source);
        }
        const json& image = *imageEntries[source];
        std::string imageWhere = fmt::format("image {}", source);
        uint64_t viewIndex = 0;
        if (!Unsigned(image, "bufferView", imageWhere, viewIndex)) {
            return false;
        }
        if (viewIndex >= views.size()) {
            return Fail("{}: buffer view {} does not exist", imageWhere, viewIndex);
        }
        if (name.empty()) {
            Name(image, imageWhere, name);
        }
        const View& view = views[viewIndex];
        DecodedImage decoded;
        std::string codecError;
        if (!ImageCodec::Decode(bin.subspan(view.offset, view.length), decoded, codecError, limits)) {
            return Fail("{} (\"{}\"): {}", where, name, codecError);
        }
        // Counted from the decoded size, before the engine texture is made. The sum runs over the
        // whole file, so many textures that are each within their own limit can still be refused
        // together.
        texturePixels += static_cast<uint64_t>(decoded.width) * static_cast<uint64_t>(decoded.height);
        if (texturePixels > BundleLimits::MaxTotalTexturePixels) {
            return Fail("{} (\"{}\"): the textures together exceed {} pixels", where, name,
                        BundleLimits::MaxTotalTexturePixels);
        }
        auto texture = std::make_shared<Texture2D>(decoded.width, decoded.height);
        texture->Pixels() = std::move(decoded.rgba);
        texture->name = name;
        auto sampler = entry.find("sampler");
        // A sampler only has to be an index; its settings are not read or applied.
        if (sampler != entry.end() && !sampler->is_number_unsigned()) {
            return Fail("{}: \"sampler\" is not an index", where);
        }
        // Appended whether or not it has a name, which keeps positions in this list equal to the
        // indices that materials use.
        textures.push_back(texture);
        if (!AddItem(name, ResourceItemKind::Texture, texture, where)) {
            return false;
        }
    }
    return true;
}

bool ResourceBundleReader::ReadMaterials(const json& root) {
    const json* table = nullptr;
    if (!Table(root, "materials", table)) {
        return false;
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const json& entry = (*table)[i];
        std::string where = fmt::format("material {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        auto material = std::make_shared<Material>("Standard");
        if (!Name(entry, where, material->name)) {
            return false;
        }
        // These are the values glTF gives to absent members: white, fully metallic, fully rough,
        // no emission. They must be set before the reads below, which leave an absent array as it
        // is.
        float base[4] = {1, 1, 1, 1};
        float emissive[3] = {0, 0, 0};
        float metallic = 1.0f;
        float roughness = 1.0f;
        // Stands in for an absent block, so that the reads below find nothing and fall back to
        // their defaults without a special case.
        static const json noPbr = json::object();
        auto pbrFound = entry.find("pbrMetallicRoughness");
        if (pbrFound != entry.end() && !pbrFound->is_object()) {
            return Fail("{}: \"pbrMetallicRoughness\" is not an object", where);
        }
        const json& pbr = pbrFound != entry.end() ? *pbrFound : noPbr;
        if (!NumberArray(pbr, "baseColorFactor", where, base, 4) ||
            !Number(pbr, "metallicFactor", where, metallic, 1) ||
            !Number(pbr, "roughnessFactor", where, roughness, 1) ||
            !NumberArray(entry, "emissiveFactor", where, emissive, 3)) {
            return false;
        }
        material->SetColor(ShaderProperty::Color(), Color{base[0], base[1], base[2], base[3]});
        material->SetFloat(ShaderProperty::Metallic(), metallic);
        // Glossiness runs opposite to roughness: a roughness of 0.25 becomes a glossiness of 0.75.
        material->SetFloat(ShaderProperty::Glossiness(), 1.0f - roughness);
        material->SetColor(ShaderProperty::EmissionColor(), Color{emissive[0], emissive[1], emissive[2], 1.0f});
        // glTF's alpha modes map onto the Standard shader's fade and cut-out keywords.
        if (auto alpha = entry.find("alphaMode"); alpha != entry.end()) {
            // A value that is not a string equals none of these names, so it ends in the refusal
            // below. An absent mode counts as opaque, and opaque needs no keyword.
            if (*alpha == "BLEND") {
                material->EnableKeyword("_ALPHABLEND_ON");
            } else if (*alpha == "MASK") {
                float cutoff = 0.5f;
                // The cutoff is read for masked materials only; elsewhere the member is ignored,
                // even if it is malformed.
                if (!Number(entry, "alphaCutoff", where, cutoff, 0.5f)) {
                    return false;
                }
                material->EnableKeyword("_ALPHATEST_ON");
                material->SetFloat(ShaderProperty::Cutoff(), cutoff);
            } else if (*alpha != "OPAQUE") {
                return Fail("{}: \"alphaMode\" is not OPAQUE, MASK or BLEND", where);
            }
        }
        auto texture = pbr.find("baseColorTexture");
        if (texture != pbr.end()) {
            uint64_t index = 0;
            if (!texture->is_object() || !Unsigned(*texture, "index", where + " base colour texture", index)) {
                // When the index itself was at fault, Unsigned has already set the message and
                // that one is kept. This text shows when the member is not an object.
                return Fail("{}: \"baseColorTexture\" has no texture index", where);
            }
            if (index >= textures.size()) {
                return Fail("{}: texture {} does not exist", where, index);
            }
            // Materials that name the same texture share one object, so a change to its pixels
            // shows in all of them.
            material->SetTexture(ShaderProperty::MainTex(), textures[index]);
        }
        materials.push_back(material);
        if (!AddItem(material->name, ResourceItemKind::Material, material, where)) {
            return false;
        }
    }
    return true;
}

// Reads a required accessor index and checks it against the table. A missing key is a failure, so
// callers test for optional members before they call.
bool ResourceBundleReader::AccessorIndex(const json& object, const char* key, std::string_view where, uint64_t& out) {
    if (!Unsigned(object, key, where, out)) {
        return false;
    }
    if (out >= accessors.size()) {
        return Fail("{}: accessor {} does not exist", where, out);
    }
    return true;
}

// Appends the elements of one accessor to the output, so several primitives can build up one
// vertex array. A failure may leave part of the data appended, which does no harm because the
// whole load is then given up.
bool ResourceBundleReader::Floats(uint64_t index, int components, bool mirrorZ, std::string_view where,
                                  std::vector<float>& out) {
    const Accessor& accessor = accessors[index];
    if (accessor.componentType != GlbFormat::Float || accessor.components != components) {
        return Fail("{}: accessor {} is not {} floats per element", where, index, components);
    }
    size_t first = out.size();
    // The caller has already held the count to the vertex limit of the mesh, directly for
    // positions and by equality with the position count for the other attributes. Without that, a
    // declared count could size a huge array here.
    out.resize(first + accessor.count * static_cast<size_t>(components));
    for (uint64_t e = 0; e < accessor.count; ++e) {
        // Copied as bytes because nothing guarantees that the source is aligned for floats. The
        // stride moves through the chunk, while the output is always tightly packed.
        std::memcpy(&out[first + e * static_cast<size_t>(components)],
                    bin.data() + accessor.offset + e * accessor.stride,
                    sizeof(float) * static_cast<size_t>(components));
    }
    for (size_t i = first; i < out.size(); ++i) {
        // The range check of the whole file held numbers of its JSON, not the bytes of its buffers.
        if (!std::isfinite(out[i])) {
            return Fail("{}: accessor {} holds a number that is not finite", where, index);
        }
        // Picks the third component of each element, counted from where this accessor began: of
        // nine floats, those at 2, 5 and 8. The point (1, 2, 3) becomes (1, 2, -3). Positions and
        // normals must be mirrored alike, or lighting would not match the shape.
        if (mirrorZ && (i - first) % static_cast<size_t>(components) == 2) {
            out[i] = -out[i];
        }
    }
    return true;
}

// Appends the indices of one primitive, shifted to where its vertices start in the mesh. In the
// file they count from the primitive's own first vertex, so with a base of 100 the index 5 becomes
// 105.
bool ResourceBundleReader::Indices(uint64_t index, uint64_t vertexCount, uint64_t base, std::string_view where,
                                   std::vector<uint32_t>& out) {
    const Accessor& accessor = accessors[index];
    // Leaves the three unsigned integer types, which the width test in the loop tells apart by
    // their byte size.
    if (accessor.components != 1 || accessor.componentType == GlbFormat::Float) {
        return Fail("{}: accessor {} is not a list of whole-number indices", where, index);
    }
    if (accessor.count % 3 != 0) {
        return Fail("{}: {} indices do not make whole triangles", where, accessor.count);
    }
    uint32_t bytes = ComponentBytes(accessor.componentType);
    for (uint64_t e = 0; e < accessor.count; ++e) {
        const uint8_t* p = bin.data() + accessor.offset + e * accessor.stride;
        // Two-byte values are put together lowest byte first, like the four-byte ones: the bytes
        // 0x34, 0x12 give 0x1234.
        uint32_t value = bytes == 1 ? p[0] : bytes == 2 ? static_cast<uint32_t>(p[0] | p[1] << 8) : ReadU32(p);
        // Compared before the base is added. Afterwards, an index past its own primitive could
        // land on a vertex of another one and go unnoticed.
        if (value >= vertexCount) {
            return Fail("{}: index {} is {}, not below the vertex count {}", where, e, value, vertexCount);
        }
        // The cast loses nothing: base and value together stay below the vertex limit of a mesh,
        // about 4 million.
        out.push_back(static_cast<uint32_t>(base + value));
    }
    return true;
}

// Builds each mesh from its primitives. Their vertices are gathered in arrays common to the mesh,
// and each primitive adds one index list and one material slot. The extras.collision flag then
// decides whether the result is a collision mesh, with positions and indices only, or a drawable
// mesh with all attributes and submeshes.
bool ResourceBundleReader::ReadMeshes(const json& root) {
    const json* table = nullptr;
    if (!Table(root, "meshes", table)) {
        return false;
    }
    for (size_t i = 0; i < table->size(); ++i) {
        const json& entry = (*table)[i];
        std::string where = fmt::format("mesh {}", i);
        if (!entry.is_object()) {
            return Fail("{} is not an object", where);
        }
        std::string name;
        if (!Name(entry, where, name)) {
            return false;
        }
        if (!name.empty()) {
            where += fmt::format(" (\"{}\")", name);
        }
        bool collision = false;
        // Extras that are not an object are ignored, as is an absent flag; a flag of the wrong
        // type is refused, so that a typing error cannot turn a collision mesh into a visible one.
        if (auto extras = entry.find("extras"); extras != entry.end() && extras->is_object()) {
            auto flag = extras->find("collision");
            if (flag != extras->end() && !flag->is_boolean()) {
                return Fail("{}: extras.collision is not true or false", where);
            }
            collision = flag != extras->end() && flag->get<bool>();
        }
        auto primitives = entry.find("primitives");
        if (primitives == entry.end() || !primitives->is_array() || primitives->empty()) {
            return Fail("{}: no primitives", where);
        }
        if (primitives->size() > BundleLimits::MaxPrimitivesPerMesh) {
            return Fail("{}: {} primitives, more than {}", where, primitives->size(),
                        BundleLimits::MaxPrimitivesPerMesh);
        }
        // Common to all primitives of the mesh. Each optional array must end up either empty or
        // with one element for every position, and the attribute checks below keep it that way.
        std::vector<float> positions, normals, uvs, colors;
        std::vector<std::vector<uint32_t>> submeshes;
        std::vector<std::shared_ptr<Material>> slots;
        uint64_t vertexTotal = 0;
        uint64_t indexTotal = 0;
        // Maps a POSITION accessor to the first vertex it was given in this mesh and the
        // attributes it was read with. It starts afresh for each mesh, because the vertex numbers
        // mean nothing in another one.
        std::map<uint64_t, std::pair<uint64_t, json>> sharedVertices;
        for (size_t p = 0; p < primitives->size(); ++p) {
            const json& primitive = (*primitives)[p];
            std::string pwhere = fmt::format("{} primitive {}", where, p);
            if (!primitive.is_object()) {
                return Fail("{} is not an object", pwhere);
            }
            uint64_t mode = 0;
            if (!Unsigned(primitive, "mode", pwhere, mode, GlbFormat::Triangles)) {
                return false;
            }
            if (mode != GlbFormat::Triangles) {
                return Fail("{}: mode {} is not triangles", pwhere, mode);
            }
            auto attributes = primitive.find("attributes");
            if (attributes == primitive.end() || !attributes->is_object()) {
                return Fail("{}: no attributes", pwhere);
            }
            uint64_t positionIndex = 0;
            if (!AccessorIndex(*attributes, "POSITION", pwhere, positionIndex)) {
                return false;
            }
            uint64_t count = accessors[positionIndex].count;
            // Primitives that name the same attributes share one vertex list (submeshes of one mesh).
            auto shared = sharedVertices.find(positionIndex);
            uint64_t base = vertexTotal;
            // Equal positions are not enough: a primitive with the same positions but other
            // normals needs vertices of its own. So the whole attribute object has to match.
            bool reuse = shared != sharedVertices.end() && shared->second.second == *attributes;
            if (reuse) {
                base = shared->second.first;
            } else if (count > BundleLimits::MaxVerticesPerMesh - vertexTotal) {
                // The total grows only after this test has passed, so it never exceeds the limit
                // and the subtraction in the condition cannot wrap.
                return Fail("{}: more than {} vertices", where, BundleLimits::MaxVerticesPerMesh);
            }
            // True for the first primitive only, which sets the attributes the rest must have. If
            // 4 vertices with normals were followed by 4 without, there would be 4 normals for 8
            // positions. Collision meshes are exempt, since they take positions alone.
            bool wholeMesh = p == 0;
            bool hasNormals = attributes->contains("NORMAL");
            bool hasUv = attributes->contains("TEXCOORD_0");
            bool hasColors = attributes->contains("COLOR_0");
            if (!wholeMesh && !collision &&
                (hasNormals != !normals.empty() || hasUv != !uvs.empty() || hasColors != !colors.empty())) {
                return Fail("{}: its attributes differ from the first primitive's", pwhere);
            }
            if (!reuse && !Floats(positionIndex, 3, true, pwhere, positions)) {
                return false;
            }
            // Pairs each optional attribute with its target array and its number of floats.
            // Because Floats demands an exact match, vertex colours must be four floats;
            // three-component or byte colours are refused.
            const std::pair<const char*, std::pair<std::vector<float>*, int>> optional[] = {
                {"NORMAL", {&normals, 3}}, {"TEXCOORD_0", {&uvs, 2}}, {"COLOR_0", {&colors, 4}}};
            for (const auto& [key, target] : optional) {
                // Reused vertices already have their attributes in the arrays, and reading them
                // again would append a second set that no position belongs to.
                if (reuse || !attributes->contains(key) || collision) {
                    continue;
                }
                uint64_t index = 0;
                if (!AccessorIndex(*attributes, key, pwhere, index)) {
                    return false;
                }
                // Attributes are matched to positions by place alone, so a shorter or longer list
                // would shift those of all later primitives.
                if (accessors[index].count != count) {
                    return Fail("{}: {} has {} elements, POSITION {}", pwhere, key, accessors[index].count, count);
                }
                if (!Floats(index, target.second, std::string_view(key) == "NORMAL", pwhere, *target.first)) {
                    return false;
                }
            }
            std::vector<uint32_t> indices;
            if (primitive.contains("indices")) {
                uint64_t index = 0;
                if (!AccessorIndex(primitive, "indices", pwhere, index)) {
                    return false;
                }
                if (accessors[index].count > BundleLimits::MaxIndicesPerMesh - indexTotal) {
                    return Fail("{}: more than {} indices", where, BundleLimits::MaxIndicesPerMesh);
                }
                indices.reserve(accessors[index].count);
                if (!Indices(index, count, base, pwhere, indices)) {
                    return false;
                }
            } else {
                // Without an index list every three vertices in a row form a triangle, so the
                // count itself must divide by three.
                if (count % 3 != 0) {
                    return Fail("{}: {} vertices without indices do not make whole triangles", pwhere, count);
                }
                // Writes out the implied indices, so that later code sees one form only: with a
                // base of 10 and 6 vertices the list is 10 to 15.
                for (uint64_t v = 0; v < count; ++v) {
                    indices.push_back(static_cast<uint32_t>(base + v));
                }
            }
            indexTotal += indices.size();
            // Two primitives sharing the same 100 vertices both start at 0, and the total stays at
            // 100. Only new vertices are remembered and move the start of the next primitive.
            if (!reuse) {
                sharedVertices[positionIndex] = {vertexTotal, *attributes};
                vertexTotal += count;
            }
            submeshes.push_back(std::move(indices));
            // Remains null when the primitive names no material. It is stored all the same, so
            // that slot n belongs to submesh n.
            std::shared_ptr<Material> slot;
            if (primitive.contains("material")) {
                uint64_t materialIndex = 0;
                if (!Unsigned(primitive, "material", pwhere, materialIndex)) {
                    return false;
                }
                if (materialIndex >= materials.size()) {
                    return Fail("{}: material {} does not exist", pwhere, materialIndex);
                }
                slot = materials[materialIndex];
            }
            slots.push_back(std::move(slot));
        }
        // Copies the floats as raw memory, which requires Vector3 to be exactly three packed
        // floats. Adding a member or padding to it would break this.
        auto vec3 = [](const std::vector<float>& f) {
            std::vector<Vector3> v(f.size() / 3);
            std::memcpy(v.data(), f.data(), v.size() * sizeof(Vector3));
            return v;
        };
        if (collision) {
            auto mesh = std::make_shared<CollisionMesh>();
            mesh->name = name;
            mesh->positions = vec3(positions);
            for (auto& indices : submeshes) {
                // The lists can be joined as they are, because each index already includes the
                // base of its primitive. Submesh borders and material slots are not kept for
                // collision.
                mesh->indices.insert(mesh->indices.end(), indices.begin(), indices.end());
            }
            if (!AddItem(name, ResourceItemKind::CollisionMesh, mesh, where)) {
                return false;
            }
            continue;
        }
        auto mesh = std::make_shared<Mesh>(name);
        mesh->SetVertices(vec3(positions));
        if (!normals.empty()) {
            mesh->SetNormals(vec3(normals));
        }
        if (!uvs.empty()) {
            std::vector<Vector2> uv(uvs.size() / 2);
            // Relies on Vector2 being two packed floats, in the same way as the helper above does
            // on Vector3.
            std::memcpy(uv.data(), uvs.data(), uv.size() * sizeof(Vector2));
            mesh->SetUVs(std::move(uv));
        }
        if (!colors.empty()) {
            std::vector<Color> c(colors.size() / 4);
            for (size_t v = 0; v < c.size(); ++v) {
                // Colours are passed on one component at a time, so this part does not depend on
                // the memory layout of Color.
                c[v] = Color{colors[v * 4], colors[v * 4 + 1], colors[v * 4 + 2], colors[v * 4 + 3]};
            }
            mesh->SetColors(std::move(c));
        }
        for (size_t s = 0; s < submeshes.size(); ++s) {
            // Submesh s takes list s, in the same order as the material slots. The bounds are
            // worked out once, after the last submesh.
            mesh->SetTriangles(std::move(submeshes[s]), static_cast<int>(s), false);
        }
        mesh->RecalculateBounds();
        if (!name.empty()) {
            // Written before the name is checked for duplicates. A repeated name would overwrite
            // the earlier slots, but AddItem then fails and the whole bundle is dropped. An
            // unnamed mesh gets no entry and is not kept, though its data had to pass all the
            // checks.
            bundle.meshMaterials[name] = slots;
        }
        if (!AddItem(name, ResourceItemKind::Mesh, mesh, where)) {
            return false;
        }
    }
    return true;
}

// Checks the container, then the JSON, then the content. On success the error is empty; on failure
// the result is null and the error starts with "Resource: ". Nothing partly loaded is ever
// returned.
std::shared_ptr<ResourceBundle> ResourceBundle::Load(std::span<const uint8_t> bytes, std::string& error) {
    error.clear();
    auto fail = [&](std::string text) {
        error = "Resource: " + std::move(text);
        return nullptr;
    };
    if (bytes.size() > BundleLimits::MaxFileBytes) {
        return fail(fmt::format("{} bytes, more than {}", bytes.size(), BundleLimits::MaxFileBytes));
    }
    // That makes 12 + 8 = 20 bytes at least, so the three header fields read below lie within the
    // buffer.
    if (bytes.size() < GlbFormat::HeaderBytes + GlbFormat::ChunkHeaderBytes) {
        return fail("truncated: shorter than a GLB header and one chunk");
    }
    if (ReadU32(bytes.data()) != GlbFormat::Magic) {
        return fail("not a glTF binary file");
    }
    if (uint32_t version = ReadU32(bytes.data() + 4); version != GlbFormat::ContainerVersion) {
        return fail(fmt::format("GLB version {} is not 2", version));
    }
    uint32_t length = ReadU32(bytes.data() + 8);
    // The length has to match exactly. A download cut short and a file with extra bytes at its end
    // are both refused here, before any chunk is looked at.
    if (length != bytes.size()) {
        return fail(
            fmt::format("the header gives {} bytes, the file has {} (truncated or padded)", length, bytes.size()));
    }
    std::span<const uint8_t> jsonChunk;
    std::span<const uint8_t> binChunk;
    size_t at = GlbFormat::HeaderBytes;
    // The position never passes the end of the file, so the subtractions below cannot wrap, and
    // each round moves on by at least the 8 bytes of a chunk header. A first chunk of 20 bytes
    // takes it from 12 to 20 and then to 40.
    for (int chunk = 0; at < bytes.size(); ++chunk) {
        if (bytes.size() - at < GlbFormat::ChunkHeaderBytes) {
            return fail(fmt::format("chunk {}: truncated header", chunk));
        }
        uint32_t chunkLength = ReadU32(bytes.data() + at);
        uint32_t type = ReadU32(bytes.data() + at + 4);
        at += GlbFormat::ChunkHeaderBytes;
        if (chunkLength > bytes.size() - at) {
            return fail(fmt::format("chunk {}: {} bytes run past the end of the file", chunk, chunkLength));
        }
        std::span<const uint8_t> data = bytes.subspan(at, chunkLength);
        at += chunkLength;
        // JSON must come first, and binary data counts only as the second chunk. Chunks of other
        // types are skipped, but a binary chunk after one of them is refused, even if it is the
        // only one.
        if (chunk == 0) {
            if (type != GlbFormat::ChunkJson) {
                return fail("the first chunk is not JSON");
            }
            jsonChunk = data;
        } else if (chunk == 1 && type == GlbFormat::ChunkBin) {
            binChunk = data;
        } else if (type == GlbFormat::ChunkJson || type == GlbFormat::ChunkBin) {
            return fail(fmt::format("chunk {}: a second JSON or binary chunk", chunk));
        }
    }
    json root;
    std::string jsonError;
    std::string_view text(reinterpret_cast<const char*>(jsonChunk.data()), jsonChunk.size());
    // The JSON chunk is padded with spaces to four bytes, which the parser skips.
    if (!BundleJson::Parse(text, "JSON chunk", root, jsonError)) {
        return fail(jsonError);
    }
    auto bundle = std::shared_ptr<ResourceBundle>(new ResourceBundle());
    // The reader fills the bundle in place. If it fails, the only owner is the local pointer, so
    // the half-filled bundle is freed on return.
    ResourceBundleReader reader(binChunk, *bundle);
    try {
        if (!reader.Read(root)) {
            return fail(reader.error);
        }
    } catch (const std::exception& e) {
        // Only allocation can throw here: every JSON access above is checked first.
        return fail(fmt::format("could not be read ({})", e.what()));
    }
    return bundle;
}

std::shared_ptr<ResourceBundle> ResourceBundle::LoadFile(const std::filesystem::path& path, std::string& error) {
    std::vector<uint8_t> bytes;
    // The size limit goes to the file reader as well, so it applies at the reading stage and not
    // just in Load.
    if (!ImageCodec::ReadFile(path, bytes, BundleLimits::MaxFileBytes, error)) {
        error = "Resource: " + error;
        return nullptr;
    }
    return Load(bytes, error);
}

// Finds an item of any kind, or null. The pointer leads into the bundle's own list, so it must not
// outlive the bundle.
const ResourceBundle::Item* ResourceBundle::Find(std::string_view name) const {
    auto found = byName.find(name);
    return found != byName.end() ? &items[found->second] : nullptr;
}

namespace {
// The asset is stored without its type, so the kind has to be compared before the cast. A name
// that belongs to another kind gives null instead of a wrongly typed pointer. T must be the class
// that AddItem was given for that kind.
template <typename T>
std::shared_ptr<T> FindAs(const ResourceBundle& bundle, std::string_view name, ResourceItemKind kind) {
    const ResourceBundle::Item* item = bundle.Find(name);
    return item != nullptr && item->kind == kind ? std::static_pointer_cast<T>(item->asset) : nullptr;
}
} // namespace

std::shared_ptr<Mesh> ResourceBundle::FindMesh(std::string_view name) const {
    return FindAs<Mesh>(*this, name, ResourceItemKind::Mesh);
}
std::shared_ptr<Material> ResourceBundle::FindMaterial(std::string_view name) const {
    return FindAs<Material>(*this, name, ResourceItemKind::Material);
}
std::shared_ptr<Texture2D> ResourceBundle::FindTexture(std::string_view name) const {
    return FindAs<Texture2D>(*this, name, ResourceItemKind::Texture);
}
std::shared_ptr<const CollisionMesh> ResourceBundle::FindCollisionMesh(std::string_view name) const {
    return FindAs<CollisionMesh>(*this, name, ResourceItemKind::CollisionMesh);
}

// One entry per submesh, in submesh order, null where the file names no material. Unknown names
// and collision meshes give an empty list, so callers should not assume a first element.
std::vector<std::shared_ptr<Material>> ResourceBundle::MaterialsOf(std::string_view meshName) const {
    auto found = meshMaterials.find(meshName);
    return found != meshMaterials.end() ? found->second : std::vector<std::shared_ptr<Material>>{};
}

// Looks the name up whatever its kind and passes the kind on as text beside the asset. An unknown
// name gives a default handle and not an error.
AssetHandle ResourceBundle::Resolve(std::string_view name) const {
    const Item* item = Find(name);
    return item != nullptr ? AssetHandle{ResourceItemKindName(item->kind), item->asset} : AssetHandle{};
}

} // namespace ob
