#pragma once

// Contacts between a box and one triangle of a mesh, for Bullet's convex-versus-mesh algorithm. Bullet
// runs GJK for every triangle under a box, which is most of a step's cost on a map; a separating-axis
// test finds the contact normal at a fraction of that, and clipping the touching faces against each
// other gives the whole contact patch at once. Edge-on-edge contacts go to Bullet's algorithm.

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

namespace ob::detail {

struct BoxTriangleCreateFunc : public btCollisionAlgorithmCreateFunc {
    // `fallback` makes Bullet's own box-triangle algorithm.
    explicit BoxTriangleCreateFunc(btCollisionAlgorithmCreateFunc* fallback) : fallback(fallback) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* box,
                                                   const btCollisionObjectWrapper* triangle) override;

    btCollisionAlgorithmCreateFunc* fallback;
};

// A box against a triangle mesh: Bullet's convex-versus-mesh algorithm, each triangle under the box
// going straight to the box-triangle contacts above.
struct BoxMeshCreateFunc : public btCollisionAlgorithmCreateFunc {
    // `swapped`: the mesh comes first. `triangleFallback` makes Bullet's own box-triangle algorithm.
    BoxMeshCreateFunc(bool swapped, btCollisionAlgorithmCreateFunc* triangleFallback)
        : swapped(swapped), triangleFallback(triangleFallback) {}
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;

    bool swapped;
    btCollisionAlgorithmCreateFunc* triangleFallback;
};

} // namespace ob::detail
