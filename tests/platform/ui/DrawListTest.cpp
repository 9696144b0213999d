/*
 * Checks the draw list the UI system produces each frame: vertex order, colours, batching, clips
 * and how much work is redone after a change. Tests place graphics with y upwards from the
 * window's bottom edge, run Frame, then read vertices and commands in pixels with y downwards from
 * the top of the 600 px window. A plain quad is 4 vertices and 6 indices, which most expected
 * counts build on. References to the list are kept across frames, so they show the latest frame's
 * content.
 */
#include "UITestSupport.h"

#include "platform/render/RenderSystem.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Mask.h"
#include "platform/ui/Outline.h"
#include "platform/ui/Text.h"

#include <algorithm>
#include <functional>

namespace ob::test {
namespace {

using DrawListTest = UIFixture;

// The draw-list rectangle covered by the vertices [first, first + count).
UIRect Bounds(const UIDrawList& list, size_t first, size_t count) {
    // Starting from infinities lets the first vertex set both corners. With a count of 0 the
    // rectangle would be meaningless, so callers make sure there are vertices first.
    Vector2 lo(INFINITY);
    Vector2 hi(-INFINITY);
    for (size_t i = first; i < first + count; ++i) {
        lo = glm::min(lo, list.vertices[i].position);
        hi = glm::max(hi, list.vertices[i].position);
    }
    return UIRect::MinMax(lo, hi);
}

TEST_F(DrawListTest, DrawsCanvasesBySortingOrderAndSiblingsInOrder) {
    Canvas* front = MakeCanvas("Front", 1);
    Canvas* back = MakeCanvas("Back", 0);
    Image* top = DefaultControls::CreateImage(front->GetTransform(), "Top", {0, 0, 1, 1});
    Image* first = DefaultControls::CreateImage(back->GetTransform(), "First", {1, 0, 0, 1});
    Image* second = DefaultControls::CreateImage(back->GetTransform(), "Second", {0, 1, 0, 0.5f});
    Place(top->GetRectTransform(), {400, 300}, {100, 50});
    Place(first->GetRectTransform(), {100, 100}, {20, 20});
    Place(second->GetRectTransform(), {700, 500}, {20, 20});
    Frame();
    const UIDrawList& list = UISystem::Get().DrawList();
    ASSERT_EQ(list.vertices.size(), 12u);
    // Reads through the reference to the list, so the same lambda sees the new vertices after the
    // second Frame.
    auto color = [&](size_t i) {
        return std::array<int, 4>{list.vertices[i].r, list.vertices[i].g, list.vertices[i].b, list.vertices[i].a};
    };
    // Back has the lower sorting order and is drawn first although Front was created first: First
    // at vertex 0, Second at 4, Top at 8. An alpha of 0.5 becomes 127.5 and rounds to 128.
    EXPECT_EQ(color(0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(color(4), (std::array<int, 4>{0, 255, 0, 128}));
    EXPECT_EQ(color(8), (std::array<int, 4>{0, 0, 255, 255}));
    // Window pixels from the top-left corner.
    EXPECT_EQ(Bounds(list, 8, 4), (UIRect{350, 275, 100, 50}));
    // The centre at y 100 and height 20 put the top edge at 110 from the bottom, which is 600 -
    // 110 = 490 from the top.
    EXPECT_EQ(Bounds(list, 0, 4), (UIRect{90, 490, 20, 20}));
    ASSERT_EQ(list.commands.size(), 1u) << "plain colours share one command";
    EXPECT_EQ(list.commands[0].indexCount, 18u);

    // Order 2 now beats Front's 1, so Top comes first; within Back, First moves behind Second in
    // the list.
    back->sortingOrder = 2;
    first->GetTransform()->SetAsLastSibling();
    Frame();
    EXPECT_EQ(color(0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(color(4), (std::array<int, 4>{0, 255, 0, 128}));
    EXPECT_EQ(color(8), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST_F(DrawListTest, BatchesWithTheTextAtlasAndSplitsAtClips) {
    Canvas* canvas = MakeCanvas();
    Image* panel = DefaultControls::CreateImage(canvas->GetTransform(), "Panel");
    Place(panel->GetRectTransform(), {400, 300}, {300, 200});
    Text* label = DefaultControls::CreateText(panel->GetTransform(), "Ключ Key");
    Image* underline = DefaultControls::CreateImage(panel->GetTransform(), "Underline");
    RectTransform* clip = DefaultControls::CreateUIObject("Clip", canvas->GetTransform());
    Place(clip, {100, 100}, {50, 40});
    clip->GetGameObject()->AddComponent<RectMask2D>();
    Image* clipped = DefaultControls::CreateImage(clip->GetTransform(), "Clipped");
    // Larger than the 50×40 clip around it, so part of it stays visible and needs a clipped
    // command.
    Place(clipped->GetRectTransform(), {25, 20}, {200, 200});
    Frame();
    const UIDrawList& list = UISystem::Get().DrawList();
    ASSERT_EQ(list.commands.size(), 2u);
    const UIDrawCommand& shared = list.commands[0];
    EXPECT_EQ(shared.texture, label->GetFont()->Atlas()) << "the plain images moved onto the atlas's white texels";
    EXPECT_FALSE(shared.clipped);
    // The panel, seven glyphs and the underline: the space in the label adds no quad.
    EXPECT_EQ(shared.indexCount, static_cast<uint32_t>(6 + 6 * 7 + 6));
    const Texture2D& atlas = *label->GetFont()->Atlas();
    const UIVertex& v = list.vertices[0];
    // Row times width plus column, times 4 bytes per pixel; adding 3 then reaches the alpha byte.
    size_t texel =
        (static_cast<size_t>(v.uv.y * static_cast<float>(atlas.Height())) * static_cast<size_t>(atlas.Width()) +
         static_cast<size_t>(v.uv.x * static_cast<float>(atlas.Width()))) *
        4;
    EXPECT_EQ(atlas.Pixels()[texel + 3], 255) << "the panel samples an opaque white texel";
    const UIDrawCommand& masked = list.commands[1];
    EXPECT_TRUE(masked.clipped);
    // The clip's top edge is at 100 + 20 = 120 from the bottom, or 480 from the top.
    EXPECT_EQ(masked.clip, (UIRect{75, 480, 50, 40}));
    (void)underline;
}

TEST_F(DrawListTest, KeepsGeometryUntilSomethingChanges) {
    Canvas* canvas = MakeCanvas();
    RectTransform* panel = DefaultControls::CreateUIObject("Panel", canvas->GetTransform());
    Place(panel, {400, 300}, {300, 200});
    Text* label = DefaultControls::CreateText(panel->GetTransform(), "Speed 0");
    Image* icon = DefaultControls::CreateImage(panel->GetTransform(), "Icon");
    Image* elsewhere = DefaultControls::CreateImage(canvas->GetTransform(), "Elsewhere");
    Frame();
    const UISystem& ui = UISystem::Get();
    EXPECT_EQ(ui.LastStats().meshesBuilt, 3);

    // One change and the work the next frame may do for it: meshes rebuilt, vertices transformed
    // and layout passes.
    struct Step {
        const char* name;
        std::function<void()> change;
        int meshes;
        int vertices;
        int layouts;
    };
    // "Speed 10" has seven visible glyphs of four vertices; the space has none.
    const int labelVertices = 4 * 7;
    // The steps run in order on one scene, and later counts rely on the text set by the second
    // step. Moving the panel or fading its group transforms the label's 28 vertices and the icon's
    // 4 again without rebuilding a mesh, and leaves the other image alone. A colour or a size is
    // part of the mesh, so those steps rebuild one.
    const Step steps[] = {
        {"nothing", [] {}, 0, 0, 0},
        // No layout pass: nothing lays the label out.
        {"text", [&] { label->SetText("Speed 10"); }, 1, labelVertices, 0},
        {"moving the panel",
         [&] {
             panel->SetAnchoredPosition({420, 300});
         },
         0, labelVertices + 4, 1},
        {"a colour",
         [&] {
             elsewhere->SetColor({1, 0, 0, 1});
         },
         1, 4, 0},
        {"group alpha", [&] { panel->GetGameObject()->AddComponent<CanvasGroup>()->alpha = 0.5f; }, 0,
         labelVertices + 4, 0},
        {"resizing the icon",
         [&] {
             icon->GetRectTransform()->SetSizeDelta({10, 10});
         },
         1, 4, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        Frame();
        EXPECT_EQ(ui.LastStats().meshesBuilt, step.meshes);
        EXPECT_EQ(ui.LastStats().verticesTransformed, step.vertices);
        EXPECT_EQ(ui.LastStats().layoutPasses, step.layouts);
    }
    const UIDrawList& list = ui.DrawList();
    // The label is drawn first and the image outside the panel last, so the two ends of the list
    // show both sides of the group.
    EXPECT_EQ(list.vertices[0].a, 128) << "the group's alpha halves the label";
    EXPECT_EQ(list.vertices.back().a, 255) << "but not what is outside the group";
}

// An image setup with the vertex count and covered area it should give. The area isn't compared
// when no vertices are expected.
struct ImageCase {
    const char* name;
    std::function<void(Image&)> setup;
    size_t vertices;
    UIRect bounds; // draw-list pixels
};

TEST_F(DrawListTest, ImageTypesBuildTheirGeometry) {
    auto texture = std::make_shared<Texture2D>(32, 32);
    // Borders of 8 texels on a 32 texel sprite split it into nine parts, which gives 9 × 4 = 36
    // vertices, or 32 without the centre.
    auto sliced = Sprite::Create(texture, {0, 0, 32, 32}, {8, 8, 8, 8});
    const ImageCase cases[] = {
        {"simple", [](Image&) {}, 4, {300, 250, 200, 100}},
        {"sliced",
         [&](Image& i) {
             i.SetSprite(sliced);
             i.SetType(Image::Type::Sliced);
         },
         36,
         {300, 250, 200, 100}},
        {"sliced without centre",
         [&](Image& i) {
             i.SetSprite(sliced);
             i.SetType(Image::Type::Sliced);
             i.SetFillCenter(false);
         },
         32,
         {300, 250, 200, 100}},
        {"filled from the right",
         [](Image& i) {
             i.SetType(Image::Type::Filled);
             i.SetFillMethod(Image::FillMethod::Horizontal);
             i.SetFillOrigin(Image::OriginRight);
             // A quarter of the 200 px width, kept at the right: 500 - 50 = 450.
             i.SetFillAmount(0.25f);
         },
         4,
         {450, 250, 50, 100}},
        {"filled upwards",
         [](Image& i) {
             i.SetType(Image::Type::Filled);
             i.SetFillMethod(Image::FillMethod::Vertical);
             // The lower half of the image, which is y 300 to 350 when counted from the top.
             i.SetFillAmount(0.5f);
         },
         4,
         {300, 300, 200, 50}},
        // Clockwise from the bottom: a quarter covers the bottom-left quadrant.
        {"radial quarter",
         [](Image& i) {
             // No fill method is set, so the radial cases rely on the default. Four vertices are
             // enough here: the centre, the bottom middle, the corner and the left middle.
             i.SetType(Image::Type::Filled);
             i.SetFillAmount(0.25f);
         },
         4,
         {300, 300, 100, 50}},
        {"radial three quarters from the top, anticlockwise",
         [](Image& i) {
             i.SetType(Image::Type::Filled);
             i.SetFillOrigin(Image::RadialTop);
             i.SetFillClockwise(false);
             // Leaves out the top-right quadrant alone. The shape needs the centre, the top
             // middle, three corners and the right middle, six vertices in total, and its bounds
             // are still the full rectangle.
             i.SetFillAmount(0.75f);
         },
         6,
         {300, 250, 200, 100}},
        {"radial nothing",
         [](Image& i) {
             i.SetType(Image::Type::Filled);
             i.SetFillAmount(0.0f);
         },
         0,
         {}},
    };
    Canvas* canvas = MakeCanvas();
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = DefaultControls::CreateImage(canvas->GetTransform());
        Place(image->GetRectTransform(), {400, 300}, {200, 100});
        c.setup(*image);
        Frame();
        const UIDrawList& list = UISystem::Get().DrawList();
        ASSERT_EQ(list.vertices.size(), c.vertices);
        if (c.vertices > 0) {
            UIRect b = Bounds(list, 0, list.vertices.size());
            EXPECT_NEAR(b.x, c.bounds.x, 1e-3f);
            EXPECT_NEAR(b.y, c.bounds.y, 1e-3f);
            EXPECT_NEAR(b.width, c.bounds.width, 1e-3f);
            EXPECT_NEAR(b.height, c.bounds.height, 1e-3f);
        }
        // The next case counts the vertices of the whole list, so this image has to be gone before
        // the next frame.
        DestroyImmediate(image->GetGameObject());
    }
    // Sliced borders keep their pixel size: the corner quad is 8×8 with the corner's texels.
    Image* image = DefaultControls::CreateImage(canvas->GetTransform());
    Place(image->GetRectTransform(), {400, 300}, {200, 100});
    image->SetSprite(sliced);
    image->SetType(Image::Type::Sliced);
    Frame();
    const UIDrawList& list = UISystem::Get().DrawList();
    // The first quad is the bottom-left corner: 350 - 8 = 342. Its texture coordinates start at
    // the bottom edge, v = 1, and go 8 / 32 = 0.25 inwards.
    EXPECT_EQ(Bounds(list, 0, 4), (UIRect{300, 342, 8, 8}));
    EXPECT_EQ(list.vertices[0].uv, Vector2(0.0f, 1.0f));
    EXPECT_EQ(list.vertices[2].uv, Vector2(0.25f, 0.75f));
}

TEST_F(DrawListTest, TheRendererGetsTheList) {
    RenderSystem* renderer = engine.AddModule(std::make_unique<RenderSystem>());
    Canvas* canvas = MakeCanvas();
    DefaultControls::CreateButton(canvas->GetTransform(), "Go");
    Frame();
    // Compares addresses: the frame plan points at the UI system's own list and holds no copy.
    EXPECT_EQ(renderer->LastFramePlan().ui, &UISystem::Get().DrawList());
}

TEST_F(DrawListTest, OutlineDrawsShiftedCopiesBehindTheImageUntilSwitchedOff) {
    Canvas* canvas = MakeCanvas();
    Image* seat = DefaultControls::CreateImage(canvas->GetTransform(), "Seat", {1, 1, 1, 0.5f});
    Place(seat->GetRectTransform(), {100, 500}, {40, 20});
    auto* outline = seat->GetGameObject()->AddComponent<Outline>();
    outline->SetEffectColor({1, 0, 0, 1});
    outline->SetEffectDistance({3, -2});
    Frame();
    const UIDrawList& list = UISystem::Get().DrawList();
    // Four copies and the image make five quads, so 20 vertices and 30 indices.
    ASSERT_EQ(list.vertices.size(), 20u);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0].indexCount, 30u);
    // Window pixels, y down: the image spans x 80..120, y 90..110; each copy moves by (±3, ±2).
    std::vector<UIRect> copies;
    for (size_t copy = 0; copy < 4; ++copy) {
        const UIVertex& v = list.vertices[copy * 4];
        EXPECT_EQ((std::array<int, 4>{v.r, v.g, v.b, v.a}), (std::array<int, 4>{255, 0, 0, 128}))
            << "the outline colour at the image's own alpha";
        copies.push_back(Bounds(list, copy * 4, 4));
    }
    // Looks each rectangle up among the copies, so the order in which they are drawn doesn't
    // matter.
    for (const UIRect& expected :
         {UIRect{83, 92, 40, 20}, UIRect{83, 88, 40, 20}, UIRect{77, 92, 40, 20}, UIRect{77, 88, 40, 20}}) {
        EXPECT_NE(std::find(copies.begin(), copies.end(), expected), copies.end()) << expected.x << ", " << expected.y;
    }
    EXPECT_EQ(Bounds(list, 16, 4), (UIRect{80, 90, 40, 20})) << "the image itself is drawn last, unshifted";
    // Green tells the white image from the red copies.
    EXPECT_EQ(list.vertices[16].r, 255);
    EXPECT_EQ(list.vertices[16].g, 255);

    outline->SetEnabled(false);
    Frame();
    ASSERT_EQ(UISystem::Get().DrawList().vertices.size(), 4u) << "switched off, only the image";
    // The colour changes while the outline is off and has to show once it is on again: 0.5 becomes
    // 128.
    outline->SetEffectColor({0.5f, 0.5f, 0.5f, 1});
    outline->SetEnabled(true);
    Frame();
    ASSERT_EQ(UISystem::Get().DrawList().vertices.size(), 20u);
    EXPECT_EQ(UISystem::Get().DrawList().vertices[0].g, 128) << "switched on again with the new colour";
}

} // namespace
} // namespace ob::test
