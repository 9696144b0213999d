#pragma once

#include "platform/core/Object.h"
#include "platform/core/Transform.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"

#include <memory>
#include <vector>

namespace ob {

enum class SkinningMode : uint8_t {
    // Vertices are blended on the CPU into a mesh of the renderer's own (readable with BakeMesh).
    Cpu,
    // The GPU blends; falls back to the CPU past MaxGpuBones bones or on the null backend.
    Gpu
};

// How many bones may move one vertex: its heaviest influences, their weights scaled to sum to 1.
// Auto takes all four a vertex carries.
enum class SkinQuality : uint8_t { Auto = 0, Bone1 = 1, Bone2 = 2, Bone4 = 4 };

// Draws a mesh deformed by bones: vertex i follows bones[boneWeights[i].boneIndexN] by its weights,
// with the mesh's bindposes (inverse bind matrices). Bounds are the mesh's bounds (or localBounds when
// set) in the root bone's space, so a pose that leaves them is culled like a still mesh would be.
class SkinnedMeshRenderer final : public Renderer {
    OB_COMPONENT(SkinnedMeshRenderer)

    static constexpr int MaxGpuBones = 64;

    SkinnedMeshRenderer() = default;
    SkinnedMeshRenderer(const SkinnedMeshRenderer& other);

    std::shared_ptr<Mesh> sharedMesh;
    std::vector<Ref<Transform>> bones;
    // The bounds' space; the renderer's own transform when null.
    Ref<Transform> rootBone;
    SkinningMode skinningMode = SkinningMode::Cpu;
    // Overrides the mesh's bounds when its size is not zero.
    Bounds localBounds;
    // Bone influences per vertex; below four the vertices are blended on the CPU.
    SkinQuality quality = SkinQuality::Auto;
    // Skinned every frame, also while no camera sees it, so its pose (SkinMatrices, BakeMesh) stays
    // current off screen; otherwise only visible renderers are skinned.
    bool updateWhenOffscreen = false;

    // Skinned positions and normals of the current pose, in the renderer's own object space.
    void BakeMesh(Mesh& out);
    // World matrix of each bone times its bind pose (what a vertex fully weighted to it is moved by).
    const std::vector<Matrix4x4>& SkinMatrices() const { return skinMatrices; }
    // Recomputes the skin matrices, and on the CPU path the skinned mesh; the render system calls it
    // once a frame for visible renderers.
    void UpdateSkin(bool cpuSkinning);
    bool UsesGpuSkinning(bool backendCanSkin) const {
        return skinningMode == SkinningMode::Gpu && backendCanSkin && bones.size() <= size_t(MaxGpuBones) &&
               InfluenceCount() == 4;
    }

    // Bone influences blended per vertex (1, 2 or 4) under `quality`.
    int InfluenceCount() const { return quality == SkinQuality::Bone1 ? 1 : quality == SkinQuality::Bone2 ? 2 : 4; }

    Bounds GetLocalBounds() const override;
    Kind GetKind() const override { return Kind::Skinned; }
    // The skinned mesh on the CPU path, the shared mesh on the GPU path.
    Mesh* GetDrawMesh() const override;
    const Matrix4x4& DrawMatrix() const override;

protected:
    uint64_t LocalBoundsVersion() const override;
    const Transform* BoundsTransform() const override;

private:
    void Skin(Mesh& out, const Matrix4x4& toLocal);
    std::vector<Matrix4x4> skinMatrices;
    std::shared_ptr<Mesh> skinned;
    bool gpuPath = false;
    Matrix4x4 rootMatrix{1.0f};
};

} // namespace ob
