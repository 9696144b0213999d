#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"

#include "UITestSupport.h"

#include <gtest/gtest.h>

namespace ob::test {
namespace {

using CanvasRectClippingTest = UIFixture;

// The root canvas covers the 800×600 window at scale 1 with its pivot at the centre, so root-canvas
// point (0, 0) is window pixel (400, 300).
TEST_F(CanvasRectClippingTest, ANestedCanvasIsClippedToARectangleInRootCanvasSpace) {
    Canvas* root = MakeCanvas();
    RectTransform* panel = DefaultControls::CreateUIObject("Panel", root->GetTransform());
    Place(panel, {400, 300}, {800, 600});
    Canvas* nested = panel->GetGameObject()->AddComponent<Canvas>();
    Button* inside = DefaultControls::CreateButton(panel->GetTransform(), "Inside");
    Place(RectTransform::Find(inside->GetGameObject()), {400, 300}, {100, 40});
    Button* outside = DefaultControls::CreateButton(panel->GetTransform(), "Outside");
    Place(RectTransform::Find(outside->GetGameObject()), {400, 450}, {100, 40});
    int insideClicks = 0;
    int outsideClicks = 0;
    inside->onClick.Connect([&] { ++insideClicks; });
    outside->onClick.Connect([&] { ++outsideClicks; });

    nested->EnableRectClipping({-100.0f, -100.0f, 200.0f, 200.0f});
    Frame();
    Click({400, 300});
    Click({400, 450});
    EXPECT_EQ(insideClicks, 1);
    EXPECT_EQ(outsideClicks, 0) << "a press outside the clip misses what it clips";
    bool clippedCommand = false;
    for (const UIDrawCommand& command : UISystem::Get().DrawList().commands) {
        if (command.clipped) {
            clippedCommand = true;
            // Window pixels 300..500 × 200..400, top-left origin for the renderer.
            EXPECT_EQ(command.clip, (UIRect{300.0f, 200.0f, 200.0f, 200.0f}));
        }
    }
    EXPECT_TRUE(clippedCommand);

    // An overriding canvas starts a drawing of its own and keeps the clip.
    nested->overrideSorting = true;
    nested->sortingOrder = 5;
    Frame();
    Click({400, 450});
    EXPECT_EQ(outsideClicks, 0);

    nested->DisableRectClipping();
    Frame();
    Click({400, 450});
    EXPECT_EQ(outsideClicks, 1);
    for (const UIDrawCommand& command : UISystem::Get().DrawList().commands) {
        EXPECT_FALSE(command.clipped);
    }
}

} // namespace
} // namespace ob::test
