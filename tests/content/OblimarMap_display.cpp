/*
 * Runs the built-in map through a real window and renderer, then judges the result from object
 * positions and captured pixels. Process-wide state is reset first, then the engine gets its
 * renderer, cars and content, and only after that is the scene loaded and ticked. Colour counts
 * from one screenshot stand for sky and grass. A second screenshot, taken with the car's renderers
 * off, is compared with the first to show how much of the view the car fills.
 */
#include "content/ContentSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using ob::test::Keep;

constexpr double Frame = 1.0 / 60.0;

// Rows run from `top` up to but not including `bottom`, both fractions of the height cut to whole
// rows. With 360 rows, 0.0 to 0.1 covers rows 0 to 35, which is 23,040 pixels at a width of 640.
template <typename Test> int CountPixels(const ob::Texture2D& shot, float top, float bottom, Test test) {
    int count = 0;
    for (int y = static_cast<int>(top * shot.Height()); y < static_cast<int>(bottom * shot.Height()); ++y) {
        for (int x = 0; x < shot.Width(); ++x) {
            count += test(shot.GetPixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The built-in map as Play enters it, drawn by the OpenGL renderer: the first catalogue car on the
// straight, seen through the vehicle camera, under the sky.
TEST(OblimarMapDisplayTest, TheCarStandsOnTheStraightUnderTheSky) {
    std::string why;
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Oblimar map test", 640, 360, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        // Declared after the window and so destroyed before it, since the render module is handed
        // the window's raw pointer.
        ob::Engine engine;
        ob::Physics::World();
        engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        // Read from the window instead of repeating 640 by 360, so input follows the size the
        // window really has.
        ob::Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);

        engine.Scenes().LoadScene(OblimarMap::SceneName);
        // Long enough for the load, the car to settle on its wheels and the camera to catch up.
        for (int i = 0; i < 180; ++i) {
            // 180 ticks of 1/60 s make three seconds of game time.
            engine.Tick(Frame);
        }
        ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), OblimarMap::SceneName);
        Tavik_CarControllerV3* car = ob::FindObjectOfType<Tavik_CarControllerV3>();
        ASSERT_NE(car, nullptr) << "the spawner placed the first catalogue car";
        const ob::Vector3 carAt = car->GetTransform()->GetPosition();
        EXPECT_NEAR(carAt.x, OblimarMap::StraightStart.x, 1.0f);
        EXPECT_NEAR(carAt.z, OblimarMap::StraightStart.z, 3.0f) << "it stands where it was placed";
        EXPECT_LT(std::abs(carAt.y - OblimarMap::StraightStart.y), 1.5f) << "on the road, not under or above it";
        ASSERT_NE(ob::Camera::GetMain(), nullptr) << "the vehicle camera draws the map";

        auto shot = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(shot, nullptr);
        Keep(*shot, "oblimar_map.png");
        // Row 0 is the top: the top tenth of the picture is mostly sky.
        EXPECT_GT(CountPixels(*shot, 0.0f, 0.1f, [](const ob::Color& c) { return c.b > c.r + 0.02f && c.b > 0.6f; }),
                  shot->Width() * shot->Height() / 20)
            << "sky";
        // At 360 rows this band is rows 90 to 215. Green must lead red by 0.04 but blue by no set
        // margin, and the limit is a fixed count that does not grow with the window.
        EXPECT_GT(CountPixels(*shot, 0.25f, 0.6f, [](const ob::Color& c) { return c.g > c.r + 0.04f && c.g > c.b; }),
                  500)
            << "grass beside the road";

        // The car is what changes when its renderers are switched off.
        for (ob::Renderer* renderer : car->GetGameObject()->GetComponentsInChildren<ob::Renderer>()) {
            // The car object stays in the scene and only its drawing stops, so the comparison
            // isolates the car's pixels.
            renderer->SetEnabled(false);
        }
        // One tick draws the scene without the car; more would give the rest of the picture time
        // to change as well.
        engine.Tick(Frame);
        auto empty = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(empty, nullptr);
        int changed = 0;
        for (int y = 0; y < shot->Height(); ++y) {
            for (int x = 0; x < shot->Width(); ++x) {
                ob::Color a = shot->GetPixel(x, y);
                ob::Color b = empty->GetPixel(x, y);
                // The three channel differences are added before the comparison: 0.05 + 0.05 +
                // 0.04 = 0.14 is ignored as noise, 0.10 + 0.05 + 0.05 = 0.20 counts.
                changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.15f ? 1 : 0;
            }
        }
        // At 640 by 360 the limit is 4,608 pixels, two percent of the picture.
        EXPECT_GT(changed, shot->Width() * shot->Height() / 50) << "the car fills a good part of the view";
    }
}

} // namespace
