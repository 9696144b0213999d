/*
 * Checks the camera's conversions between world, screen and viewport space against positions
 * worked out by hand. One test sends the same table of points through both directions and through
 * screen rays, so the three must agree. The other turns one camera around and then changes its
 * viewport rect, projection and render target in turn, so later expectations build on the state
 * left by earlier steps.
 */
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

using namespace ob;

namespace {

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CameraTest, ScreenPointsFollowTheLeftHandedFrame) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    render->SetScreenSize(800, 600);
    Camera* camera = test::AddCamera({0, 0, 0}, {0, 0, 1});
    camera->fieldOfView = 90.0f;

    struct Case {
        const char* what;
        Vector3 world;
        Vector3 screen;
    };
    // At 10 m ahead a 90-degree view is 20 m tall and 26.7 m wide; screen y grows upwards.
    const Case cases[] = {
        {"straight ahead", {0, 0, 10}, {400, 300, 10}},
        {"right is +X", {5, 0, 10}, {400 + 5.0f / (10.0f * 4.0f / 3.0f) * 400, 300, 10}},
        {"up is +Y", {0, 10, 10}, {400, 600, 10}},
        {"down-left corner", {-10.0f * 4.0f / 3.0f, -10, 10}, {0, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectNear(camera->WorldToScreenPoint(c.world), c.screen, 0.05f);
        ExpectNear(camera->ScreenToWorldPoint(c.screen), c.world, 1e-3f);
        Ray ray = camera->ScreenPointToRay(Vector2(c.screen));
        // Walking the ray by the distance from its own origin must reach the point, whether the
        // ray starts at the eye or on the near plane.
        ExpectNear(ray.GetPoint(Vec3::Distance(ray.origin, c.world)), c.world, 1e-2f);
    }
    // Behind the camera the depth is negative.
    EXPECT_LT(camera->WorldToScreenPoint({0, 0, -5}).z, 0.0f);
}

TEST(CameraTest, ViewportAndTransformAreHonoured) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    render->SetScreenSize(1000, 500);
    Camera* camera = test::AddCamera({10, 2, 0}, {10, 2, -1});
    camera->rect = {0.5f, 0.0f, 0.5f, 1.0f};
    EXPECT_EQ(camera->PixelWidth(), 500);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f);
    // Looking along -Z: +X is now on the left of the view.
    Vector3 left = camera->WorldToViewportPoint({11, 2, -5});
    EXPECT_LT(left.x, 0.5f);
    ExpectNear(camera->ViewportToWorldPoint({0.5f, 0.5f, 3}), {10, 2, -3});
    // The viewport covers pixels 500 to 1000 across, so its middle is 500 + 0.5 * 500 = 750.
    EXPECT_NEAR(camera->ViewportToScreenPoint({0.5f, 0.5f, 0}).x, 750.0f, 1e-3f);

    camera->orthographic = true;
    camera->orthographicSize = 4.0f;
    Ray ray = camera->ViewportPointToRay({1.0f, 1.0f, 0});
    ExpectNear(ray.direction, {0, 0, -1});
    // Half the height is 4 and the aspect is 1, so the top-right corner lies 4 up and 4 to the
    // right, which is -X here: x = 6, y = 6.
    ExpectNear(ray.origin, {10 - 4, 6, -camera->nearClipPlane});

    auto target = std::make_shared<RenderTexture>(256, 128);
    camera->targetTexture = target;
    // Back to the default rect, so the width is the target's full 256 pixels rather than half of
    // them.
    camera->rect = {};
    EXPECT_EQ(camera->PixelWidth(), 256);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
}

} // namespace
