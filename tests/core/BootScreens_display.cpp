/*
 * Starts the game through its real startup path and checks three moments by screenshot: the
 * splash, the menu's first frame and the menu after its fade. Game time drives the waiting, and a
 * listener on scene loading records when the menu became active, so the later waits count from
 * that moment. Sampled pixels test flat areas, while counts of matching colours in chosen regions
 * stand for the logo, title, backdrop and controls. Those regions are fractions of the image, so a
 * changed layout means changing them too.
 */
#include "CoreTestSupport.h"

#include "core/BootScenes.h"
#include "core/GameStartup.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using ob::test::Keep;

constexpr double Frame = 1.0 / 60.0;

// The title's orange, faded or not, over a dark background.
bool IsTitleInk(const ob::Color& c) { return c.r > 0.45f && c.r > c.g + 0.2f && c.g > c.b + 0.1f; }

// Title-coloured pixels in the rows between the fractions `top` and `bottom` of the image's height.
int TitleInk(const ob::Texture2D& shot, float top, float bottom) {
    int ink = 0;
    // The end row is excluded: with 360 rows, 0.0 to 0.3 covers rows 0 to 107.
    for (int y = static_cast<int>(top * shot.Height()); y < static_cast<int>(bottom * shot.Height()); ++y) {
        for (int x = 0; x < shot.Width(); ++x) {
            ink += IsTitleInk(shot.GetPixel(x, y)) ? 1 : 0;
        }
    }
    return ink;
}

// Each channel may be off by 0.02, about 5 steps of 255. Alpha is not compared.
void ExpectColor(const ob::Color& actual, const ob::Color& expected, const char* what) {
    EXPECT_NEAR(actual.r, expected.r, 0.02f) << what;
    EXPECT_NEAR(actual.g, expected.g, 0.02f) << what;
    EXPECT_NEAR(actual.b, expected.b, 0.02f) << what;
}

// The real boot and placeholder menu scenes, drawn by the OpenGL renderer into a 16:9 window.
TEST(BootScreensDisplayTest, SplashShowsTheLogoAndTheMenuFadesInToItsTitle) {
    std::string why;
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Oblimar boot test", 640, 360, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        // The fixture owns the engine and lives in this inner block, so it is gone before the
        // window that the render module points to.
        core_test::CoreFixture fixture;
        ob::Engine& engine = fixture.engine;
        engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        ob::Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        BootScenes::RegisterBoot(engine.Scenes());
        BootScenes::RegisterPlaceholderMenu(engine.Scenes());
        // Negative means the menu has not loaded yet; the wait below relies on this.
        double menuActivatedAt = -1.0;
        // Connected before startup so that no load is missed, and declared last so that it is cut
        // while the engine and the recorded time still exist.
        ob::ScopedConnection watch =
            engine.Scenes().sceneLoaded.ConnectScoped([&](ob::Scene& scene, ob::LoadSceneMode) {
                if (scene.GetName() == "menu") {
                    menuActivatedAt = ob::Time::GameTimeAsDouble();
                }
            });
        ASSERT_TRUE(GameStartup::Start(engine, {}));

        // 2 s in: the splash is up and the logo two thirds of the way in.
        while (ob::Time::GameTimeAsDouble() < 2.0) {
            engine.Tick(Frame);
        }
        auto splash = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(splash, nullptr);
        ASSERT_EQ(splash->Width(), window->Width());
        Keep(*splash, "splash.png");
        ExpectColor(splash->GetPixel(5, 5), {0.07f, 0.08f, 0.10f, 1.0f}, "the splash covers the screen");
        EXPECT_GT(TitleInk(*splash, 0.35f, 0.65f), 1500) << "the logo's letters";
        // The strips from 0.3 to 0.35 and from 0.65 to 0.7 are not checked, which leaves some
        // slack around the logo.
        EXPECT_EQ(TitleInk(*splash, 0.0f, 0.3f) + TitleInk(*splash, 0.7f, 1.0f), 0) << "and nothing else";

        // Ends with the tick that loaded the menu, so the next screenshot shows its first frame.
        // The ten-second limit keeps a boot that never reaches the menu from looping forever; the
        // assertion below then fails.
        while (menuActivatedAt < 0.0 && ob::Time::GameTimeAsDouble() < 10.0) {
            engine.Tick(Frame);
        }
        ASSERT_GE(menuActivatedAt, 0.0);
        auto cover = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(cover, nullptr);
        // One fifth of the way down lies inside the band where the title appears later, so this
        // point must still be covered.
        ExpectColor(cover->GetPixel(cover->Width() / 2, cover->Height() / 5), ob::Color::Black(),
                    "the menu's first frame is black");

        // Counted from the menu's activation and not from startup, so the length of the splash
        // does not matter.
        while (ob::Time::GameTimeAsDouble() < menuActivatedAt + 1.5) {
            engine.Tick(Frame);
        }
        auto menu = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(menu, nullptr);
        Keep(*menu, "menu.png");
        ExpectColor(menu->GetPixel(5, 5), {0.06f, 0.12f, 0.22f, 1.0f}, "the sky behind the title");
        EXPECT_GT(TitleInk(*menu, 0.08f, 0.32f), 1500) << "the title near the top";
        // The lit backdrop: a red centre piece on a grey ground, below the title.
        int red = 0;
        // At 640 by 360 this is rows 144 to 287 and columns 213 to 425. Red must lead both other
        // channels by 0.3, which grey ground cannot do.
        for (int y = menu->Height() * 2 / 5; y < menu->Height() * 4 / 5; ++y) {
            for (int x = menu->Width() / 3; x < menu->Width() * 2 / 3; ++x) {
                ob::Color c = menu->GetPixel(x, y);
                red += (c.r > c.g + 0.3f && c.r > c.b + 0.3f) ? 1 : 0;
            }
        }
        EXPECT_GT(red, 500) << "the centre piece is drawn";
        // A single sample near the lower left, at (64, 324) in a 640 by 360 image, away from the
        // centre piece and the panel.
        ob::Color ground = menu->GetPixel(menu->Width() / 10, menu->Height() * 9 / 10);
        EXPECT_GT(ground.g, 0.2f) << "the ground is lit";
        // The control panel on the right: the slider's white track is on it.
        int white = 0;
        for (int y = menu->Height() * 2 / 5; y < menu->Height() * 4 / 5; ++y) {
            // Only the right quarter is searched, columns 480 to 639 at a width of 640, and all
            // three channels must exceed 0.85.
            for (int x = menu->Width() * 3 / 4; x < menu->Width(); ++x) {
                ob::Color c = menu->GetPixel(x, y);
                white += (c.r > 0.85f && c.g > 0.85f && c.b > 0.85f) ? 1 : 0;
            }
        }
        EXPECT_GT(white, 300) << "the panel's controls are drawn";
    }
}

} // namespace
