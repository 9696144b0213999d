/*
 * Draws a small interface in a real window and checks the pixels of a screenshot. The scene is a
 * light panel on a black view, with two labels at its top and a bar at the bottom that a mask cuts
 * in half. After two ticks the picture is captured; text is checked by counting pixels of its
 * colour inside each label's bounds, and plain areas by sampling single points.
 */
#include "support/DisplaySupport.h"
#include "support/TestWindow.h"

#include "platform/core/Engine.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Window.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Image.h"
#include "platform/ui/Mask.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"

#include <gtest/gtest.h>

namespace ob {
namespace {

// A panel with a Cyrillic and a Latin label and a clipped bar, drawn by the OpenGL renderer.
TEST(UIPanelDisplayTest, PanelWithCyrillicAndLatinTextIsDrawn) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Oblimar interface test", 320, 240, why);
    // Without a window there is nothing to draw into; the reason that OpenTestWindow gave is
    // passed on.
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        // The inner block makes the engine go before the window, to which its render system holds
        // a plain pointer.
        Engine engine;
        RenderSystem* render = engine.AddModule(std::make_unique<RenderSystem>(window.get()));
        Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        GameObject* camera = GameObject::Create("Camera");
        Camera* view = camera->AddComponent<Camera>();
        view->clearFlags = CameraClearFlags::SolidColor;
        view->backgroundColor = {0.0f, 0.0f, 0.0f, 1.0f};

        Canvas* canvas = DefaultControls::CreateCanvas("Canvas", {320.0f, 240.0f});
        Image* panel = DefaultControls::CreateImage(canvas->GetTransform(), "Panel", {0.9f, 0.9f, 0.9f, 1.0f});
        RectTransform* panelRect = panel->GetRectTransform();
        panelRect->SetAnchors({0, 0}, {1, 1});
        // With stretched anchors the size is relative to the canvas: 20 less each way gives 300 by
        // 220 and leaves a strip of the view around the panel.
        panelRect->SetSizeDelta({-20, -20});
        Text* russian = DefaultControls::CreateText(panel->GetTransform(), "Привет, водитель!", 22, "Russian");
        russian->SetColor({0.0f, 0.0f, 0.6f, 1.0f});
        RectTransform* russianRect = russian->GetRectTransform();
        russianRect->SetAnchors({0, 1}, {1, 1});
        // With anchors and pivot on the top edge, the y position is the gap below the panel's top.
        // This label takes 10 to 50 below it and the English one 60 to 100, so neither one's ink
        // is counted for the other.
        russianRect->SetPivot({0.5f, 1.0f});
        russianRect->SetSizeDelta({-20, 40});
        russianRect->SetAnchoredPosition({0, -10});
        Text* english = DefaultControls::CreateText(panel->GetTransform(),
                                                    "<b>Hello</b>, <color=#C00000>driver</color>", 22, "English");
        RectTransform* englishRect = english->GetRectTransform();
        englishRect->SetAnchors({0, 1}, {1, 1});
        englishRect->SetPivot({0.5f, 1.0f});
        englishRect->SetSizeDelta({-20, 40});
        englishRect->SetAnchoredPosition({0, -60});
        RectTransform* clip = DefaultControls::CreateUIObject("Clip", panel->GetTransform());
        clip->SetAnchors({0, 0}, {0, 0});
        clip->SetPivot({0, 0});
        // With the panel's corner at (10, 10), the clip covers window x 20 to 120 and y 20 to 50.
        clip->SetSizeDelta({100, 30});
        clip->SetAnchoredPosition({10, 10});
        clip->GetGameObject()->AddComponent<RectMask2D>();
        Image* bar = DefaultControls::CreateImage(clip->GetTransform(), "Bar", {0.0f, 0.7f, 0.0f, 1.0f});
        RectTransform* barRect = bar->GetRectTransform();
        barRect->SetAnchors({0, 0}, {0, 0});
        barRect->SetPivot({0, 0});
        // Twice as wide as the clip: unmasked, the bar would reach x 220.
        barRect->SetSizeDelta({200, 30});
        barRect->SetAnchoredPosition({0, 0});

        engine.Tick(0.016);
        engine.Tick(0.016);
        auto shot = ScreenCapture::CaptureScreenshotAsTexture();
        ASSERT_NE(shot, nullptr);
        EXPECT_GT(render->LastFrameStats().uiCommands, 0);

        // Ink inside each label's rectangle: pixels clearly darker than the panel, and of its colour.
        auto countInk = [&](RectTransform* rect, auto&& isInk) {
            UIRect r = rect->WorldBounds();
            int ink = 0;
            // Bounds count y upwards and picture rows count down from the top, so the edges swap.
            // The Russian label, y 180 to 220 in a picture 240 high, covers rows 20 to 59.
            for (int y = static_cast<int>(shot->Height() - r.YMax()); y < static_cast<int>(shot->Height() - r.y); ++y) {
                for (int x = static_cast<int>(r.x); x < static_cast<int>(r.XMax()); ++x) {
                    ink += isInk(shot->GetPixel(x, y)) ? 1 : 0;
                }
            }
            return ink;
        };
        // Each filter rejects the panel's 0.9 grey, as well as glyph edges that blend too far into
        // it. The limits on red, below 0.4 for dark and above 0.55 for red, keep the two English
        // counts apart.
        int blue = countInk(russianRect, [](const Color& c) { return c.b > 0.4f && c.r < 0.4f && c.g < 0.4f; });
        int dark = countInk(englishRect, [](const Color& c) { return c.r < 0.4f && c.g < 0.4f && c.b < 0.4f; });
        int red = countInk(englishRect, [](const Color& c) { return c.r > 0.55f && c.g < 0.3f && c.b < 0.3f; });
        EXPECT_GT(blue, 150) << "the Cyrillic line is drawn in its colour";
        EXPECT_GT(dark, 60) << "the Latin line's untagged part";
        EXPECT_GT(red, 60) << "its colour-tagged word";
        // Takes y from the bottom, as the layout does: 120 in a picture 240 high is row 119.
        auto at = [&](int x, int yFromBottom) { return shot->GetPixel(x, shot->Height() - 1 - yFromBottom); };
        EXPECT_NEAR(at(300, 120).r, 0.9f, 0.03f) << "panel";
        EXPECT_NEAR(at(5, 120).r, 0.0f, 0.03f) << "the view around the panel";
        EXPECT_NEAR(at(60, 35).g, 0.7f, 0.03f) << "bar inside its clip";
        // Both points lie on the bar's row and within its full width; only x 60 is inside the
        // clip, which ends at 120.
        EXPECT_NEAR(at(150, 35).g, 0.9f, 0.03f) << "bar clipped away, the panel shows";
    }
}

} // namespace
} // namespace ob
