/*
 * Drives the stock UI controls through injected mouse, key and text input and checks their values,
 * events and layout. Tests build a control under a fresh canvas, place it by centre and size in
 * window pixels with y upwards, and run a frame before the first input so that the layout is in
 * place. Injected text and keys take effect in the next Frame. Callbacks append to local vectors,
 * which show the order and number of notifications as well as the final value.
 */
#include "UITestSupport.h"

#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/HorizontalOrVerticalLayoutGroup.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/ui/ToggleGroup.h"

#include <string>
#include <vector>

namespace ob::test {
namespace {

using ControlsTest = UIFixture;

RectTransform* RectOf(Component* c) { return RectTransform::Find(c->GetGameObject()); }

TEST_F(ControlsTest, SliderFollowsPressesAndDrags) {
    Canvas* canvas = MakeCanvas();
    Slider* slider = DefaultControls::CreateSlider(canvas->GetTransform());
    // The handle slides over 180 px: from x 310 to 490.
    Place(RectOf(slider), {400, 300}, {200, 20});
    slider->SetMinValue(0);
    slider->SetMaxValue(10);
    std::vector<float> changes;
    slider->onValueChanged.Connect([&](float v) { changes.push_back(v); });
    Frame();

    // 45 of the 180 px is a quarter of the range 0 to 10, hence 2.5 and a handle centre at 310 +
    // 45 = 355.
    Click({310 + 45, 300});
    EXPECT_NEAR(slider->GetValue(), 2.5f, 1e-3f);
    EXPECT_NEAR(Center(slider->handleRect.Get()).x, 355.0f, 1e-3f) << "the handle went to the press";

    // Grabbing the handle off-centre keeps the offset: it moves with the pointer, no jump.
    Drag({355 + 6, 300}, {355 + 6 + 90, 300});
    // The handle moves the same 90 px as the pointer, from 355 to 445: (445 - 310) / 180 = 0.75.
    // Without the kept offset of 6 px the value would be about 7.83.
    EXPECT_NEAR(slider->GetValue(), 7.5f, 1e-3f);
    Drag({445, 300}, {800, 300});
    EXPECT_EQ(slider->GetValue(), 10.0f) << "clamped at the end";

    slider->SetWholeNumbers(true);
    // 47 / 180 of the range is about 2.6, which rounds to 3.
    Click({310 + 47, 300});
    EXPECT_EQ(slider->GetValue(), 3.0f);
    slider->SetDirection(Slider::Direction::RightToLeft);
    // The same press at a quarter from the left is now three quarters from the right: 7.5, rounded
    // to 8. The fill then covers 0.8 of the width and starts at anchor 0.2.
    Click({310 + 45, 300});
    EXPECT_EQ(slider->GetValue(), 8.0f);
    // Fill follows the value from the right end.
    EXPECT_NEAR(RectOf(slider->fillRect.Get())->GetAnchorMin().x, 0.2f, 1e-4f);
    EXPECT_EQ(changes.back(), 8.0f);
    slider->SetValueWithoutNotify(1.0f);
    // The value is now 1, but the last logged change is still 8 because no event was sent.
    EXPECT_EQ(changes.back(), 8.0f);
}

TEST_F(ControlsTest, DropdownOpensAListAndTakesTheClickedOption) {
    Canvas* canvas = MakeCanvas();
    Dropdown* dropdown = DefaultControls::CreateDropdown(canvas->GetTransform(), {"Один", "Two", "Three"});
    Place(RectOf(dropdown), {400, 400}, {160, 30});
    // Something under where the list opens, which must not get the list's clicks.
    Button* under = DefaultControls::CreateButton(canvas->GetTransform(), "Under");
    // Covers y 280 to 380, just below the dropdown's lower edge at 385, so the open list lies over
    // it.
    Place(RectOf(under), {400, 330}, {160, 100});
    int underClicks = 0;
    under->onClick.Connect([&] { ++underClicks; });
    std::vector<int> changes;
    dropdown->onValueChanged.Connect([&](int v) { changes.push_back(v); });
    Frame();
    EXPECT_EQ(dropdown->captionText->GetText(), "Один");

    Click({400, 400});
    ASSERT_TRUE(dropdown->IsExpanded());
    std::vector<Toggle*> items = dropdown->ListItems();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0]->GetIsOn());
    // Items stack downwards from the dropdown's lower edge.
    EXPECT_GT(Center(RectOf(items[0])).y, Center(RectOf(items[2])).y);
    EXPECT_LT(Center(RectOf(items[0])).y, 385.0f);

    Click(Center(RectOf(items[2])));
    Frame();
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->GetValue(), 2);
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(dropdown->captionText->GetText(), "Three");
    EXPECT_EQ(underClicks, 0);

    // Clicking beside the open list closes it and changes nothing.
    Click({400, 400});
    ASSERT_TRUE(dropdown->IsExpanded());
    // This point is outside both the dropdown and the button under the list, so a close is the one
    // effect expected.
    Click({50, 50});
    Frame();
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_EQ(dropdown->GetValue(), 2);
    EXPECT_EQ(underClicks, 0);
    EXPECT_EQ(FindObjectsOfType<Canvas>().size(), 1u) << "list and blocker are gone";
}

TEST_F(ControlsTest, ToggleGroupKeepsOneOn) {
    Canvas* canvas = MakeCanvas();
    ToggleGroup* group =
        DefaultControls::CreateUIObject("Group", canvas->GetTransform())->GetGameObject()->AddComponent<ToggleGroup>();
    std::vector<Toggle*> toggles;
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        Toggle* t = DefaultControls::CreateToggle(group->GetTransform(), "Option " + std::to_string(i));
        Place(RectOf(t), {400, 300.0f - 40.0f * static_cast<float>(i)}, {160, 20});
        // Starts off and silent, so that no toggle is on when the group first runs and the group
        // itself has to pick one.
        t->SetIsOnWithoutNotify(false);
        t->SetGroup(group);
        // The index is captured by value because the loop variable is gone by the time a toggle
        // fires; the log is shared by reference.
        t->onValueChanged.Connect([&log, i](bool on) { log.push_back(std::to_string(i) + (on ? " on" : " off")); });
        toggles.push_back(t);
    }
    Frame();
    EXPECT_TRUE(toggles[0]->GetIsOn()) << "a group without switch-off turns one on";
    // Drops what the setup and first frame may have logged, so the next comparison holds just the
    // click's events.
    log.clear();
    Click(Center(RectOf(toggles[1])));
    // The order matters: the old toggle reports off before the new one reports on.
    EXPECT_EQ(log, (std::vector<std::string>{"0 off", "1 on"}));
    Click(Center(RectOf(toggles[1])));
    EXPECT_TRUE(toggles[1]->GetIsOn()) << "the one that is on stays on";
    EXPECT_EQ(group->ActiveToggles(), std::vector<Toggle*>{toggles[1]});
    group->allowSwitchOff = true;
    Click(Center(RectOf(toggles[1])));
    EXPECT_FALSE(group->AnyTogglesOn());
    // The check mark fades with the value.
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
    EXPECT_EQ(toggles[1]->graphic->GetTint().a, 0.0f);
}

// One row of the typing table: the field's settings, the text sent in and the text that should
// remain. A limit of 0 means no limit.
struct TypingCase {
    InputField::ContentType type;
    int limit;
    const char* typed;
    const char* text;
};

TEST_F(ControlsTest, InputFieldFiltersWhatIsTyped) {
    using Type = InputField::ContentType;
    // The integer row keeps a minus at the front only, so the letter, the second minus and the
    // point vanish. The decimal row turns the comma into a point and then drops the second
    // separator: -3,14.15x becomes -3.1415. The alphanumeric row loses the Cyrillic letter along
    // with the hyphen and the space.
    const TypingCase cases[] = {
        {Type::Standard, 0, "Привет, мир!", "Привет, мир!"}, {Type::Standard, 5, "abcdefgh", "abcde"},
        {Type::IntegerNumber, 0, "-12a-3.4", "-1234"},       {Type::DecimalNumber, 0, "-3,14.15x", "-3.1415"},
        {Type::Alphanumeric, 0, "ab-9 Щc", "ab9c"},          {Type::Pin, 0, "12-34", "1234"},
    };
    Canvas* canvas = MakeCanvas();
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.typed);
        InputField* field = DefaultControls::CreateInputField(canvas->GetTransform());
        Place(RectOf(field), {400, 300}, {300, 30});
        field->SetContentType(c.type);
        field->SetCharacterLimit(c.limit);
        Frame();
        Click({400, 300});
        ASSERT_TRUE(field->IsFocused());
        Input::InjectText(c.typed);
        Frame();
        EXPECT_EQ(field->GetText(), c.text);
        // The next case puts its field on the same spot, so this one must be gone at once or it
        // could take the click.
        DestroyImmediate(field->GetGameObject());
    }
}

TEST_F(ControlsTest, InputFieldEditsAtTheCaretAndEndsOnEnterOrEscape) {
    Canvas* canvas = MakeCanvas();
    InputField* field = DefaultControls::CreateInputField(canvas->GetTransform(), "Name");
    Place(RectOf(field), {400, 300}, {300, 30});
    std::vector<std::string> log;
    field->onValueChanged.Connect([&](const std::string& t) { log.push_back("changed " + t); });
    field->onEndEdit.Connect([&](const std::string& t) { log.push_back("end " + t); });
    field->onSubmit.Connect([&](const std::string& t) { log.push_back("submit " + t); });
    Frame();
    EXPECT_TRUE(field->placeholder->IsEnabled());
    Click({400, 300});
    Input::InjectText("Ок");
    Frame();
    EXPECT_FALSE(field->placeholder->IsEnabled());
    EXPECT_EQ(field->textComponent->GetText(), "Ок");
    // Moves the caret from the end to between the two letters, in a frame of its own.
    Input::InjectKey(KeyCode::LeftArrow, true);
    Frame();
    Input::InjectKey(KeyCode::LeftArrow, false);
    // The rest is queued for a single frame and has to be handled in the order sent: x gives Оxк,
    // the first Backspace gives Ок, the second к. The release between the two presses makes the
    // second a new key press instead of a held key.
    Input::InjectText("x");
    Input::InjectKey(KeyCode::Backspace, true);
    Input::InjectKey(KeyCode::Backspace, false);
    Input::InjectKey(KeyCode::Backspace, true);
    Frame();
    EXPECT_EQ(field->GetText(), "к");
    EXPECT_EQ(field->GetCaretPosition(), 0);
    Input::InjectKey(KeyCode::Return, true);
    Frame();
    EXPECT_FALSE(field->IsFocused());
    // Typing two letters in one frame still sends two change events, and Enter sends the end of
    // the edit before the submit.
    EXPECT_EQ(log, (std::vector<std::string>{"changed О", "changed Ок", "changed Оxк", "changed Ок", "changed к",
                                             "end к", "submit к"}));

    // Escape gives back what the field had when the edit began.
    Click({400, 300});
    ASSERT_TRUE(field->IsFocused());
    Input::InjectText("zz");
    Frame();
    Input::InjectKey(KeyCode::Escape, true);
    Frame();
    EXPECT_EQ(field->GetText(), "к");
    EXPECT_FALSE(field->IsFocused());

    // Selecting something else ends the edit.
    Click({400, 300});
    Input::InjectText("!");
    Frame();
    // Removes the change event for the typed mark, so the log shows that losing focus sends an end
    // and no submit.
    log.clear();
    Click({20, 20});
    EXPECT_EQ(log, std::vector<std::string>{"end к!"});
}

TEST_F(ControlsTest, ScrollViewScrollsByDragAndWheelWithinItsContent) {
    Canvas* canvas = MakeCanvas();
    ScrollRect* scroll = DefaultControls::CreateScrollView(canvas->GetTransform());
    Place(RectOf(scroll), {400, 300}, {200, 200});
    scroll->horizontal = false;
    scroll->movementType = ScrollRect::MovementType::Clamped;
    scroll->inertia = false;
    RectTransform* content = scroll->content.Get();
    // Content 600 high in a view of 200 leaves 400 units to scroll, the figure behind the
    // positions below.
    content->SetSizeDelta({0, 600});
    Button* row = DefaultControls::CreateButton(content->GetTransform(), "Row");
    RectTransform* rowRect = RectOf(row);
    // Hangs the row from the content's top edge at full width: 50 units down and 50 high, so at
    // the start it spans window y 300 to 350.
    rowRect->SetAnchors({0, 1}, {1, 1});
    rowRect->SetPivot({0.5f, 1});
    rowRect->SetSizeDelta({0, 50});
    rowRect->SetAnchoredPosition({0, -50});
    int clicks = 0;
    row->onClick.Connect([&] { ++clicks; });
    Frame();
    EXPECT_NEAR(scroll->GetVerticalNormalizedPosition(), 1.0f, 1e-4f) << "starts at the top";

    // A drag that starts on the row scrolls and does not click it.
    Drag({400, 300}, {400, 400});
    // Pulling up by 100 px raises the content by 100, and 1 - 100 / 400 gives the normalized 0.75.
    EXPECT_NEAR(content->GetAnchoredPosition().y, 100.0f, 1e-3f);
    EXPECT_EQ(clicks, 0);
    EXPECT_NEAR(scroll->GetVerticalNormalizedPosition(), 0.75f, 1e-4f);
    // Clamped at the bottom end.
    Drag({400, 300}, {400, 800});
    // 100 + 500 would be 600, but the range ends at 400.
    EXPECT_NEAR(content->GetAnchoredPosition().y, 400.0f, 1e-3f);
    EXPECT_NEAR(scroll->GetVerticalNormalizedPosition(), 0.0f, 1e-4f);

    // The wheel scrolls 20 units a step; away from the player shows what is above.
    Input::InjectMouseMove({400, 300});
    Input::InjectMouseScroll({0, 3});
    Frame();
    // Three steps of 20 take 60 off the 400.
    EXPECT_NEAR(content->GetAnchoredPosition().y, 340.0f, 1e-3f);

    scroll->SetVerticalNormalizedPosition(1.0f);
    Frame();
    Click(Center(rowRect));
    EXPECT_EQ(clicks, 1) << "a click without a drag reaches the row";
    // The viewport clips: scrolled out of view, the row is neither drawn nor hit.
    content->SetAnchoredPosition({0, 300});
    Frame();
    EXPECT_GE(UISystem::Get().LastStats().graphicsCulled, 2);
    Click({400, 395});
    EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, ElasticScrollViewSpringsBack) {
    Canvas* canvas = MakeCanvas();
    ScrollRect* scroll = DefaultControls::CreateScrollView(canvas->GetTransform());
    Place(RectOf(scroll), {400, 300}, {200, 200});
    scroll->horizontal = false;
    Frame();
    // Press, move and release are separate here so that the offset can be read while the pointer
    // still holds the content. The movement type is left at its default, which has to be the
    // elastic one for this test.
    Press({400, 300});
    Input::InjectMouseMove({400, 200});
    Frame();
    float pulled = scroll->content->GetAnchoredPosition().y;
    EXPECT_LT(pulled, 0.0f);
    EXPECT_GT(pulled, -100.0f) << "rubber band: less than the pointer moved";
    Release();
    for (int i = 0; i < 120; ++i) {
        Frame();
    }
    EXPECT_NEAR(scroll->content->GetAnchoredPosition().y, 0.0f, 0.5f);
}

} // namespace
} // namespace ob::test
