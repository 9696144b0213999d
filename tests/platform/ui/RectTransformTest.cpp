/*
 * Checks how anchors, pivot, offsets and the core Transform together decide where a UI rectangle
 * lies, and how the scaler sizes a canvas for a given screen. The tests set values through one
 * interface and read them back through another, such as world bounds or anchored position. Some
 * reads follow directly on a change without a frame, so those values have to be current at once;
 * changes to the screen size or the scaler are read after a frame.
 */
#include "UITestSupport.h"

#include "platform/core/Transform.h"
#include "platform/ui/CanvasScaler.h"

namespace ob::test {
namespace {

using RectTransformTest = UIFixture;

struct AnchorCase {
    const char* name;
    // Anchors are fractions of the parent's size, and sizeDelta is added to the span between them.
    // With equal anchors it is therefore the size itself; with stretched anchors a negative value
    // leaves margins.
    Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
    UIRect world; // expected, bottom-left origin
};

TEST_F(RectTransformTest, AnchorsPivotAndSizePlaceTheRectangle) {
    Canvas* canvas = MakeCanvas();
    RectTransform* parent = DefaultControls::CreateUIObject("Parent", canvas->GetTransform());
    Place(parent, {300, 200}, {400, 300}); // spans x 100..500, y 50..350
    // For the top-right case, the pivot lands at (500 - 10, 350 - 20) = (490,330), and taking off
    // the 100 by 50 size gives (390,280). For the stretched case, the size is 400 - 20 = 380 by
    // 300 - 40 = 260, centred in the parent.
    const AnchorCase cases[] = {
        {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 50}, {0, 0}, {250, 175, 100, 50}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {10, 20}, {110, 70, 100, 50}},
        {"top-right by its pivot", {1, 1}, {1, 1}, {1, 1}, {100, 50}, {-10, -20}, {390, 280, 100, 50}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {-20, -40}, {0, 0}, {110, 70, 380, 260}},
        {"stretched across the top", {0, 1}, {1, 1}, {0.5f, 1}, {0, 40}, {0, 0}, {100, 310, 400, 40}},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* child = DefaultControls::CreateUIObject("Child", parent->GetTransform());
        child->SetAnchors(c.anchorMin, c.anchorMax);
        child->SetPivot(c.pivot);
        child->SetSizeDelta(c.sizeDelta);
        child->SetAnchoredPosition(c.anchoredPosition);
        // Read without running a frame, so the setters above must already be reflected.
        UIRect world = child->WorldBounds();
        EXPECT_NEAR(world.x, c.world.x, 1e-3f);
        EXPECT_NEAR(world.y, c.world.y, 1e-3f);
        EXPECT_NEAR(world.width, c.world.width, 1e-3f);
        EXPECT_NEAR(world.height, c.world.height, 1e-3f);
        DestroyImmediate(child->GetGameObject());
    }
}

TEST_F(RectTransformTest, OffsetsMoveOneCornerAndKeepTheOther) {
    Canvas* canvas = MakeCanvas();
    RectTransform* rect = DefaultControls::CreateUIObject("Rect", canvas->GetTransform());
    // Stretched anchors with no size delta make the rectangle fill the canvas, so the offsets act
    // as margins from its edges.
    rect->SetAnchors({0, 0}, {1, 1});
    rect->SetSizeDelta({0, 0});
    rect->SetOffsetMin({10, 20});
    // Setting the upper-right corner must leave the lower-left one where it was, which the two
    // checks below confirm.
    rect->SetOffsetMax({-30, -40});
    EXPECT_EQ(rect->GetOffsetMin(), Vector2(10, 20));
    EXPECT_EQ(rect->GetOffsetMax(), Vector2(-30, -40));
    Frame();
    // The canvas is 800 by 600 here: 800 - 10 - 30 = 760 and 600 - 20 - 40 = 540.
    EXPECT_EQ(rect->WorldBounds(), (UIRect{10, 20, 760, 540}));
}

TEST_F(RectTransformTest, StaysInStepWithTheCoreTransform) {
    Canvas* canvas = MakeCanvas();
    RectTransform* rect = DefaultControls::CreateUIObject("Handle", canvas->GetTransform());
    Place(rect, {100, 100}, {20, 20});
    EXPECT_EQ(rect->GetTransform()->GetPosition(), Vector3(100, 100, 0));
    // Game code moves interface objects through the Transform (a joystick's handle follows the finger).
    rect->GetTransform()->SetPosition({150, 120, 0});
    EXPECT_EQ(rect->GetAnchoredPosition(), Vector2(150, 120));
    // A frame must not move the rectangle back to where it was placed before the Transform
    // changed.
    Frame();
    EXPECT_EQ(Center(rect), Vector2(150, 120));
    // Rotation and scale come from the Transform: a needle turned a quarter.
    rect->SetSizeDelta({40, 4});
    rect->GetTransform()->SetLocalEulerAngles({0, 0, 90});
    // The bounds are the upright box around the turned rectangle, so 40 by 4 becomes 4 by 40.
    UIRect bounds = rect->WorldBounds();
    EXPECT_NEAR(bounds.width, 4.0f, 1e-3f);
    EXPECT_NEAR(bounds.height, 40.0f, 1e-3f);
}

struct ScaleCase {
    CanvasScaler::ScaleMode mode;
    CanvasScaler::ScreenMatchMode match;
    float matchWidthOrHeight;
    Vector2 screen;
    float scale;
};

TEST_F(RectTransformTest, ScalerSizesTheCanvasFromTheReferenceResolution) {
    using Mode = CanvasScaler::ScaleMode;
    using Match = CanvasScaler::ScreenMatchMode;
    // Against 800 by 600, a 1280 by 720 screen gives ratios of 1.6 for width and 1.2 for height.
    // Match 0 takes the width and 1 the height; 0.5 gives their geometric mean, about 1.386, not
    // the average 1.4. Expand takes the smaller ratio and Shrink the larger.
    const ScaleCase cases[] = {
        {Mode::ConstantPixelSize, Match::MatchWidthOrHeight, 0, {1280, 720}, 1.0f},
        {Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0, {1280, 720}, 1.6f},
        {Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 1, {1280, 720}, 1.2f},
        {Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0.5f, {1280, 720}, std::sqrt(1.6f * 1.2f)},
        {Mode::ScaleWithScreenSize, Match::Expand, 0, {1280, 720}, 1.2f},
        {Mode::ScaleWithScreenSize, Match::Shrink, 0, {1280, 720}, 1.6f},
        {Mode::ScaleWithScreenSize, Match::MatchWidthOrHeight, 0, {400, 300}, 0.5f},
    };
    Canvas* canvas = MakeCanvas();
    CanvasScaler* scaler = canvas->GetGameObject()->AddComponent<CanvasScaler>();
    scaler->referenceResolution = {800, 600};
    for (const ScaleCase& c : cases) {
        // The scaler is reused, so each case sets all three fields and nothing carries over from
        // the one before.
        scaler->uiScaleMode = c.mode;
        scaler->screenMatchMode = c.match;
        scaler->matchWidthOrHeight = c.matchWidthOrHeight;
        Input::SetScreenSize(c.screen);
        Frame();
        EXPECT_NEAR(canvas->ScaleFactor(), c.scale, 1e-4f);
        RectTransform* rect = RectTransform::Find(canvas->GetGameObject());
        // The canvas's size is in its own units, so it is multiplied by the scale to get pixels:
        // at 1.6 the canvas is 800 by 450 units on a 1280 by 720 screen.
        EXPECT_NEAR(rect->Size().x * c.scale, c.screen.x, 1e-2f);
        EXPECT_NEAR(rect->Size().y * c.scale, c.screen.y, 1e-2f);
        UIRect world = rect->WorldBounds();
        EXPECT_NEAR(world.width, c.screen.x, 1e-2f) << "the canvas covers the window";
        EXPECT_NEAR(world.x, 0.0f, 1e-3f);
    }
}

} // namespace
} // namespace ob::test
