#include "platform/render/StaticBatching.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using namespace ob;

namespace {

// A static hierarchy: a rotated, scaled parent holding cubes of two materials (one mirrored, one on
// a layer of its own), a cube that is switched off, a renderer outside the hierarchy, and a camera that sees them all.
class StaticBatchingTest : public ::testing::Test {
protected:
    static constexpr int GroundLayer = 19;
    void SetUp() override {
        render = engine.AddModule(std::make_unique<RenderSystem>());
        stone = std::make_shared<Material>("Standard");
        stone->name = "stone";
        glass = std::make_shared<Material>("Standard");
        glass->name = "glass";
        root = GameObject::Create("static_parent");
        root->GetTransform()->SetPositionAndRotation({10.0f, 0.0f, 0.0f}, Quat::Euler(0.0f, 30.0f, 0.0f));
        root->GetTransform()->SetLocalScale(Vector3(2.0f));
        const struct {
            const char* name;
            std::shared_ptr<Material> material;
            Vector3 position;
            Vector3 scale;
        } parts[] = {
            {"wall", stone, {0.0f, 0.0f, 5.0f}, Vector3(1.0f)},
            {"kerb", stone, {3.0f, 0.0f, 5.0f}, {-1.0f, 1.0f, 1.0f}},
            {"window", glass, {-3.0f, 0.0f, 5.0f}, Vector3(1.0f)},
            {"ground_tile", stone, {0.0f, -1.0f, 0.0f}, Vector3(1.0f)},
        };
        for (const auto& part : parts) {
            MeshRenderer* renderer = test::AddMeshObject(part.name, Primitives::Cube(), part.material, {});
            renderer->GetTransform()->SetParent(root->GetTransform(), false);
            renderer->GetTransform()->SetLocalPosition(part.position);
            renderer->GetTransform()->SetLocalScale(part.scale);
            pieces.push_back(renderer);
        }
        pieces.back()->GetGameObject()->SetLayer(GroundLayer);
        off = test::AddMeshObject("off", Primitives::Cube(), stone, {});
        off->GetTransform()->SetParent(root->GetTransform(), false);
        off->SetEnabled(false);
        outside = test::AddMeshObject("outside", Primitives::Cube(), stone, {0.0f, 0.0f, 12.0f});
        test::AddCamera({0.0f, 5.0f, -30.0f}, {10.0f, 0.0f, 10.0f});
        engine.Tick(1.0 / 60.0);
    }

    // World positions of every vertex the frame's draws of `material` put on screen.
    std::multiset<std::tuple<int, int, int>> DrawnVertices(const Material* material) {
        std::multiset<std::tuple<int, int, int>> points;
        const FramePlan& plan = render->LastFramePlan();
        for (const DrawItem& item : plan.items) {
            if (item.material != material || item.mesh == nullptr) {
                continue;
            }
            for (uint32_t index : item.mesh->GetIndices(item.submesh)) {
                const Vector3 p = MultiplyPoint(*item.model, item.mesh->vertices[index]);
                points.emplace(static_cast<int>(std::lround(p.x * 100.0f)), static_cast<int>(std::lround(p.y * 100.0f)),
                               static_cast<int>(std::lround(p.z * 100.0f)));
            }
        }
        return points;
    }
    size_t Draws() const { return render->LastFramePlan().items.size(); }

    Engine engine;
    RenderSystem* render = nullptr;
    std::shared_ptr<Material> stone, glass;
    GameObject* root = nullptr;
    std::vector<MeshRenderer*> pieces;
    MeshRenderer* off = nullptr;
    MeshRenderer* outside = nullptr;
};

// The batches draw exactly the triangles the pieces drew, corner for corner and winding kept (a
// mirrored piece keeps its faces' fronts), in fewer draws; what was off or outside is untouched.
TEST_F(StaticBatchingTest, BatchesDrawTheSameTrianglesPerMaterialInFewerDraws) {
    const auto stoneBefore = DrawnVertices(stone.get());
    const auto glassBefore = DrawnVertices(glass.get());
    const size_t drawsBefore = Draws();
    ASSERT_EQ(drawsBefore, 5u);

    const StaticBatching::Result result = StaticBatching::Combine(*root);
    EXPECT_EQ(result.renderersCombined, 4u);
    EXPECT_EQ(result.batches, 3u);
    engine.Tick(1.0 / 60.0);

    EXPECT_EQ(Draws(), 4u) << "stone batches per layer, one glass batch, the outside cube";
    // The outside cube still draws its own stone triangles beside the batch.
    EXPECT_EQ(DrawnVertices(stone.get()), stoneBefore);
    EXPECT_EQ(DrawnVertices(glass.get()), glassBefore);
    for (MeshRenderer* piece : pieces) {
        EXPECT_FALSE(piece->IsEnabled()) << piece->GetName();
    }
    EXPECT_FALSE(off->IsEnabled());
    EXPECT_TRUE(outside->IsEnabled());

    // Every face of the mirrored kerb still faces outwards from its centre.
    const Mesh* batch = nullptr;
    const Mesh* ground = nullptr;
    for (Transform* child : root->GetTransform()->Children()) {
        GameObject* holder = child->GetGameObject();
        if (holder->GetName() == "Combined Mesh (stone)") {
            (holder->GetLayer() == GroundLayer ? ground : batch) =
                holder->GetComponent<MeshFilter>()->GetSharedMesh().get();
        }
    }
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(ground, nullptr) << "the ground tile keeps its layer in a batch of its own";
    EXPECT_EQ(ground->GetIndices(0).size(), 36u);
    const std::vector<uint32_t>& indices = batch->GetIndices(0);
    ASSERT_EQ(indices.size(), 72u);
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Vector3 a = batch->vertices[indices[t]], b = batch->vertices[indices[t + 1]],
                      c = batch->vertices[indices[t + 2]];
        const Vector3 centre = t < 36 ? Vector3(0.0f, 0.0f, 5.0f) : Vector3(3.0f, 0.0f, 5.0f);
        // The engine's clockwise fronts give edges whose cross product points out of the cube.
        const Vector3 outward = glm::cross(b - a, c - a);
        EXPECT_GT(glm::dot(outward, (a + b + c) / 3.0f - centre), 0.0f) << "triangle " << t / 3;
    }

    const StaticBatching::Result again = StaticBatching::Combine(*root);
    EXPECT_EQ(again.renderersCombined, 0u) << "the batches themselves are never combined again";
}

// A skybox of the gradient sky shader gives the sky its colours; the engine's default, no skybox or
// a shader the engine does not have leave the settings' own.
TEST(RenderSettingsSkyTest, TheSkyboxMaterialGivesTheGradientWhenItIsASkyShader) {
    RenderSettings settings;
    settings.skyTopColor = {0.1f, 0.2f, 0.3f, 1.0f};
    const Color own = settings.skyTopColor;
    auto noon = std::make_shared<Material>("Skybox/Gradient");
    noon->SetColor("_SkyTopColor", {0.9f, 0.8f, 0.7f, 1.0f});
    auto bare = std::make_shared<Material>("Skybox/Gradient");
    auto unknown = std::make_shared<Material>("Stylized/Sky");
    unknown->SetColor("_SkyTopColor", {0.9f, 0.8f, 0.7f, 1.0f});
    const struct {
        const char* what;
        std::shared_ptr<Material> skybox;
        Color top;
    } cases[] = {
        {"engine default", RenderSettings::DefaultSkybox(), own},
        {"none", nullptr, own},
        {"gradient sky", noon, {0.9f, 0.8f, 0.7f, 1.0f}},
        {"gradient sky without colours", bare, {0.25f, 0.45f, 0.80f, 1.0f}},
        {"unknown shader", unknown, own},
    };
    EXPECT_EQ(settings.skybox, RenderSettings::DefaultSkybox()) << "settings start with the engine's sky";
    EXPECT_EQ(RenderSettings::DefaultSkybox()->name, "Default-Skybox");
    for (const auto& c : cases) {
        settings.skybox = c.skybox;
        EXPECT_EQ(settings.Sky().top, c.top) << c.what;
    }
}

} // namespace
