/*
 * Checks a mesh from its raw arrays up to the bytes sent for drawing. The early tests cover
 * normals, bounds, tangents and the refusal of bad indices. The middle ones change or mark a mesh,
 * take its upload plan and compare the ranges in it; taking a plan also clears the pending
 * changes, so each case takes one first to start from a settled mesh. The last tests follow the
 * same marks through whole engine frames, by the byte counts in the frame statistics, and check
 * when a filter stops sharing its mesh and makes a copy.
 */
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSystem.h"
#include "support/LogCapture.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace ob;

namespace {

// Builds a ribbon of quads in the XY plane: vertex i sits at x = i / 2, y = i % 2, so each pair of
// vertices is one rung. The count has to be even, because each step also names vertex i + 3: with
// 5 vertices the step at i = 2 would name vertex 5, past the last one.
std::shared_ptr<Mesh> Strip(int vertexCount) {
    auto mesh = std::make_shared<Mesh>("Strip");
    for (int i = 0; i < vertexCount; ++i) {
        mesh->vertices.push_back({static_cast<float>(i / 2), static_cast<float>(i % 2), 0.0f});
        mesh->normals.push_back({0, 0, -1});
        mesh->uv.push_back({0, 0});
    }
    std::vector<uint32_t> indices;
    // Stepping by 2 shares a rung between neighbouring quads. 20000 vertices give 9999 quads and
    // 59994 indices, the last step being i = 19996, which reaches vertex 19999.
    for (uint32_t i = 0; i + 2 < static_cast<uint32_t>(vertexCount); i += 2) {
        indices.insert(indices.end(), {i, i + 1, i + 2, i + 1, i + 3, i + 2});
    }
    mesh->SetTriangles(indices);
    return mesh;
}

} // namespace

TEST(MeshTest, RecalculatedNormalsPointOutOfClockwiseFrontFaces) {
    // Seen from a camera on -Z looking along +Z, (0,0,0) -> (0,1,0) -> (1,0,0) runs clockwise.
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    mesh.SetTriangles({0, 1, 2});
    mesh.RecalculateNormals();
    ASSERT_EQ(mesh.normals.size(), 3u);
    // The cross product of the edges (0,1,0) and (1,0,0) is (0,0,-1), towards the camera that sees
    // the triangle run clockwise. The opposite winding rule would give +1 here.
    EXPECT_NEAR(mesh.normals[0].z, -1.0f, 1e-6f);

    // The faces of a cube of side 2 lie 1 from the centre, so a flat outward normal dotted with
    // its vertex gives 1 and an inward one gives -1. The work is done on a copy, to leave the
    // cube's own normals for comparison.
    auto cube = Primitives::Cube(2.0f);
    Mesh copy = *cube;
    copy.RecalculateNormals();
    for (size_t i = 0; i < copy.vertices.size(); ++i) {
        // Flat faces: each vertex's normal is its face's, pointing away from the centre.
        EXPECT_GT(glm::dot(copy.normals[i], copy.vertices[i]), 0.9f);
        EXPECT_NEAR(glm::length(copy.normals[i] - cube->normals[i]), 0.0f, 1e-5f);
    }
    EXPECT_EQ(cube->bounds.Size(), Vector3(2.0f));
    ASSERT_EQ(cube->tangents.size(), cube->vertices.size());
    for (size_t i = 0; i < cube->tangents.size(); ++i) {
        // A tangent has to lie in its face, at right angles to the normal. Its w holds just a
        // sign, the handedness of the bitangent, hence exactly 1 in size.
        EXPECT_NEAR(glm::dot(Vector3(cube->tangents[i]), cube->normals[i]), 0.0f, 1e-5f);
        EXPECT_EQ(std::fabs(cube->tangents[i].w), 1.0f);
    }
}

TEST(MeshTest, BadIndicesAreRefused) {
    test::LogCapture log;
    Mesh mesh("Bad");
    mesh.vertices = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    // With three vertices the highest legal index is 2. A refused list must leave the mesh without
    // a sub-mesh, not with a partly filled one, and the log names the offending index.
    mesh.SetTriangles({0, 1, 3});
    EXPECT_EQ(mesh.SubMeshCount(), 0);
    mesh.SetTriangles({0, 1});
    EXPECT_EQ(mesh.SubMeshCount(), 0);
    EXPECT_TRUE(log.Contains("index 3 is past the 3 vertices", LogLevel::Error));
    EXPECT_TRUE(log.Contains("whole triangles", LogLevel::Error));
    // One normal for three vertices: a stream that is present has to match the vertex count, or
    // the mesh does not count as valid.
    mesh.normals = {{0, 0, 1}};
    EXPECT_FALSE(mesh.IsValid());
}

TEST(MeshTest, UploadPlanHoldsOnlyWhatChanged) {
    auto mesh = Strip(20000);
    MeshUploadPlan plan;
    // A mesh that was never uploaded has to send everything. The second take, with no change in
    // between, must come back empty; it also shows that a take overwrites what the reused plan
    // object held before.
    mesh->TakeUploadPlan(plan);
    EXPECT_TRUE(plan.fullVertices);
    EXPECT_TRUE(plan.fullIndices);
    mesh->TakeUploadPlan(plan);
    EXPECT_TRUE(plan.Empty());

    // Each case applies one change to a freshly settled strip and lists the whole expected plan.
    // The parts that should stay empty are compared too, so a vertex change that also resends
    // indices fails.
    struct Case {
        const char* what;
        std::function<void(Mesh&)> change;
        bool fullVertices;
        std::vector<ElementRange> vertexRanges;
        bool fullIndices;
        std::vector<ElementRange> indexRanges;
    };
    const Case cases[] = {
        {"one range", [](Mesh& m) { m.MarkVerticesDirty(100, 50); }, false, {{100, 50}}, false, {}},
        {"overlapping ranges merge",
         [](Mesh& m) {
             // The marks cover 100 to 149, 140 to 159 and 160 to 164. The first two overlap and
             // the third merely touches the end of the second, yet all become one range of 65 from
             // 100.
             m.MarkVerticesDirty(100, 50);
             m.MarkVerticesDirty(140, 20);
             m.MarkVerticesDirty(160, 5);
         },
         false,
         {{100, 65}},
         false,
         {}},
        {"separate ranges stay apart",
         [](Mesh& m) {
             // Marked in descending order on purpose: the plan lists the ranges by rising first
             // vertex.
             m.MarkVerticesDirty(5000, 10);
             m.MarkVerticesDirty(10, 10);
         },
         false,
         {{10, 10}, {5000, 10}},
         false,
         {}},
        {"range past the end is cut",
         [](Mesh& m) { m.MarkVerticesDirty(19990, 100); },
         false,
         {{19990, 10}},
         false,
         {}},
        {"vertex count change",
         [](Mesh& m) {
             // All three streams grow together so that their lengths still agree. A new count
             // needs a full vertex upload, while the untouched indices are not sent again.
             m.vertices.push_back({});
             m.normals.push_back({});
             m.uv.push_back({});
         },
         true,
         {},
         false,
         {}},
        {"a new stream", [](Mesh& m) { m.colors.assign(m.vertices.size(), Color::White()); }, true, {}, false, {}},
        {"index range", [](Mesh& m) { m.MarkIndicesDirty(0, 30, 6); }, false, {}, false, {{30, 6}}},
        {"index count change", [](Mesh& m) { m.Indices(0).resize(m.Indices(0).size() - 3); }, false, {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Strip(20000);
        m->TakeUploadPlan(plan);
        c.change(*m);
        // This second take sees just the case's change, since the one before it used up the full
        // upload that a new strip starts with.
        m->TakeUploadPlan(plan);
        EXPECT_EQ(plan.fullVertices, c.fullVertices);
        EXPECT_EQ(plan.vertexRanges, c.vertexRanges);
        EXPECT_EQ(plan.fullIndices, c.fullIndices);
        EXPECT_EQ(plan.indexRanges, c.indexRanges);
    }

    // Scattered marks stay a bounded list that still covers every marked vertex.
    auto m = Strip(20000);
    m->TakeUploadPlan(plan);
    // Forty single-vertex marks, 100 apart from 0 to 3900, are more than the 16 ranges allowed, so
    // some must be joined across unmarked vertices. Sending too much is accepted; losing a mark is
    // not.
    for (int i = 0; i < 40; ++i) {
        m->MarkVerticesDirty(i * 100, 1);
    }
    m->TakeUploadPlan(plan);
    EXPECT_LE(plan.vertexRanges.size(), 16u);
    for (int i = 0; i < 40; ++i) {
        auto v = static_cast<uint32_t>(i * 100);
        // A range is half open: it holds first but not first + count.
        EXPECT_TRUE(std::any_of(plan.vertexRanges.begin(), plan.vertexRanges.end(),
                                [v](const ElementRange& r) { return v >= r.first && v < r.first + r.count; }))
            << "vertex " << v;
    }
}

TEST(MeshTest, NullBackendSendsOnlyTheDirtyVertices) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    auto mesh = Strip(20000);
    mesh->MarkDynamic();
    test::AddMeshObject("Skid", mesh, std::make_shared<Material>(), {0, 0, 5});
    test::AddCamera({0, 0, -10}, {0, 0, 5});
    engine.Tick(0.016);
    // Positions, normals and uv: 12 + 12 + 8 bytes a vertex.
    EXPECT_EQ(render->LastFrameStats().uploadedVertexBytes, 20000u * 32u);
    // The vertex array is written directly, so the mesh learns of the change through the mark. The
    // mark decides what is sent, not a comparison of contents: one vertex moves, but the 2000
    // marked ones go up, 64000 bytes in place of the first frame's 640000.
    mesh->vertices[2500].z = -0.1f;
    mesh->MarkVerticesDirty(2000, 2000);
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().meshUploads, 1);
    EXPECT_EQ(render->LastFrameStats().uploadedVertexBytes, 2000u * 32u);
    EXPECT_EQ(render->LastFrameStats().uploadedIndexBytes, 0u);
    // The frame before used up the mark, so an unchanged mesh costs no upload at all.
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().meshUploads, 0);
}

TEST(MeshTest, FilterCopiesTheSharedMeshOnceOnFirstWrite) {
    Engine engine;
    auto shared = Primitives::Cube();
    GameObject* car = GameObject::CreateDetached("Car");
    car->AddComponent<MeshFilter>()->SetSharedMesh(shared);

    GameObject* a = Instantiate(car);
    GameObject* b = Instantiate(car);
    auto* filterA = a->GetComponent<MeshFilter>();
    // GetMesh is the writing access: its first call gives the filter a mesh of its own, and later
    // calls return that same one, so pointers to it stay good. GetSharedMesh makes no copy, which
    // is why it is used to look at b without disturbing it.
    Mesh* own = filterA->GetMesh();
    ASSERT_NE(own, shared.get());
    EXPECT_EQ(filterA->GetMesh(), own);
    own->vertices[0] = {9, 9, 9};
    EXPECT_NE(shared->vertices[0], own->vertices[0]);
    EXPECT_EQ(b->GetComponent<MeshFilter>()->GetSharedMesh(), shared);

    // A copy of a filter with its own mesh shares that mesh until it writes itself.
    GameObject* c = Instantiate(a);
    auto* filterC = c->GetComponent<MeshFilter>();
    EXPECT_EQ(filterC->GetSharedMesh().get(), own);
    // Asking c for a writable mesh must copy again, or a write through c would also change the
    // mesh that a draws.
    EXPECT_NE(filterC->GetMesh(), own);
    DestroyImmediate(car);
}
