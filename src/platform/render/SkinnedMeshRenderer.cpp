/*
 * Deforms a mesh by its bones, either on the CPU or by preparing matrices for the GPU. UpdateSkin
 * must run first for a pose: it rebuilds the bone matrices and records which path is in use, and
 * GetDrawMesh and DrawMatrix then follow that choice. On the CPU path Skin writes the blended
 * vertices into a private copy, leaving the shared mesh untouched.
 */
#include "platform/render/SkinnedMeshRenderer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ob {

// The skinned mesh and matrices are left out on purpose: sharing the pointer would make two
// renderers write their poses into one mesh. The copy builds its own at its first CPU update.
SkinnedMeshRenderer::SkinnedMeshRenderer(const SkinnedMeshRenderer& other)
    : Renderer(other), sharedMesh(other.sharedMesh), bones(other.bones), rootBone(other.rootBone),
      skinningMode(other.skinningMode), localBounds(other.localBounds), quality(other.quality),
      updateWhenOffscreen(other.updateWhenOffscreen) {}

const Transform* SkinnedMeshRenderer::BoundsTransform() const {
    Transform* root = rootBone.Get();
    return root != nullptr ? root : GetTransform();
}

Bounds SkinnedMeshRenderer::GetLocalBounds() const {
    // One non-zero extent is enough to select the override; a centre set with zero extents is
    // ignored.
    if (localBounds.extents != Vector3(0.0f)) {
        return localBounds;
    }
    return sharedMesh ? sharedMesh->bounds : Bounds{};
}

// The bounds, mesh and root bone are public fields with no setter to announce a change, so their
// values are hashed to make a change show up as a new version.
uint64_t SkinnedMeshRenderer::LocalBoundsVersion() const {
    uint64_t h =
        MixHash(reinterpret_cast<uintptr_t>(sharedMesh.get()) ^ (reinterpret_cast<uintptr_t>(BoundsTransform()) << 1));
    return h ^ (sharedMesh ? sharedMesh->Version() : 0) ^ MixHash(HashBytes(&localBounds, sizeof localBounds));
}

Mesh* SkinnedMeshRenderer::GetDrawMesh() const {
    if (gpuPath) {
        return sharedMesh.get();
    }
    return skinned ? skinned.get() : sharedMesh.get();
}

const Matrix4x4& SkinnedMeshRenderer::DrawMatrix() const {
    static const Matrix4x4 identity(1.0f);
    // GPU skinning produces world positions already.
    return gpuPath ? identity : Renderer::DrawMatrix();
}

void SkinnedMeshRenderer::UpdateSkin(bool cpuSkinning) {
    if (!sharedMesh) {
        return;
    }
    const Mesh& mesh = *sharedMesh;
    skinMatrices.resize(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        Transform* bone = bones[i].Get();
        // Bones beyond the end of the mesh's bind poses use the identity.
        Matrix4x4 bind = i < mesh.bindposes.size() ? mesh.bindposes[i] : Matrix4x4(1.0f);
        skinMatrices[i] = bone != nullptr ? bone->LocalToWorldMatrix() * bind : DrawMatrix() * bind;
    }
    gpuPath = !cpuSkinning;
    if (gpuPath) {
        return;
    }
    if (!skinned) {
        skinned = std::make_shared<Mesh>(mesh);
        skinned->name = mesh.name + " (Skinned)";
        skinned->MarkDynamic();
    }
    const Transform* t = GetTransform();
    Matrix4x4 toLocal = t != nullptr ? t->WorldToLocalMatrix() : Matrix4x4(1.0f);
    Skin(*skinned, toLocal);
}

void SkinnedMeshRenderer::BakeMesh(Mesh& out) {
    if (!sharedMesh) {
        out.Clear();
        return;
    }
    // Forces the CPU path, which guarantees that the skinned mesh exists before it is copied out.
    UpdateSkin(true);
    out = *skinned;
}

void SkinnedMeshRenderer::Skin(Mesh& out, const Matrix4x4& toLocal) {
    const Mesh& src = *sharedMesh;
    size_t n = src.vertices.size();
    bool sameShape = out.vertices.size() == n && out.GetIndices(0).size() == src.GetIndices(0).size() &&
                     out.SubMeshCount() == src.SubMeshCount();
    if (!sameShape) {
        out = src;
        out.MarkDynamic();
    }
    // Without one weight entry per vertex, or without bones, the vertices are copied undeformed.
    bool weighted = src.boneWeights.size() == n && !skinMatrices.empty();
    bool hasNormals = src.normals.size() == n;
    out.normals.resize(hasNormals ? n : 0);
    const int influences = InfluenceCount();
    for (size_t v = 0; v < n; ++v) {
        Matrix4x4 m(0.0f);
        if (weighted) {
            const BoneWeight& w = src.boneWeights[v];
            std::array<std::pair<float, int32_t>, 4> ranked = {{{w.weight0, w.boneIndex0},
                                                                {w.weight1, w.boneIndex1},
                                                                {w.weight2, w.boneIndex2},
                                                                {w.weight3, w.boneIndex3}}};
            if (influences < 4) {
                // The heaviest influences, scaled back to a whole weight.
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
            }
            float total = 0.0f;
            for (int k = 0; k < influences; ++k) {
                total += ranked[static_cast<size_t>(k)].first;
            }
            // With weights 0.5, 0.3, 0.2 and 0 and two influences, the total is 0.8 and the scale
            // 1.25, giving 0.625 and 0.375. With four influences the weights are used as stored; a
            // zero total is not divided by.
            const float scale = influences < 4 && total > 0.0f ? 1.0f / total : 1.0f;
            for (int k = 0; k < influences; ++k) {
                const auto [weight, bone] = ranked[static_cast<size_t>(k)];
                // Skips unused slots and bone indices outside the matrix list, which would
                // otherwise read past its end.
                if (weight != 0.0f && bone >= 0 && static_cast<size_t>(bone) < skinMatrices.size()) {
                    m += skinMatrices[static_cast<size_t>(bone)] * (weight * scale);
                }
            }
            // Bone matrices lead to world space; this brings the result back to the renderer's own
            // space, because drawing applies its world matrix again.
            m = toLocal * m;
        } else {
            m = Matrix4x4(1.0f);
        }
        out.vertices[v] = MultiplyPoint(m, src.vertices[v]);
        if (hasNormals) {
            out.normals[v] = Vec3::Normalized(MultiplyVector(m, src.normals[v]));
        }
    }
    out.MarkVerticesDirty(0, static_cast<int>(n));
}

} // namespace ob
