#include "MenuFixture.h"

#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"

#include <cmath>
#include <memory>

namespace {

using ob::test::Keep;

// Pixels of the picture within a small distance of `colour`.
int PixelsOf(const ob::Texture2D& shot, ob::Color colour) {
    constexpr float Near = 0.05f;
    int count = 0;
    for (int y = 0; y < shot.Height(); ++y) {
        for (int x = 0; x < shot.Width(); ++x) {
            const ob::Color c = shot.GetPixel(x, y);
            count +=
                std::fabs(c.r - colour.r) < Near && std::fabs(c.g - colour.g) < Near && std::fabs(c.b - colour.b) < Near
                    ? 1
                    : 0;
        }
    }
    return count;
}

// The menu's buttons and the selected gravity preset.
constexpr ob::Color MenuButtonColour{0.22f, 0.27f, 0.34f, 1.0f};

// The built-in map's menu drawn by the OpenGL renderer: closed, the map shows in the middle of the
// screen; the main panel and then the all-cars panel cover it.
TEST(MenuInGameDisplayTest, TheMenuPanelsAreDrawnOverTheMap) {
    std::string why;
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Oblimar menu test", 640, 360, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    struct Shown : menus_test::MapWithMenu {
        void TestBody() override {}
    } map;
    map.engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
    map.SetUp();
    ob::Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
    map.Load();
    map.Frames(30);
    auto closed = ob::ScreenCapture::CaptureScreenshotAsTexture();
    ASSERT_NE(closed, nullptr);
    Keep(*closed, "oblimar_menu_closed.png");

    MenuInGame& menu = *map.Menu();
    map.Click(*menu.MenuButton);
    map.Frames(2);
    auto main = ob::ScreenCapture::CaptureScreenshotAsTexture();
    Keep(*main, "oblimar_menu_main.png");
    menu.OpenSettingAllCars();
    map.Seconds(1.0);
    auto settings = ob::ScreenCapture::CaptureScreenshotAsTexture();
    Keep(*settings, "oblimar_menu_settings.png");

    // A menu button is about a hundredth of the screen.
    const int button = closed->Width() * closed->Height() / 100;
    EXPECT_GT(PixelsOf(*main, MenuButtonColour), PixelsOf(*closed, MenuButtonColour) + 4 * button)
        << "the main panel's buttons";
    EXPECT_LT(PixelsOf(*closed, MenuInGame::SelectedButton), button / 10);
    EXPECT_GT(PixelsOf(*settings, MenuInGame::SelectedButton), button / 4) << "the Earth preset, selected";
    map.TearDown();
}

} // namespace
