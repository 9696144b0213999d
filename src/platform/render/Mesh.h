#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Math.h"
#include "platform/render/GpuResource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ob {

enum class MeshTopology : uint8_t { Triangles, Lines, Points };

// Up to four bone influences of one vertex; weights sum to 1 for skinned vertices.
struct BoneWeight {
    float weight0 = 0, weight1 = 0, weight2 = 0, weight3 = 0;
    int32_t boneIndex0 = 0, boneIndex1 = 0, boneIndex2 = 0, boneIndex3 = 0;
};

// A half-open range of elements [first, first + count).
struct ElementRange {
    uint32_t first = 0;
    uint32_t count = 0;
    constexpr bool operator==(const ElementRange&) const = default;
};

// One attribute of an explicit vertex layout. Attributes sit one after the other, in the order
// given, in a single interleaved stream.
enum class VertexAttribute : uint8_t { Position, Normal, Tangent, Color, TexCoord0 };
enum class VertexAttributeFormat : uint8_t { Float32, UNorm8 };
struct VertexAttributeDescriptor {
    VertexAttribute attribute = VertexAttribute::Position;
    VertexAttributeFormat format = VertexAttributeFormat::Float32;
    uint8_t dimension = 3; // components, 1..4
    constexpr bool operator==(const VertexAttributeDescriptor&) const = default;
    // Bytes of this attribute in a vertex.
    constexpr uint32_t Size() const { return dimension * (format == VertexAttributeFormat::Float32 ? 4u : 1u); }
};

enum class IndexFormat : uint8_t { UInt16, UInt32 };

// Checks a range write or a submesh change may skip; the caller vouches for what it leaves out.
namespace MeshUpdateFlags {
inline constexpr uint32_t Default = 0;
inline constexpr uint32_t DontValidateIndices = 1;
inline constexpr uint32_t DontRecalculateBounds = 2;
} // namespace MeshUpdateFlags

// A submesh of a mesh with explicit buffers: which indices it draws and which vertices they use.
struct SubMeshDescriptor {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
    MeshTopology topology = MeshTopology::Triangles;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    Bounds bounds;
};

// What a backend must send to the GPU for a mesh, as Mesh::TakeUploadPlan works it out.
struct MeshUploadPlan {
    // The whole vertex buffer (re)allocated and filled: first upload, vertex count or layout changed.
    bool fullVertices = false;
    // Otherwise only these vertex ranges, of every stream present.
    std::vector<ElementRange> vertexRanges;
    bool fullIndices = false;
    // Absolute ranges in the concatenated index buffer (submesh 0 first).
    std::vector<ElementRange> indexRanges;
    bool Empty() const { return !fullVertices && !fullIndices && vertexRanges.empty() && indexRanges.empty(); }
};

// Triangle (or line, point) geometry with CPU arrays that game code reads and writes directly, and
// partial GPU uploads. Meshes are shared assets held by std::shared_ptr: a MeshFilter shares its
// mesh until code asks for its own copy (MeshFilter::GetMesh), so that one car's damage never
// dents another car. Arrays other than `vertices` are either empty or as long as `vertices`.
//
// After writing to the arrays directly, say what changed: MarkVerticesDirty(first, count) for a few
// vertices (only those are uploaded), MarkIndicesDirty for a submesh range, or MarkAllDirty. A change
// of vertex count or of which arrays are present is noticed by itself and uploads everything.
class Mesh {
public:
    Mesh() = default;
    explicit Mesh(std::string meshName) : name(std::move(meshName)) {}
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);

    std::string name;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    // xyz the tangent, w the bitangent's sign (bitangent = cross(normal, tangent) * w).
    std::vector<Vector4> tangents;
    std::vector<Vector2> uv;
    std::vector<Vector2> uv2;
    std::vector<Color> colors;
    std::vector<BoneWeight> boneWeights;
    // Inverse bind matrix of each bone, in the mesh's space.
    std::vector<Matrix4x4> bindposes;
    // Local-space box; RecalculateBounds computes it from the vertices.
    Bounds bounds;

    int VertexCount() const {
        return HasVertexLayout() ? static_cast<int>(explicitVertexCount) : static_cast<int>(vertices.size());
    }
    int SubMeshCount() const {
        return HasVertexLayout() ? static_cast<int>(descriptors.size()) : static_cast<int>(submeshes.size());
    }
    // Indices a submesh draws, with either kind of buffers.
    size_t SubMeshIndexCount(int submesh) const;
    // Adds empty submeshes or drops the last ones.
    void SetSubMeshCount(int count);
    // Replaces a submesh's triangle list (three indices a triangle, clockwise seen from the front),
    // growing the submesh count as needed. Indices past the vertex array are refused with a log line.
    void SetTriangles(std::vector<uint32_t> indices, int submesh = 0, bool calculateBounds = true);
    void SetIndices(std::vector<uint32_t> indices, MeshTopology topology, int submesh = 0, bool calculateBounds = true);
    const std::vector<uint32_t>& GetIndices(int submesh = 0) const;
    // Writable index list; mark what you change with MarkIndicesDirty.
    std::vector<uint32_t>& Indices(int submesh);
    MeshTopology GetTopology(int submesh = 0) const;
    // Every submesh's indices, one after the other.
    std::vector<uint32_t> GetAllIndices() const;
    size_t IndexCount() const;

    // Replace whole arrays and mark them for upload.
    void SetVertices(std::vector<Vector3> values);
    void SetNormals(std::vector<Vector3> values);
    void SetUVs(std::vector<Vector2> values);
    void SetColors(std::vector<Color> values);
    // Empties every array and submesh.
    void Clear();

    // Vertices [first, first + count) of every array changed; only they are uploaded (ranges are merged).
    void MarkVerticesDirty(int first, int count);
    void MarkIndicesDirty(int submesh, int first, int count);
    void MarkAllDirty();
    // A hint that the mesh changes often (the GPU buffer is made for frequent updates).
    void MarkDynamic() { dynamic = true; }
    bool IsDynamic() const { return dynamic; }
    // Increases on every change the mesh is told of (caches of derived data compare it).
    uint64_t Version() const { return version; }

    // Smooth normals: face normals (area-weighted) summed at each shared vertex index.
    void RecalculateNormals();
    void RecalculateBounds();
    // Tangents from positions, normals and uv (needs all three; else leaves tangents empty with a log line).
    void RecalculateTangents();
    // True when every present array has the vertex count and every index is in range.
    bool IsValid() const;

    // ---- explicit buffers ----
    // A mesh can instead hold one interleaved vertex stream of a caller-given layout and an index
    // buffer of 16 or 32 bits, written in ranges straight from the caller's own images. Giving a
    // layout empties the per-attribute arrays and submeshes above; the mesh then draws through its
    // submesh descriptors. Buffers keep their contents when re-sized to the same size and layout.
    void SetVertexBufferParams(int vertexCount, std::span<const VertexAttributeDescriptor> layout);
    // Copies `count` vertices from `source` (elements of the layout's stride, starting at
    // `sourceStart`) to vertex `meshStart` on; only those are uploaded. False (with a log line) when
    // the range lies outside either buffer or the element size is not the stride.
    template <typename T>
    bool SetVertexBufferData(std::span<const T> source, int sourceStart, int meshStart, int count,
                             uint32_t flags = MeshUpdateFlags::Default) {
        return WriteVertexBytes(source.data(), source.size(), sizeof(T), sourceStart, meshStart, count, flags);
    }
    void SetIndexBufferParams(int indexCount, IndexFormat format);
    // Copies indices of the buffer's width; unless DontValidateIndices, an index past the vertex
    // count refuses the whole write with a log line.
    bool SetIndexBufferData(std::span<const uint16_t> source, int sourceStart, int meshStart, int count,
                            uint32_t flags = MeshUpdateFlags::Default);
    bool SetIndexBufferData(std::span<const uint32_t> source, int sourceStart, int meshStart, int count,
                            uint32_t flags = MeshUpdateFlags::Default);
    // Sets (growing the count as needed) a submesh of explicit buffers; unless DontRecalculateBounds
    // its bounds, and the mesh's, are worked out from the positions of its vertex range.
    void SetSubMesh(int index, const SubMeshDescriptor& descriptor, uint32_t flags = MeshUpdateFlags::Default);
    SubMeshDescriptor GetSubMesh(int index) const;
    bool HasVertexLayout() const { return !layout.empty(); }
    const std::vector<VertexAttributeDescriptor>& VertexLayout() const { return layout; }
    uint32_t VertexStride() const { return stride; }
    // Byte offset of an attribute in a vertex; -1 when the layout has none.
    int AttributeOffset(VertexAttribute attribute) const;
    const std::vector<uint8_t>& VertexBufferBytes() const { return vertexBytes; }
    IndexFormat GetIndexFormat() const { return indexFormat; }
    uint32_t IndexBufferCount() const { return explicitIndexCount; }
    const std::vector<uint8_t>& IndexBufferBytes() const { return indexBytes; }
    // The ranges the last TakeUploadPlan handed to a backend (what was sent at the last draw).
    const MeshUploadPlan& LastUpload() const { return lastUpload; }

    // For backends: works out what changed since the last call and forgets it (`plan` is refilled,
    // keeping its capacity).
    void TakeUploadPlan(MeshUploadPlan& plan);
    // Bit i set when stream i is present: vertices, normals, tangents, uv, uv2, colors, boneWeights.
    uint32_t StreamMask() const;
    mutable GpuHandle gpu;

private:
    struct SubMesh {
        std::vector<uint32_t> indices;
        MeshTopology topology = MeshTopology::Triangles;
    };
    static void AddRange(std::vector<ElementRange>& ranges, uint32_t first, uint32_t count);
    void Touch() { ++version; }
    bool WriteVertexBytes(const void* source, size_t sourceCount, size_t elementSize, int sourceStart, int meshStart,
                          int count, uint32_t flags);
    bool WriteIndexBytes(const void* source, size_t sourceCount, uint32_t width, int sourceStart, int meshStart,
                         int count, uint32_t flags);
    void CopyExplicit(const Mesh& other);

    std::vector<SubMesh> submeshes;
    std::vector<ElementRange> dirtyVertices;
    std::vector<ElementRange> dirtyIndices;
    bool allVerticesDirty = true;
    bool allIndicesDirty = true;
    bool dynamic = false;
    // What the GPU copy holds, to notice count and layout changes.
    uint32_t uploadedVertexCount = 0;
    uint32_t uploadedStreamMask = 0;
    std::vector<uint32_t> uploadedSubmeshSizes;
    uint64_t version = 1;
    // Explicit buffers (empty layout = none).
    std::vector<VertexAttributeDescriptor> layout;
    uint32_t stride = 0;
    uint32_t explicitVertexCount = 0;
    std::vector<uint8_t> vertexBytes;
    IndexFormat indexFormat = IndexFormat::UInt32;
    uint32_t explicitIndexCount = 0;
    std::vector<uint8_t> indexBytes;
    std::vector<SubMeshDescriptor> descriptors;
    IndexFormat uploadedIndexFormat = IndexFormat::UInt32;
    uint32_t uploadedIndexCount = 0;
    uint32_t uploadedStride = 0;
    MeshUploadPlan lastUpload;
};

} // namespace ob
