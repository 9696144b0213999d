/*
 * Builds the physics side of a car's window panes from their render meshes. For an intact pane, a
 * thin convex slab is made from the mesh's corners, pushed out of the cabin boxes that cover it,
 * and hung on the pane as its collider. For a broken one, the mesh's triangles are sorted into a
 * rough grid of pieces, and each piece becomes an inactive child object with its own mesh,
 * collider and body. Both paths share the slab builder, which welds corners by position and adds a
 * second layer along the normals. Neither path changes the pane's own mesh, and no state is kept
 * between calls.
 */
#include "vehicle/templates/CarGlass.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/templates/CarMesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

namespace CarGlass {

namespace {

// Loose shards tumble and settle; a little damping keeps them from spinning for ever.
constexpr float ShardDrag = 0.05f;
constexpr float ShardAngularDrag = 0.05f;

// An axis-aligned box in the pane's space.
struct Cover {
    ob::Vector3 lo, hi;
};

// Where the glass at `v` (outward normal `n`) is covered by a box, the point just inside the face
// through which `n` leaves it; else `v`.
ob::Vector3 Uncovered(const ob::Vector3& v, const ob::Vector3& n, const std::vector<Cover>& covers) {
    ob::Vector3 p = v;
    for (const Cover& box : covers) {
        // A point lying exactly on a face counts as outside. The test uses the point as moved so
        // far, so overlapping boxes act one after another in list order.
        if (glm::any(glm::lessThanEqual(p, box.lo)) || glm::any(glm::greaterThanEqual(p, box.hi))) {
            continue;
        }
        // Stays infinite when the normal is zero, and the point is then left where it is.
        float exit = INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            if (std::fabs(n[axis]) > 1e-6f) {
                // Distance along the normal to the face it heads for on this axis; the smallest of
                // the three is where it leaves the box. With p.x = 0.9, hi.x = 1.0 and a normal
                // along +X, that is 0.1, so the point moves 0.095 to x = 0.995.
                exit = std::min(exit, ((n[axis] > 0.0f ? box.hi[axis] : box.lo[axis]) - p[axis]) / n[axis]);
            }
        }
        // A point already within CoverInset of the face stays put; without this check it would be
        // pulled back inwards.
        if (exit < INFINITY && exit > CoverInset) {
            p += n * (exit - CoverInset);
        }
    }
    return p;
}

// The convex slab over some of a pane's triangles: every corner once (faces of the pane meet in
// shared edges), brought out of the covering boxes, and again `thickness` in along its normal,
// less `origin`.
std::shared_ptr<ob::CollisionMesh> Slab(const ob::Mesh& mesh, const std::vector<uint32_t>& triangles, float thickness,
                                        const ob::Vector3& origin, const std::vector<Cover>& covers = {}) {
    auto slab = std::make_shared<ob::CollisionMesh>();
    std::map<std::tuple<long, long, long>, uint32_t> welded;
    std::vector<uint32_t> outer;
    outer.reserve(triangles.size());
    std::vector<ob::Vector3> inner;
    for (uint32_t index : triangles) {
        const ob::Vector3& v = mesh.vertices[index];
        // Corners are matched on whole millimetres, so 0.1234 and 0.1231 both give 123. The first
        // vertex met at a corner supplies its position and normal for every face that shares it.
        const auto key =
            std::make_tuple(std::lround(v.x * 1000.0f), std::lround(v.y * 1000.0f), std::lround(v.z * 1000.0f));
        auto [found, added] = welded.emplace(key, static_cast<uint32_t>(slab->positions.size()));
        if (added) {
            // Without a normal the inner corner falls on the outer one, and the slab has no
            // thickness there.
            const ob::Vector3 n = index < mesh.normals.size() ? mesh.normals[index] : ob::Vector3(0.0f);
            const ob::Vector3 face = Uncovered(v, n, covers);
            slab->positions.push_back(face - origin);
            inner.push_back(face - n * thickness - origin);
        }
        outer.push_back(found->second);
    }
    // Inner corners follow the outer ones in the same order, so outer corner i pairs with count +
    // i. With four corners, 0 to 3 are outer and 4 to 7 inner.
    const auto count = static_cast<uint32_t>(slab->positions.size());
    slab->positions.insert(slab->positions.end(), inner.begin(), inner.end());
    for (size_t t = 0; t + 2 < outer.size(); t += 3) {
        const uint32_t a = outer[t], b = outer[t + 1], c = outer[t + 2];
        // The inner face is wound the other way so that it looks inwards. No rim walls are built:
        // both callers make the collider convex.
        slab->indices.insert(slab->indices.end(), {a, b, c, count + a, count + c, count + b});
    }
    return slab;
}

std::shared_ptr<ob::Mesh> PaneMesh(ob::GameObject& pane) {
    auto* filter = pane.GetComponent<ob::MeshFilter>();
    return filter != nullptr ? filter->GetSharedMesh() : nullptr;
}

// The two car axes along which the points spread most, widest first.
std::pair<int, int> SpreadAxes(const std::vector<ob::Vector3>& points) {
    ob::Vector3 lo(INFINITY), hi(-INFINITY);
    for (const ob::Vector3& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const ob::Vector3 extent = hi - lo;
    int axes[3] = {0, 1, 2};
    std::sort(axes, axes + 3, [&](int a, int b) { return extent[a] > extent[b]; });
    return {axes[0], axes[1]};
}

// Splits `items` into `parts` runs of nearly equal length, in order.
std::vector<std::vector<size_t>> Split(const std::vector<size_t>& items, int parts) {
    std::vector<std::vector<size_t>> runs(static_cast<size_t>(parts));
    for (size_t i = 0; i < items.size(); ++i) {
        // Run lengths differ by one at most: ten items in four parts give 3, 2, 3 and 2. With no
        // items the loop never runs, so nothing is divided by zero, and all runs stay empty.
        runs[i * static_cast<size_t>(parts) / items.size()].push_back(items[i]);
    }
    return runs;
}

} // namespace

ob::MeshCollider* AddPaneCollider(ob::GameObject& pane, const std::vector<const ob::BoxCollider*>& cabin) {
    const std::shared_ptr<ob::Mesh> mesh = PaneMesh(pane);
    if (!mesh || mesh->GetAllIndices().empty()) {
        return nullptr;
    }
    // The boxes in the pane's space; the template's objects are never turned, only moved.
    std::vector<Cover> covers;
    for (const ob::BoxCollider* box : cabin) {
        const ob::Transform* at = box->GetTransform();
        // Only the centre goes through the transforms. The half size is used as it is, so the
        // result holds only while box and pane share the same axes and scale.
        const ob::Vector3 centre = pane.GetTransform()->InverseTransformPoint(at->TransformPoint(box->GetCenter()));
        const ob::Vector3 half = box->GetSize() * 0.5f;
        covers.push_back({centre - half, centre + half});
    }
    auto* collider = pane.AddComponent<ob::MeshCollider>();
    collider->SetConvex(true);
    // The collider sits on the pane itself, so the slab keeps the pane's origin.
    collider->SetMesh(Slab(*mesh, mesh->GetAllIndices(), PaneThickness, ob::Vector3(0.0f), covers));
    return collider;
}

std::vector<ob::Rigidbody*> AddShards(ob::GameObject& pane, const std::shared_ptr<ob::Material>& material) {
    std::vector<ob::Rigidbody*> bodies;
    const std::shared_ptr<ob::Mesh> mesh = PaneMesh(pane);
    if (!mesh) {
        return bodies;
    }
    const std::vector<uint32_t> indices = mesh->GetAllIndices();
    const size_t triangles = indices.size() / 3;
    if (triangles == 0) {
        return bodies;
    }
    std::vector<ob::Vector3> centres(triangles);
    for (size_t t = 0; t < triangles; ++t) {
        centres[t] =
            (mesh->vertices[indices[t * 3]] + mesh->vertices[indices[t * 3 + 1]] + mesh->vertices[indices[t * 3 + 2]]) /
            3.0f;
    }
    const auto [along, across] = SpreadAxes(centres);
    // About eight triangles (four cells) a shard, in two rows, or three on a squarer pane.
    const int wanted = std::clamp(static_cast<int>(triangles / 8), MinShards, MaxShards);
    ob::Vector3 lo(INFINITY), hi(-INFINITY);
    for (const ob::Vector3& c : centres) {
        lo = glm::min(lo, c);
        hi = glm::max(hi, c);
    }
    // Measured on triangle centres: a spread of 1.2 by 0.6 gives a ratio of 0.5 and counts as
    // square.
    const bool square = (hi[across] - lo[across]) > 0.4f * (hi[along] - lo[along]);
    int rows = wanted >= 9 && square ? 3 : 2;
    // The division rounds down, so the grid can hold fewer shards than wanted: 10 in three rows
    // gives three columns and nine shards. It never drops below six.
    int columns = wanted / rows;
    // Reached only with fewer than six triangles; each triangle then becomes a shard of its own.
    if (static_cast<size_t>(rows * columns) > triangles) {
        rows = 1;
        columns = static_cast<int>(triangles);
    }
    std::vector<size_t> order(triangles);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return centres[a][along] < centres[b][along]; });
    std::vector<std::vector<size_t>> pieces;
    // Columns are cut by triangle count, not by width, and each is then sorted across and cut into
    // rows. 80 triangles in five columns and two rows give 16 a column and eight a shard.
    for (std::vector<size_t>& column : Split(order, columns)) {
        std::sort(column.begin(), column.end(),
                  [&](size_t a, size_t b) { return centres[a][across] < centres[b][across]; });
        for (std::vector<size_t>& piece : Split(column, rows)) {
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
        }
    }

    for (size_t p = 0; p < pieces.size(); ++p) {
        std::vector<uint32_t> own;
        float area = 0.0f;
        ob::Vector3 centre(0.0f);
        for (size_t t : pieces[p]) {
            const ob::Vector3& a = mesh->vertices[indices[t * 3]];
            const ob::Vector3& b = mesh->vertices[indices[t * 3 + 1]];
            const ob::Vector3& c = mesh->vertices[indices[t * 3 + 2]];
            const float triangleArea = 0.5f * glm::length(glm::cross(b - a, c - a));
            area += triangleArea;
            // Weighting by area puts the origin at the middle of the glass, however unevenly it is
            // triangulated.
            centre += centres[t] * triangleArea;
            own.insert(own.end(), {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]});
        }
        // Triangles without any area would divide by zero, so the first one's centre serves
        // instead.
        centre = area > 0.0f ? centre / area : centres[pieces[p].front()];

        // Both faces of the shard, so it shows whichever way it lands.
        std::vector<ob::Vector3> vertices, normals;
        std::vector<uint32_t> faces;
        for (int side = 0; side < 2; ++side) {
            // Each side needs its own vertices because the normals are opposite. Eight triangles
            // have 24 corners, so the front uses 0 to 23 and the back starts at 24.
            const auto first = static_cast<uint32_t>(vertices.size());
            for (size_t k = 0; k < own.size(); ++k) {
                const ob::Vector3 n = own[k] < mesh->normals.size() ? mesh->normals[own[k]] : ob::Vector3(0.0f);
                // Taking the centre off here and placing the object at it below leaves the shard
                // exactly where its glass was in the pane.
                vertices.push_back(mesh->vertices[own[k]] - centre);
                normals.push_back(side == 0 ? n : -n);
            }
            for (uint32_t k = 0; k + 2 < own.size(); k += 3) {
                if (side == 0) {
                    faces.insert(faces.end(), {first + k, first + k + 1, first + k + 2});
                } else {
                    faces.insert(faces.end(), {first + k, first + k + 2, first + k + 1});
                }
            }
        }
        const std::string name = pane.GetName() + "Shard" + std::to_string(p + 1);
        auto shardMesh = std::make_shared<ob::Mesh>(name);
        shardMesh->SetVertices(vertices);
        shardMesh->SetTriangles(std::move(faces));
        shardMesh->SetNormals(normals);
        shardMesh->SetUVs(CarMesh::PlanarUVs(vertices, normals));
        shardMesh->RecalculateBounds();

        ob::GameObject* shard = ob::GameObject::Create(name, pane.GetTransform());
        // Switched off before any component goes on, so a shard is never active while half built.
        shard->SetActive(false);
        shard->SetTag(NoDentTag);
        shard->SetLayer(pane.GetLayer());
        shard->GetTransform()->SetLocalPosition(centre);
        shard->AddComponent<ob::MeshFilter>()->SetSharedMesh(shardMesh);
        shard->AddComponent<ob::MeshRenderer>()->SetSharedMaterials({material});
        auto* collider = shard->AddComponent<ob::MeshCollider>();
        collider->SetConvex(true);
        // The indices in own refer to the pane's mesh, so the slab is cut from that mesh and
        // shifted by the same centre as the visible one. No cabin boxes are passed, so the corners
        // stay on the glass.
        collider->SetMesh(Slab(*mesh, own, ShardThickness, centre));
        auto* body = shard->AddComponent<ob::Rigidbody>();
        // A shard of 0.02 m² weighs 0.02 × 0.005 × 2500 = 0.25 kg; one of 0.05 m² would weigh
        // 0.625 and is held to 0.3.
        body->SetMass(std::clamp(area * ShardThickness * GlassDensity, MinShardMass, MaxShardMass));
        body->SetDrag(ShardDrag);
        body->SetAngularDrag(ShardAngularDrag);
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        // Entry i is the body of the shard numbered i + 1; the pointers refer to components on the
        // shard objects, and the caller does not own them.
        bodies.push_back(body);
    }
    return bodies;
}

} // namespace CarGlass
