#pragma once

#include "platform/core/ComponentRegistry.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture2D.h"

#include <string>
#include <string_view>

// Render assets that scene documents name by item name (see ComponentRegistry's asset fields).
namespace ob {

template <> struct AssetKind<Mesh> {
    static constexpr std::string_view Name = "Mesh";
    static std::string NameOf(const Mesh& mesh) { return mesh.name; }
};
template <> struct AssetKind<Material> {
    static constexpr std::string_view Name = "Material";
    static std::string NameOf(const Material& material) { return material.name; }
};
template <> struct AssetKind<Texture2D> {
    static constexpr std::string_view Name = "Texture";
    static std::string NameOf(const Texture2D& texture) { return texture.name; }
};

namespace Render {
// Registers MeshFilter, MeshRenderer, Light, Camera and LODGroup with their scene fields.
void RegisterComponents();
} // namespace Render

} // namespace ob
