#include "vehicle/templates/CarGlass.h"
#include "platform/core/Engine.h"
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

#include <gtest/gtest.h>

#include <memory>

namespace {

// A flat pane facing +x (a side window), `columns` × `rows` cells of CarMesh::CellSize.
ob::GameObject* Pane(int columns, int rows) {
    const float cell = CarMesh::CellSize;
    CarMesh::Prism prism;
    prism.profile = {{0.0f, 0.0f}, {cell * columns, 0.0f}, {cell * columns, cell * rows}, {0.0f, cell * rows}};
    prism.halfWidth = 0.5f;
    CarMesh::Builder builder(1, 1);
    // Only the +x face: a window.
    builder.AddPrism(prism, [](const CarMesh::Cell& c) {
        return c.side && c.normal.x > 0.0f ? CarMesh::Slot{0, 0} : CarMesh::Slot{};
    });
    ob::GameObject* pane = ob::GameObject::Create("Pane");
    pane->AddComponent<ob::MeshFilter>()->SetSharedMesh(builder.Build(0, "Pane"));
    pane->AddComponent<ob::MeshRenderer>();
    return pane;
}

float Area(const ob::Mesh& mesh, bool outerOnly) {
    float area = 0.0f;
    const std::vector<uint32_t> t = mesh.GetAllIndices();
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        const ob::Vector3 a = mesh.vertices[t[i]], b = mesh.vertices[t[i + 1]], c = mesh.vertices[t[i + 2]];
        if (!outerOnly || mesh.normals[t[i]].x > 0.0f) {
            area += 0.5f * glm::length(glm::cross(b - a, c - a));
        }
    }
    return area;
}

// A pane bursts into 6 to 12 shards of its own glass (as many as it has triangles when it has fewer
// than that), each an inactive body of a glass-like mass with a convex hull; together they cover it.
TEST(CarGlassTest, APaneIsCutIntoSixToTwelveShardsThatCoverItsGlass) {
    struct Case {
        int columns, rows;
        size_t least, most;
    };
    const Case cases[] = {
        {12, 5, 6, 12},                // a windscreen
        {7, 3, 6, 12},                 // a door window
        {3, 2, 6, 12},                 // a small quarter light: 12 triangles
        {30, 8, 12, 12}, {2, 1, 4, 4}, // two cells: a shard per triangle
    };
    ob::Engine engine;
    auto glass = std::make_shared<ob::Material>("Custom/CarGlassShader");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        ob::GameObject* pane = Pane(c.columns, c.rows);
        pane->SetLayer(8);
        const std::shared_ptr<ob::Mesh> mesh = pane->GetComponent<ob::MeshFilter>()->GetSharedMesh();
        const std::vector<ob::Rigidbody*> shards = CarGlass::AddShards(*pane, glass);
        EXPECT_GE(shards.size(), c.least);
        EXPECT_LE(shards.size(), c.most);
        float covered = 0.0f;
        for (ob::Rigidbody* shard : shards) {
            ob::GameObject* piece = shard->GetGameObject();
            EXPECT_FALSE(piece->ActiveSelf());
            EXPECT_EQ(piece->GetLayer(), 8);
            EXPECT_TRUE(piece->CompareTag(CarGlass::NoDentTag));
            EXPECT_GE(shard->GetMass(), CarGlass::MinShardMass);
            EXPECT_LE(shard->GetMass(), CarGlass::MaxShardMass);
            auto* hull = piece->GetComponent<ob::MeshCollider>();
            ASSERT_NE(hull, nullptr);
            EXPECT_TRUE(hull->IsConvex());
            ASSERT_TRUE(hull->GetMesh());
            EXPECT_GT(hull->GetMesh()->TriangleCount(), 0u);
            const ob::Mesh& own = *piece->GetComponent<ob::MeshFilter>()->GetSharedMesh();
            EXPECT_EQ(own.uv.size(), own.vertices.size());
            covered += Area(own, true);
            // Its glass lies where the pane's was.
            for (const ob::Vector3& v : own.vertices) {
                EXPECT_NEAR((v + piece->GetTransform()->GetLocalPosition()).x, 0.5f, 1e-5f);
            }
        }
        EXPECT_NEAR(covered, Area(*mesh, false), 1e-4f);
        ob::DestroyImmediate(pane);
    }
}

// The pane's own collider is the glass and a thin slab behind it, inside the car, except where the
// cabin's collider covers the glass: there it lies just inside that collider's face.
TEST(CarGlassTest, APanesColliderIsAThinSlabReachingInFromItsGlass) {
    ob::Engine engine;
    ob::GameObject* pane = Pane(7, 3);
    ob::MeshCollider* collider = CarGlass::AddPaneCollider(*pane);
    ASSERT_NE(collider, nullptr);
    EXPECT_TRUE(collider->IsConvex());
    ASSERT_TRUE(collider->GetMesh());
    float lo = INFINITY, hi = -INFINITY;
    for (const ob::Vector3& p : collider->GetMesh()->positions) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(hi, 0.5f, 1e-5f) << "flush with the glass";
    EXPECT_NEAR(hi - lo, CarGlass::PaneThickness, 1e-5f) << "reaching in";

    // Under a cabin box that covers the glass, the slab moves out to just inside the box's face.
    ob::GameObject* body = ob::GameObject::Create("Body");
    auto* box = body->AddComponent<ob::BoxCollider>();
    box->SetCenter({0.0f, 0.2f, 0.4f});
    box->SetSize({1.6f, 0.2f, 0.2f}); // x to 0.8, over a band of the pane's height
    ob::GameObject* covered = Pane(7, 3);
    ob::MeshCollider* under = CarGlass::AddPaneCollider(*covered, {box});
    ASSERT_NE(under, nullptr);
    int moved = 0, kept = 0;
    for (const ob::Vector3& p : under->GetMesh()->positions) {
        const bool inBand = p.y > 0.1f && p.y < 0.3f && p.z > 0.3f && p.z < 0.5f;
        if (inBand) {
            EXPECT_GT(p.x, 0.5f) << "brought out to the box's face";
            EXPECT_LE(p.x, 0.8f - CarGlass::CoverInset + 1e-5f) << "and kept inside it";
            ++moved;
        } else {
            EXPECT_LE(p.x, 0.5f + 1e-5f);
            ++kept;
        }
    }
    EXPECT_GT(moved, 0);
    EXPECT_GT(kept, 0);

    ob::GameObject* bare = ob::GameObject::Create("Nothing");
    EXPECT_EQ(CarGlass::AddPaneCollider(*bare), nullptr);
    EXPECT_TRUE(CarGlass::AddShards(*bare, nullptr).empty());
}

} // namespace
