/*
 * Drives a scrollbar through injected mouse input and through its setters, and checks the value,
 * the handle's place and the change notifications. The first test lays the bar out in window
 * pixels, so a press position converts to a value by simple arithmetic; the second leaves the
 * pointer out. Both collect what onValueChanged reports in a local vector.
 */
#include "UITestSupport.h"

#include "platform/ui/Scrollbar.h"

#include <cmath>
#include <limits>
#include <vector>

namespace ob::test {
namespace {

using ScrollbarTest = UIFixture;

RectTransform* RectOf(Component* c) { return RectTransform::Find(c->GetGameObject()); }

TEST_F(ScrollbarTest, TheHandleJumpsToAPressAndFollowsADragFromWhereItWasTaken) {
    Canvas* canvas = MakeCanvas();
    Scrollbar* bar = DefaultControls::CreateScrollbar(canvas->GetTransform());
    // The track is the sliding area, 10 px inside the bar: y 200 to 400. With a handle a quarter of
    // it long, the handle's centre travels from y 225 to 375.
    Place(RectOf(bar), {400, 300}, {20, 220});
    bar->SetDirection(Scrollbar::Direction::BottomToTop);
    bar->SetSize(0.25f);
    std::vector<float> changes;
    bar->onValueChanged.Connect([&](float v) { changes.push_back(v); });
    Frame();
    EXPECT_NEAR(Center(bar->handleRect.Get()).y, 225.0f, 1e-3f) << "value 0 at the bottom";

    Click({400, 300});
    // The press lies 75 px into the 150 px of travel: (300 - 225) / 150 = 0.5.
    EXPECT_NEAR(bar->GetValue(), 0.5f, 1e-4f);
    EXPECT_NEAR(Center(bar->handleRect.Get()).y, 300.0f, 1e-3f) << "the handle's centre went to the press";
    // Taken 6 px above its centre, it keeps that offset under the pointer.
    Drag({400, 306}, {400, 336});
    // The pointer moved 30 px, so the centre went from y 300 to 330, and (330 - 225) / 150 = 0.7.
    EXPECT_NEAR(bar->GetValue(), 0.7f, 1e-4f);
    Drag({400, 330}, {400, 900});
    EXPECT_EQ(bar->GetValue(), 1.0f) << "held at the end";
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), 1.0f);

    bar->SetDirection(Scrollbar::Direction::TopToBottom);
    Click({400, 375});
    EXPECT_NEAR(bar->GetValue(), 0.0f, 1e-4f) << "reversed: value 0 at the top";

    bar->SetInteractable(false);
    // If this press counted, the centre would go to y 225, which is now value 1.
    Click({400, 225});
    EXPECT_NEAR(bar->GetValue(), 0.0f, 1e-4f) << "not interactable: presses do nothing";
}

TEST_F(ScrollbarTest, StepsSnapTheValueAndOnlyChangesAreAnnounced) {
    Canvas* canvas = MakeCanvas();
    Scrollbar* bar = DefaultControls::CreateScrollbar(canvas->GetTransform());
    std::vector<float> changes;
    bar->onValueChanged.Connect([&](float v) { changes.push_back(v); });
    // Three steps leave the values 0, 0.5 and 1.
    bar->SetNumberOfSteps(3);
    struct Step {
        float set, value;
    };
    // The rows share one bar, so whether a row announces anything depends on the value the row
    // before it left: 0.6 snaps to 0.5 again, and -3 and NaN find the value already at 0.
    for (const Step& s : {Step{0.3f, 0.5f}, Step{0.6f, 0.5f}, Step{0.8f, 1.0f}, Step{0.2f, 0.0f}, Step{-3.0f, 0.0f},
                          Step{std::numeric_limits<float>::quiet_NaN(), 0.0f}, Step{7.0f, 1.0f}}) {
        bar->SetValue(s.set);
        EXPECT_EQ(bar->GetValue(), s.value) << s.set;
    }
    EXPECT_EQ(changes, (std::vector<float>{0.5f, 1.0f, 0.0f, 1.0f})) << "repeats are not announced";
    // Going from 1 to 0.5 is a real change, yet the list must stay at four entries.
    bar->SetValueWithoutNotify(0.5f);
    EXPECT_EQ(changes.size(), 4u);
    bar->SetNumberOfSteps(100);
    EXPECT_EQ(bar->GetNumberOfSteps(), Scrollbar::MaxSteps);
    bar->SetSize(2.0f);
    EXPECT_EQ(bar->GetSize(), 1.0f);
}

} // namespace
} // namespace ob::test
