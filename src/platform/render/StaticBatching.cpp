/*
 * Merges the triangle meshes under a root object into a few larger ones, so that fewer draw calls
 * are needed. Combine works in two passes. The first walks the renderers, lets Combinable turn
 * away those that cannot be merged, and has Append copy each submesh into the Batch that shares
 * its draw state. The second turns each Batch into a mesh on a new child of the root; as these
 * children are created after the walk, they cannot end up among its renderers.
 */
#include "platform/render/StaticBatching.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace ob::StaticBatching {

namespace {

// Combine names its new objects with this and Combinable looks for it, so a batch is not merged
// into another batch. An ordinary object whose name starts this way is left out too.
constexpr const char* BatchPrefix = "Combined Mesh (";

// Renderers of one batch draw alike: the same material, shadow settings and layer (cameras cull by
// layer).
using BatchKey = std::tuple<const Material*, ShadowCastingMode, bool, int>;

// Geometry gathered for one key. The vertices, normals, uv and colors lists keep equal lengths,
// since Append pushes one entry to each per vertex. The any flags record whether some source mesh
// really had that attribute.
struct Batch {
    // Shared ownership keeps the material alive, and with it the raw pointer used in the key.
    std::shared_ptr<Material> material;
    ShadowCastingMode shadows = ShadowCastingMode::On;
    bool receiveShadows = true;
    int layer = 0;
    std::vector<Vector3> vertices, normals;
    std::vector<Vector2> uv;
    std::vector<Color> colors;
    std::vector<uint32_t> indices;
    bool anyNormals = false, anyUv = false, anyColors = false;
};

// Also hands back the mesh through `mesh`, a pointer borrowed from the filter. It can be non-null
// even when the answer is false, so use it only after true.
bool Combinable(const MeshRenderer& renderer, const Mesh*& mesh) {
    const MeshFilter* filter = renderer.GetGameObject()->GetComponent<MeshFilter>();
    mesh = filter != nullptr ? filter->GetSharedMesh().get() : nullptr;
    // The null test has to come first, as the tests after it read the mesh. A renderer without
    // materials is refused because Combine computes materials.size() - 1, which would wrap round
    // at zero. The enabled test is what makes a second Combine pass over renderers already merged.
    if (mesh == nullptr || mesh->HasVertexLayout() || mesh->vertices.empty() || renderer.MaterialCount() == 0 ||
        !renderer.IsEnabled() || !renderer.GetGameObject()->ActiveInHierarchy() || renderer.HasPropertyBlock()) {
        return false;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (renderer.GetGameObject()->GetName().rfind(BatchPrefix, 0) == 0) {
        return false;
    }
    // One submesh of another topology rules out the whole renderer: Append reads indices in
    // threes, and Combine disables a renderer as a whole.
    for (int s = 0; s < mesh->SubMeshCount(); ++s) {
        if (mesh->GetTopology(s) != MeshTopology::Triangles) {
            return false;
        }
    }
    return true;
}

// Appends the submesh `s` of `mesh`, moved by `toRoot`, to `batch`.
void Append(Batch& batch, const Mesh& mesh, int s, const Matrix4x4& toRoot) {
    // Must be read before the loop adds vertices. With 100 vertices already in the batch, source
    // index 5 becomes 105.
    const auto base = static_cast<uint32_t>(batch.vertices.size());
    // The inverse transpose keeps normals perpendicular to their faces under uneven scale: a scale
    // of (2, 1, 1) multiplies a normal's x by 0.5, not 2. The result changes length, hence the
    // normalize below.
    const Matrix3x3 normalMatrix = glm::transpose(glm::inverse(Matrix3x3(toRoot)));
    const size_t count = mesh.vertices.size();
    // Only the vertices this submesh uses would be tighter; the whole vertex list keeps the indices
    // as they are, and a map's meshes are mostly one submesh each.
    for (size_t v = 0; v < count; ++v) {
        batch.vertices.push_back(MultiplyPoint(toRoot, mesh.vertices[v]));
        // An attribute counts only with exactly one entry per vertex. Otherwise a default is
        // pushed (up, zero or white) to keep the lists aligned.
        const bool hasNormal = mesh.normals.size() == count;
        batch.normals.push_back(hasNormal ? glm::normalize(normalMatrix * mesh.normals[v]) : Vector3(0.0f, 1.0f, 0.0f));
        batch.uv.push_back(mesh.uv.size() == count ? mesh.uv[v] : Vector2(0.0f));
        batch.colors.push_back(mesh.colors.size() == count ? mesh.colors[v] : Color::White());
    }
    batch.anyNormals = batch.anyNormals || mesh.normals.size() == count;
    batch.anyUv = batch.anyUv || mesh.uv.size() == count;
    batch.anyColors = batch.anyColors || mesh.colors.size() == count;
    // A mirroring scale turns the winding round; the batch keeps every face's front.
    const bool mirrored = glm::determinant(Matrix3x3(toRoot)) < 0.0f;
    const std::vector<uint32_t>& source = mesh.GetIndices(s);
    // Indices left over after the last full triangle are dropped: of 7 indices, two triangles are
    // taken.
    for (size_t i = 0; i + 2 < source.size(); i += 3) {
        batch.indices.push_back(base + source[i]);
        // With base 10, the triangle 0, 1, 2 becomes 10, 11, 12, or 10, 12, 11 when mirrored.
        batch.indices.push_back(base + (mirrored ? source[i + 2] : source[i + 1]));
        batch.indices.push_back(base + (mirrored ? source[i + 1] : source[i + 2]));
    }
}

} // namespace

Result Combine(GameObject& root) {
    Result result;
    std::map<BatchKey, Batch> batches;
    // The map sorts by material address, which can differ between runs; this list makes the new
    // children come out in hierarchy order instead.
    std::vector<BatchKey> order; // batches in the order their first renderer was met
    const Matrix4x4 worldToRoot = root.GetTransform()->WorldToLocalMatrix();
    for (MeshRenderer* renderer : root.GetComponentsInChildren<MeshRenderer>()) {
        const Mesh* mesh = nullptr;
        if (!Combinable(*renderer, mesh)) {
            continue;
        }
        // Read right to left: from the mesh's own space to the world, then into the root's space.
        const Matrix4x4 toRoot = worldToRoot * renderer->GetTransform()->LocalToWorldMatrix();
        const std::vector<std::shared_ptr<Material>>& materials = renderer->GetSharedMaterials();
        for (int s = 0; s < mesh->SubMeshCount(); ++s) {
            // Submeshes beyond the material list reuse its last entry: three submeshes with two
            // materials take 0, 1 and 1.
            const std::shared_ptr<Material>& material = materials[std::min<size_t>(s, materials.size() - 1)];
            if (!material) {
                continue;
            }
            const int layer = renderer->GetGameObject()->GetLayer();
            const BatchKey key{material.get(), renderer->shadowCastingMode, renderer->receiveShadows, layer};
            // Inserts an empty Batch only for a new key; otherwise `at` points to the existing one
            // and its settings already match.
            auto [at, added] = batches.try_emplace(key);
            if (added) {
                at->second.material = material;
                at->second.shadows = renderer->shadowCastingMode;
                at->second.receiveShadows = renderer->receiveShadows;
                at->second.layer = layer;
                order.push_back(key);
            }
            Append(at->second, *mesh, s, toRoot);
        }
        renderer->SetEnabled(false);
        ++result.renderersCombined;
    }
    for (const BatchKey& key : order) {
        Batch& batch = batches.at(key);
        auto mesh = std::make_shared<Mesh>();
        const std::string label = batch.material->name.empty() ? batch.material->GetShaderName() : batch.material->name;
        mesh->name = std::string(BatchPrefix) + label + ")";
        mesh->SetVertices(std::move(batch.vertices));
        // An attribute that no source mesh had would hold nothing but defaults, so it is left off
        // the combined mesh.
        if (batch.anyNormals) {
            mesh->SetNormals(std::move(batch.normals));
        }
        if (batch.anyUv) {
            mesh->SetUVs(std::move(batch.uv));
        }
        if (batch.anyColors) {
            mesh->SetColors(std::move(batch.colors));
        }
        mesh->SetTriangles(std::move(batch.indices));
        GameObject* holder = GameObject::Create(mesh->name, root.GetTransform());
        holder->SetLayer(batch.layer);
        holder->AddComponent<MeshFilter>()->SetSharedMesh(mesh);
        auto* renderer = holder->AddComponent<MeshRenderer>();
        renderer->SetSharedMaterial(batch.material);
        renderer->shadowCastingMode = batch.shadows;
        renderer->receiveShadows = batch.receiveShadows;
        ++result.batches;
    }
    return result;
}

} // namespace ob::StaticBatching
