/*
 * Renders a car's flank before and after its panels are put into a damaged state, then compares
 * the two pictures pixel by pixel. The damage is written straight into each detachable part
 * instead of coming from a crash. Compare turns the pictures into two counts, and the test sets a
 * minimum for each: one for overall change, one for red paint turned grey.
 */
#include "GameOnScreen.h"
#include "damage/Tavik_DetachablePart.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace ob::app {
namespace {

using ob::test::Keep;
using ob::test::Shoot;

constexpr float Step = 0.015f;

// Pixel counts from one comparison; each scratched pixel is also a changed one.
struct Region {
    int changed = 0;
    int scratched = 0; // texels turned to a light bare-metal grey
};

// Both pictures must have the same size, because the loops take their bounds from `before` alone.
Region Compare(const Texture2D& before, const Texture2D& after) {
    Region r;
    for (int y = 0; y < before.Height(); ++y) {
        for (int x = 0; x < before.Width(); ++x) {
            const Color p = before.GetPixel(x, y), q = after.GetPixel(x, y);
            // Sums the differences of the three colour channels, so small shading shifts up to
            // 0.15 in total are ignored.
            const bool changed = std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 0.15f;
            r.changed += changed ? 1 : 0;
            const bool grey = std::abs(q.r - q.g) < 0.08f && std::abs(q.g - q.b) < 0.08f && q.g > 0.35f;
            // The old pixel must have been red, which keeps grey surroundings out of the count.
            // For example, (0.7, 0.1, 0.1) turning to (0.5, 0.5, 0.5) differs by 1.0, is grey with
            // green above 0.35, and had red above 0.3, so it counts.
            r.scratched += changed && grey && p.r > p.g + 0.2f ? 1 : 0;
        }
    }
    return r;
}

// A red Sedan seen from its left side, drawn by the OpenGL renderer, before and after its panels
// show their damage: much of the flank changes, and some of the red turns to the grey of bare metal.
TEST(CarLooksDisplayTest, DamagedPanelsShowScratchedMetalOnScreen) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Car looks test", 640, 400, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        test::GameOnScreen game(*window);
        Engine& engine = game.engine;
        TestWorld world = TestWorld::Build();
        ob::test::CreateStudio(Quat::Euler(40.0f, 60.0f, 0.0f));

        Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        for (int i = 0; i < 60; ++i) {
            engine.Tick(Step);
        }
        Transform* root = car->GetTransform();
        // Both points are in the car's local space and are converted again for each shot, so the
        // framing follows the car if it shifts.
        const Vector3 eye(-5.5f, 0.9f, 0.0f), target(0.0f, 0.3f, 0.0f);
        auto before = Shoot(engine, root->TransformPoint(eye), root->TransformPoint(target));
        ASSERT_NE(before, nullptr);
        for (Tavik_DetachablePart* part : car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>()) {
            // Puts strength one below the part's own threshold, e.g. 19 for a TexturePoint of 20,
            // before the calls that update its look.
            part->strength = static_cast<float>(part->TexturePoint - 1);
            part->CheckTextures();
            part->MaterialChange();
        }
        auto after = Shoot(engine, root->TransformPoint(eye), root->TransformPoint(target));
        ASSERT_NE(after, nullptr);
        Keep(*before, "car-looks-intact.png");
        Keep(*after, "car-looks-damaged.png");
        const Region r = Compare(*before, *after);
        const int pixels = before->Width() * before->Height();
        // A fiftieth of the picture: 5120 of the 256000 pixels in a 640 by 400 shot.
        EXPECT_GT(r.changed, pixels / 50) << "the flank looks damaged";
        EXPECT_GT(r.scratched, 30) << "scratches to bare metal show";
    }
    // Layer state is static and outlives the engine, so it is reset once the block above has
    // destroyed the game.
    Layers::Reset();
}

} // namespace
} // namespace ob::app
