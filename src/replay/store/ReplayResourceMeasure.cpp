/*
 * Estimates the bytes a mesh or a material takes by adding the object's own size to that of the
 * arrays and strings it holds. Arrays count by their used elements, strings by their capacity.
 */
#include "replay/store/ReplayResourceMeasure.h"

#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace ReplayResourceMeasure {

int64_t MeshBytes(const ob::Mesh& mesh) {
    int64_t bytes = int64_t(sizeof(ob::Mesh)) + int64_t(mesh.name.capacity());
    bytes += int64_t(mesh.vertices.size() * sizeof(ob::Vector3));
    bytes += int64_t(mesh.normals.size() * sizeof(ob::Vector3));
    bytes += int64_t(mesh.tangents.size() * sizeof(ob::Vector4));
    bytes += int64_t(mesh.uv.size() * sizeof(ob::Vector2));
    bytes += int64_t(mesh.uv2.size() * sizeof(ob::Vector2));
    bytes += int64_t(mesh.colors.size() * sizeof(ob::Color));
    bytes += int64_t(mesh.boneWeights.size() * sizeof(ob::BoneWeight));
    bytes += int64_t(mesh.bindposes.size() * sizeof(ob::Matrix4x4));
    // Every index counts as 32 bits: 3,000 indices add 12,000 bytes.
    bytes += int64_t(mesh.IndexCount() * sizeof(uint32_t));
    return bytes;
}

int64_t MaterialBytes(const ob::Material& material) {
    int64_t bytes = int64_t(sizeof(ob::Material)) + int64_t(material.name.capacity());
    // A flat size per entry; memory an entry might own elsewhere is not added.
    bytes += int64_t(material.Properties().Entries().size() * sizeof(ob::MaterialProperty));
    for (const std::string& keyword : material.Keywords()) {
        bytes += int64_t(sizeof(std::string) + keyword.capacity());
    }
    return bytes;
}

} // namespace ReplayResourceMeasure
