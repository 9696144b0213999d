#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture2D.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

// What a named item of a Resource file is.
enum class ResourceItemKind : uint8_t { Mesh, Material, Texture, CollisionMesh };
std::string_view ResourceItemKindName(ResourceItemKind kind);

// A map's "Resource" file: a glTF 2.0 binary (GLB) holding the map's meshes, "Standard" materials,
// embedded PNG/JPEG textures and collision meshes (meshes whose extras say "collision": true). The
// file is untrusted: Load checks the header and chunk lengths, every table size, every accessor
// against its buffer view and buffer, every index against its vertex count, texture sizes and
// references between tables, refuses external and data URIs, and fails with an error naming the
// item; nothing it reads can crash it.
//
// Items are found by name, unique over all kinds. Positions and normals are mirrored in Z on the
// way in (glTF is right-handed, the engine left-handed), which also turns glTF's counter-clockwise
// front faces into the engine's clockwise ones.
class ResourceBundle {
public:
    struct Item {
        std::string name;
        ResourceItemKind kind = ResourceItemKind::Mesh;
        std::shared_ptr<void> asset;
    };

    // Null, with `error` set, when the bytes are not a sound Resource file. Touches no game object,
    // so a loader may run it on a worker thread and hand the bundle to the main thread.
    static std::shared_ptr<ResourceBundle> Load(std::span<const uint8_t> bytes, std::string& error);
    // Reads the file first (refusing one over BundleLimits::MaxFileBytes).
    static std::shared_ptr<ResourceBundle> LoadFile(const std::filesystem::path& path, std::string& error);

    // Every named item, in file order: meshes, collision meshes, materials, textures.
    const std::vector<Item>& Items() const { return items; }
    const Item* Find(std::string_view name) const;
    std::shared_ptr<Mesh> FindMesh(std::string_view name) const;
    std::shared_ptr<Material> FindMaterial(std::string_view name) const;
    std::shared_ptr<Texture2D> FindTexture(std::string_view name) const;
    std::shared_ptr<const CollisionMesh> FindCollisionMesh(std::string_view name) const;
    // The materials a mesh's primitives name, one per submesh (null where a primitive names none).
    std::vector<std::shared_ptr<Material>> MaterialsOf(std::string_view meshName) const;
    // For scene field readers (FieldReadContext::resolveAsset).
    AssetHandle Resolve(std::string_view name) const;

private:
    friend class ResourceBundleReader;
    std::vector<Item> items;
    std::map<std::string, size_t, std::less<>> byName;
    std::map<std::string, std::vector<std::shared_ptr<Material>>, std::less<>> meshMaterials;
};

} // namespace ob
