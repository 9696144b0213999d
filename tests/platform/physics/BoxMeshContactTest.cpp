/*
 * Checks box-against-mesh collision at two levels. The fixture test places boxes slightly into
 * small meshes, runs one step and compares the reported contacts with points worked out by hand.
 * The other test bypasses the fixture and steps two raw Bullet worlds side by side, differing only
 * in the box-mesh algorithm they register, then compares the final poses byte by byte. The first
 * therefore judges the contacts themselves, the second that swapping the algorithm changes nothing
 * in the simulation.
 */
#include "PhysicsFixture.h"

#include "platform/core/Math.h"
#include "platform/physics/BoxTriangleCollision.h"

#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

#include <cmath>
#include <cstring>

namespace ob::test {

namespace {

// Keeps the contact points of the last collision callback its object got.
class ContactPoints : public Behaviour {
    OB_COMPONENT(ContactPoints)
public:
    std::vector<ContactPoint> points;
    void OnCollisionEnter(const Collision& c) override { Keep(c); }
    void OnCollisionStay(const Collision& c) override { Keep(c); }

private:
    // Replaces the earlier points instead of adding to them, so the count stays that of a single
    // callback.
    void Keep(const Collision& c) { points.assign(c.contacts.begin(), c.contacts.end()); }
};

std::shared_ptr<CollisionMesh> TriangleMesh(std::vector<Vector3> corners) {
    auto mesh = std::make_shared<CollisionMesh>();
    mesh->positions = std::move(corners);
    // Every three corners in a row form one triangle and no vertex is shared. The loop reads the
    // mesh's own positions because corners has been moved from.
    for (uint32_t i = 0; i < mesh->positions.size(); ++i) {
        mesh->indices.push_back(i);
    }
    return mesh;
}

} // namespace

class BoxMeshContactTest : public PhysicsTest {};

// The contact patch of a unit box sunk 5 mm into mesh triangles: where the points are, which way
// they push and how far apart the surfaces are. Face contacts come from clipping, so they hold the
// whole patch at once; an edge crossing an edge goes to Bullet's own algorithm.
TEST_F(BoxMeshContactTest, BoxOnMeshTrianglesGetsTheWholeContactPatch) {
    const float gap = -0.005f; // sunk 5 mm into the mesh
    const float slope = 30.0f;
    // The up axis tilted by the slope, about (-0.5, 0.87, 0). It serves both as the expected
    // normal and as the direction in which the box is set off from the mesh.
    const Vector3 slopeNormal = Quat::Euler(0, 0, slope) * Vec3::Up();
    struct Case {
        const char* name;
        std::shared_ptr<CollisionMesh> mesh;
        Quaternion meshRotation;
        Vector3 boxPosition;
        Quaternion boxRotation;
        std::vector<Vector3> points; // world, midway between the surfaces
        Vector3 normal;              // towards the box
        float separation;
    };
    const Quaternion level = Quat::Identity();
    // Turns the box about Z so that its lowest edge runs along Z. The further quarter turn about Y
    // in the last case maps the cube onto itself, so that edge still crosses the triangle's edge,
    // which runs along X.
    const Quaternion onEdge = Quat::Euler(0, 0, 45.0f);
    // Half the diagonal of a unit square, about 0.707, less the 5 mm: the centre height at which
    // the lowest edge is sunk as deep as a face would be.
    const float edgeHeight = 0.5f * std::sqrt(2.0f) + gap;
    const float mid = gap / 2;
    const float boxMargin = 0.04f;
    // Rounding with radius 0.04 takes 0.04 * (√2 - 1), about 16.6 mm, off the sharp edge. Sunk by
    // 5 mm, the rounded edge still hovers about 11.6 mm above the triangle, so this separation is
    // positive.
    const float roundedEdge = gap + boxMargin * (std::sqrt(2.0f) - 1.0f);
    const std::vector<Case> cases = {
        {"flat inside a large triangle",
         GridMesh(4, 20.0f),
         level,
         {3.0f, 0.5f + gap, 2.0f},
         level,
         {{3.5f, mid, 2.5f}, {2.5f, mid, 2.5f}, {3.5f, mid, 1.5f}, {2.5f, mid, 1.5f}},
         Vec3::Up(),
         gap},
        {"flat on a triangle smaller than the face",
         TriangleMesh({{0.2f, 0, 0.1f}, {-0.3f, 0, 0.2f}, {0, 0, -0.3f}}),
         level,
         {0, 0.5f + gap, 0},
         level,
         {{0.2f, mid, 0.1f}, {-0.3f, mid, 0.2f}, {0, mid, -0.3f}},
         Vec3::Up(),
         gap},
        {"on its edge inside a large triangle",
         GridMesh(1, 20.0f),
         level,
         {3.0f, edgeHeight, 2.0f},
         onEdge,
         {{3.0f, mid, 2.5f}, {3.0f, mid, 1.5f}},
         Vec3::Up(),
         gap},
        {"flat on a 30 degree slope",
         GridMesh(1, 20.0f),
         Quat::Euler(0, 0, slope),
         slopeNormal * (0.5f + gap),
         Quat::Euler(0, 0, slope),
         {},
         slopeNormal,
         gap},
        {"on the edge of an upright triangle (its far corner out of reach)",
         TriangleMesh({{-0.3f, 0, 0}, {0.3f, 0, 0}, {0, -1.0f, 0}}),
         level,
         {0, 0.5f + gap, 0},
         level,
         {{-0.3f, mid, 0}, {0.3f, mid, 0}},
         Vec3::Up(),
         gap},
        // Bullet rounds the box's edges by its collision margin, so the edge is that much higher.
        {"box edge across a triangle edge",
         TriangleMesh({{-0.3f, 0, 0}, {0.3f, 0, 0}, {0, -1.0f, 0}}),
         level,
         {0, edgeHeight, 0},
         onEdge * Quat::Euler(0, 90.0f, 0),
         {{0, roundedEdge / 2, 0}},
         Vec3::Up(),
         roundedEdge},
    };
    // Every case in its own place, far enough from the others that only its own mesh is in reach.
    std::vector<ContactPoints*> seen;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The checking loop below computes the same offset again; the two must stay equal.
        const Vector3 place(60.0f * static_cast<float>(i), 0, 0);
        GameObject* mesh = GameObject::Create("mesh");
        mesh->GetTransform()->SetPositionAndRotation(place, c.meshRotation);
        mesh->AddComponent<MeshCollider>()->SetMesh(c.mesh);
        GameObject* box = GameObject::Create("box");
        box->GetTransform()->SetPositionAndRotation(place + c.boxPosition, c.boxRotation);
        box->AddComponent<BoxCollider>()->SetSize(Vector3(1.0f));
        // Without gravity nothing but the contact moves the box.
        box->AddComponent<Rigidbody>()->SetUseGravity(false);
        seen.push_back(box->AddComponent<ContactPoints>());
    }
    // The first step's contacts, before the solver has pushed the boxes out.
    Steps(1);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const Vector3 place(60.0f * static_cast<float>(i), 0, 0);
        std::vector<Vector3> expected = c.points;
        // An empty list marks the slope case, whose points are derived from the box's pose instead
        // of being written out.
        if (expected.empty()) {
            // The four bottom corners of the box, halfway across the gap.
            for (float x : {-0.5f, 0.5f}) {
                for (float z : {-0.5f, 0.5f}) {
                    // The centre lies 0.495 along the slope normal and the corner 0.4975 back
                    // down, which leaves -0.0025, midway between the surfaces.
                    expected.push_back(c.boxPosition + c.boxRotation * Vector3(x, -0.5f - mid, z));
                }
            }
        }
        const std::vector<ContactPoint>& points = seen[i]->points;
        // With equal counts, finding every expected point also rules out extra ones. A mismatch
        // ends the whole test, so later cases are not checked.
        ASSERT_EQ(points.size(), expected.size());
        for (const Vector3& local : expected) {
            const Vector3 want = place + local;
            bool found = false;
            for (const ContactPoint& p : points) {
                // The 2 mm tolerance is tighter than the 2.5 mm from the midpoint to either
                // surface in the sunk cases, so a point reported on one of the surfaces fails.
                found = found || Vec3::Distance(p.point, want) < 2e-3f;
            }
            EXPECT_TRUE(found) << "no contact near (" << want.x << ", " << want.y << ", " << want.z << ")";
        }
        for (const ContactPoint& p : points) {
            // Compares direction and sign: a normal pointing into the mesh would be 2 away.
            EXPECT_NEAR(Vec3::Distance(p.normal, c.normal), 0.0f, 1e-3f);
            EXPECT_NEAR(p.separation, c.separation, 1e-3f);
        }
    }
}

// Boxes and a two-box compound dropped on a bumpy, scaled mesh in two plain Bullet worlds: one runs
// Bullet's own convex-versus-mesh algorithm around our box-triangle contacts, the other our box-mesh
// algorithm. Every pose must come out bit for bit the same.
TEST(BoxMeshAlgorithmTest, StepsExactlyAsBulletsOwnMeshAlgorithmAroundTheBoxTriangleContacts) {
    std::vector<float> vertices;
    std::vector<int> indices;
    const int cells = 12;
    for (int z = 0; z <= cells; ++z) {
        // Runs to cells inclusive, giving 13 by 13 vertices for 12 by 12 cells.
        for (int x = 0; x <= cells; ++x) {
            float px = -6.0f + static_cast<float>(x);
            float pz = -6.0f + static_cast<float>(z);
            vertices.insert(vertices.end(), {px, 0.4f * std::sin(px * 0.9f) * std::cos(pz * 0.7f), pz});
        }
    }
    for (int z = 0; z < cells; ++z) {
        for (int x = 0; x < cells; ++x) {
            // Rows are 13 vertices long, so a + 13 is the neighbour in the next row. The first
            // cell becomes triangles 0, 13, 1 and 1, 13, 14.
            int a = z * (cells + 1) + x;
            indices.insert(indices.end(), {a, a + cells + 1, a + 1, a + 1, a + cells + 1, a + cells + 2});
        }
    }
    // Bullet keeps pointers to both vectors and copies nothing, so they must be complete by now
    // and outlive both scenes.
    btTriangleIndexVertexArray array(static_cast<int>(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                     static_cast<int>(vertices.size() / 3), vertices.data(), 3 * sizeof(float));
    btBvhTriangleMeshShape bvh(&array, true);

    // Member order matters: each initialiser uses members declared above it, such as the
    // dispatcher for the world and boxTriangle.fallback for the two mesh functions.
    struct Scene {
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher{&configuration};
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
        // Fetches Bullet's stock function from the configuration to serve as the fallback. Later
        // registrations go to the dispatcher and do not alter it.
        detail::BoxTriangleCreateFunc boxTriangle{
            configuration.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE)};
        detail::BoxMeshCreateFunc boxFirst{false, boxTriangle.fallback};
        detail::BoxMeshCreateFunc meshFirst{true, boxTriangle.fallback};
        btScaledBvhTriangleMeshShape ground;
        btCollisionObject groundObject;
        btBoxShape box{btVector3(0.5f, 0.3f, 0.7f)};
        btCompoundShape pair;
        std::vector<std::unique_ptr<btRigidBody>> bodies;

        Scene(btBvhTriangleMeshShape& bvh, bool ourMeshAlgorithm) : ground(&bvh, btVector3(1.5f, 1.0f, 0.8f)) {
            // Registered in both worlds, since Bullet's mesh algorithm asks the dispatcher for an
            // algorithm for each triangle. That leaves the mesh algorithm as the only difference.
            dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE, &boxTriangle);
            if (ourMeshAlgorithm) {
                // The dispatcher looks functions up by ordered type pair, so both orders are
                // registered; the flag given to each tells whether the mesh comes first.
                dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE,
                                                       &boxFirst);
                dispatcher.registerCollisionCreateFunc(SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE,
                                                       &meshFirst);
            }
            groundObject.setCollisionShape(&ground);
            world.addCollisionObject(&groundObject);
            // Both children share one box shape. Bullet sends each child through the dispatcher
            // separately, so the compound reaches the same box-mesh functions.
            pair.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(-0.6f, 0, 0)), &box);
            pair.addChildShape(btTransform(btQuaternion(btVector3(0, 1, 0), 0.5f), btVector3(0.6f, 0.2f, 0)), &box);
            for (int i = 0; i < 13; ++i) {
                btCollisionShape* shape = i == 12 ? static_cast<btCollisionShape*>(&pair) : &box;
                btVector3 inertia;
                shape->calculateLocalInertia(1.0f, inertia);
                btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, shape, inertia);
                // There is no motion state, so the body takes its starting pose from here, and it
                // has to be filled in before the body is built.
                info.m_startWorldTransform.setRotation(btQuaternion(btVector3(1, 0.3f, 0.2f).normalized(), 0.7f * i));
                info.m_startWorldTransform.setOrigin(btVector3(-4.0f + 0.7f * static_cast<float>(i),
                                                               1.0f + 0.2f * static_cast<float>(i % 4),
                                                               static_cast<float>(i % 3) - 1.0f));
                bodies.push_back(std::make_unique<btRigidBody>(info));
                world.addRigidBody(bodies.back().get());
            }
        }
        // The bodies and the ground object are declared after the world and so destroyed before
        // it. Taking them out first keeps the world's destructor from touching freed objects.
        ~Scene() {
            for (auto& body : bodies) {
                world.removeRigidBody(body.get());
            }
            world.removeCollisionObject(&groundObject);
        }
    };
    Scene bullet(bvh, false);
    Scene ours(bvh, true);
    int touching = 0;
    for (int step = 0; step < 150; ++step) {
        // Zero substeps makes Bullet advance by exactly the given time in a single step, without
        // interpolation. 150 steps cover 2.25 s.
        bullet.world.stepSimulation(0.015f, 0, 0.015f);
        ours.world.stepSimulation(0.015f, 0, 0.015f);
    }
    for (int m = 0; m < ours.dispatcher.getNumManifolds(); ++m) {
        // A manifold can exist for a pair whose bounds merely overlap, so only those holding
        // points count.
        touching += ours.dispatcher.getManifoldByIndexInternal(m)->getNumContacts() > 0 ? 1 : 0;
    }
    // Guards against an empty match: bodies that never touched anything would agree in both worlds
    // too.
    EXPECT_GE(touching, 13);
    for (size_t i = 0; i < ours.bodies.size(); ++i) {
        SCOPED_TRACE(i);
        const btTransform& a = bullet.bodies[i]->getWorldTransform();
        const btTransform& b = ours.bodies[i]->getWorldTransform();
        // Bytes rather than a tolerance, because the solver works through contacts in sequence and
        // even a changed order could alter the rounding.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(btTransform)), 0)
            << "at (" << a.getOrigin().x() << ", " << a.getOrigin().y() << ", " << a.getOrigin().z() << ") vs ("
            << b.getOrigin().x() << ", " << b.getOrigin().y() << ", " << b.getOrigin().z() << ")";
        // Starting heights run from 1.0 to 1.6, while the mesh peaks at 0.4.
        EXPECT_LT(a.getOrigin().y(), 1.0f); // it fell onto the mesh
    }
}

} // namespace ob::test
