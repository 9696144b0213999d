#pragma once

#include "platform/core/Math.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/render/Mesh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ob {

// Writes a "Resource" file (glTF 2.0 binary) that ResourceBundle reads: meshes with their material
// slots, collision meshes, "Standard" materials and embedded PNG or JPEG textures. The same input
// gives the same bytes (tables in the order added, JSON keys sorted), so built maps can be compared
// byte for byte. Z is mirrored on the way out, as the reader mirrors it on the way in.
class ResourceWriter {
public:
    struct MaterialDesc {
        std::string name;
        Color color = Color::White();
        float metallic = 0.0f;
        // 1 - glTF's roughness.
        float smoothness = 0.5f;
        Color emission{0.0f, 0.0f, 0.0f, 1.0f};
        // Index returned by AddTexture, -1 for none.
        int texture = -1;
        // Drawn blended by its alpha (glTF "BLEND"), after the opaque geometry.
        bool transparent = false;
    };

    // An encoded PNG or JPEG image; returns its texture index.
    int AddTexture(std::string name, std::vector<uint8_t> encoded, bool jpeg = false);
    int AddMaterial(const MaterialDesc& material);
    // One material index per submesh (-1: none). The mesh's per-attribute arrays are written
    // (positions, and normals, uv and colours when present).
    void AddMesh(std::string name, const Mesh& mesh, std::vector<int> materials);
    void AddCollisionMesh(std::string name, const CollisionMesh& mesh);

    std::vector<uint8_t> Write() const;

private:
    struct TextureEntry {
        std::string name;
        std::vector<uint8_t> encoded;
        bool jpeg = false;
    };
    struct MeshEntry {
        std::string name;
        Mesh mesh;
        std::vector<int> materials;
        bool collision = false;
    };
    std::vector<TextureEntry> textures;
    std::vector<MaterialDesc> materials;
    std::vector<MeshEntry> meshes;
};

} // namespace ob
