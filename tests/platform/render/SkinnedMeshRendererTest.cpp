/*
 * Checks linear blend skinning on a three-vertex mesh with two bones, first by baking poses into a
 * separate mesh and then through a rendered frame. The bind poses must be taken before any bone
 * moves, since later poses are measured against them.
 */
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

using namespace ob;

TEST(SkinnedMeshRendererTest, VerticesFollowTheirBonesByWeight) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    test::AddCamera({0, 1, -10}, {0, 1, 0});
    GameObject* body = GameObject::Create("Driver");
    GameObject* hips = GameObject::Create("Hips", body->GetTransform());
    GameObject* arm = GameObject::Create("Arm", hips->GetTransform());
    arm->GetTransform()->SetLocalPosition({0, 1, 0});

    auto mesh = std::make_shared<Mesh>("Driver");
    mesh->vertices = {{0, 0, 0}, {0, 2, 0}, {0, 1, 0}};
    mesh->normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    BoneWeight onHips;
    onHips.weight0 = 1.0f;
    BoneWeight onArm;
    onArm.weight0 = 1.0f;
    onArm.boneIndex0 = 1;
    BoneWeight shared;
    // The weights add up to 1, which keeps the blended vertex between its two bones' results;
    // boneIndex0 stays at its default, the hips.
    shared.weight0 = 0.5f;
    shared.weight1 = 0.5f;
    shared.boneIndex1 = 1;
    mesh->boneWeights = {onHips, onArm, shared};
    mesh->bindposes = {glm::inverse(hips->GetTransform()->LocalToWorldMatrix()),
                       glm::inverse(arm->GetTransform()->LocalToWorldMatrix())};
    mesh->SetTriangles({0, 1, 2});

    auto* skin = body->AddComponent<SkinnedMeshRenderer>();
    skin->sharedMesh = mesh;
    skin->bones = {hips->GetTransform(), arm->GetTransform()};
    skin->SetSharedMaterial(std::make_shared<Material>());

    Mesh baked;
    skin->BakeMesh(baked);
    // Bones still in their bind pose cancel the inverse matrices, so the vertices come back
    // unchanged.
    EXPECT_EQ(baked.vertices, mesh->vertices);

    arm->GetTransform()->SetLocalPosition({1, 1, 0});
    skin->BakeMesh(baked);
    EXPECT_EQ(baked.vertices[0], Vector3(0, 0, 0));
    EXPECT_EQ(baked.vertices[1], Vector3(1, 2, 0));
    // The hips leave the vertex at (0, 1, 0) and the arm carries it to (1, 1, 0); half of each
    // gives x = 0.5.
    EXPECT_EQ(baked.vertices[2], Vector3(0.5f, 1, 0));

    // Turning the arm a quarter about Z swings its vertex (1 m above the joint) to the joint's -X side.
    arm->GetTransform()->SetLocalRotation(Quat::Euler(0, 0, 90));
    skin->BakeMesh(baked);
    EXPECT_NEAR(baked.vertices[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(baked.vertices[1].y, 1.0f, 1e-5f);

    // The render system skins visible renderers once a frame and uploads the changed vertices.
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
    EXPECT_EQ(render->LastFramePlan().items.at(0).mesh, skin->GetDrawMesh());
    // Skinning writes to a mesh of its own, so the shared one keeps its bind pose.
    EXPECT_NE(skin->GetDrawMesh(), mesh.get());
    EXPECT_EQ(skin->GetDrawMesh()->vertices, baked.vertices);
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().meshUploads, 1);
}
