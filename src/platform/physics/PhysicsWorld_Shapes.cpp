/*
 * Turns a collider's description into a Bullet shape and works out the volume, centroid and
 * inertia per unit mass that go with it. BuildShape wipes the record, reads the description and
 * the transform's world scale, and builds the new shape at that scale. Mesh colliders first go
 * through MeshFor, which converts the source mesh into Bullet arrays once and shares the result
 * through a cache of weak references. The record holds on to that shared data because the triangle
 * shapes point into its arrays.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/PhysicsWorld.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>

namespace ob {

using namespace detail;

namespace {

// Smallest edge, radius or height a shape is built with (m).
constexpr float MinExtent = 0.001f;
// Collision margin of convex hulls: the hull is shrunk by it first, so that the outer surface stays
// where the mesh is while GJK keeps its rounded margin.
constexpr float HullMargin = 0.01f;

btMatrix3x3 Diagonal(float x, float y, float z) { return btMatrix3x3(x, 0, 0, 0, y, 0, 0, 0, z); }

// Solid box centred on the origin. With half extents the usual (h*h + d*d) / 12 becomes (y2 + z2)
// / 3: half extents of 1 give volume 8 and 2/3 on the diagonal.
void BoxMass(const btVector3& half, ColliderRecord& record) {
    float x2 = half.x() * half.x();
    float y2 = half.y() * half.y();
    float z2 = half.z() * half.z();
    record.volume = 8.0f * half.x() * half.y() * half.z();
    record.centroid.setZero();
    record.unitInertia = Diagonal((y2 + z2) / 3.0f, (x2 + z2) / 3.0f, (x2 + y2) / 3.0f);
}

// Volume, centroid and inertia per unit mass of a closed convex hull, from tetrahedra fanned out of
// its faces.
bool HullMass(const btConvexHullComputer& hull, ColliderRecord& record) {
    if (hull.vertices.size() < 4) {
        return false;
    }
    // The mean of the vertices is the common apex of the tetrahedra. Working relative to it keeps
    // the terms small for a hull far from the origin.
    btVector3 reference(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) {
        reference += hull.vertices[i];
    }
    reference /= static_cast<float>(hull.vertices.size());
    double volume = 0.0;
    btVector3 moment(0, 0, 0);
    double c[3][3] = {};
    for (int f = 0; f < hull.faces.size(); ++f) {
        // Walks the face's edge loop. The first edge's source stays fixed as a, and further edges
        // supply b and d until one leads back to a. A quad 0-1-2-3 gives the triangles 0-1-2 and
        // 0-2-3.
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        btVector3 a = hull.vertices[first->getSourceVertex()] - reference;
        const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
        while (edge->getTargetVertex() != first->getSourceVertex()) {
            btVector3 b = hull.vertices[edge->getSourceVertex()] - reference;
            btVector3 d = hull.vertices[edge->getTargetVertex()] - reference;
            // det is six times the signed volume. The tetrahedron's centroid lies at (a + b + d) /
            // 4 from the apex, so its weighted moment is (a + b + d) * det / 24.
            double det = a.dot(b.cross(d));
            volume += det / 6.0;
            moment += (a + b + d) * static_cast<float>(det / 24.0);
            btVector3 s = a + b + d;
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < 3; ++k) {
                    c[r][k] += det / 120.0 * (a[r] * a[k] + b[r] * b[k] + d[r] * d[k] + s[r] * s[k]);
                }
            }
            edge = edge->getNextEdgeOfFace();
        }
    }
    // Faces wind either way depending on the hull; only the magnitude matters.
    if (volume < 0.0) {
        volume = -volume;
        moment = -moment;
        for (auto& row : c) {
            for (double& v : row) {
                v = -v;
            }
        }
    }
    // A flat hull stops here, before the divisions by volume. The record is written only after
    // this point, so the caller finds it untouched on false.
    if (volume < 1e-12) {
        return false;
    }
    btVector3 offset = moment / static_cast<float>(volume);
    double cc[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            // Parallel axis shift from the reference point to the centroid, about which the
            // inertia is wanted.
            cc[r][k] = c[r][k] - volume * offset[r] * offset[k];
        }
    }
    double trace = cc[0][0] + cc[1][1] + cc[2][2];
    btMatrix3x3 inertia;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            inertia[r][k] = static_cast<float>(((r == k ? trace : 0.0) - cc[r][k]) / volume);
        }
    }
    record.volume = static_cast<float>(volume);
    record.centroid = reference + offset;
    record.unitInertia = inertia;
    return true;
}

// Treats the shape as a solid box filling its bounds. BoxMass zeroes the centroid, so the centre
// of the bounds has to be set after it.
void AabbMass(const btCollisionShape& shape, ColliderRecord& record) {
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    BoxMass((hi - lo) * 0.5f, record);
    record.centroid = (lo + hi) * 0.5f;
}

} // namespace

std::shared_ptr<MeshData> PhysicsWorld::MeshFor(const std::shared_ptr<const CollisionMesh>& mesh,
                                                const Collider& owner) {
    if (!mesh || mesh->positions.empty() || mesh->indices.size() < 3) {
        Log::Error("Physics", "mesh collider '{}' has no triangles; it is left without a shape", owner.GetName());
        return nullptr;
    }
    auto found = meshCache.find(mesh.get());
    if (found != meshCache.end()) {
        // The key is a bare address, which a new mesh may reuse once the old one is freed. The
        // entry counts only if its weak source still locks to this very mesh; with a dead source
        // or dead data it is dropped and rebuilt.
        if (found->second.source.lock() == mesh) {
            if (std::shared_ptr<MeshData> data = found->second.data.lock()) {
                return data;
            }
        }
        meshCache.erase(found);
    }
    auto data = std::make_shared<MeshData>();
    const std::vector<Vector3>& positions = mesh->positions;
    data->vertices.reserve(positions.size() * 3);
    for (const Vector3& p : positions) {
        data->vertices.insert(data->vertices.end(), {p.x, p.y, p.z});
    }
    size_t skipped = 0;
    const size_t count = positions.size();
    for (size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
        uint32_t i0 = mesh->indices[t];
        uint32_t i1 = mesh->indices[t + 1];
        uint32_t i2 = mesh->indices[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count || !Vec3::IsFinite(positions[i0]) ||
            !Vec3::IsFinite(positions[i1]) || !Vec3::IsFinite(positions[i2])) {
            ++skipped;
            continue;
        }
        data->indices.insert(data->indices.end(), {static_cast<int>(i0), static_cast<int>(i1), static_cast<int>(i2)});
    }
    if (skipped > 0 || mesh->indices.size() % 3 != 0) {
        Log::Warning("Physics", "mesh collider '{}': skipped {} triangles with bad indices or non-finite positions",
                     owner.GetName(), skipped);
    }
    if (data->indices.empty()) {
        Log::Error("Physics", "mesh collider '{}' has no usable triangles; it is left without a shape",
                   owner.GetName());
        return nullptr;
    }
    // Non-finite positions that no kept triangle uses must not reach Bullet's bounds either.
    for (float& v : data->vertices) {
        if (!std::isfinite(v)) {
            v = 0.0f;
        }
    }
    // Bullet keeps these raw pointers and does not copy. The vectors in data must not be resized
    // from here on, and data has to outlive the triangle shapes built on its array.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(data->indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(data->indices.data());
    part.m_triangleIndexStride = 3 * static_cast<int>(sizeof(int));
    part.m_numVertices = static_cast<int>(positions.size());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(data->vertices.data());
    part.m_vertexStride = 3 * static_cast<int>(sizeof(float));
    part.m_vertexType = PHY_FLOAT;
    data->array.addIndexedMesh(part, PHY_INTEGER);
    meshCache[mesh.get()] = {mesh, data};
    return data;
}

// Makes the next MeshFor call convert the mesh again, even if its address is the same. Records
// built earlier keep their data through their own shared pointer.
void PhysicsWorld::ForgetMesh(const CollisionMesh* mesh) { meshCache.erase(mesh); }

bool PhysicsWorld::BuildShape(ColliderRecord& record, bool onBody) {
    // Shape before mesh: the old shape may point into mesh data that the second reset can free. If
    // the build fails, the record is left without a shape.
    record.shape.reset();
    record.mesh.reset();
    record.volume = 0.0f;
    record.centroid.setZero();
    record.unitInertia.setIdentity();
    record.shapeOffset.setIdentity();
    record.convex = true;
    record.builtOnBody = onBody;
    const Collider& collider = *record.collider;
    ShapeDesc desc = collider.Describe();
    Vector3 scale = record.transform->GetLossyScale();
    record.builtScale = scale;
    if (!Vec3::IsFinite(scale)) {
        Log::Error("Physics", "collider '{}' has a non-finite scale; built at scale 1", collider.GetName());
        scale = Vector3(1.0f);
    }
    if (!Vec3::IsFinite(desc.center)) {
        desc.center = Vector3(0.0f);
    }
    // Sizes use the absolute scale, offsets the signed one, so mirroring moves a collider across
    // without giving it a negative size. Scale x = -2 with size 1 and centre 0.5 gives a half
    // width of 1 and an offset of -1.
    Vector3 s = glm::abs(scale);
    switch (desc.kind) {
    case ShapeKind::Box: {
        btVector3 half = ToBt(glm::max(glm::abs(desc.size) * s * 0.5f, Vector3(MinExtent * 0.5f)));
        record.shape = std::make_unique<btBoxShape>(half);
        BoxMass(half, record);
        record.shapeOffset.setOrigin(ToBt(desc.center * scale));
        break;
    }
    case ShapeKind::Sphere: {
        float r = std::max(MinExtent, std::fabs(desc.radius) * std::max({s.x, s.y, s.z}));
        record.shape = std::make_unique<btSphereShape>(r);
        record.volume = 4.0f / 3.0f * Mathf::Pi * r * r * r;
        record.unitInertia = Diagonal(0.4f * r * r, 0.4f * r * r, 0.4f * r * r);
        record.shapeOffset.setOrigin(ToBt(desc.center * scale));
        break;
    }
    case ShapeKind::Capsule: {
        int axis = std::clamp(desc.direction, 0, 2);
        float axial = s[axis];
        float radial = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
        float r = std::max(MinExtent, std::fabs(desc.radius) * radial);
        // The described height includes the caps, while Bullet wants the distance between cap
        // centres. Height 2 with radius 0.5 leaves length 1; height 1 with radius 1 is raised to
        // 2, leaving length 0, a sphere.
        float total = std::max(std::fabs(desc.height) * axial, 2.0f * r);
        float length = total - 2.0f * r;
        if (axis == 0) {
            record.shape = std::make_unique<btCapsuleShapeX>(r, length);
        } else if (axis == 1) {
            record.shape = std::make_unique<btCapsuleShape>(r, length);
        } else {
            record.shape = std::make_unique<btCapsuleShapeZ>(r, length);
        }
        // Cylinder plus two half spheres, per unit mass.
        float cylinder = Mathf::Pi * r * r * length;
        float spheres = 4.0f / 3.0f * Mathf::Pi * r * r * r;
        float mass = cylinder + spheres;
        float along = (cylinder * r * r / 2.0f + spheres * 0.4f * r * r) / mass;
        float across = (cylinder * (length * length / 12.0f + r * r / 4.0f) +
                        spheres * (0.4f * r * r + length * length / 4.0f + 3.0f * length * r / 8.0f)) /
                       mass;
        btVector3 moments(across, across, across);
        moments[axis] = along;
        record.volume = mass;
        record.unitInertia = Diagonal(moments.x(), moments.y(), moments.z());
        record.shapeOffset.setOrigin(ToBt(desc.center * scale));
        break;
    }
    case ShapeKind::Mesh: {
        std::shared_ptr<MeshData> data = MeshFor(desc.mesh, collider);
        if (!data) {
            return false;
        }
        record.mesh = data;
        btVector3 meshScale = ToBt(scale);
        for (int i = 0; i < 3; ++i) {
            // A zero scale would flatten the mesh, so each axis keeps at least MinExtent and its
            // sign: 0 becomes 0.001 and -0.0002 becomes -0.001.
            if (std::fabs(meshScale[i]) < MinExtent) {
                meshScale[i] = meshScale[i] < 0.0f ? -MinExtent : MinExtent;
            }
        }
        if (desc.convex) {
            // The unscaled hull is computed once per mesh and shared. Scaling keeps the hull
            // convex, so each collider only has to scale this reduced point set.
            if (!data->hullBuilt) {
                data->hullBuilt = true;
                btConvexHullComputer hull;
                hull.compute(data->vertices.data(), 3 * static_cast<int>(sizeof(float)),
                             static_cast<int>(data->vertices.size() / 3), 0.0f, 0.0f);
                data->hull.assign(&hull.vertices[0], &hull.vertices[0] + hull.vertices.size());
            }
            std::vector<btVector3> points;
            points.reserve(data->hull.size());
            for (const btVector3& p : data->hull) {
                points.push_back(p * meshScale);
            }
            if (points.empty()) {
                Log::Error("Physics", "mesh collider '{}' has no convex hull; it is left without a shape",
                           collider.GetName());
                return false;
            }
            btConvexHullComputer full;
            full.compute(&points[0].x(), static_cast<int>(sizeof(btVector3)), static_cast<int>(points.size()), 0.0f,
                         0.0f);
            btConvexHullComputer shrunk;
            // 0.25 caps the shrinking at a quarter of the distance from the hull's centre to its
            // nearest face. Where that distance is 0.02, the hull shrinks by 0.005 instead of
            // 0.01; compute returns the amount used, which becomes the margin.
            btScalar margin = shrunk.compute(&points[0].x(), static_cast<int>(sizeof(btVector3)),
                                             static_cast<int>(points.size()), HullMargin, 0.25f);
            std::unique_ptr<btConvexHullShape> hullShape;
            if (margin > 0.0f && shrunk.vertices.size() >= 4) {
                hullShape = std::make_unique<btConvexHullShape>(&shrunk.vertices[0].x(), shrunk.vertices.size(),
                                                                static_cast<int>(sizeof(btVector3)));
                hullShape->setMargin(margin);
            } else {
                hullShape = std::make_unique<btConvexHullShape>(&full.vertices[0].x(), full.vertices.size(),
                                                                static_cast<int>(sizeof(btVector3)));
                hullShape->setMargin(0.0005f);
            }
            if (!HullMass(full, record)) {
                AabbMass(*hullShape, record);
            }
            record.shape = std::move(hullShape);
        } else if (onBody) {
            // Bullet's BVH triangle shape is meant for static geometry, so a non-convex mesh on a
            // body uses GImpact. updateBound has to follow the scaling, because AabbMass reads the
            // bounds.
            auto gimpact = std::make_unique<btGImpactMeshShape>(&data->array);
            gimpact->setLocalScaling(meshScale);
            gimpact->updateBound();
            AabbMass(*gimpact, record);
            record.shape = std::move(gimpact);
            record.convex = false;
        } else {
            if (!data->bvh) {
                // The tree is built unscaled on first use and shared; the wrapper adds each
                // collider's own scale. No mass is computed on this path, so the volume stays 0.
                data->bvh = std::make_unique<btBvhTriangleMeshShape>(&data->array, true);
            }
            record.shape = std::make_unique<btScaledBvhTriangleMeshShape>(data->bvh.get(), meshScale);
            record.convex = false;
        }
        break;
    }
    }
    // Leads from the Bullet shape back to its record, so the record must keep its address while
    // the shape lives.
    record.shape->setUserPointer(&record);
    return true;
}

} // namespace ob
