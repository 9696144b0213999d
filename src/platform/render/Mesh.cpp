/*
 * Holds geometry in one of two forms and works out what has to be uploaded. The array form has one
 * vector per attribute and an index list per submesh; the explicit form has raw vertex and index
 * bytes described by a layout and submesh descriptors, and HasVertexLayout() tells which is in
 * use. Edits set a whole-buffer flag or add a dirty range, and TakeUploadPlan turns these into a
 * plan and resets them. The explicit form is filled in order: SetVertexBufferParams,
 * SetIndexBufferParams, the data, then SetSubMesh, as the later steps check or clamp against the
 * earlier ones.
 */
#include "platform/render/Mesh.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <cstring>

namespace ob {

namespace {
// Past this many separate dirty ranges, one covering range costs less than many small uploads.
constexpr size_t MaxDirtyRanges = 16;
// GetIndices returns a reference, so a submesh out of range needs an empty list that outlives the
// call.
const std::vector<uint32_t> NoIndices;
} // namespace

// Dirty ranges and upload records are not taken over: they describe what was uploaded for `other`,
// not for the copy.
Mesh::Mesh(const Mesh& other)
    : name(other.name), vertices(other.vertices), normals(other.normals), tangents(other.tangents), uv(other.uv),
      uv2(other.uv2), colors(other.colors), boneWeights(other.boneWeights), bindposes(other.bindposes),
      bounds(other.bounds), submeshes(other.submeshes), dynamic(other.dynamic) {
    CopyExplicit(other);
}

// Copies the explicit form as a unit, for both the copy constructor and operator=. The bytes can
// only be read with the layout, stride and index format they were written for, so these have to
// travel together.
void Mesh::CopyExplicit(const Mesh& other) {
    layout = other.layout;
    stride = other.stride;
    explicitVertexCount = other.explicitVertexCount;
    vertexBytes = other.vertexBytes;
    indexFormat = other.indexFormat;
    explicitIndexCount = other.explicitIndexCount;
    indexBytes = other.indexBytes;
    descriptors = other.descriptors;
}

Mesh& Mesh::operator=(const Mesh& other) {
    // Without this, assigning a mesh to itself would mark everything dirty and cost a full upload
    // for nothing.
    if (this == &other) {
        return *this;
    }
    name = other.name;
    vertices = other.vertices;
    normals = other.normals;
    tangents = other.tangents;
    uv = other.uv;
    uv2 = other.uv2;
    colors = other.colors;
    boneWeights = other.boneWeights;
    bindposes = other.bindposes;
    bounds = other.bounds;
    submeshes = other.submeshes;
    dynamic = other.dynamic;
    CopyExplicit(other);
    // Earlier uploads hold the old content, and equal sizes alone would not show TakeUploadPlan
    // that it was replaced.
    MarkAllDirty();
    return *this;
}

// Sizes the index lists of the array form, not the descriptors SetSubMesh fills. A negative count
// becomes 0, and shrinking drops the last submeshes with their indices.
void Mesh::SetSubMeshCount(int count) {
    submeshes.resize(static_cast<size_t>(std::max(count, 0)));
    allIndicesDirty = true;
    Touch();
}

void Mesh::SetTriangles(std::vector<uint32_t> indices, int submesh, bool calculateBounds) {
    SetIndices(std::move(indices), MeshTopology::Triangles, submesh, calculateBounds);
}

// Replaces one submesh's index list. The checks all come before the first write, so a refused call
// leaves the mesh as it was. Vertices have to be set first, because indices are checked against
// their present number: with 4 vertices, index 3 passes and 4 is refused.
void Mesh::SetIndices(std::vector<uint32_t> indices, MeshTopology topology, int submesh, bool calculateBounds) {
    if (submesh < 0) {
        Log::Error("Render", "mesh '{}': submesh {} does not exist", name, submesh);
        return;
    }
    for (uint32_t index : indices) {
        if (index >= vertices.size()) {
            Log::Error("Render", "mesh '{}': index {} is past the {} vertices", name, index, vertices.size());
            return;
        }
    }
    if (topology == MeshTopology::Triangles && indices.size() % 3 != 0) {
        Log::Error("Render", "mesh '{}': {} indices do not make whole triangles", name, indices.size());
        return;
    }
    // Setting submesh 2 on a mesh without submeshes also creates 0 and 1, with no indices.
    if (static_cast<size_t>(submesh) >= submeshes.size()) {
        submeshes.resize(static_cast<size_t>(submesh) + 1);
    }
    submeshes[static_cast<size_t>(submesh)].indices = std::move(indices);
    submeshes[static_cast<size_t>(submesh)].topology = topology;
    allIndicesDirty = true;
    if (calculateBounds) {
        RecalculateBounds();
    }
    Touch();
}

const std::vector<uint32_t>& Mesh::GetIndices(int submesh) const {
    if (submesh < 0 || static_cast<size_t>(submesh) >= submeshes.size()) {
        return NoIndices;
    }
    return submeshes[static_cast<size_t>(submesh)].indices;
}

// Gives direct access for editing in place, creating the submesh if needed; a negative number
// means submesh 0. TakeUploadPlan notices a changed list size by itself, but values overwritten at
// the same size need MarkIndicesDirty. The reference is lost when the submesh list is resized.
std::vector<uint32_t>& Mesh::Indices(int submesh) {
    if (submesh < 0) {
        submesh = 0;
    }
    if (static_cast<size_t>(submesh) >= submeshes.size()) {
        submeshes.resize(static_cast<size_t>(submesh) + 1);
        allIndicesDirty = true;
    }
    return submeshes[static_cast<size_t>(submesh)].indices;
}

MeshTopology Mesh::GetTopology(int submesh) const {
    if (submesh < 0 || static_cast<size_t>(submesh) >= submeshes.size()) {
        return MeshTopology::Triangles;
    }
    return submeshes[static_cast<size_t>(submesh)].topology;
}

// Joins the lists in submesh order, the same order in which MarkIndicesDirty counts its offsets.
std::vector<uint32_t> Mesh::GetAllIndices() const {
    std::vector<uint32_t> all;
    all.reserve(IndexCount());
    for (const SubMesh& s : submeshes) {
        all.insert(all.end(), s.indices.begin(), s.indices.end());
    }
    return all;
}

size_t Mesh::IndexCount() const {
    size_t total = 0;
    for (const SubMesh& s : submeshes) {
        total += s.indices.size();
    }
    return total;
}

// Only replaces the positions: bounds, normals and tangents keep their old values until
// recalculated, and existing indices are not checked again.
void Mesh::SetVertices(std::vector<Vector3> values) {
    vertices = std::move(values);
    allVerticesDirty = true;
    Touch();
}

void Mesh::SetNormals(std::vector<Vector3> values) {
    normals = std::move(values);
    allVerticesDirty = true;
    Touch();
}

void Mesh::SetUVs(std::vector<Vector2> values) {
    uv = std::move(values);
    allVerticesDirty = true;
    Touch();
}

void Mesh::SetColors(std::vector<Color> values) {
    colors = std::move(values);
    allVerticesDirty = true;
    Touch();
}

// Empties both forms and the bounds, but keeps the name, the dynamic flag and the index format.
void Mesh::Clear() {
    vertices.clear();
    normals.clear();
    tangents.clear();
    uv.clear();
    uv2.clear();
    colors.clear();
    boneWeights.clear();
    bindposes.clear();
    submeshes.clear();
    layout.clear();
    stride = explicitVertexCount = explicitIndexCount = 0;
    vertexBytes.clear();
    indexBytes.clear();
    descriptors.clear();
    bounds = {};
    MarkAllDirty();
}

size_t Mesh::SubMeshIndexCount(int submesh) const {
    if (HasVertexLayout()) {
        return submesh >= 0 && static_cast<size_t>(submesh) < descriptors.size()
                   ? descriptors[static_cast<size_t>(submesh)].indexCount
                   : 0u;
    }
    return GetIndices(submesh).size();
}

// Switches to the explicit form or resizes its vertex buffer. Attributes are packed in the order
// given without padding, so sizes of 12, 12 and 8 bytes make a stride of 32.
void Mesh::SetVertexBufferParams(int vertexCount, std::span<const VertexAttributeDescriptor> attributes) {
    vertexCount = std::max(vertexCount, 0);
    uint32_t newStride = 0;
    for (const VertexAttributeDescriptor& a : attributes) {
        newStride += a.Size();
    }
    // Repeating the same layout and count returns early and keeps the bytes already written, so a
    // caller may set the parameters before each update. Any difference gives a zero-filled buffer.
    const bool same = HasVertexLayout() &&
                      std::equal(layout.begin(), layout.end(), attributes.begin(), attributes.end()) &&
                      explicitVertexCount == static_cast<uint32_t>(vertexCount);
    if (same) {
        return;
    }
    // The two forms do not coexist: array data and index lists go when the first layout arrives.
    if (!HasVertexLayout()) {
        vertices.clear();
        normals.clear();
        tangents.clear();
        uv.clear();
        uv2.clear();
        colors.clear();
        boneWeights.clear();
        submeshes.clear();
    }
    layout.assign(attributes.begin(), attributes.end());
    stride = newStride;
    explicitVertexCount = static_cast<uint32_t>(vertexCount);
    vertexBytes.assign(size_t(stride) * explicitVertexCount, 0);
    allVerticesDirty = true;
    // The whole buffer is dirty now, and old ranges could reach past the end of a smaller one.
    dirtyVertices.clear();
    Touch();
}

// Sums the sizes of the attributes ahead of the one asked for, matching the packing in
// SetVertexBufferParams. With sizes 12, 12 and 8 the third lies at byte 24. Gives -1 when the
// layout lacks it, which SetSubMesh tests for.
int Mesh::AttributeOffset(VertexAttribute attribute) const {
    uint32_t offset = 0;
    for (const VertexAttributeDescriptor& a : layout) {
        if (a.attribute == attribute) {
            return static_cast<int>(offset);
        }
        offset += a.Size();
    }
    return -1;
}

// Copies whole vertices into the explicit buffer and marks just those dirty. Starts and counts are
// in vertices, not bytes: with a stride of 32, meshStart 10 and count 5 write 160 bytes from byte
// 320. An empty write succeeds, provided the element size fits the layout.
bool Mesh::WriteVertexBytes(const void* source, size_t sourceCount, size_t elementSize, int sourceStart, int meshStart,
                            int count, uint32_t) {
    if (!HasVertexLayout() || elementSize != stride) {
        Log::Error("Render", "mesh '{}': vertex data of {} bytes does not match the layout's {}", name, elementSize,
                   stride);
        return false;
    }
    if (count <= 0) {
        return true;
    }
    // Negative starts are ruled out first, since the casts after them would turn -1 into a huge
    // number. The sums are unsigned, so two large ints cannot overflow.
    if (sourceStart < 0 || meshStart < 0 || size_t(sourceStart) + size_t(count) > sourceCount ||
        uint32_t(meshStart) + uint32_t(count) > explicitVertexCount) {
        Log::Error("Render", "mesh '{}': vertex range {}+{} lies outside the buffers", name, meshStart, count);
        return false;
    }
    std::memcpy(vertexBytes.data() + size_t(stride) * size_t(meshStart),
                static_cast<const uint8_t*>(source) + elementSize * size_t(sourceStart), elementSize * size_t(count));
    AddRange(dirtyVertices, static_cast<uint32_t>(meshStart), static_cast<uint32_t>(count));
    Touch();
    return true;
}

void Mesh::SetIndexBufferParams(int indexCount, IndexFormat format) {
    indexCount = std::max(indexCount, 0);
    // The same size and format keep the indices already written. Otherwise the buffer starts again
    // as zeros, 2 or 4 bytes each: 36 UInt16 indices take 72 bytes.
    if (format == indexFormat && explicitIndexCount == static_cast<uint32_t>(indexCount) && !indexBytes.empty()) {
        return;
    }
    indexFormat = format;
    explicitIndexCount = static_cast<uint32_t>(indexCount);
    indexBytes.assign(size_t(explicitIndexCount) * (format == IndexFormat::UInt16 ? 2u : 4u), 0);
    allIndicesDirty = true;
    dirtyIndices.clear();
    Touch();
}

// Copies indices into the explicit buffer, with starts and counts in indices. The width has to
// equal the buffer's format, as nothing is converted between 16 and 32 bits.
bool Mesh::WriteIndexBytes(const void* source, size_t sourceCount, uint32_t width, int sourceStart, int meshStart,
                           int count, uint32_t flags) {
    if (!HasVertexLayout() || width != (indexFormat == IndexFormat::UInt16 ? 2u : 4u)) {
        Log::Error("Render", "mesh '{}': {}-bit indices do not fit its index buffer", name, width * 8);
        return false;
    }
    if (count <= 0) {
        return true;
    }
    if (sourceStart < 0 || meshStart < 0 || size_t(sourceStart) + size_t(count) > sourceCount ||
        uint32_t(meshStart) + uint32_t(count) > explicitIndexCount) {
        Log::Error("Render", "mesh '{}': index range {}+{} lies outside the buffers", name, meshStart, count);
        return false;
    }
    const auto* from = static_cast<const uint8_t*>(source) + size_t(width) * size_t(sourceStart);
    // The whole source range is checked before the copy, so one bad index leaves the buffer
    // untouched. DontValidateIndices saves this pass and makes the caller answerable for the
    // range. The check uses the current vertex count, hence SetVertexBufferParams comes first.
    if ((flags & MeshUpdateFlags::DontValidateIndices) == 0) {
        for (int i = 0; i < count; ++i) {
            uint32_t index = 0;
            if (width == 2) {
                uint16_t v = 0;
                // Going through memcpy reads the raw bytes without assuming their alignment.
                std::memcpy(&v, from + size_t(i) * 2u, 2);
                index = v;
            } else {
                std::memcpy(&index, from + size_t(i) * 4u, 4);
            }
            if (index >= explicitVertexCount) {
                Log::Error("Render", "mesh '{}': index {} is past the {} vertices", name, index, explicitVertexCount);
                return false;
            }
        }
    }
    std::memcpy(indexBytes.data() + size_t(width) * size_t(meshStart), from, size_t(width) * size_t(count));
    AddRange(dirtyIndices, static_cast<uint32_t>(meshStart), static_cast<uint32_t>(count));
    Touch();
    return true;
}

bool Mesh::SetIndexBufferData(std::span<const uint16_t> source, int sourceStart, int meshStart, int count,
                              uint32_t flags) {
    return WriteIndexBytes(source.data(), source.size(), 2, sourceStart, meshStart, count, flags);
}

bool Mesh::SetIndexBufferData(std::span<const uint32_t> source, int sourceStart, int meshStart, int count,
                              uint32_t flags) {
    return WriteIndexBytes(source.data(), source.size(), 4, sourceStart, meshStart, count, flags);
}

// Stores which part of the index buffer a submesh draws, adding descriptors up to `index` as
// needed. Unless DontRecalculateBounds is set, it also reads positions from the vertex bytes, so
// the vertex data has to be written before this call.
void Mesh::SetSubMesh(int index, const SubMeshDescriptor& descriptor, uint32_t flags) {
    if (index < 0 || !HasVertexLayout()) {
        Log::Error("Render", "mesh '{}': submesh {} needs explicit buffers", name, index);
        return;
    }
    if (static_cast<size_t>(index) >= descriptors.size()) {
        descriptors.resize(static_cast<size_t>(index) + 1);
    }
    SubMeshDescriptor& d = descriptors[static_cast<size_t>(index)];
    d = descriptor;
    // The start is clamped first so that the subtraction below cannot go under zero. With 36
    // indices, start 30 and count 12 leave 6; start 40 becomes 36 and leaves none.
    d.indexStart = std::min(d.indexStart, explicitIndexCount);
    d.indexCount = std::min(d.indexCount, explicitIndexCount - d.indexStart);
    if ((flags & MeshUpdateFlags::DontRecalculateBounds) == 0) {
        const int at = AttributeOffset(VertexAttribute::Position);
        const uint32_t end = std::min(d.firstVertex + d.vertexCount, explicitVertexCount);
        bool any = false;
        Vector3 lo(0.0f), hi(0.0f);
        for (uint32_t v = d.firstVertex; at >= 0 && v < end; ++v) {
            Vector3 p;
            std::memcpy(&p, vertexBytes.data() + size_t(stride) * v + size_t(at), sizeof p);
            // The first vertex seeds both corners; starting from the origin would stretch the box
            // to include it. Without a Position attribute or any vertices, both corners stay at
            // the origin.
            lo = any ? glm::min(lo, p) : p;
            hi = any ? glm::max(hi, p) : p;
            any = true;
        }
        d.bounds.SetMinMax(lo, hi);
        bounds = d.bounds;
    }
    Touch();
}

SubMeshDescriptor Mesh::GetSubMesh(int index) const {
    return index >= 0 && static_cast<size_t>(index) < descriptors.size() ? descriptors[static_cast<size_t>(index)]
                                                                         : SubMeshDescriptor{};
}

// Adds a dirty range and merges it with its neighbours. With 0+4 and 10+5 stored, adding 4+6
// touches both, so `first` drops to 0, `end` rises to 15 and a single 0+15 remains.
void Mesh::AddRange(std::vector<ElementRange>& ranges, uint32_t first, uint32_t count) {
    uint32_t end = first + count;
    // Ranges stay sorted and disjoint; touching or overlapping ones merge.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), first,
                               [](const ElementRange& r, uint32_t value) { return r.first + r.count < value; });
    auto last = it;
    while (last != ranges.end() && last->first <= end) {
        first = std::min(first, last->first);
        end = std::max(end, last->first + last->count);
        ++last;
    }
    it = ranges.erase(it, last);
    ranges.insert(it, ElementRange{first, end - first});
    // The covering range runs from the first start to the last end, so it also uploads the clean
    // elements in the gaps.
    if (ranges.size() > MaxDirtyRanges) {
        ElementRange all{ranges.front().first, ranges.back().first + ranges.back().count - ranges.front().first};
        ranges.assign(1, all);
    }
}

void Mesh::MarkVerticesDirty(int first, int count) {
    first = std::max(first, 0);
    if (count <= 0 || static_cast<size_t>(first) >= vertices.size()) {
        return;
    }
    // Cuts the range at the last vertex: of 10 vertices, first 8 and count 5 mark only 2.
    count = std::min<int>(count, static_cast<int>(vertices.size()) - first);
    AddRange(dirtyVertices, static_cast<uint32_t>(first), static_cast<uint32_t>(count));
    Touch();
}

void Mesh::MarkIndicesDirty(int submesh, int first, int count) {
    if (submesh < 0 || static_cast<size_t>(submesh) >= submeshes.size()) {
        return;
    }
    const auto& indices = submeshes[static_cast<size_t>(submesh)].indices;
    first = std::max(first, 0);
    if (count <= 0 || static_cast<size_t>(first) >= indices.size()) {
        return;
    }
    count = std::min<int>(count, static_cast<int>(indices.size()) - first);
    // Dirty ranges count through all submeshes laid end to end. With lists of 6 and 9 indices,
    // first 3 of submesh 1 becomes element 9.
    uint32_t offset = 0;
    for (int s = 0; s < submesh; ++s) {
        offset += static_cast<uint32_t>(submeshes[static_cast<size_t>(s)].indices.size());
    }
    AddRange(dirtyIndices, offset + static_cast<uint32_t>(first), static_cast<uint32_t>(count));
    Touch();
}

// The two flags already cover everything, so single ranges are dropped.
void Mesh::MarkAllDirty() {
    allVerticesDirty = true;
    allIndicesDirty = true;
    dirtyVertices.clear();
    dirtyIndices.clear();
    Touch();
}

// Gives each vertex the combined direction of the triangles that use it. Vertices are matched by
// index, not position, so duplicates along a hard edge or uv seam keep separate normals.
void Mesh::RecalculateNormals() {
    // Summed in place: a deforming mesh recalculates every frame, and its normals keep their storage.
    std::vector<Vector3>& sum = normals;
    sum.assign(vertices.size(), Vector3(0.0f));
    for (const SubMesh& s : submeshes) {
        if (s.topology != MeshTopology::Triangles) {
            continue;
        }
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
            uint32_t a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
            // SetIndices checked against the vertices of its time; the array may have shrunk
            // since, or the list been edited through Indices.
            if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) {
                continue;
            }
            // Unnormalised: its length is twice the area, which weights the sum.
            Vector3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
            sum[a] += n;
            sum[b] += n;
            sum[c] += n;
        }
    }
    for (Vector3& n : sum) {
        n = Vec3::Normalized(n);
    }
    allVerticesDirty = true;
    Touch();
}

// Fits the box around every vertex, whether or not an index uses it.
void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
        return;
    }
    Vector3 lo = vertices[0], hi = vertices[0];
    for (const Vector3& v : vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds.SetMinMax(lo, hi);
    Touch();
}

// Sums each triangle's uv directions onto its corners, then makes the tangent perpendicular to the
// vertex normal and stores the bitangent's side in w. Normals must therefore be up to date first.
// Missing or uneven inputs clear the tangents instead of leaving old ones behind.
void Mesh::RecalculateTangents() {
    size_t n = vertices.size();
    if (normals.size() != n || uv.size() != n || n == 0) {
        Log::Warning("Render", "mesh '{}': tangents need vertices, normals and uv of equal length", name);
        tangents.clear();
        allVerticesDirty = true;
        Touch();
        return;
    }
    std::vector<Vector3> tan(n, Vector3(0.0f));
    std::vector<Vector3> bitan(n, Vector3(0.0f));
    for (const SubMesh& s : submeshes) {
        if (s.topology != MeshTopology::Triangles) {
            continue;
        }
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
            uint32_t a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
            if (a >= n || b >= n || c >= n) {
                continue;
            }
            Vector3 e1 = vertices[b] - vertices[a];
            Vector3 e2 = vertices[c] - vertices[a];
            Vector2 d1 = uv[b] - uv[a];
            Vector2 d2 = uv[c] - uv[a];
            // Solves e1 = d1.x * t + d1.y * bt and e2 = d2.x * t + d2.y * bt for the two
            // directions. With uv edges (1, 0) and (0, 1) the determinant is 1, t is e1 and bt is
            // e2.
            float det = d1.x * d2.y - d2.x * d1.y;
            // A triangle whose uv corners coincide or lie on a line has no direction to give, and
            // dividing by its determinant would blow up.
            if (std::fabs(det) < 1e-12f) {
                continue;
            }
            float r = 1.0f / det;
            Vector3 t = (e1 * d2.y - e2 * d1.y) * r;
            Vector3 bt = (e2 * d1.x - e1 * d2.x) * r;
            for (uint32_t v : {a, b, c}) {
                tan[v] += t;
                bitan[v] += bt;
            }
        }
    }
    tangents.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Vector3& nn = normals[i];
        // Gram-Schmidt against the normal; a vertex without usable uv gets any perpendicular.
        Vector3 t = Vec3::Normalized(tan[i] - nn * glm::dot(nn, tan[i]));
        // A normalised vector has length 1, so a short one means nothing was left to normalise.
        // The x axis serves as helper unless the normal nearly lies along it, where the cross
        // product would vanish: normal (1, 0, 0) takes the y axis and gives (0, 0, -1).
        if (glm::length2(t) < 0.5f) {
            Vector3 axis = std::fabs(nn.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
            t = Vec3::Normalized(glm::cross(axis, nn));
        }
        // Mirrored uv put the bitangent opposite to cross(normal, tangent), and w = -1 records
        // that.
        float w = glm::dot(glm::cross(nn, t), bitan[i]) < 0.0f ? -1.0f : 1.0f;
        tangents[i] = Vector4(t, w);
    }
    allVerticesDirty = true;
    Touch();
}

// Checks the array form: each per-vertex array is either empty or as long as `vertices`, and no
// index points past the end. Bind poses are left out, as they are not counted per vertex.
bool Mesh::IsValid() const {
    size_t n = vertices.size();
    auto fits = [n](size_t size) { return size == 0 || size == n; };
    if (!fits(normals.size()) || !fits(tangents.size()) || !fits(uv.size()) || !fits(uv2.size()) ||
        !fits(colors.size()) || !fits(boneWeights.size())) {
        return false;
    }
    for (const SubMesh& s : submeshes) {
        for (uint32_t index : s.indices) {
            if (index >= n) {
                return false;
            }
        }
    }
    return true;
}

// Tells which vertex streams hold usable data, one bit each. Positions, normals and uv alone give
// 1 + 2 + 8 = 11. An array of the wrong length counts as missing: 99 colours for 100 vertices
// leave bit 5 clear.
uint32_t Mesh::StreamMask() const {
    if (HasVertexLayout()) {
        // The bits of the per-attribute streams the layout carries, so missing ones get defaults.
        constexpr uint32_t bits[5] = {1u << 0, 1u << 1, 1u << 2, 1u << 5, 1u << 3};
        uint32_t mask = 0;
        for (const VertexAttributeDescriptor& a : layout) {
            // The table is indexed by the enum value, so its entries have to follow the order of
            // VertexAttribute.
            mask |= bits[static_cast<size_t>(a.attribute)];
        }
        return explicitVertexCount > 0 ? mask : 0u;
    }
    size_t n = vertices.size();
    uint32_t mask = n > 0 ? 1u : 0u;
    // The n > 0 test matters because in an empty mesh each empty array would match the vertex
    // count.
    auto bit = [&](size_t size, uint32_t b) { mask |= (size == n && n > 0) ? b : 0u; };
    bit(normals.size(), 1u << 1);
    bit(tangents.size(), 1u << 2);
    bit(uv.size(), 1u << 3);
    bit(uv2.size(), 1u << 4);
    bit(colors.size(), 1u << 5);
    bit(boneWeights.size(), 1u << 6);
    return mask;
}

// Fills `plan` with what changed since the last call: a full upload or a list of ranges for each
// buffer. It then clears the dirty state and records the present sizes as uploaded, so the caller
// has to carry the plan out; a second call straight after reports nothing. The plan's vectors are
// refilled in place and keep their storage between frames.
void Mesh::TakeUploadPlan(MeshUploadPlan& plan) {
    plan.fullVertices = false;
    plan.fullIndices = false;
    plan.vertexRanges.clear();
    plan.indexRanges.clear();
    if (HasVertexLayout()) {
        // Ranges only make sense in a buffer of the same size and stride, so a change in either
        // asks for the whole buffer.
        plan.fullVertices = allVerticesDirty || explicitVertexCount != uploadedVertexCount || stride != uploadedStride;
        if (!plan.fullVertices) {
            plan.vertexRanges.assign(dirtyVertices.begin(), dirtyVertices.end());
        }
        plan.fullIndices =
            allIndicesDirty || explicitIndexCount != uploadedIndexCount || indexFormat != uploadedIndexFormat;
        if (!plan.fullIndices) {
            plan.indexRanges.assign(dirtyIndices.begin(), dirtyIndices.end());
        }
        allVerticesDirty = allIndicesDirty = false;
        dirtyVertices.clear();
        dirtyIndices.clear();
        uploadedVertexCount = explicitVertexCount;
        uploadedStride = stride;
        uploadedIndexCount = explicitIndexCount;
        uploadedIndexFormat = indexFormat;
        uploadedStreamMask = StreamMask();
        lastUpload.fullVertices = plan.fullVertices;
        lastUpload.fullIndices = plan.fullIndices;
        lastUpload.vertexRanges.assign(plan.vertexRanges.begin(), plan.vertexRanges.end());
        lastUpload.indexRanges.assign(plan.indexRanges.begin(), plan.indexRanges.end());
        return;
    }
    uint32_t mask = StreamMask();
    auto count = static_cast<uint32_t>(vertices.size());
    // A stream gained or lost, such as newly added normals, forces a full upload even when the
    // vertex count is the same.
    if (allVerticesDirty || count != uploadedVertexCount || mask != uploadedStreamMask) {
        plan.fullVertices = true;
    } else {
        plan.vertexRanges.assign(dirtyVertices.begin(), dirtyVertices.end());
    }
    // Sizes are compared for each submesh, not in total: going from 6 and 3 indices to 3 and 6
    // keeps the sum at 9 but moves where the second list begins. This also catches lists resized
    // through Indices without a mark.
    bool sizesChanged = uploadedSubmeshSizes.size() != submeshes.size();
    for (size_t s = 0; !sizesChanged && s < submeshes.size(); ++s) {
        sizesChanged = uploadedSubmeshSizes[s] != submeshes[s].indices.size();
    }
    if (allIndicesDirty || sizesChanged) {
        plan.fullIndices = true;
    } else {
        plan.indexRanges.assign(dirtyIndices.begin(), dirtyIndices.end());
    }
    allVerticesDirty = false;
    allIndicesDirty = false;
    dirtyVertices.clear();
    dirtyIndices.clear();
    uploadedVertexCount = count;
    uploadedStreamMask = mask;
    uploadedSubmeshSizes.resize(submeshes.size());
    for (size_t s = 0; s < submeshes.size(); ++s) {
        uploadedSubmeshSizes[s] = static_cast<uint32_t>(submeshes[s].indices.size());
    }
}

} // namespace ob
