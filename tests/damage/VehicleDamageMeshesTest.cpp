/*
 * Checks how VehicleDamageMeshes gives each mesh filter or collider its own deformable copy, dents
 * it, uploads it and repairs it. DeformGeometry changes only the working vertices of a
 * DamageGeometry and raises ReplayDeformed; the shown mesh, its normals, its bounds and the
 * collider follow at UploadDamageGeometry, so tests call the two in that order. The Car helper
 * builds a turned and moved car and converts body-space dents to the world-space request, while
 * the fixture collects the raised operations for comparison. The last test works without these
 * helpers and uses ray casts to see that the physics shape follows the dents.
 */
#include "damage/VehicleDamageMeshes.h"
#include "damage/VehicleRuntimeMeshOwner.h"

#include "DamageTestMeshes.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using ob::Vector3;

// A car body 2 m wide, 1 m high and 4 m long around its root's origin.
const ob::Bounds Body{Vector3(0.0f), Vector3(1.0f, 0.5f, 2.0f)};

// The right side panel of the body, 10 cm cells, with authored normals that a recomputation would
// not give back (tilted up a little).
std::shared_ptr<ob::Mesh> SidePanelAsset() {
    // 40 cells along z and 10 along y give 41 × 11 = 451 vertices, with z from -2 to 2, y from
    // -0.5 to 0.5 and x = 1. Indices run along z first, which the centre index in the upload test
    // relies on.
    auto mesh = damage_test::GridMesh("Side", {1.0f, -0.5f, -2.0f}, {0, 0, 1}, {0, 1, 0}, 40, 10, 0.1f);
    mesh->SetNormals(std::vector<Vector3>(mesh->vertices.size(), glm::normalize(Vector3(1.0f, 0.2f, 0.0f))));
    return mesh;
}

// A root with one body child that shows the asset. The object pointers do not own anything;
// `damage` is a unique_ptr so that a test can drop it before it destroys the objects.
struct Car {
    ob::GameObject* root;
    ob::GameObject* body;
    ob::MeshFilter* filter;
    std::unique_ptr<VehicleDamageMeshes> damage;

    Car(const std::shared_ptr<ob::Mesh>& asset, const Vector3& position) {
        root = ob::GameObject::Create("Car");
        // Turned and moved, so that mixing up world, body and mesh space shows.
        root->GetTransform()->SetPositionAndRotation(position, ob::Quat::Euler(0.0f, 35.0f, 0.0f));
        body = ob::GameObject::Create("Body", root->GetTransform());
        filter = body->AddComponent<ob::MeshFilter>();
        filter->SetSharedMesh(asset);
        body->AddComponent<ob::MeshRenderer>();
        damage = std::make_unique<VehicleDamageMeshes>(*root->GetTransform());
        // Set by hand instead of measured, so the limits of a dent do not depend on which meshes
        // were added.
        damage->originalBodyBounds = Body;
    }

    // A dent pushed in along the body's -x at a body-space point of the side panel.
    VehicleDeformationOperation::Result Dent(DamageGeometry& geometry, const Vector3& bodyPoint, float radius,
                                             float depth) {
        const Vector3 point = root->GetTransform()->TransformPoint(bodyPoint);
        const Vector3 normal = root->GetTransform()->TransformDirection({-1.0f, 0.0f, 0.0f});
        DamageDeformationRequest request;
        // The request only views `point` and `normal`, so both locals must stay alive until
        // DeformGeometry returns.
        request.points = std::span<const Vector3>(&point, 1);
        request.normals = std::span<const Vector3>(&normal, 1);
        request.count = 1;
        request.radius = radius;
        request.depth = depth;
        // The one position in the request that is given in body space; the contact points above
        // are in world space.
        request.firstBodyPoint = bodyPoint;
        return damage->DeformGeometry(geometry, request, true);
    }
};

// One raised event. The operation is kept by value, so a test can apply it again later.
struct Deformed {
    std::shared_ptr<ob::Mesh> mesh;
    VehicleDeformationOperation op;
    bool shown;
};

class VehicleDamageMeshesTest : public ::testing::Test {
protected:
    ob::Engine engine;
    std::vector<Deformed> raised;

    void Listen(VehicleDamageMeshes& damage) {
        // The handler captures the fixture, which outlives the cars made inside a test body. The
        // vertex list passed with the event is not kept.
        damage.ReplayDeformed.Connect([this](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<Vector3>&,
                                             const VehicleDeformationOperation& op, bool shown) {
            raised.push_back({mesh, op, shown});
        });
    }
};

TEST_F(VehicleDamageMeshesTest, DamageCopiesBelongToTheirObjectAndLeaveTheAssetAlone) {
    const std::shared_ptr<ob::Mesh> asset = SidePanelAsset();
    // A copy by value, since comparing the asset with itself later would prove nothing.
    const std::vector<Vector3> assetVertices = asset->vertices;
    // Both cars show the same asset, so a dent in the first that leaked into shared data would
    // show up on the second.
    Car a(asset, {0, 0, 0});
    Car b(asset, {10, 0, 0});

    DamageGeometry* geometry = a.damage->AddMeshFilter(*a.filter);
    DamageGeometry* other = b.damage->AddMeshFilter(*b.filter);
    ASSERT_NE(geometry, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(a.damage->AddMeshFilter(*a.filter), geometry) << "one copy per filter";
    EXPECT_EQ(a.damage->damageGeometry.size(), 1u);
    EXPECT_EQ(a.filter->GetSharedMesh(), geometry->Mesh);
    EXPECT_NE(geometry->Mesh, asset);
    EXPECT_NE(geometry->Mesh, other->Mesh);
    EXPECT_EQ(geometry->Mesh->name, "Side (vehicle damage)");
    EXPECT_TRUE(geometry->Mesh->IsDynamic());
    EXPECT_EQ(geometry->Renderer.Get(), a.body->GetComponent<ob::Renderer>());
    EXPECT_EQ(a.damage->GetReplayMeshSource(geometry->Mesh), asset) << "an unchanged copy stands for its asset";
    // This component on the body holds the copy too, which ties the copy's lifetime to the object
    // and not just to the damage code.
    const auto* owner = a.body->GetComponent<VehicleRuntimeMeshOwner>();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->meshes, std::vector<std::shared_ptr<ob::Mesh>>{geometry->Mesh});

    // A collider made from the same shape shares the shown mesh's geometry; triggers and objects
    // tagged "NoDeformate" are never deformed.
    auto shape = std::make_shared<ob::CollisionMesh>();
    shape->positions = asset->vertices;
    shape->indices = asset->GetIndices(0);
    auto* collider = a.body->AddComponent<ob::MeshCollider>();
    collider->SetMesh(shape);
    EXPECT_EQ(a.damage->AddMeshCollider(*collider), geometry);
    EXPECT_EQ(geometry->Collider.Get(), collider);
    EXPECT_EQ(collider->GetMesh(), shape) << "the collider keeps its asset until the first upload";
    auto* trigger = ob::GameObject::Create("Trigger", a.root->GetTransform())->AddComponent<ob::MeshCollider>();
    trigger->SetMesh(shape);
    trigger->SetIsTrigger(true);
    EXPECT_EQ(a.damage->AddMeshCollider(*trigger), nullptr);
    ob::GameObject* tagged = ob::GameObject::Create("Tagged", a.root->GetTransform());
    tagged->SetTag("NoDeformate");
    auto* taggedCollider = tagged->AddComponent<ob::MeshCollider>();
    taggedCollider->SetMesh(shape);
    EXPECT_EQ(a.damage->AddMeshCollider(*taggedCollider), nullptr);

    ASSERT_TRUE(a.Dent(*geometry, {1.0f, 0.0f, 0.0f}, 0.4f, 0.15f).Changed);
    a.damage->UploadDamageGeometry();
    EXPECT_NE(geometry->Mesh->vertices, assetVertices);
    EXPECT_EQ(asset->vertices, assetVertices);
    EXPECT_EQ(other->Mesh->vertices, assetVertices);
    EXPECT_EQ(shape->positions, assetVertices) << "the shared collision asset is not dented";

    // Watches the copy without keeping it alive; a shared_ptr here would make the last check fail.
    std::weak_ptr<ob::Mesh> copy = geometry->Mesh;
    a.damage.reset();
    // Destroys at once, so the check below needs no engine tick.
    ob::DestroyImmediate(a.root);
    EXPECT_TRUE(copy.expired()) << "the copy dies with its object";
}

TEST_F(VehicleDamageMeshesTest, AnUploadMovesTheDentedVerticesTheirNormalsAndBoundsOnly) {
    const std::shared_ptr<ob::Mesh> asset = SidePanelAsset();
    Car car(asset, {2, 0.5f, -3});
    Listen(*car.damage);
    DamageGeometry& geometry = *car.damage->AddMeshFilter(*car.filter);
    ob::Mesh& mesh = *geometry.Mesh;
    ob::MeshUploadPlan plan;
    // Takes away what creating the copy left to upload, so that the plan taken after the dent
    // holds that dent's changes only.
    mesh.TakeUploadPlan(plan);

    // Out of reach: nothing happens.
    EXPECT_FALSE(car.Dent(geometry, {1.0f, 0.0f, 5.0f}, 0.4f, 0.15f).Changed);
    EXPECT_TRUE(raised.empty());

    ASSERT_TRUE(car.Dent(geometry, {1.0f, 0.0f, 0.0f}, 0.4f, 0.15f).Changed);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].mesh, geometry.Mesh);
    EXPECT_TRUE(raised[0].shown);
    EXPECT_TRUE(geometry.Dirty);
    EXPECT_TRUE(geometry.Damaged);
    // A vertex lies right at the contact, so the largest displacement is the full depth.
    EXPECT_NEAR(geometry.MaximumDisplacement, 0.15f, 1e-4f);
    EXPECT_EQ(mesh.vertices, asset->vertices) << "the mesh changes at the upload";
    // The dent is along the body's -x whatever the car's pose.
    const size_t centre = 5 * 41 + 20;
    // The full depth at the contact: 1 - 0.15 = 0.85.
    EXPECT_NEAR(geometry.Vertices[centre].x, 0.85f, 1e-4f);
    EXPECT_NEAR(geometry.Vertices[centre].z, 0.0f, 1e-4f);

    // The geometry has no collider here, so the result is 0; the collision test below gets 1 from
    // the same call.
    EXPECT_EQ(car.damage->UploadDamageGeometry(), 0);
    EXPECT_FALSE(geometry.Dirty);
    EXPECT_EQ(mesh.vertices, geometry.Vertices);
    EXPECT_EQ(car.damage->GetReplayMeshRevision(&mesh), 1);
    // The dented copy no longer matches the asset, so it is now its own source.
    EXPECT_EQ(car.damage->GetReplayMeshSource(geometry.Mesh), geometry.Mesh);
    EXPECT_NEAR(mesh.bounds.Min().x, 0.85f, 1e-4f);

    // Normals: recomputed where the surface changed, the authored ones everywhere else.
    ob::Mesh dented(mesh);
    dented.RecalculateNormals();
    ob::Mesh flat(*asset);
    flat.RecalculateNormals();
    std::vector<bool> changed(mesh.vertices.size());
    size_t changedCount = 0;
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        // Vertices on the rim may stay in place while a neighbouring triangle tilts, so a changed
        // normal counts as well as a changed position.
        changed[i] = mesh.vertices[i] != asset->vertices[i] || glm::length(dented.normals[i] - flat.normals[i]) > 1e-5f;
        changedCount += changed[i] ? 1 : 0;
        const Vector3 expected = changed[i] ? dented.normals[i] : asset->normals[i];
        ASSERT_LT(glm::length(mesh.normals[i] - expected), 1e-5f) << "vertex " << i;
    }

    // Only ranges holding changed vertices go to the GPU.
    mesh.TakeUploadPlan(plan);
    EXPECT_FALSE(plan.fullVertices);
    std::vector<bool> uploaded(mesh.vertices.size(), false);
    size_t uploadedCount = 0;
    for (const ob::ElementRange& range : plan.vertexRanges) {
        // `first + count` is one past the last vertex of the range.
        for (uint32_t i = range.first; i < range.first + range.count; ++i) {
            uploaded[i] = true;
        }
        uploadedCount += range.count;
    }
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        // Checked in one direction only: a range may also cover unchanged vertices, but a changed
        // one left out would keep its old place on screen.
        ASSERT_TRUE(!changed[i] || uploaded[i]) << "vertex " << i;
    }
    // Half of 451 rounds down to 225. An upload of nearly the whole mesh would fail here even
    // though it covers the changes.
    EXPECT_LT(uploadedCount, mesh.vertices.size() / 2);
    EXPECT_GE(uploadedCount, changedCount);

    // The step a recording keeps rebuilds the live mesh from the original vertices.
    std::vector<Vector3> replayed = geometry.Original;
    ob::Bounds bounds = asset->bounds;
    raised[0].op.Apply(replayed, geometry.Original, bounds, false);
    // Compares exactly, without a tolerance, so the recorded step must repeat the same arithmetic
    // as the live dent.
    EXPECT_EQ(replayed, geometry.Vertices);
}

TEST_F(VehicleDamageMeshesTest, RepairRestoresEveryVertexAndNormal) {
    const std::shared_ptr<ob::Mesh> asset = SidePanelAsset();
    Car car(asset, {-4, 0, 7});
    Listen(*car.damage);
    DamageGeometry& geometry = *car.damage->AddMeshFilter(*car.filter);
    // The two dents lie about 2.2 m apart with radii of 0.6 and 0.5, so a repair that covered only
    // the latest dented region would be caught.
    ASSERT_TRUE(car.Dent(geometry, {1.0f, 0.2f, -1.0f}, 0.6f, 0.3f).Changed);
    ASSERT_TRUE(car.Dent(geometry, {1.0f, -0.3f, 1.2f}, 0.5f, 0.2f).Changed);
    car.damage->UploadDamageGeometry();
    // Drops the events of the two dents, so the count below is the repair's alone.
    raised.clear();

    EXPECT_EQ(car.damage->RestoreOriginalGeometry(), 1);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_TRUE(raised[0].op.Reset);
    EXPECT_FALSE(geometry.Damaged);
    EXPECT_EQ(geometry.MaximumDisplacement, 0.0f);
    // Like a dent, the repair reaches the shown mesh through an upload.
    car.damage->UploadDamageGeometry();
    EXPECT_EQ(geometry.Mesh->vertices, asset->vertices);
    // The authored normals must come back exactly; recomputing them on the flat panel would give
    // different ones.
    EXPECT_EQ(geometry.Mesh->normals, asset->normals);
    EXPECT_EQ(geometry.Mesh->bounds, asset->bounds);
    // The two dents went up in one upload and count as revision 1; the repair's upload makes it 2.
    EXPECT_EQ(car.damage->GetReplayMeshRevision(geometry.Mesh.get()), 2) << "a repair is a change too";
    EXPECT_EQ(car.damage->RestoreOriginalGeometry(), 0) << "nothing left to repair";
}

TEST_F(VehicleDamageMeshesTest, BodyBoundsAreTheCarSpaceBoxAroundEveryMesh) {
    auto asset = damage_test::GridMesh("Box", {-1.0f, -0.5f, -2.0f}, {1, 0, 0}, {0, 0, 1}, 2, 4, 1.0f);
    // The grid is flat at y = -0.5. This extra vertex, used by no triangle, gives the box its
    // height of 1 m; with it the mesh has 3 × 5 + 1 = 16 vertices.
    asset->vertices.push_back({0.0f, 0.5f, 0.0f});
    asset->RecalculateBounds();
    Car car(asset, {5, 1, 5});
    // The quarter turn swaps the x and z extents, from (1, 0.5, 2) to (2, 0.5, 1), and the lift
    // moves the centre to y = 0.5. The root's own position and turn must not enter the result.
    car.body->GetTransform()->SetLocalPositionAndRotation({0.0f, 0.5f, 0.0f}, ob::Quat::Euler(0.0f, 90.0f, 0.0f));
    car.damage->AddMeshFilter(*car.filter);
    // Replaces the bounds the Car constructor set by hand.
    car.damage->MeasureBodyBounds();
    EXPECT_NEAR(glm::length(car.damage->originalBodyBounds.center - Vector3(0.0f, 0.5f, 0.0f)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(car.damage->originalBodyBounds.extents - Vector3(2.0f, 0.5f, 1.0f)), 0.0f, 1e-5f);
    EXPECT_EQ(car.damage->LargestVertexCount(), asset->vertices.size());
}

TEST(VehicleDamageCollisionTest, ADentedMeshColliderCollidesWithItsNewShape) {
    struct Case {
        const char* name;
        bool onBody; // a car's collider moves with its body (a triangle mesh on a body is cooked otherwise)
    };
    for (const Case& c : {Case{"static", false}, Case{"on a kinematic body", true}}) {
        // Each case gets its own world. It is declared first, so it is destroyed after the damage
        // object and the meshes below.
        ob::Engine world;
        // The roof of a car: a flat 2 m × 2 m grid at y = 0, the body below it.
        ob::GameObject* root = ob::GameObject::Create("Car");
        if (c.onBody) {
            root->AddComponent<ob::Rigidbody>()->SetIsKinematic(true);
        }
        ob::GameObject* roof = ob::GameObject::Create("Roof", root->GetTransform());
        auto asset = damage_test::GridMesh("Roof", {-1.0f, 0.0f, -1.0f}, {1, 0, 0}, {0, 0, 1}, 20, 20, 0.1f);
        auto shape = std::make_shared<ob::CollisionMesh>();
        shape->positions = asset->vertices;
        shape->indices = asset->GetIndices(0);
        auto* collider = roof->AddComponent<ob::MeshCollider>();
        collider->SetMesh(shape);
        VehicleDamageMeshes damage(*root->GetTransform());
        // The box reaches from y = -1 to 0, so the roof is its top face and a downward dent goes
        // into the body.
        damage.originalBodyBounds = {{0.0f, -0.5f, 0.0f}, {1.0f, 0.5f, 2.0f}};
        DamageGeometry* geometry = damage.AddMeshCollider(*collider);
        ASSERT_NE(geometry, nullptr) << c.name;
        world.Tick(0.015);

        auto heightAt = [](float x, float z) {
            ob::RaycastHit hit;
            // A miss returns infinity, which fails the comparisons below instead of passing as
            // some height.
            return ob::Physics::Raycast({x, 2.0f, z}, {0, -1, 0}, hit, 10.0f) ? hit.point.y : INFINITY;
        };
        EXPECT_NEAR(heightAt(0.02f, 0.02f), 0.0f, 1e-3f) << c.name;

        // The root stands unturned at the origin, so these serve as world and mesh coordinates
        // alike.
        const Vector3 point(0.0f), down(0.0f, -1.0f, 0.0f);
        DamageDeformationRequest request;
        request.points = std::span<const Vector3>(&point, 1);
        request.normals = std::span<const Vector3>(&down, 1);
        request.count = 1;
        request.radius = 0.5f;
        request.depth = 0.3f;
        float previous = 0.0f;
        // The second hit repeats the same request on the dented roof, so the collider must be
        // rebuilt from the current shape each time, not just once.
        for (int hit = 1; hit <= 2; ++hit) {
            ASSERT_TRUE(damage.DeformGeometry(*geometry, request, false).Changed) << c.name;
            // One collider was rebuilt. The counter of the whole damage object and the revision of
            // this geometry both rise by one per upload.
            EXPECT_EQ(damage.UploadDamageGeometry(), 1) << c.name;
            EXPECT_EQ(damage.ColliderRebuildCount, hit) << c.name;
            EXPECT_EQ(geometry->ColliderRevision, hit) << c.name;
            world.Tick(0.015);
            // The centre vertex (10, 10) sank; the ray meets the dented surface there.
            const float sunk = geometry->Vertices[10 * 21 + 10].y;
            EXPECT_LT(sunk, previous - 0.05f) << c.name << " hit " << hit;
            EXPECT_NEAR(heightAt(0.0f, 0.0f), sunk, 2e-3f) << c.name << " hit " << hit;
            // This point is about 1.2 m from the contact, well outside the radius of 0.5.
            EXPECT_NEAR(heightAt(0.85f, 0.85f), 0.0f, 1e-3f) << c.name << " outside the dent";
            previous = sunk;
        }
        EXPECT_NE(collider->GetMesh(), shape) << c.name;
        EXPECT_EQ(shape->positions, asset->vertices) << c.name << ": the asset stays flat";
    }
}

} // namespace
