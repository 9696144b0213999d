/*
 * Gathers textures, materials and meshes in memory, then turns them into one GLB byte vector. The
 * add calls only append to lists, and the positions they return are the indices that materials and
 * meshes use to refer to each other, so textures are normally added first, then materials, then
 * meshes. Write walks the lists in that order, sending raw data through a BinaryBuilder, which
 * hands back view and accessor indices for the JSON. The header and chunks are put together last,
 * once both chunks have their final padded sizes.
 */
#include "platform/bundle/ResourceWriter.h"

#include "platform/bundle/GlbFormat.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace ob {

namespace {

using nlohmann::json;

// Emits the low byte first, as GLB requires, whatever the host's byte order: 0x01020304 becomes 04
// 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Buffer views and accessors as they are appended to the binary chunk.
struct BinaryBuilder {
    std::vector<uint8_t> bin;
    json views = json::array();
    json accessors = json::array();

    // Appends a block and returns its index in `views`. `data` must not point into `bin`, because
    // the resize may move that storage.
    size_t View(const void* data, size_t bytes) {
        // Padding goes in before the offset is taken, so each view starts on a 4-byte boundary, as
        // float and 32-bit index accessors need. With 10 bytes present, two zeros are added and
        // the view starts at 12; the padding belongs to no view's byteLength.
        while (bin.size() % 4 != 0) {
            bin.push_back(0);
        }
        size_t offset = bin.size();
        bin.resize(offset + bytes);
        std::memcpy(bin.data() + offset, data, bytes);
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
        return views.size() - 1;
    }

    // `values` is a flat list, so the element count is its size over `components`: 12 floats as
    // VEC3 give a count of 4. Returns the accessor's index, which is what a primitive's attributes
    // store.
    size_t Floats(const std::vector<float>& values, int components, const char* type, bool bounds) {
        size_t view = View(values.data(), values.size() * sizeof(float));
        json accessor = {{"bufferView", view},
                         {"componentType", GlbFormat::Float},
                         {"count", values.size() / static_cast<size_t>(components)},
                         {"type", type}};
        // The empty test matters because seeding `lo` reads the first `components` values.
        if (bounds && !values.empty()) {
            // glTF asks for the bounds of positions.
            std::vector<float> lo(values.begin(), values.begin() + components);
            std::vector<float> hi = lo;
            for (size_t i = 0; i < values.size(); ++i) {
                // Maps the flat position back to its component: with three components, i = 4 is
                // the second element's Y, so c is 1.
                size_t c = i % static_cast<size_t>(components);
                lo[c] = std::min(lo[c], values[i]);
                hi[c] = std::max(hi[c], values[i]);
            }
            accessor["min"] = lo;
            accessor["max"] = hi;
        }
        accessors.push_back(accessor);
        return accessors.size() - 1;
    }

    size_t Indices(const std::vector<uint32_t>& values) {
        size_t view = View(values.data(), values.size() * sizeof(uint32_t));
        accessors.push_back({{"bufferView", view},
                             {"componentType", GlbFormat::UnsignedInt},
                             {"count", values.size()},
                             {"type", "SCALAR"}});
        return accessors.size() - 1;
    }
};

// Flips only Z and leaves the index order alone, since the mirroring itself reverses the winding.
// It runs before Floats, so the position bounds describe the mirrored values actually stored.
std::vector<float> Mirrored(const std::vector<Vector3>& values) {
    std::vector<float> out;
    out.reserve(values.size() * 3);
    for (const Vector3& v : values) {
        out.insert(out.end(), {v.x, v.y, -v.z});
    }
    return out;
}

} // namespace

// The returned index is the value to put in MaterialDesc::texture. `jpeg` only selects the MIME
// type written; the encoded bytes go out unchanged.
int ResourceWriter::AddTexture(std::string name, std::vector<uint8_t> encoded, bool jpeg) {
    textures.push_back({std::move(name), std::move(encoded), jpeg});
    return static_cast<int>(textures.size()) - 1;
}

// The returned index is what AddMesh expects in `slots`.
int ResourceWriter::AddMaterial(const MaterialDesc& material) {
    materials.push_back(material);
    return static_cast<int>(materials.size()) - 1;
}

// `slots` runs parallel to the submeshes. A negative or absent entry leaves that submesh without a
// material.
void ResourceWriter::AddMesh(std::string name, const Mesh& mesh, std::vector<int> slots) {
    meshes.push_back({std::move(name), mesh, std::move(slots), false});
}

// Stores the collision shape as a plain mesh with one submesh and no materials, so Write needs no
// separate path for it; the final flag becomes the "collision" extra.
void ResourceWriter::AddCollisionMesh(std::string name, const CollisionMesh& collision) {
    Mesh mesh(name);
    mesh.vertices = collision.positions;
    mesh.SetTriangles(collision.indices, 0, false);
    // `name` is moved only here, after the Mesh constructor above has used it.
    meshes.push_back({std::move(name), std::move(mesh), {}, true});
}

std::vector<uint8_t> ResourceWriter::Write() const {
    BinaryBuilder builder;
    json images = json::array();
    json textureTable = json::array();
    for (size_t i = 0; i < textures.size(); ++i) {
        size_t view = builder.View(textures[i].encoded.data(), textures[i].encoded.size());
        images.push_back({{"bufferView", view}, {"mimeType", textures[i].jpeg ? "image/jpeg" : "image/png"}});
        // Each texture gets its own image, so `source` equals the texture's own index and the
        // indices from AddTexture stay valid.
        textureTable.push_back({{"name", textures[i].name}, {"source", i}});
    }
    json materialTable = json::array();
    for (const MaterialDesc& m : materials) {
        // glTF stores roughness, the complement of smoothness: a smoothness of 0.75 is written as
        // 0.25.
        json pbr = {{"baseColorFactor", {m.color.r, m.color.g, m.color.b, m.color.a}},
                    {"metallicFactor", m.metallic},
                    {"roughnessFactor", 1.0f - m.smoothness}};
        // Index 0 is a real texture, so only negative values mean none.
        if (m.texture >= 0) {
            pbr["baseColorTexture"] = {{"index", m.texture}};
        }
        json material = {{"name", m.name},
                         {"pbrMetallicRoughness", pbr},
                         {"emissiveFactor", {m.emission.r, m.emission.g, m.emission.b}}};
        // Without alphaMode, glTF treats the material as opaque.
        if (m.transparent) {
            material["alphaMode"] = "BLEND";
        }
        materialTable.push_back(material);
    }
    json meshTable = json::array();
    for (const MeshEntry& entry : meshes) {
        const Mesh& mesh = entry.mesh;
        // Built once per mesh, outside the submesh loop, so vertex data is stored once however
        // many primitives use it. Optional streams are added below only when the mesh has them.
        json attributes = {{"POSITION", builder.Floats(Mirrored(mesh.vertices), 3, "VEC3", true)}};
        if (!mesh.normals.empty()) {
            attributes["NORMAL"] = builder.Floats(Mirrored(mesh.normals), 3, "VEC3", false);
        }
        if (!mesh.uv.empty()) {
            std::vector<float> uv;
            for (const Vector2& v : mesh.uv) {
                uv.insert(uv.end(), {v.x, v.y});
            }
            attributes["TEXCOORD_0"] = builder.Floats(uv, 2, "VEC2", false);
        }
        if (!mesh.colors.empty()) {
            std::vector<float> colours;
            for (const Color& c : mesh.colors) {
                colours.insert(colours.end(), {c.r, c.g, c.b, c.a});
            }
            attributes["COLOR_0"] = builder.Floats(colours, 4, "VEC4", false);
        }
        json primitives = json::array();
        for (int s = 0; s < mesh.SubMeshCount(); ++s) {
            // Every submesh shares the one vertex list: the reader rebases indices per primitive,
            // so each primitive names the same attribute accessors.
            json primitive = {{"attributes", attributes},
                              {"indices", builder.Indices(mesh.GetIndices(s))},
                              {"mode", GlbFormat::Triangles}};
            // The size test comes first so that a short slot list is never read past its end.
            // Three submeshes with slots {2, -1} give material 2, then none, then none.
            if (static_cast<size_t>(s) < entry.materials.size() && entry.materials[s] >= 0) {
                primitive["material"] = entry.materials[s];
            }
            primitives.push_back(primitive);
        }
        json meshJson = {{"name", entry.name}, {"primitives", primitives}};
        if (entry.collision) {
            meshJson["extras"] = {{"collision", true}};
        }
        meshTable.push_back(meshJson);
    }
    json root = {{"asset", {{"version", GlbFormat::GltfVersion}, {"generator", "Oblimar mapkit"}}}};
    // glTF does not allow empty top-level arrays, so a table with no entries is left out
    // altogether.
    auto put = [&](const char* key, const json& table) {
        if (!table.empty()) {
            root[key] = table;
        }
    };
    put("accessors", builder.accessors);
    put("bufferViews", builder.views);
    put("images", images);
    put("textures", textureTable);
    put("materials", materialTable);
    put("meshes", meshTable);
    std::vector<uint8_t> bin = builder.bin;
    // Done before byteLength is recorded, so the buffer length and the chunk length agree.
    while (bin.size() % 4 != 0) {
        bin.push_back(0);
    }
    if (!bin.empty()) {
        // The buffer has no URI, which in a GLB means its bytes are in the binary chunk.
        root["buffers"] = json::array({{{"byteLength", bin.size()}}});
    }
    std::string text = root.dump();
    // The JSON chunk is padded with spaces, which a parser skips, where zeros would be invalid
    // text.
    while (text.size() % 4 != 0) {
        text.push_back(' ');
    }
    std::vector<uint8_t> out;
    // The header holds the whole file's length and is written first, so this sum needs both chunks
    // already padded. With a 12-byte header and 8-byte chunk headers, 64 bytes of JSON and 32 of
    // data give 12 + 8 + 64 + 8 + 32 = 124.
    size_t total = GlbFormat::HeaderBytes + GlbFormat::ChunkHeaderBytes + text.size() +
                   (bin.empty() ? 0 : GlbFormat::ChunkHeaderBytes + bin.size());
    out.reserve(total);
    PutU32(out, GlbFormat::Magic);
    PutU32(out, GlbFormat::ContainerVersion);
    PutU32(out, static_cast<uint32_t>(total));
    PutU32(out, static_cast<uint32_t>(text.size()));
    PutU32(out, GlbFormat::ChunkJson);
    out.insert(out.end(), text.begin(), text.end());
    // With no binary data the chunk is omitted, matching the total above and the absent "buffers"
    // entry.
    if (!bin.empty()) {
        PutU32(out, static_cast<uint32_t>(bin.size()));
        PutU32(out, GlbFormat::ChunkBin);
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}

} // namespace ob
