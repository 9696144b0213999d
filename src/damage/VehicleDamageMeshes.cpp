/*
 * Deforms run-time copies of a car's meshes and carries the dents to the renderer and the
 * colliders. AddMeshFilter and AddMeshCollider wrap each source mesh in a DamageGeometry, which
 * holds the original vertices and a working copy. DeformGeometry changes only the working copy, so
 * several impacts can share one upload. UploadDamageGeometry later compares it with the mesh,
 * sends what moved and rebuilds the collision shape. A repair takes the same path:
 * RestoreOriginalGeometry resets the working copy and the next upload shows it. MeasureBodyBounds
 * has to run before impacts, since every step reads the body bounds.
 */
#include "damage/VehicleDamageMeshes.h"
#include "damage/Tavik_DetachablePart.h"

#include "damage/VehicleRuntimeMeshOwner.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"

#include <algorithm>

namespace {

// Separate bits, so one vertex can carry both. The normals pass spreads only from MovedMark; a
// vertex that is merely touched gets a new normal but does not pass the change on to its own
// neighbours.
constexpr uint8_t MovedMark = 1;
constexpr uint8_t TouchedMark = 2;
// A mesh keeps this many dirty ranges; more collapse into one range from the first to the last.
constexpr size_t MaxUploadRanges = 16;

// Every triangle of the mesh's triangle submeshes, three indices each.
std::vector<uint32_t> TriangleIndices(const ob::Mesh& mesh) {
    std::vector<uint32_t> indices;
    for (int s = 0; s < mesh.SubMeshCount(); ++s) {
        if (mesh.GetTopology(s) == ob::MeshTopology::Triangles) {
            const std::vector<uint32_t>& part = mesh.GetIndices(s);
            // Rounding down to a multiple of three drops an incomplete last triangle (8 indices
            // give 6), so the next submesh still starts on a triangle boundary.
            indices.insert(indices.end(), part.begin(), part.begin() + static_cast<ptrdiff_t>(part.size() / 3 * 3));
        }
    }
    return indices;
}

// The collider was made from the same shape as the shown mesh (the same asset).
bool SameShape(const ob::Mesh& mesh, const ob::CollisionMesh& collision) {
    // Order matters as well as content: a shared geometry hands its working vertices to the
    // collider by index, so both lists must match element for element.
    return mesh.vertices == collision.positions && TriangleIndices(mesh) == collision.indices;
}

std::shared_ptr<ob::Mesh> MeshOfCollisionMesh(const ob::CollisionMesh& collision, std::string name) {
    auto mesh = std::make_shared<ob::Mesh>(std::move(name));
    mesh->SetVertices(collision.positions);
    mesh->SetTriangles(collision.indices);
    return mesh;
}

// Builds the vertex-to-triangle lookup with a counting sort. The triangles around vertex v are
// VertexTriangles[TriangleStart[v]] up to, but not including, VertexTriangles[TriangleStart[v +
// 1]], each stored as the position of its first corner in TriangleCorners. For triangles (0,1,2)
// and (2,1,3), TriangleStart becomes 0,1,3,5,6, and vertex 1 lists 0 and 3.
void BuildAdjacency(DamageGeometry& geometry, const ob::Mesh& mesh) {
    const size_t count = mesh.vertices.size();
    geometry.TriangleCorners.clear();
    for (uint32_t index : TriangleIndices(mesh)) {
        geometry.TriangleCorners.push_back(index);
    }
    // Triangles that name a missing vertex are left out, as the renderer's own normals leave them out.
    size_t kept = 0;
    for (size_t t = 0; t + 2 < geometry.TriangleCorners.size(); t += 3) {
        uint32_t a = geometry.TriangleCorners[t], b = geometry.TriangleCorners[t + 1],
                 c = geometry.TriangleCorners[t + 2];
        if (a < count && b < count && c < count) {
            // Compacts in place: kept never runs ahead of t, and the three corners are read before
            // anything is written.
            geometry.TriangleCorners[kept++] = a;
            geometry.TriangleCorners[kept++] = b;
            geometry.TriangleCorners[kept++] = c;
        }
    }
    geometry.TriangleCorners.resize(kept);
    geometry.TriangleStart.assign(count + 1, 0);
    for (uint32_t corner : geometry.TriangleCorners) {
        // Counting one slot further on lets the running sum below turn the counts into start
        // offsets, with the total in the last slot.
        ++geometry.TriangleStart[corner + 1];
    }
    for (size_t v = 0; v < count; ++v) {
        geometry.TriangleStart[v + 1] += geometry.TriangleStart[v];
    }
    geometry.VertexTriangles.assign(geometry.TriangleCorners.size(), 0);
    // A separate write cursor per vertex, because TriangleStart itself must stay unchanged for the
    // lookups.
    std::vector<uint32_t> next(geometry.TriangleStart.begin(), geometry.TriangleStart.end() - 1);
    for (size_t corner = 0; corner < geometry.TriangleCorners.size(); ++corner) {
        uint32_t vertex = geometry.TriangleCorners[corner];
        // Corner 4 belongs to the second triangle: 4 / 3 * 3 = 3, the position of that triangle's
        // first corner.
        geometry.VertexTriangles[next[vertex]++] = static_cast<uint32_t>(corner / 3 * 3);
    }
}

// Tells the mesh which vertices to upload: the runs of marked vertices (marks are cleared), joined
// across their smallest gaps until they fit the mesh's range list. A dent's vertices are scattered
// over many rows of the array; letting the mesh collapse them would upload everything in between.
void MarkChangedRanges(DamageGeometry& geometry, ob::Mesh& mesh) {
    std::vector<uint8_t>& marks = geometry.UploadMarks;
    std::vector<ob::ElementRange>& runs = geometry.UploadRanges;
    runs.clear();
    for (size_t i = 0; i < marks.size(); ++i) {
        if (marks[i] == 0) {
            continue;
        }
        marks[i] = 0;
        const auto index = static_cast<uint32_t>(i);
        if (!runs.empty() && runs.back().first + runs.back().count == index) {
            ++runs.back().count;
        } else {
            runs.push_back({index, 1});
        }
    }
    if (runs.size() > MaxUploadRanges) {
        std::vector<uint32_t>& gaps = geometry.UploadGaps;
        gaps.clear();
        for (size_t r = 1; r < runs.size(); ++r) {
            // Runs are ascending and never adjacent, so each gap is at least 1 and the unsigned
            // subtraction cannot wrap.
            gaps.push_back(runs[r].first - (runs[r - 1].first + runs[r - 1].count));
        }
        // Joining every gap up to the (n - 16)th smallest leaves at most 16 ranges.
        const size_t joins = runs.size() - MaxUploadRanges;
        // With 18 runs, joins is 2, so the second smallest gap becomes the limit. Gaps equal to
        // the limit are joined too, which can leave fewer than 16 ranges. The partial sort
        // reorders gaps, so the loop below measures each gap again from the runs.
        std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(joins - 1), gaps.end());
        const uint32_t widest = gaps[joins - 1];
        size_t kept = 0;
        for (size_t r = 1; r < runs.size(); ++r) {
            ob::ElementRange& open = runs[kept];
            const uint32_t end = open.first + open.count;
            if (runs[r].first - end <= widest) {
                // The joined range also covers the unchanged vertices in the gap: {10, 2} and {15,
                // 3} become {10, 8}.
                open.count = runs[r].first + runs[r].count - open.first;
            } else {
                runs[++kept] = runs[r];
            }
        }
        runs.resize(kept + 1);
    }
    for (const ob::ElementRange& run : runs) {
        mesh.MarkVerticesDirty(static_cast<int>(run.first), static_cast<int>(run.count));
    }
}

} // namespace

VehicleDamageMeshes::VehicleDamageMeshes(ob::Transform& carRoot) : root(&carRoot) {}

// Makes a new geometry on every call and does not enter it in the lookup maps; the Add methods do
// that and guard against duplicates. The source must not be null. Each geometry is a separate heap
// object, so the returned reference survives growth of the vector.
DamageGeometry& VehicleDamageMeshes::CreateDamageGeometry(ob::Transform& target,
                                                          const std::shared_ptr<ob::Mesh>& source) {
    auto mesh = std::make_shared<ob::Mesh>(*source);
    mesh->name = source->name + " (vehicle damage)";
    mesh->MarkDynamic();
    // Keyed by the copy's address. It lets AddMeshCollider compare shapes with the undented
    // source, and GetReplayMeshSource find the asset.
    replayMeshSources[mesh.get()] = source;
    VehicleRuntimeMeshOwner::On(*target.GetGameObject()).Register(mesh);

    auto geometry = std::make_unique<DamageGeometry>();
    geometry->Transform = &target;
    geometry->Part = target.GetGameObject()->GetComponentInParent<Tavik_DetachablePart>(true);
    geometry->Mesh = mesh;
    // Original is the state a repair returns to, and Vertices is the working copy that impacts
    // move. The mesh keeps its own third copy, which changes only on upload.
    geometry->Original = mesh->vertices;
    geometry->Vertices = mesh->vertices;
    geometry->OriginalNormals = mesh->normals;
    geometry->LocalBounds = mesh->bounds;
    damageGeometry.push_back(std::move(geometry));
    return *damageGeometry.back();
}

DamageGeometry* VehicleDamageMeshes::AddMeshFilter(ob::MeshFilter& filter) {
    // Without this check a second call would take the damage copy for a source and record its
    // dents as the original shape.
    if (DamageGeometry* known = FindVisual(filter)) {
        return known;
    }
    std::shared_ptr<ob::Mesh> source = filter.GetSharedMesh();
    if (!source) {
        return nullptr;
    }
    DamageGeometry& geometry = CreateDamageGeometry(*filter.GetTransform(), source);
    geometry.Filter = &filter;
    geometry.Renderer = filter.GetGameObject()->GetComponent<ob::Renderer>();
    filter.SetMesh(geometry.Mesh);
    visualGeometry[filter.GetInstanceID()] = &geometry;
    return &geometry;
}

// Add an object's filters before its colliders. A collider can only join a geometry that already
// exists; one added first gets its own, and the two are then deformed and uploaded separately.
DamageGeometry* VehicleDamageMeshes::AddMeshCollider(ob::MeshCollider& collider) {
    if (DamageGeometry* known = FindCollider(collider)) {
        return known;
    }
    const std::shared_ptr<const ob::CollisionMesh>& shape = collider.GetMesh();
    if (!shape || shape->TriangleCount() == 0 || collider.IsTrigger() ||
        collider.GetGameObject()->CompareTag("NoDeformate")) {
        return nullptr;
    }
    DamageGeometry* geometry = nullptr;
    for (ob::MeshFilter* filter : collider.GetGameObject()->GetComponents<ob::MeshFilter>()) {
        DamageGeometry* shown = FindVisual(*filter);
        // A geometry holds one collider, so a second collider of the same shape on this object
        // gets a geometry of its own.
        if (shown == nullptr || shown->Collider) {
            continue;
        }
        auto source = replayMeshSources.find(shown->Mesh.get());
        // Compares with the source and not with the damage copy, whose vertices no longer match
        // the asset once a dent has been uploaded.
        if (source != replayMeshSources.end() && SameShape(*source->second, *shape)) {
            geometry = shown;
            break;
        }
    }
    if (geometry == nullptr) {
        geometry = &CreateDamageGeometry(*collider.GetTransform(),
                                         MeshOfCollisionMesh(*shape, collider.GetName() + " collision"));
    }
    geometry->Collider = &collider;
    colliderGeometry[collider.GetInstanceID()] = geometry;
    return geometry;
}

DamageGeometry* VehicleDamageMeshes::FindVisual(const ob::MeshFilter& filter) const {
    auto found = visualGeometry.find(filter.GetInstanceID());
    return found != visualGeometry.end() ? found->second : nullptr;
}

DamageGeometry* VehicleDamageMeshes::FindCollider(const ob::MeshCollider& collider) const {
    auto found = colliderGeometry.find(collider.GetInstanceID());
    return found != colliderGeometry.end() ? found->second : nullptr;
}

// Uses the poses at the time of the call, so run it once the meshes are added and while the parts
// are still in place. Without a root the earlier bounds stay; without any geometry the result is
// an empty box at the body's origin.
void VehicleDamageMeshes::MeasureBodyBounds() {
    ob::Transform* car = root.Get();
    if (car == nullptr) {
        return;
    }
    const ob::Matrix4x4 worldToBody = car->WorldToLocalMatrix();
    bool started = false;
    ob::Vector3 lo(0.0f), hi(0.0f);
    for (const auto& geometry : damageGeometry) {
        ob::Transform* transform = geometry->Transform.Get();
        if (transform == nullptr) {
            continue;
        }
        const ob::Matrix4x4 toBody = worldToBody * transform->LocalToWorldMatrix();
        const ob::Vector3 min = geometry->LocalBounds.Min();
        const ob::Vector3 max = geometry->LocalBounds.Max();
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of the corner number choose max over min for x, y and z: corner 5 is
            // (max.x, min.y, max.z). All eight are needed because a rotated mesh can have its
            // extreme point in body space at any corner.
            ob::Vector3 p((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
            p = ob::MultiplyPoint(toBody, p);
            lo = started ? glm::min(lo, p) : p;
            hi = started ? glm::max(hi, p) : p;
            started = true;
        }
    }
    originalBodyBounds.SetMinMax(lo, hi);
}

size_t VehicleDamageMeshes::LargestVertexCount() const {
    size_t largest = 0;
    for (const auto& geometry : damageGeometry) {
        largest = std::max(largest, geometry->Vertices.size());
    }
    return largest;
}

// A mesh moved out from under the root stops being live even when its part is not marked broken.
// Once the root is gone, no mesh is live.
bool VehicleDamageMeshes::IsLive(const DamageGeometry& geometry) const {
    const ob::Transform* transform = geometry.Transform.Get();
    return transform != nullptr && geometry.Mesh != nullptr && root && transform->IsChildOf(root.Get()) &&
           !PartBroken(geometry);
}

bool VehicleDamageMeshes::PartBroken(const DamageGeometry& geometry) {
    const Tavik_DetachablePart* part = geometry.Part.Get();
    return part != nullptr && part->broken;
}

// A cheap test against the bounds, not the vertices, so it can succeed although no vertex is in
// range; DeformGeometry still checks whether the step changed anything.
bool VehicleDamageMeshes::Reaches(const DamageGeometry& geometry, std::span<const ob::Vector3> points, int count,
                                  float radius) const {
    const ob::Transform* transform = geometry.Transform.Get();
    if (transform == nullptr) {
        return false;
    }
    const ob::Matrix4x4 toLocal = transform->WorldToLocalMatrix();
    const ob::Matrix4x4& toWorld = transform->LocalToWorldMatrix();
    const ob::Vector3 min = geometry.LocalBounds.Min();
    const ob::Vector3 max = geometry.LocalBounds.Max();
    count = std::min(count, static_cast<int>(points.size()));
    for (int i = 0; i < count; ++i) {
        const ob::Vector3& point = points[static_cast<size_t>(i)];
        // The nearest point of the box is found in mesh space and measured back in world space, so
        // that a scaled object's radius stays in metres.
        ob::Vector3 nearest = glm::clamp(ob::MultiplyPoint(toLocal, point), min, max);
        // For an object at the origin scaled by 2, with its box ending at local x = 1, a contact
        // at world x = 2.5 is local 1.25, clamps to 1 and maps back to 2: the distance is 0.5 m.
        // Comparing squares avoids a square root.
        if (glm::length2(ob::MultiplyPoint(toWorld, nearest) - point) <= radius * radius) {
            return true;
        }
    }
    return false;
}

VehicleDeformationOperation VehicleDamageMeshes::BuildOperation(const DamageGeometry& geometry,
                                                                const DamageDeformationRequest& request) const {
    VehicleDeformationOperation op;
    if (const ob::Transform* transform = geometry.Transform.Get()) {
        op.ToWorld = transform->LocalToWorldMatrix();
        op.ToLocal = transform->WorldToLocalMatrix();
    }
    if (const ob::Transform* car = root.Get()) {
        op.WorldToBody = car->WorldToLocalMatrix();
        op.BodyToWorld = car->LocalToWorldMatrix();
    }
    op.BodyBounds = originalBodyBounds;
    op.SetContacts(request.points, request.normals, request.count);
    op.Radius = request.radius;
    op.Depth = request.depth;
    op.EndCompression = request.deepCompression;
    // End compression raises the limit part of the way towards the requested depth. With
    // maximumCrush 1.5, depth 2.5 and deepCompression 0.5 it is 1.5 + 0.5 * 1.0 = 2.0; a depth
    // below maximumCrush leaves it at 1.5.
    op.MaximumCrush =
        request.maximumCrush + request.deepCompression * std::max(request.depth - request.maximumCrush, 0.0f);
    // The side of the undeformed body's centre that was hit first gives the sign; a point exactly
    // at the centre counts as +1.
    op.EndDirection = request.firstBodyPoint.z >= originalBodyBounds.center.z ? 1.0f : -1.0f;
    // Only positive settings add depth: 30 gives 0.25, 15 gives 0.125, and zero or less gives
    // none.
    op.ExtraEndDepth = 0.25f * std::clamp(static_cast<float>(request.damageSetting) / 30.0f, 0.0f, 1.0f);
    op.Reset = false;
    return op;
}

VehicleDeformationOperation::Result
VehicleDamageMeshes::DeformGeometry(DamageGeometry& geometry, const DamageDeformationRequest& request, bool measure) {
    if (!IsLive(geometry)) {
        return {};
    }
    // End compression skips the reach test, so meshes far from the contact points take part in it
    // too.
    if (request.deepCompression <= 0.0f && !Reaches(geometry, request.points, request.count, request.radius)) {
        return {};
    }
    const VehicleDeformationOperation op = BuildOperation(geometry, request);
    VehicleDeformationOperation::Result result =
        op.Apply(geometry.Vertices, geometry.Original, geometry.LocalBounds, measure);
    if (!result.Changed) {
        return result;
    }
    // Subscribers are called before the upload, so the mesh they receive still has its vertices
    // from the last upload; the step itself describes the change.
    ReplayDeformed.Emit(geometry.Mesh, geometry.Original, op, static_cast<bool>(geometry.Filter));
    geometry.Dirty = true;
    geometry.Damaged = true;
    // Keeps the largest value over all impacts since the last repair; the dashboard check in
    // UploadDamageGeometry reads it.
    geometry.MaximumDisplacement = std::max(geometry.MaximumDisplacement, result.MaximumDisplacement);
    return result;
}

int VehicleDamageMeshes::UploadDamageGeometry() {
    int rebuilt = 0;
    for (const auto& owned : damageGeometry) {
        DamageGeometry& geometry = *owned;
        // Broken parts are not skipped, so a dent made just before a part came off still reaches
        // its mesh.
        if (!geometry.Dirty || !geometry.Mesh || !geometry.Transform) {
            continue;
        }
        UploadMesh(geometry);
        // A missing entry starts at 0, so the first upload gives revision 1. From then on
        // GetReplayMeshSource returns the damage mesh itself.
        const int32_t revision = ++replayMeshRevisions[geometry.Mesh.get()];
        geometry.Mesh->RecalculateBounds();
        if (geometry.Collider) {
            UploadCollider(geometry, revision);
            ++rebuilt;
        }
        geometry.Dirty = false;
        if (ob::MeshFilter* filter = geometry.Filter.Get(); filter != nullptr &&
                                                            filter->GetGameObject()->CompareTag("DashboardObj") &&
                                                            geometry.MaximumDisplacement > DashboardHideDisplacement) {
            HideForDamage(*filter->GetGameObject());
        }
    }
    return rebuilt;
}

// Finds the changes by comparing the working vertices with the mesh's own, so code that moves
// vertices need not record which ones. A mesh without a filter gets positions only, since its
// normals are never seen.
void VehicleDamageMeshes::UploadMesh(DamageGeometry& geometry) {
    ob::Mesh& mesh = *geometry.Mesh;
    const bool shown = static_cast<bool>(geometry.Filter);
    const size_t count = geometry.Vertices.size();
    if (mesh.vertices.size() != count) {
        // Only a restore from another recording of the mesh changes its size: upload it whole.
        mesh.SetVertices(geometry.Vertices);
        if (shown) {
            mesh.RecalculateNormals();
        }
        // An empty table fails the size check further down, which forces a rebuild of the
        // adjacency for the new vertex count.
        geometry.TriangleStart.clear();
        return;
    }

    std::vector<uint8_t>& marks = geometry.UploadMarks;
    // The marks are all zero here: every path that sets them clears them again, either in
    // MarkChangedRanges or with the fill below.
    marks.resize(count, 0);
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        if (geometry.Vertices[i] != mesh.vertices[i]) {
            mesh.vertices[i] = geometry.Vertices[i];
            marks[i] = MovedMark;
            changed = true;
        }
    }
    if (!changed) {
        return;
    }

    if (shown && mesh.normals.size() != count) {
        mesh.RecalculateNormals();
        // MarkChangedRanges does not run on this path, so the marks must be cleared here or the
        // next upload would treat them as changes.
        std::fill(marks.begin(), marks.end(), 0);
        return;
    }
    if (shown) {
        // Built at the first dent and then reused, because denting moves vertices but leaves the
        // triangles alone.
        if (geometry.TriangleStart.size() != count + 1) {
            BuildAdjacency(geometry, mesh);
        }
        const std::vector<uint32_t>& start = geometry.TriangleStart;
        const std::vector<uint32_t>& around = geometry.VertexTriangles;
        const std::vector<uint32_t>& corners = geometry.TriangleCorners;
        // Every corner of a triangle with a moved vertex gets a new normal.
        for (size_t i = 0; i < count; ++i) {
            if ((marks[i] & MovedMark) == 0) {
                continue;
            }
            for (uint32_t k = start[i]; k < start[i + 1]; ++k) {
                const uint32_t t = around[k];
                marks[corners[t]] |= TouchedMark;
                marks[corners[t + 1]] |= TouchedMark;
                marks[corners[t + 2]] |= TouchedMark;
            }
        }
        const std::vector<ob::Vector3>& v = geometry.Vertices;
        const std::vector<ob::Vector3>& original = geometry.Original;
        const bool haveOriginalNormals = geometry.OriginalNormals.size() == count;
        for (size_t i = 0; i < count; ++i) {
            if (marks[i] == 0) {
                continue;
            }
            // The same area-weighted sum of face normals as Mesh::RecalculateNormals, so that a dent
            // blends into the surface around it.
            ob::Vector3 sum(0.0f);
            bool asOriginal = true;
            for (uint32_t k = start[i]; k < start[i + 1]; ++k) {
                const uint32_t t = around[k];
                const uint32_t a = corners[t], b = corners[t + 1], c = corners[t + 2];
                // The cross product is left unnormalized on purpose: its length is twice the
                // triangle's area, which provides the weighting.
                sum += glm::cross(v[b] - v[a], v[c] - v[a]);
                asOriginal = asOriginal && v[a] == original[a] && v[b] == original[b] && v[c] == original[c];
            }
            // When every triangle around the vertex is back in its original place, the stored
            // normal is used, because the source's normals may differ from computed ones. This way
            // a repair restores the original shading exactly.
            mesh.normals[i] =
                asOriginal && haveOriginalNormals ? geometry.OriginalNormals[i] : ob::Vec3::Normalized(sum);
        }
    }

    MarkChangedRanges(geometry, mesh);
}

void VehicleDamageMeshes::UploadCollider(DamageGeometry& geometry, int32_t revision) {
    ob::MeshCollider* collider = geometry.Collider.Get();
    if (collider == nullptr) {
        return;
    }
    if (!geometry.ColliderMesh) {
        // The collider gives up its asset mesh (shared with other cars) for one of its own.
        geometry.ColliderMesh = std::make_shared<ob::CollisionMesh>();
        // Copied once, since dents never change the triangles; later uploads replace only the
        // positions.
        geometry.ColliderMesh->indices = TriangleIndices(*geometry.Mesh);
    }
    geometry.ColliderMesh->positions.assign(geometry.Vertices.begin(), geometry.Vertices.end());
    // After the first upload the collider already holds this mesh, and only its contents have
    // changed, so it is told to rebuild. If the collider holds another mesh, it is given this one.
    if (collider->GetMesh() == geometry.ColliderMesh) {
        collider->RebuildMesh();
    } else {
        collider->SetMesh(geometry.ColliderMesh);
    }
    geometry.ColliderRevision = revision;
    ++ColliderRebuildCount;
}

// Takes the mesh's own vertices, so working vertices not yet uploaded are not included.
std::shared_ptr<ob::CollisionMesh> VehicleDamageMeshes::CollisionMeshOf(const ob::Mesh& mesh) {
    auto collision = std::make_shared<ob::CollisionMesh>();
    collision->positions = mesh.vertices;
    collision->indices = TriangleIndices(mesh);
    return collision;
}

int VehicleDamageMeshes::RestoreOriginalGeometry() {
    int restored = 0;
    for (const auto& owned : damageGeometry) {
        DamageGeometry& geometry = *owned;
        // A part that came off stays as it came off: repair mends the car, not its debris.
        if (!geometry.Damaged || !geometry.Transform || PartBroken(geometry)) {
            continue;
        }
        geometry.Vertices = geometry.Original;
        ReplayDeformed.Emit(geometry.Mesh, geometry.Original, VehicleDeformationOperation::MakeReset(),
                            static_cast<bool>(geometry.Filter));
        geometry.Dirty = true;
        geometry.Damaged = false;
        // Must be zero before the next upload, or a repaired dashboard piece would be hidden again
        // at once.
        geometry.MaximumDisplacement = 0.0f;
        ++restored;
    }
    return restored;
}

// Returning early for a hidden object also keeps it from being listed twice when several crashes
// wreck it.
void VehicleDamageMeshes::HideForDamage(ob::GameObject& object) {
    // An object hidden for another reason stays that other reason's to show again.
    if (!object.ActiveSelf()) {
        return;
    }
    object.SetActive(false);
    HiddenByDamage.emplace_back(&object);
}

int VehicleDamageMeshes::ShowHiddenByDamage() {
    int shown = 0;
    for (const ob::Ref<ob::GameObject>& hidden : HiddenByDamage) {
        // Objects destroyed since they were hidden are skipped and not counted.
        if (ob::GameObject* object = hidden.Get()) {
            object->SetActive(true);
            ++shown;
        }
    }
    HiddenByDamage.clear();
    return shown;
}

// Looks up with find, so that asking about an unknown mesh does not add an entry.
int32_t VehicleDamageMeshes::GetReplayMeshRevision(const ob::Mesh* mesh) const {
    auto found = replayMeshRevisions.find(mesh);
    return mesh != nullptr && found != replayMeshRevisions.end() ? found->second : 0;
}

// A repair does not reset the revision, so a mesh that was once uploaded is returned itself even
// when it is undented again.
std::shared_ptr<ob::Mesh> VehicleDamageMeshes::GetReplayMeshSource(const std::shared_ptr<ob::Mesh>& mesh) const {
    if (GetReplayMeshRevision(mesh.get()) == 0) {
        auto found = replayMeshSources.find(mesh.get());
        if (found != replayMeshSources.end() && found->second) {
            return found->second;
        }
    }
    return mesh;
}
