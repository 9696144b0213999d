#include "platform/physics/BoxTriangleCollision.h"

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <LinearMath/btAabbUtil2.h>

#include <algorithm>
#include <cmath>

namespace ob::detail {

namespace {

// An edge-by-edge axis wins only when it separates clearly more than the best face axis; near ties
// go to the faces, whose clipping gives whole contact patches.
constexpr float EdgePreference = 0.005f;

// The first smallest and the first largest of three, as std::min and std::max of a list pick them.
inline float Min3(float a, float b, float c) {
    float m = a;
    if (b < m) {
        m = b;
    }
    if (c < m) {
        m = c;
    }
    return m;
}
inline float Max3(float a, float b, float c) {
    float m = a;
    if (m < b) {
        m = b;
    }
    if (m < c) {
        m = c;
    }
    return m;
}

// A convex polygon clipped one plane at a time (Sutherland-Hodgman); a triangle cut by four planes
// or a quad by three has at most seven corners. Clipping writes into a second buffer rather than
// copying the corners first.
struct Polygon {
    btVector3 buffers[2][8];
    btVector3* points = buffers[0];
    int count = 0;

    void Add(const btVector3& p) {
        if (count < 8) {
            points[count++] = p;
        }
    }
    // Keeps the part with normal·p <= offset.
    void Clip(const btVector3& normal, float offset) {
        ClipBy([&](const btVector3& p) { return normal.dot(p) - offset; });
    }
    // Keeps the part with sign·p[axis] <= offset (sign ±1): Clip with a unit axis, whose zero terms
    // add nothing to the dot product.
    void ClipAxis(int axis, float sign, float offset) {
        if (sign > 0.0f) {
            ClipBy([&](const btVector3& p) { return p[axis] - offset; });
        } else {
            ClipBy([&](const btVector3& p) { return -p[axis] - offset; });
        }
    }

private:
    template <typename Distance> void ClipBy(Distance distance) {
        const btVector3* in = points;
        const int n = count;
        points = in == buffers[0] ? buffers[1] : buffers[0];
        count = 0;
        if (n == 0) {
            return;
        }
        float da = distance(in[0]);
        for (int i = 0; i < n; ++i) {
            const btVector3& a = in[i];
            const btVector3& b = in[i + 1 == n ? 0 : i + 1];
            float db = distance(b);
            if (da <= 0.0f) {
                Add(a);
            }
            if ((da < 0.0f && db > 0.0f) || (da > 0.0f && db < 0.0f)) {
                Add(a + (b - a) * (da / (da - db)));
            }
            da = db;
        }
    }
};

// Bullet's own algorithm for the pair, run once on the same manifold.
void Fallback(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
              const btDispatcherInfo& dispatchInfo, btManifoldResult* result, btCollisionAlgorithmCreateFunc* fallback,
              btDispatcher* dispatcher) {
    btCollisionAlgorithmConstructionInfo info;
    info.m_dispatcher1 = dispatcher;
    info.m_manifold = result->getPersistentManifold();
    btCollisionAlgorithm* inner = fallback->CreateCollisionAlgorithm(info, boxWrap, triangleWrap);
    inner->processCollision(boxWrap, triangleWrap, dispatchInfo, result);
    inner->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(inner);
}

// The contacts of a box with one triangle (its shape's vertices in the triangle wrapper's frame), added
// to the result's manifold.
void BoxTriangleContacts(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
                         const btDispatcherInfo& dispatchInfo, btManifoldResult* result,
                         btCollisionAlgorithmCreateFunc* fallback, btDispatcher* dispatcher) {
    const auto* box = static_cast<const btBoxShape*>(boxWrap->getCollisionShape());
    const auto* triangle = static_cast<const btTriangleShape*>(triangleWrap->getCollisionShape());
    btPersistentManifold* manifold = result->getPersistentManifold();
    if (manifold == nullptr) {
        Fallback(boxWrap, triangleWrap, dispatchInfo, result, fallback, dispatcher);
        return;
    }
    const btTransform& boxPose = boxWrap->getWorldTransform();
    const btTransform& trianglePose = triangleWrap->getWorldTransform();
    btVector3 world[3];
    btVector3 local[3];
    for (int i = 0; i < 3; ++i) {
        world[i] = trianglePose * triangle->m_vertices1[i];
        local[i] = boxPose.invXform(world[i]);
    }
    const btVector3 edges[3] = {local[1] - local[0], local[2] - local[1], local[0] - local[2]};
    btVector3 normal = edges[0].cross(local[2] - local[0]);
    if (normal.length2() < 1e-12f) {
        Fallback(boxWrap, triangleWrap, dispatchInfo, result, fallback, dispatcher);
        return;
    }
    const btVector3 half = box->getHalfExtentsWithMargin();
    const float threshold = manifold->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold;

    // Separating axes in the box's frame: its three faces, the triangle's face, nine edge pairs.
    float best = -SIMD_INFINITY;
    btVector3 bestDirection(0, 0, 0);
    bool bestIsEdge = false;
    // An axis's reach: the box spans [-radius, radius] on it, the triangle [lo, hi]. Axes need not
    // be unit: the separation is scaled back by the axis length only when it counts. False when
    // the axis separates the two by more than the threshold.
    auto consider = [&](float length2, float radius, float lo, float hi, const btVector3& axis, bool isEdge) {
        // The direction points from the triangle towards the box.
        bool above = lo - radius > -radius - hi;
        float scaled = above ? lo - radius : -radius - hi;
        if (scaled > 0.0f && scaled * scaled > threshold * threshold * length2) {
            return false;
        }
        float separation = scaled / std::sqrt(length2);
        if (separation > best + (isEdge ? EdgePreference : 0.0f)) {
            best = separation;
            if (!isEdge) {
                bestDirection = (above ? -axis : axis) / std::sqrt(length2);
            }
            bestIsEdge = isEdge;
        }
        return true;
    };
    auto test = [&](const btVector3& axis) {
        float length2 = axis.length2();
        if (length2 < 1e-10f) {
            return true;
        }
        float radius = half.x() * std::fabs(axis.x()) + half.y() * std::fabs(axis.y()) + half.z() * std::fabs(axis.z());
        float p0 = axis.dot(local[0]);
        float p1 = axis.dot(local[1]);
        float p2 = axis.dot(local[2]);
        return consider(length2, radius, Min3(p0, p1, p2), Max3(p0, p1, p2), axis, false);
    };
    const btVector3 axes[3] = {btVector3(1, 0, 0), btVector3(0, 1, 0), btVector3(0, 0, 1)};
    // A face axis of the box is a unit axis: its length is 1, the box's reach its half extent,
    // and the triangle's reach its coordinates on the axis.
    auto testFace = [&](int k) {
        float p0 = local[0][k];
        float p1 = local[1][k];
        float p2 = local[2][k];
        return consider(1.0f, half[k], Min3(p0, p1, p2), Max3(p0, p1, p2), axes[k], false);
    };
    if (!test(normal) || !testFace(0) || !testFace(1) || !testFace(2)) {
        return;
    }
    // Box axis k crossed with an edge has a zero k component and the edge's other two components
    // (one negated): the terms of those two alone, as the general test would sum them. Only whether
    // an edge axis wins counts (the edge contact then goes to Bullet), so its direction is not kept.
    auto testEdges = [&]<int k>() {
        constexpr int i = (k + 1) % 3;
        constexpr int j = (k + 2) % 3;
        for (const btVector3& edge : edges) {
            // axis[i] = -edge[j], axis[j] = edge[i].
            const float ai = -edge[j];
            const float aj = edge[i];
            float length2 = ai * ai + aj * aj;
            if (length2 < 1e-10f) {
                continue;
            }
            float radius = half[i] * std::fabs(ai) + half[j] * std::fabs(aj);
            float p0 = ai * local[0][i] + aj * local[0][j];
            float p1 = ai * local[1][i] + aj * local[1][j];
            float p2 = ai * local[2][i] + aj * local[2][j];
            if (!consider(length2, radius, Min3(p0, p1, p2), Max3(p0, p1, p2), axes[k], true)) {
                return false;
            }
        }
        return true;
    };
    if (!testEdges.template operator()<0>() || !testEdges.template operator()<1>() ||
        !testEdges.template operator()<2>()) {
        return;
    }
    if (bestIsEdge) {
        Fallback(boxWrap, triangleWrap, dispatchInfo, result, fallback, dispatcher);
        return;
    }
    // Contacts by clipping: against a box face, the triangle clipped to that face; against the
    // triangle's face, the box face turned towards it clipped to the triangle.
    Polygon polygon;
    btVector3 direction = bestDirection; // from the triangle towards the box, box frame
    int boxAxis = -1;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(direction[k]) > 0.9999f) {
            boxAxis = k;
        }
    }
    const btVector3 worldNormal = boxPose.getBasis() * direction;
    if (boxAxis >= 0) {
        for (const btVector3& v : local) {
            polygon.Add(v);
        }
        for (int k = 0; k < 3; ++k) {
            if (k != boxAxis) {
                polygon.ClipAxis(k, 1.0f, half[k]);
                polygon.ClipAxis(k, -1.0f, half[k]);
            }
        }
        // The face's outward normal is -direction; depth is how far out of it a point lies.
        int added = 0;
        for (int i = 0; i < polygon.count; ++i) {
            const btVector3& v = polygon.points[i];
            float depth = -direction.dot(v) - half[boxAxis];
            if (depth <= threshold) {
                result->addContactPoint(worldNormal, boxPose * v, depth);
                ++added;
            }
        }
        if (added == 0) {
            // Rounding left nothing of an overlap the axes saw: let GJK decide.
            Fallback(boxWrap, triangleWrap, dispatchInfo, result, fallback, dispatcher);
        }
        return;
    }
    // The box face most turned towards the triangle.
    int face = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::fabs(direction[k]) > std::fabs(direction[face])) {
            face = k;
        }
    }
    float faceSign = direction[face] > 0.0f ? -1.0f : 1.0f;
    int u = (face + 1) % 3;
    int w = (face + 2) % 3;
    for (const auto& corner :
         {std::pair{1.0f, 1.0f}, std::pair{-1.0f, 1.0f}, std::pair{-1.0f, -1.0f}, std::pair{1.0f, -1.0f}}) {
        btVector3 v;
        v[face] = faceSign * half[face];
        v[u] = corner.first * half[u];
        v[w] = corner.second * half[w];
        polygon.Add(v);
    }
    // Inward side planes of the triangle's edges.
    btVector3 unitNormal = direction;
    for (int e = 0; e < 3; ++e) {
        btVector3 inward = unitNormal.cross(edges[e]);
        if (inward.dot(local[(e + 2) % 3] - local[e]) < 0.0f) {
            inward = -inward;
        }
        float length = inward.length();
        if (length < 1e-9f) {
            continue;
        }
        inward /= length;
        // Keep points with (p - local[e])·inward >= 0, i.e. (-inward)·p <= -inward·local[e].
        polygon.Clip(-inward, -inward.dot(local[e]));
    }
    int added = 0;
    for (int i = 0; i < polygon.count; ++i) {
        const btVector3& v = polygon.points[i];
        float depth = direction.dot(v - local[0]);
        if (depth <= threshold) {
            result->addContactPoint(worldNormal, boxPose * (v - direction * depth), depth);
            ++added;
        }
    }
    if (added == 0) {
        Fallback(boxWrap, triangleWrap, dispatchInfo, result, fallback, dispatcher);
    }
}

class BoxTriangleAlgorithm final : public btCollisionAlgorithm {
public:
    BoxTriangleAlgorithm(const btCollisionAlgorithmConstructionInfo& info, btCollisionAlgorithmCreateFunc* fallback)
        : btCollisionAlgorithm(info), fallback(fallback) {}

    void processCollision(const btCollisionObjectWrapper* boxWrap, const btCollisionObjectWrapper* triangleWrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override {
        BoxTriangleContacts(boxWrap, triangleWrap, dispatchInfo, result, fallback, m_dispatcher);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1.0f;
    }

    void getAllContactManifolds(btManifoldArray&) override {}

private:
    btCollisionAlgorithmCreateFunc* fallback;
};

// Bullet's convex-versus-mesh algorithm with its per-triangle step replaced: Bullet makes and frees an
// algorithm for every triangle under the box and runs a separating test of its own first; here each
// triangle goes straight to the box-triangle contacts, which test the triangle's normal first anyway.
// Everything else (the manifold, the box's bounds in the mesh, the refresh, time of impact, queries
// for closest points) is Bullet's.
class BoxMeshAlgorithm final : public btConvexConcaveCollisionAlgorithm {
public:
    BoxMeshAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0,
                     const btCollisionObjectWrapper* body1, bool swapped, btCollisionAlgorithmCreateFunc* fallback)
        : btConvexConcaveCollisionAlgorithm(info, body0, body1, swapped), swapped(swapped), fallback(fallback) {
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        manifold = manifolds.size() > 0 ? manifolds[0] : nullptr;
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* result) override {
        const btCollisionObjectWrapper* boxWrap = swapped ? body1 : body0;
        const btCollisionObjectWrapper* meshWrap = swapped ? body0 : body1;
        if (manifold == nullptr || result->m_closestPointDistanceThreshold > 0.0f ||
            !meshWrap->getCollisionShape()->isConcave()) {
            btConvexConcaveCollisionAlgorithm::processCollision(body0, body1, dispatchInfo, result);
            return;
        }
        const auto* mesh = static_cast<const btConcaveShape*>(meshWrap->getCollisionShape());
        Triangles triangles;
        triangles.boxWrap = boxWrap;
        triangles.meshWrap = meshWrap;
        triangles.dispatchInfo = &dispatchInfo;
        triangles.result = result;
        triangles.fallback = fallback;
        triangles.dispatcher = m_dispatcher;
        triangles.triangle.setMargin(mesh->getMargin());
        result->setPersistentManifold(manifold);
        // The box's bounds in the mesh's frame, grown by the triangles' margin.
        btTransform boxInMesh = meshWrap->getWorldTransform().inverse() * boxWrap->getWorldTransform();
        boxWrap->getCollisionShape()->getAabb(boxInMesh, triangles.lo, triangles.hi);
        const float extra = mesh->getMargin() + result->m_closestPointDistanceThreshold;
        const btVector3 grow(extra, extra, extra);
        triangles.hi += grow;
        triangles.lo -= grow;
        manifold->setBodies(boxWrap->getCollisionObject(), meshWrap->getCollisionObject());
        mesh->processAllTriangles(&triangles, triangles.lo, triangles.hi);
        result->refreshContactPoints();
    }

private:
    struct Triangles final : public btTriangleCallback {
        const btCollisionObjectWrapper* boxWrap = nullptr;
        const btCollisionObjectWrapper* meshWrap = nullptr;
        const btDispatcherInfo* dispatchInfo = nullptr;
        btManifoldResult* result = nullptr;
        btCollisionAlgorithmCreateFunc* fallback = nullptr;
        btDispatcher* dispatcher = nullptr;
        btVector3 lo{0, 0, 0};
        btVector3 hi{0, 0, 0};
        btTriangleShape triangle;

        void processTriangle(btVector3* corners, int partId, int triangleIndex) override {
            if (!TestTriangleAgainstAabb2(corners, lo, hi)) {
                return;
            }
            // One shape for all triangles of the pass, given each triangle's corners in turn.
            for (int i = 0; i < 3; ++i) {
                triangle.m_vertices1[i] = corners[i];
            }
            // Below the mesh's wrapper, so that contact callbacks find the mesh collider.
            btCollisionObjectWrapper triangleWrap(meshWrap, &triangle, meshWrap->getCollisionObject(),
                                                  meshWrap->getWorldTransform(), partId, triangleIndex);
            const bool meshFirst = result->getBody0Internal() == meshWrap->getCollisionObject();
            const btCollisionObjectWrapper* kept = meshFirst ? result->getBody0Wrap() : result->getBody1Wrap();
            if (meshFirst) {
                result->setBody0Wrap(&triangleWrap);
                result->setShapeIdentifiersA(partId, triangleIndex);
            } else {
                result->setBody1Wrap(&triangleWrap);
                result->setShapeIdentifiersB(partId, triangleIndex);
            }
            BoxTriangleContacts(boxWrap, &triangleWrap, *dispatchInfo, result, fallback, dispatcher);
            if (meshFirst) {
                result->setBody0Wrap(kept);
            } else {
                result->setBody1Wrap(kept);
            }
        }
    };

    bool swapped;
    btCollisionAlgorithmCreateFunc* fallback;
    btPersistentManifold* manifold = nullptr;
};
} // namespace

btCollisionAlgorithm* BoxTriangleCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                      const btCollisionObjectWrapper*,
                                                                      const btCollisionObjectWrapper*) {
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(static_cast<int>(sizeof(BoxTriangleAlgorithm)));
    return new (memory) BoxTriangleAlgorithm(info, fallback);
}

btCollisionAlgorithm* BoxMeshCreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                                  const btCollisionObjectWrapper* body0,
                                                                  const btCollisionObjectWrapper* body1) {
    void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(static_cast<int>(sizeof(BoxMeshAlgorithm)));
    return new (memory) BoxMeshAlgorithm(info, body0, body1, swapped, triangleFallback);
}

} // namespace ob::detail
