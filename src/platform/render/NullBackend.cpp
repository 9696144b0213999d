/*
 * Walks a frame plan as a drawing backend would, but only fills in the statistics. For each
 * camera, Execute passes the casters and then the ordered items to Draw, which takes the mesh's
 * pending changes, so an unchanged mesh drawn again adds no upload. The two byte counters turn
 * such a plan into sizes, for per-attribute arrays and explicit buffers alike. Screen and target
 * reads give constant fills of the right size.
 */
#include "platform/render/Mesh.h"
#include "platform/render/RenderBackend.h"
#include "platform/ui/UIDrawList.h"

namespace ob {

namespace {

// Bytes per vertex of each stream, in the bit order of Mesh::StreamMask.
constexpr uint32_t StreamStrides[7] = {12, 12, 16, 8, 8, 16, 32};

uint32_t VertexStride(uint32_t mask) {
    uint32_t stride = 0;
    for (int i = 0; i < 7; ++i) {
        // Mask 0b1011 (vertices, normals, uv) gives 12 + 12 + 8 = 32 bytes.
        stride += (mask >> i) & 1u ? StreamStrides[i] : 0u;
    }
    return stride;
}

// Keeps everything a frame would touch (uploads are taken and accounted) and draws nothing.
class NullBackend final : public RenderBackend {
public:
    bool IsNull() const override { return true; }
    bool SupportsGpuSkinning() const override { return false; }

    void Execute(FramePlan& plan, RenderStats& stats) override {
        width = plan.screenWidth;
        height = plan.screenHeight;
        for (const CameraPass& pass : plan.cameras) {
            for (uint32_t i = 0; i < pass.casterCount; ++i) {
                Draw(plan.casters[pass.firstCaster + i], stats);
            }
            // Transparent entries directly follow the opaque ones in the order array, so one loop
            // covers both: firstOpaque 10 with 3 opaque and 2 transparent reads entries 10 to 14.
            for (uint32_t i = 0; i < pass.opaqueCount + pass.transparentCount; ++i) {
                Draw(plan.items[plan.order[pass.firstOpaque + i]], stats);
            }
            if (pass.postProcess != nullptr) {
                for (const PostProcessPass& post : *pass.postProcess) {
                    stats.postProcessPasses += post.enabled && post.material ? 1 : 0;
                }
            }
        }
        if (plan.ui != nullptr) {
            stats.uiCommands += static_cast<int>(plan.ui->commands.size());
            stats.drawCalls += static_cast<int>(plan.ui->commands.size());
        }
    }

    bool ReadScreen(Texture2D& out) override {
        if (out.Width() != width || out.Height() != height) {
            out.Resize(width, height);
        }
        out.Fill(0, 0, 0, 255);
        out.Apply();
        return true;
    }

    bool ReadTarget(const RenderTexture& target, Texture2D& out) override {
        if (out.Width() != target.Width() || out.Height() != target.Height()) {
            out.Resize(target.Width(), target.Height());
        }
        out.Fill(0, 0, 0, 0);
        out.Apply();
        return true;
    }

    void Present() override {}

private:
    void Draw(const DrawItem& item, RenderStats& stats) {
        ++stats.drawCalls;
        if (item.mesh == nullptr) {
            return;
        }
        // Taking the plan clears what the mesh has pending, so both byte counts below must use
        // this same plan. The member is reused to keep its vectors' capacity.
        item.mesh->TakeUploadPlan(upload);
        if (!upload.Empty()) {
            ++stats.meshUploads;
            stats.uploadedVertexBytes += MeshUploadVertexBytes(*item.mesh, upload);
            stats.uploadedIndexBytes += MeshUploadIndexBytes(*item.mesh, upload);
        }
        if (item.mesh->GetTopology(item.submesh) == MeshTopology::Triangles) {
            stats.triangles += item.mesh->SubMeshIndexCount(item.submesh) / 3;
        }
    }

    MeshUploadPlan upload;
    // ReadScreen uses this size until the first Execute replaces it.
    int width = 1280;
    int height = 720;
};

} // namespace

uint64_t MeshUploadVertexBytes(const Mesh& mesh, const MeshUploadPlan& plan) {
    uint64_t stride = mesh.HasVertexLayout() ? mesh.VertexStride() : VertexStride(mesh.StreamMask());
    if (plan.fullVertices) {
        return stride * static_cast<uint64_t>(mesh.VertexCount());
    }
    // Ranges count whole vertices over all streams: ranges of 4 and 6 at stride 32 give 320 bytes.
    uint64_t count = 0;
    for (const ElementRange& r : plan.vertexRanges) {
        count += r.count;
    }
    return stride * count;
}

uint64_t MeshUploadIndexBytes(const Mesh& mesh, const MeshUploadPlan& plan) {
    // Only explicit buffers can hold 16-bit indices; per-attribute submeshes store 32-bit ones, so
    // 300 indices take 600 or 1200 bytes.
    const uint64_t width =
        mesh.HasVertexLayout() && mesh.GetIndexFormat() == IndexFormat::UInt16 ? 2u : sizeof(uint32_t);
    if (plan.fullIndices) {
        return (mesh.HasVertexLayout() ? mesh.IndexBufferCount() : mesh.IndexCount()) * width;
    }
    uint64_t count = 0;
    for (const ElementRange& r : plan.indexRanges) {
        count += r.count;
    }
    return count * width;
}

std::unique_ptr<RenderBackend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

} // namespace ob
