/*
 * Checks camera, quality, light and projector state on the processor side, with a render system
 * that has no window. The mirror test compares projected points and then the culling result in the
 * frame plan. The quality tests change the level and read it back from the render settings, the
 * light limit and the particle budget. The light test prepares frames repeatedly and looks up
 * which light won the single slot. Quality levels are static state shared by the tests, so the
 * fixture resets them after each one.
 */
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Primitives.h"
#include "platform/render/Projector.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using namespace ob;

namespace {

class MirrorCameraAndQualityTest : public ::testing::Test {
protected:
    // The engine owns the render system; the fixture keeps a plain pointer, good for as long as
    // the engine member lives.
    void SetUp() override { render = engine.AddModule(std::make_unique<RenderSystem>()); }
    // The chosen level is not tied to the engine and would outlive it. Without the reset, a test
    // that expects the starting level 5 would depend on which test ran before it.
    void TearDown() override { QualitySettings::Reset(); }

    Engine engine;
    RenderSystem* render = nullptr;
};

TEST_F(MirrorCameraAndQualityTest, ACustomProjectionMirrorsTheViewUntilReset) {
    Camera* camera = test::AddCamera({0, 0, -5}, {0, 0, 0});
    const Vector3 left(-1.0f, 0.0f, 0.0f);
    // The unmirrored position is kept as a yardstick: a flip about the middle of the view turns x
    // into 1 - x, so a point at 0.4 has to land at 0.6.
    const float plainX = camera->WorldToViewportPoint(left).x;
    EXPECT_LT(plainX, 0.5f);
    // The scale stands on the right of the product, so it negates x in view space before the
    // projection is applied. Depth and height are left as they were.
    camera->SetProjectionMatrix(camera->ProjectionMatrix() * glm::scale(Matrix4x4(1.0f), {-1.0f, 1.0f, 1.0f}));
    camera->invertCulling = true;
    EXPECT_NEAR(camera->WorldToViewportPoint(left).x, 1.0f - plainX, 1e-5f);
    // A narrower field would push the point further from the centre if it still had a say. With a
    // matrix set by hand the result must not move.
    camera->fieldOfView = 20.0f;
    EXPECT_NEAR(camera->WorldToViewportPoint(left).x, 1.0f - plainX, 1e-5f) << "the fields no longer shape it";

    test::AddMeshObject("Cube", Primitives::Cube(), std::make_shared<Material>("Standard"), left);
    render->PrepareFrame();
    const CameraPass& pass = render->LastFramePlan().cameras.at(0);
    EXPECT_TRUE(pass.invertCulling);
    EXPECT_EQ(pass.opaqueCount, 1u) << "culling still finds what the mirrored view sees";

    Camera copy(*camera);
    EXPECT_TRUE(copy.HasCustomProjection());
    // The field of view is still 20 from above, so after the reset the point is on the left again
    // but not at plainX; that is why just the side is checked.
    camera->ResetProjectionMatrix();
    EXPECT_FALSE(camera->HasCustomProjection());
    EXPECT_LT(camera->WorldToViewportPoint(left).x, 0.5f);
}

TEST_F(MirrorCameraAndQualityTest, QualityLevelsSetShadowsLightsAndParticleBudgets) {
    ASSERT_EQ(QualitySettings::Levels().size(), 6u);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);
    EXPECT_EQ(render->GetMaxLightsPerRenderer(), RenderSystem::MaxLightsPerRenderer());
    // Going up the levels neither value may fall, though neighbours may be equal. The starting
    // values lie at or below what level 0 can have, so the first comparison sets no real limit.
    int lastResolution = 0, lastLights = -1;
    for (int level = 0; level < 6; ++level) {
        const QualityLevel& q = QualitySettings::Levels()[static_cast<size_t>(level)];
        EXPECT_GE(q.shadowMapResolution, lastResolution) << q.name;
        EXPECT_GE(q.pixelLightCount, lastLights) << q.name;
        lastResolution = q.shadowMapResolution;
        lastLights = q.pixelLightCount;
    }
    QualitySettings::SetQualityLevel(1);
    const QualityLevel& low = QualitySettings::Levels()[1];
    EXPECT_EQ(RenderSettings::Current().shadowMapResolution, low.shadowMapResolution);
    EXPECT_EQ(RenderSettings::Current().shadowDistance, low.shadowDistance);
    EXPECT_EQ(render->GetMaxLightsPerRenderer(), low.pixelLightCount);
    EXPECT_EQ(ParticleSystem::GetCollisionBudget(), low.particleRaycastBudget);
    // A level past the end is clamped to the last one, 5, and not ignored: ignoring it would leave
    // level 1 in force.
    QualitySettings::SetQualityLevel(99);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 5);

    // A renderer started after a level was chosen takes it too.
    QualitySettings::SetQualityLevel(2);
    // This one is never added to an engine, so its constructor alone has to pick up the level.
    RenderSystem later;
    EXPECT_EQ(later.GetMaxLightsPerRenderer(), QualitySettings::Levels()[2].pixelLightCount);
    EXPECT_EQ(RenderSettings::Current().shadowDistance, QualitySettings::Levels()[2].shadowDistance);
}

// With fewer light slots than lights, an important (ForcePixel) light wins over stronger ones.
TEST_F(MirrorCameraAndQualityTest, ImportantLightsAreChosenFirstWhenSlotsRunShort) {
    test::AddCamera({0, 0, -5}, {0, 0, 0});
    test::AddMeshObject("Cube", Primitives::Cube(), std::make_shared<Material>("Standard"), {0, 0, 0});
    // The two point lights stand at equal distances on either side of the cube, so intensity alone
    // separates them at first.
    Light* strong = test::AddLight(LightType::Point, {1, 0, 0}, {0, 0, 1});
    strong->intensity = 5.0f;
    Light* weak = test::AddLight(LightType::Point, {-1, 0, 0}, {0, 0, 1});
    weak->intensity = 0.5f;
    render->SetMaxLightsPerRenderer(1);
    const FramePlan& plan = render->PrepareFrame();
    ASSERT_EQ(plan.items.size(), 1u);
    ASSERT_EQ(plan.items[0].lightCount, 1u);
    // An item's lights are reached in two steps: firstLight points into lightIndices, and the
    // entry there points into lights. The stored colour already includes the intensity, so a red
    // of 5.0 identifies the strong light and 0.5 the weak one.
    EXPECT_NEAR(plan.lights[plan.lightIndices[plan.items[0].firstLight]].color.x, 5.0f, 1e-4f);

    weak->renderMode = LightRenderMode::ForcePixel;
    const FramePlan& again = render->PrepareFrame();
    EXPECT_NEAR(again.lights[again.lightIndices[again.items[0].firstLight]].color.x, 0.5f, 1e-4f);

    // A dark light takes no slot from a lit one.
    weak->intensity = 0.0f;
    // The weak light is still marked ForcePixel here, so being dark outweighs being important, and
    // the strong light gets the slot back.
    const FramePlan& dark = render->PrepareFrame();
    ASSERT_EQ(dark.items[0].lightCount, 1u);
    EXPECT_NEAR(dark.lights[dark.lightIndices[dark.items[0].firstLight]].color.x, 5.0f, 1e-4f);

    // Zero is a legal limit and leaves the cube with no lights, instead of meaning no limit.
    render->SetMaxLightsPerRenderer(0);
    EXPECT_EQ(render->PrepareFrame().items[0].lightCount, 0u);
    Light copy(*weak);
    EXPECT_EQ(copy.renderMode, LightRenderMode::ForcePixel);
}

TEST_F(MirrorCameraAndQualityTest, AProjectorKeepsItsStateAndCopiesIt) {
    GameObject* go = GameObject::Create("Pool");
    auto* projector = go->AddComponent<Projector>();
    projector->farClipPlane = 25.0f;
    projector->fieldOfView = 35.0f;
    projector->ignoreLayers = LayerMask(1u << 8);
    projector->material = std::make_shared<Material>("Unlit/Color");
    // Disabled before copying so that the copy has a value other than the enabled one to carry
    // over. The material is compared by pointer: both projectors share one.
    projector->SetEnabled(false);
    EXPECT_FALSE(projector->IsEnabled());
    EXPECT_FALSE(projector->IsActiveAndEnabled());
    GameObject* copy = Instantiate(go);
    auto* copied = copy->GetComponent<Projector>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->farClipPlane, 25.0f);
    EXPECT_EQ(copied->fieldOfView, 35.0f);
    EXPECT_EQ(copied->ignoreLayers, projector->ignoreLayers);
    EXPECT_EQ(copied->material, projector->material);
    EXPECT_FALSE(copied->IsEnabled());
    // Enabling the copy is enough to make it active as well, because its object was active all
    // along; the flag alone held it back.
    copied->SetEnabled(true);
    EXPECT_TRUE(copied->IsActiveAndEnabled());
}

} // namespace
