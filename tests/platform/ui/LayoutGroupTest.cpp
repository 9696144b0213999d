/*
 * Checks the rectangles that the layout groups give their children, and how a fitter sizes a group
 * from its content. The table test builds a group and its children from data, runs a frame so that
 * the layout takes effect, and compares each child's world bounds with rectangles measured from
 * the group's top-left corner. The second test changes the content between two frames and expects
 * the height to follow.
 */
#include "UITestSupport.h"

#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/GridLayoutGroup.h"
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"
#include "platform/ui/LayoutElement.h"
#include "platform/ui/Text.h"

#include <functional>
#include <vector>

namespace ob::test {
namespace {

using LayoutGroupTest = UIFixture;

// A child's layout sizes (-1: none).
struct ChildSpec {
    float minW = -1, prefW = -1, flexW = -1, minH = -1, prefH = -1, flexH = -1;
    // Starting size of the child. It shows in the result only where the group does not set the
    // size itself, as in the row of fixed sizes and for the ignored child.
    Vector2 size{30, 30};
    bool ignore = false;
};

// Child rectangles relative to the group's top-left corner: x right, y down.
struct Placed {
    float x, y, w, h;
};

// The children and expected lists run in parallel: expected needs an entry for each child,
// including ignored ones, because the check indexes both with the same number.
struct LayoutCase {
    const char* name;
    std::function<void(GameObject*)> setup;
    std::vector<ChildSpec> children;
    std::vector<Placed> expected;
    Vector2 groupSize{300, 200};
};

TEST_F(LayoutGroupTest, PlacesChildren) {
    // Makes a setup function for a column. The inner lambda copies its captures, since the
    // parameters are gone by the time the case runs.
    auto vertical = [](float spacing, bool expandH, RectOffset padding = {}) {
        return [=](GameObject* go) {
            auto* g = go->AddComponent<VerticalLayoutGroup>();
            g->SetSpacing(spacing);
            g->SetPadding(padding);
            g->SetChildForceExpandHeight(expandH);
        };
    };
    // In the padded column, the width is 300 - 10 - 20 = 270 and the tops are 10, 10 + 20 + 5 = 35
    // and 35 + 30 + 5 = 70. With force expand, the surplus of 200 - 40 = 160 is halved, so both
    // children become 20 + 80 = 100 high. The ignored child stays centred at its own size: (300 -
    // 7) / 2 = 146.5 and (200 - 7) / 2 = 96.5.
    const LayoutCase cases[] = {
        {"column of preferred heights, padded",
         vertical(5, false, {10, 20, 10, 0}),
         {{.prefH = 20}, {.prefH = 30}, {.prefH = 40}},
         {{10, 10, 270, 20}, {10, 35, 270, 30}, {10, 70, 270, 40}}},
        {"column spread by force expand",
         vertical(0, true),
         {{.prefH = 20}, {.prefH = 20}},
         {{0, 0, 300, 100}, {0, 100, 300, 100}}},
        {"row sharing the surplus by flexible size",
         [](GameObject* go) {
             // The surplus is 300 - 10 - (40 + 60) = 190. It is split 1 to 2, giving widths of 40
             // + 63.33 and 60 + 126.67.
             auto* g = go->AddComponent<HorizontalLayoutGroup>();
             g->SetSpacing(10);
             g->SetChildForceExpandWidth(false);
             g->SetChildForceExpandHeight(false);
         },
         {{.prefW = 40, .flexW = 1, .prefH = 10}, {.prefW = 60, .flexW = 2, .prefH = 10}},
         {{0, 0, 40 + 190.0f / 3, 10}, {40 + 190.0f / 3 + 10, 0, 60 + 380.0f / 3, 10}}},
        {"row squeezed between min and preferred",
         [](GameObject* go) {
             // The preferred widths need 400 and the minimum widths 200, but there are 300. That
             // is halfway, so each child gets the midpoint between 100 and 200.
             auto* g = go->AddComponent<HorizontalLayoutGroup>();
             g->SetChildForceExpandWidth(false);
         },
         {{.minW = 100, .prefW = 200}, {.minW = 100, .prefW = 200}},
         {{0, 0, 150, 200}, {150, 0, 150, 200}}},
        {"row of fixed sizes centred, last first",
         [](GameObject* go) {
             // The children together are 80 wide, so the row starts at (300 - 80) / 2 = 110.
             // Reversed, the 30 wide child comes first and the 50 wide one follows at 140. Each is
             // centred vertically by its own height: (200 - 20) / 2 = 90 and (200 - 40) / 2 = 80.
             auto* g = go->AddComponent<HorizontalLayoutGroup>();
             g->SetChildControlWidth(false);
             g->SetChildControlHeight(false);
             g->SetChildForceExpandWidth(false);
             g->SetChildForceExpandHeight(false);
             g->SetChildAlignment(TextAnchor::MiddleCenter);
             g->SetReverseArrangement(true);
         },
         {{.size = {50, 20}}, {.size = {30, 40}}},
         {{140, 90, 50, 20}, {110, 80, 30, 40}}},
        {"ignored child left alone",
         vertical(0, false),
         {{.prefH = 20}, {.size = {7, 7}, .ignore = true}, {.prefH = 20}},
         {{0, 0, 300, 20}, {146.5f, 96.5f, 7, 7}, {0, 20, 300, 20}}},
        {"grid with two columns",
         [](GameObject* go) {
             // A column step is 50 + 10 = 60 and a row step 40 + 5 = 45. The width of 300 would
             // hold all three cells in one row, so it is the constraint that sends the third to a
             // second row.
             auto* g = go->AddComponent<GridLayoutGroup>();
             g->SetCellSize({50, 40});
             g->SetSpacing({10, 5});
             g->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
             g->SetConstraintCount(2);
         },
         {{}, {}, {}},
         {{0, 0, 50, 40}, {60, 0, 50, 40}, {0, 45, 50, 40}}},
        {"grid filling the width, from the lower right",
         [](GameObject* go) {
             // Five cells need 5 * 50 + 4 * 10 = 290, exactly the group's width. Filling starts at
             // x 240 and moves left by 60.
             auto* g = go->AddComponent<GridLayoutGroup>();
             g->SetCellSize({50, 50});
             g->SetSpacing({10, 10});
             g->SetStartCorner(GridLayoutGroup::Corner::LowerRight);
         },
         {{}, {}, {}, {}, {}, {}},
         // Five columns fit in 290; the sixth cell starts the second row, which is the upper one.
         {{240, 60, 50, 50}, {180, 60, 50, 50}, {120, 60, 50, 50}, {60, 60, 50, 50}, {0, 60, 50, 50}, {240, 0, 50, 50}},
         {290, 110}},
    };
    Canvas* canvas = MakeCanvas();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* group = DefaultControls::CreateUIObject("Group", canvas->GetTransform());
        Place(group, {400, 300}, c.groupSize);
        c.setup(group->GetGameObject());
        std::vector<RectTransform*> children;
        for (const ChildSpec& want : c.children) {
            RectTransform* child = DefaultControls::CreateUIObject("Child", group->GetTransform(), want.size);
            auto* e = child->GetGameObject()->AddComponent<LayoutElement>();
            e->SetMinWidth(want.minW);
            e->SetPreferredWidth(want.prefW);
            e->SetFlexibleWidth(want.flexW);
            e->SetMinHeight(want.minH);
            e->SetPreferredHeight(want.prefH);
            e->SetFlexibleHeight(want.flexH);
            e->SetIgnoreLayout(want.ignore);
            children.push_back(child);
        }
        // The bounds are read only after this frame, when the layout has been applied.
        Frame();
        UIRect g = group->WorldBounds();
        for (size_t i = 0; i < children.size(); ++i) {
            UIRect r = children[i]->WorldBounds();
            EXPECT_NEAR(r.x - g.x, c.expected[i].x, 0.01f) << "child " << i;
            // World y grows upward, while the expected y grows downward from the group's top, so
            // the top edges are subtracted. A group centred at y 300 and 200 high has its top at
            // 400; a child whose top is at 390 gives 10.
            EXPECT_NEAR(g.YMax() - r.YMax(), c.expected[i].y, 0.01f) << "child " << i;
            EXPECT_NEAR(r.width, c.expected[i].w, 0.01f) << "child " << i;
            EXPECT_NEAR(r.height, c.expected[i].h, 0.01f) << "child " << i;
        }
        // The canvas is shared by the cases, so each removes its own group.
        DestroyImmediate(group->GetGameObject());
    }
}

// The list starts only 10 high, so a correct height can come only from the fitter.
TEST_F(LayoutGroupTest, FitterGrowsTheGroupToItsContentAndFollowsChanges) {
    Canvas* canvas = MakeCanvas();
    RectTransform* list = DefaultControls::CreateUIObject("List", canvas->GetTransform());
    Place(list, {400, 300}, {200, 10});
    auto* group = list->GetGameObject()->AddComponent<VerticalLayoutGroup>();
    group->SetSpacing(4);
    group->SetPadding({2, 2, 3, 5});
    group->SetChildForceExpandHeight(false);
    list->GetGameObject()->AddComponent<ContentSizeFitter>()->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
    Text* label = DefaultControls::CreateText(list->GetTransform(), "One line", 20);
    RectTransform* row = DefaultControls::CreateUIObject("Row", list->GetTransform());
    row->GetGameObject()->AddComponent<LayoutElement>()->SetPreferredHeight(30);
    Frame();
    // Measured, not written as a number, because the line height depends on the font. It is taken
    // while the label still has one line, as the later check doubles it.
    const float lineHeight = label->PreferredHeight();
    EXPECT_GT(lineHeight, 20.0f);
    // Top padding, the text line, spacing, the row, and bottom padding.
    EXPECT_NEAR(list->Size().y, 3 + lineHeight + 4 + 30 + 5, 0.01f);

    // Wrapped text asks for more height; a hidden child gives its room back.
    label->SetText("One line\nand another");
    row->GetGameObject()->SetActive(false);
    Frame();
    // The spacing of 4 disappears along with the row, since only one child is left to lay out.
    EXPECT_NEAR(list->Size().y, 3 + 2 * lineHeight + 5, 0.01f);
}

} // namespace
} // namespace ob::test
