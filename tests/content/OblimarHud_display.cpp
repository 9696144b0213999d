/*
 * Draws the map's HUD in a real window and compares two pictures of the same view: a capture of
 * the screen, which must show the dashboard buttons, and the image the screenshot button hands to
 * the gallery, which must not. The gallery is replaced by one that keeps the PNG in memory, and
 * both pictures go through the same count of dark pixels. When no window can be opened, the test
 * gives up with the reason.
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
#include "platform/core/SceneManager.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/ImageCodec.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "platform/ui/CanvasGroup.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ranges>
#include <string>

namespace {

using ob::test::Keep;

constexpr double Frame = 1.0 / 60.0;

// Keeps the picture a save is given and answers at once.
struct KeepingGallery final : ob::DevicePlatform {
    std::vector<uint8_t> png;
    // Answering inside the call means the button has its result before SaveImageToGallery returns,
    // so the test need not wait for a later callback.
    void SaveImageToGallery(std::vector<uint8_t> image, std::string, std::string,
                            std::function<void(const GallerySaveResult&)> answer) override {
        png = std::move(image);
        GallerySaveResult result;
        result.saved = true;
        answer(result);
    }
};

// Pixels of the picture's top strip (the dashboard buttons' row, over the sky) that are the buttons'
// dark grey rather than sky blue.
int DarkPixelsAlongTheTop(const ob::Texture2D& shot) {
    // At 640 by 360 the strip is 22 rows by 320 columns, 7040 pixels. A grey of (0.2, 0.2, 0.2)
    // counts; a sky of (0.4, 0.6, 0.9) fails on brightness, and a dark blue of (0.1, 0.2, 0.4)
    // fails on its blue excess of 0.3.
    int dark = 0;
    for (int y = 0; y < shot.Height() / 16; ++y) {
        for (int x = 0; x < shot.Width() / 2; ++x) {
            const ob::Color c = shot.GetPixel(x, y);
            dark += c.b < 0.45f && c.b - c.r < 0.15f ? 1 : 0;
        }
    }
    return dark;
}

// The built-in map's HUD drawn by the OpenGL renderer, and the screenshot button's picture of the
// same view: the HUD is on the screen, not in the picture.
TEST(OblimarHudDisplayTest, TheHudIsDrawnAndTheScreenshotLeavesItOut) {
    std::string why;
    // Declared outside the inner block so that it outlives the engine, whose RenderSystem holds a
    // raw pointer to it.
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Oblimar HUD test", 640, 360, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        // Stored after the reset, which would wipe it, and before the load, so that the screenshot
        // button comes up visible.
        ob::Prefs::SetInt(Tavik_UIDashboardButton::ScreenButtonKey, 1);
        auto gallery = std::make_unique<KeepingGallery>();
        // Ownership moves to DevicePlatform on the next line; this pointer is for use only until
        // the platform is replaced at the end.
        KeepingGallery* kept = gallery.get();
        ob::DevicePlatform::Install(std::move(gallery));
        ob::Engine engine;
        ob::Physics::World();
        engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        ob::Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        // Two seconds of game time let the scene load and settle before the capture.
        for (int i = 0; i < 120; ++i) {
            engine.Tick(Frame);
        }

        auto shown = ob::ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(shown, nullptr);
        Keep(*shown, "oblimar_hud.png");
        const int buttonPixels = DarkPixelsAlongTheTop(*shown);
        // 640 * 360 / 400 is 576, so about a twelfth of the strip has to be dark.
        EXPECT_GT(buttonPixels, shown->Width() * shown->Height() / 400) << "the dashboard buttons are on screen";

        Tavik_UIDashboardButton* screenshot = nullptr;
        for (Tavik_UIDashboardButton* button : ob::FindObjectsOfType<Tavik_UIDashboardButton>(true)) {
            if (button->buttonType() == Tavik_UIDashboardButton::ButtonType::TakeScreen) {
                screenshot = button;
            }
        }
        ASSERT_NE(screenshot, nullptr);
        ASSERT_TRUE(screenshot->GetGameObject()->ActiveInHierarchy()) << "shown for a stored \"ScreenButton\" of 1";
        // The click and one tick must be enough for the picture to reach the gallery.
        screenshot->OnClicked();
        engine.Tick(Frame);
        ASSERT_FALSE(kept->png.empty());
        ob::DecodedImage picture;
        std::string error;
        ASSERT_TRUE(ob::ImageCodec::DecodePng(kept->png, picture, error)) << error;
        // The decoded pixels go into a texture so that the same counter can measure both pictures.
        auto taken = std::make_shared<ob::Texture2D>(picture.width, picture.height);
        taken->Pixels() = picture.rgba;
        Keep(*taken, "oblimar_hud_screenshot.png");
        EXPECT_EQ(picture.width, window->Width());
        // A tenth rather than zero leaves room for dark scenery in the strip: 600 button pixels
        // allow at most 59 here.
        EXPECT_LT(DarkPixelsAlongTheTop(*taken), buttonPixels / 10) << "the picture leaves the buttons out";
        for (ob::CanvasGroup* group :
             screenshot->canvasToDisable | std::views::transform([](auto& g) { return g.Get(); })) {
            EXPECT_FLOAT_EQ(group->alpha, 1.0f) << "the HUD is back after the picture";
        }
        ob::DevicePlatform::Install(nullptr);
    }
}

} // namespace
