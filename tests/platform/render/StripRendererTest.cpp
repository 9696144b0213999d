/*
 * Builds rope and trail strips in a bare Engine and checks the geometry as numbers. The line case
 * reads BuildGeometry and GetBounds straight after setting fields, while the trail case moves its
 * object, ticks and then reads the points back. Time enters through the Tick argument, so point
 * ages don't depend on the machine's speed.
 */
#include "platform/core/Time.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/TrailRenderer.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

using namespace ob;

TEST(StripRendererTest, LineBuildsACameraFacingStrip) {
    Engine engine;
    GameObject* go = GameObject::Create("Rope");
    auto* line = go->AddComponent<LineRenderer>();
    line->SetPositions({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    line->startWidth = 0.2f;
    line->endWidth = 0.4f;
    ProceduralGeometry strip;
    ASSERT_TRUE(line->BuildGeometry({1, 0, -10}, {0, 0, 1}, strip));
    ASSERT_EQ(strip.vertices.size(), 6u);
    EXPECT_EQ(strip.indices.size(), 12u);
    // Seen from -Z the strip widens along Y: 0.2 m at the start, 0.4 m at the end.
    EXPECT_NEAR(glm::length(strip.vertices[1].position - strip.vertices[0].position), 0.2f, 1e-5f);
    EXPECT_NEAR(std::fabs(strip.vertices[5].position.y - strip.vertices[4].position.y), 0.4f, 1e-5f);
    // The last point's x of 2 plus half the 0.4 m end width.
    EXPECT_NEAR(line->GetBounds().Max().x, 2.2f, 1e-5f);

    line->useWorldSpace = false;
    go->GetTransform()->SetPosition({0, 5, 0});
    EXPECT_NEAR(line->GetBounds().center.y, 5.0f, 1e-5f);
}

TEST(StripRendererTest, TrailLeavesPointsThatExpire) {
    Engine engine;
    engine.AddModule(std::make_unique<RenderSystem>());
    GameObject* car = GameObject::Create("Car");
    auto* trail = car->AddComponent<TrailRenderer>();
    trail->time = 0.25f;
    trail->minVertexDistance = 0.5f;
    // 1 m per 0.05 s frame: a point stays each frame; points older than 0.25 s drop off.
    for (int i = 0; i < 10; ++i) {
        car->GetTransform()->SetPosition({static_cast<float>(i), 0, 0});
        engine.Tick(0.05);
    }
    // Ages run from 0 to 0.25 s in steps of 0.05, so the sixth point sits right at the limit and
    // rounding may keep or drop it.
    EXPECT_LE(trail->PositionCount(), 6);
    EXPECT_GE(trail->PositionCount(), 5);
    EXPECT_EQ(trail->GetPosition(trail->PositionCount() - 1), Vector3(9, 0, 0));
    // Small moves only drag the newest point along.
    car->GetTransform()->SetPosition({9.1f, 0, 0});
    // At 0.1 and then 0.2 m from x 9, both moves stay under the 0.5 m spacing, so the point at 9
    // remains next to last.
    engine.Tick(0.01);
    car->GetTransform()->SetPosition({9.2f, 0, 0});
    engine.Tick(0.01);
    int last = trail->PositionCount() - 1;
    EXPECT_NEAR(trail->GetPosition(last).x, 9.2f, 1e-5f);
    EXPECT_EQ(trail->GetPosition(last - 1), Vector3(9, 0, 0));
    trail->emitting = false;
    // Ten frames make 0.5 s, twice the lifetime, so even the newest point runs out.
    for (int i = 0; i < 10; ++i) {
        engine.Tick(0.05);
    }
    EXPECT_EQ(trail->PositionCount(), 0);
}
