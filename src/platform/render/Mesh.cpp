#include "platform/render/Mesh.h"

#include "platform/core/Log.h"

#include <algorithm>

namespace ob {

namespace {
// Past this many separate dirty ranges, one covering range costs less than many small uploads.
constexpr size_t MaxDirtyRanges = 16;
const std::vector<uint32_t> NoIndices;
} // namespace

Mesh::Mesh(const Mesh& other)
    : name(other.name), vertices(other.vertices), normals(other.normals), tangents(other.tangents), uv(other.uv),
      uv2(other.uv2), colors(other.colors), boneWeights(other.boneWeights), bindposes(other.bindposes),
      bounds(other.bounds), submeshes(other.submeshes), dynamic(other.dynamic) {}

Mesh& Mesh::operator=(const Mesh& other) {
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
    MarkAllDirty();
    return *this;
}

void Mesh::SetSubMeshCount(int count) {
    submeshes.resize(static_cast<size_t>(std::max(count, 0)));
    allIndicesDirty = true;
    Touch();
}

void Mesh::SetTriangles(std::vector<uint32_t> indices, int submesh, bool calculateBounds) {
    SetIndices(std::move(indices), MeshTopology::Triangles, submesh, calculateBounds);
}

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
    bounds = {};
    MarkAllDirty();
}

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
    uint32_t offset = 0;
    for (int s = 0; s < submesh; ++s) {
        offset += static_cast<uint32_t>(submeshes[static_cast<size_t>(s)].indices.size());
    }
    AddRange(dirtyIndices, offset + static_cast<uint32_t>(first), static_cast<uint32_t>(count));
    Touch();
}

void Mesh::MarkAllDirty() {
    allVerticesDirty = true;
    allIndicesDirty = true;
    dirtyVertices.clear();
    dirtyIndices.clear();
    Touch();
}

void Mesh::RecalculateNormals() {
    std::vector<Vector3> sum(vertices.size(), Vector3(0.0f));
    for (const SubMesh& s : submeshes) {
        if (s.topology != MeshTopology::Triangles) {
            continue;
        }
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3) {
            uint32_t a = s.indices[i], b = s.indices[i + 1], c = s.indices[i + 2];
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
    normals = std::move(sum);
    allVerticesDirty = true;
    Touch();
}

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
            float det = d1.x * d2.y - d2.x * d1.y;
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
        if (glm::length2(t) < 0.5f) {
            Vector3 axis = std::fabs(nn.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0);
            t = Vec3::Normalized(glm::cross(axis, nn));
        }
        float w = glm::dot(glm::cross(nn, t), bitan[i]) < 0.0f ? -1.0f : 1.0f;
        tangents[i] = Vector4(t, w);
    }
    allVerticesDirty = true;
    Touch();
}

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

uint32_t Mesh::StreamMask() const {
    size_t n = vertices.size();
    uint32_t mask = n > 0 ? 1u : 0u;
    auto bit = [&](size_t size, uint32_t b) { mask |= (size == n && n > 0) ? b : 0u; };
    bit(normals.size(), 1u << 1);
    bit(tangents.size(), 1u << 2);
    bit(uv.size(), 1u << 3);
    bit(uv2.size(), 1u << 4);
    bit(colors.size(), 1u << 5);
    bit(boneWeights.size(), 1u << 6);
    return mask;
}

void Mesh::TakeUploadPlan(MeshUploadPlan& plan) {
    plan.fullVertices = false;
    plan.fullIndices = false;
    plan.vertexRanges.clear();
    plan.indexRanges.clear();
    uint32_t mask = StreamMask();
    auto count = static_cast<uint32_t>(vertices.size());
    if (allVerticesDirty || count != uploadedVertexCount || mask != uploadedStreamMask) {
        plan.fullVertices = true;
    } else {
        plan.vertexRanges.assign(dirtyVertices.begin(), dirtyVertices.end());
    }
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
