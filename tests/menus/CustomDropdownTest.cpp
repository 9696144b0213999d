/*
 * Drives a CustomDropdown through its public calls, simulated clicks and simulated time, and
 * checks its value, caption, list items, events and fades. Apart from the glyph test, each test
 * builds its dropdown with Make on a Screen canvas, changes it, lets time pass with Frame or
 * RunSeconds, and then reads the fields back. Opening, fading and teardown are spread over time,
 * so many checks hold only at their place in the sequence. Some tests also change state outside
 * the dropdown, namely the language, a stored preference, the installed platform or the screen's
 * refresh rate.
 */
#include "menus/CustomDropdown.h"

#include "DropdownTestSupport.h"
#include "menus/Dropdown_FpsLimit.h"
#include "menus/Dropdown_Keyboard.h"
#include "platform/core/GameObject.h"
#include "platform/render/Screen.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace menus_test {
namespace {

using CustomDropdownTest = DropdownFixture;

// Valid indices are 0 to 2, and each option has different text in the two languages, so a caption
// shows both which option and which language was used.
std::vector<OptionData> Three() {
    return {OptionData::Named("Один", "One"), OptionData::Named("Два", "Two"), OptionData::Named("Три", "Three")};
}

TEST_F(CustomDropdownTest, SetValueClampsToTheOptionsAndNotifiesOnlyOnChange) {
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, Three());
    std::vector<int> changes;
    // The listener captures the vector by reference; clearing it before a call leaves only the
    // notifications of that call.
    dropdown->m_OnValueChanged.Connect([&](int v) { changes.push_back(v); });
    Frame();

    struct Case {
        int set;
        bool notify;
        bool force;
        int expected;
        std::vector<int> fired;
    };
    // The rows share one dropdown and must stay in this order, because each starts from the value
    // the row before it left. Row two counts as "the same value" only because row one clamped 5 to
    // 2. The last row moves from -1 to 0 silently, and the check without options below relies on
    // that 0.
    const Case cases[] = {
        {5, true, false, 2, {2}},                              // past the end: the last option
        {2, true, false, 2, {}},                               // the same value: nothing
        {2, true, true, 2, {2}},                               // unless forced
        {-7, true, false, -1, {-1}},                           // below -1: the custom entry
        {-1, true, false, -1, {}},   {0, false, false, 0, {}}, // without notification
    };
    for (const Case& c : cases) {
        changes.clear();
        dropdown->SetValue(c.set, c.notify, c.force);
        EXPECT_EQ(dropdown->value(), c.expected) << "SetValue(" << c.set << ")";
        EXPECT_EQ(changes, c.fired) << "SetValue(" << c.set << ")";
    }

    dropdown->ClearOptions();
    changes.clear();
    dropdown->SetValue(3);
    EXPECT_EQ(dropdown->value(), 0) << "no options: nothing happens unless forced";
    EXPECT_TRUE(changes.empty());
    // With no options the last index is 0 - 1 = -1, which is also the custom entry, so a forced 3
    // ends at -1 and is reported as -1.
    dropdown->SetValue(3, true, true);
    EXPECT_EQ(dropdown->value(), -1) << "with no options only the custom entry can be shown";
    EXPECT_EQ(changes, std::vector<int>{-1});
}

TEST_F(CustomDropdownTest, CaptionAndCustomEntryFollowTheLanguage) {
    std::vector<OptionData> options = Three();
    options[2].m_EnglishName.clear(); // an option with a Russian name only
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, options);
    ob::GameObject* placeholder = dropdown->m_Placeholder->GetGameObject();
    Frame();

    struct Case {
        const char* language;
        int value;
        std::string caption;
        bool placeholderShown;
    };
    // The Russian row for option 2 comes directly before the English one, so the text that stays
    // in the last row is the "Три" just shown.
    const Case cases[] = {
        {"RU", 1, "Два", false},    {"EN", 1, "Two", false}, {"RU", -1, "Пользоват.", true},
        {"EN", -1, "Custom", true}, {"RU", 2, "Три", false}, {"EN", 2, "Три", false}, // no English name: the text stays
    };
    for (const Case& c : cases) {
        Language(c.language);
        // Force is needed because some neighbouring rows change only the language. Row two sets 1
        // while the value is already 1, and without force that call would do nothing and leave
        // "Два" in the caption.
        dropdown->SetValue(c.value, false, true);
        EXPECT_EQ(dropdown->m_CaptionText->GetText(), c.caption) << c.language << " " << c.value;
        EXPECT_EQ(placeholder->ActiveSelf(), c.placeholderShown) << c.language << " " << c.value;
        for (size_t i = 0; i < dropdown->m_Options.size(); ++i) {
            // For the value -1 no index matches, so this also checks that the custom entry leaves
            // every option unmarked.
            EXPECT_EQ(dropdown->m_Options[i].m_Selected, static_cast<int>(i) == c.value)
                << "only the shown option is marked";
        }
    }
}

TEST_F(CustomDropdownTest, RefreshLanguageTakesAnEmptyRussianNameButKeepsTextForAnEmptyEnglishOne) {
    std::vector<OptionData> options = {OptionData::Named("", "Blank in Russian"), OptionData::Named("Только", "")};
    // This text matches neither name of the option, so finding it later proves that the English
    // refresh did not write to it.
    options[1].m_Text = "shown";
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, options);
    // English has to come first: the Russian pass overwrites both texts, after which "shown" would
    // no longer be there to check.
    Language("EN");
    dropdown->RefreshLanguage();
    EXPECT_EQ(dropdown->m_Options[0].m_Text, "Blank in Russian");
    EXPECT_EQ(dropdown->m_Options[1].m_Text, "shown");
    Language("RU");
    dropdown->RefreshLanguage();
    EXPECT_EQ(dropdown->m_Options[0].m_Text, "");
    EXPECT_EQ(dropdown->m_Options[1].m_Text, "Только");
}

TEST_F(CustomDropdownTest, CarListMarksTheChosenCarAndLockedAdvertCars) {
    Language("EN");
    // The third argument ends up in m_IndividualName and the fourth in m_NeedAd, as the item
    // checks below confirm.
    std::vector<OptionData> cars = {OptionData::Named("Седан", "Sedan", "sedan"),
                                    OptionData::Named("Пикап", "Pickup", "pickup"),
                                    OptionData::Named("Автобус", "Bus", "bus", true)};
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Game, cars);
    dropdown->SetValueWithoutNotify(1);
    Frame();

    Open(dropdown);
    ASSERT_TRUE(dropdown->IsExpanded());
    // In a Game list the marks are part of the item text. Item 1 is chosen and gets the smile
    // directly after its name; item 2 needs an advert and gets a space and the tongue; item 0 is
    // neither and stays plain.
    EXPECT_EQ(ItemTexts(dropdown), (std::vector<std::string>{"Sedan", "Pickup😊", "Bus 😋"}));
    // The object name is made from the index and the text without its mark.
    EXPECT_EQ(dropdown->m_Items[2]->GetGameObject()->GetName(), "Item 2: Bus");
    EXPECT_TRUE(dropdown->m_Items[1]->m_Toggle->GetIsOn());
    EXPECT_FALSE(dropdown->m_Items[0]->m_Toggle->GetIsOn());
    EXPECT_EQ(dropdown->m_Items[2]->m_IndividualName, "bus");
    EXPECT_TRUE(dropdown->m_Items[2]->m_NeedAd);
    dropdown->Hide();
    // Hide only starts the fade, so this waits until the old list is gone before the next Open.
    RunSeconds(0.3);

    // The key is the option's individual name followed by "Unlock", here "bus" + "Unlock". The
    // next opened list picks it up without any change to the options.
    ob::Prefs::SetInt("busUnlock", 1);
    Open(dropdown);
    EXPECT_EQ(ItemTexts(dropdown), (std::vector<std::string>{"Sedan", "Pickup😊", "Bus"})) << "unlocked";
    dropdown->Hide();
    RunSeconds(0.3);

    // The chosen advert car shows the smile, not the tongue.
    ob::Prefs::DeleteKey("busUnlock");
    // The car is locked again and chosen, so both marks could apply to it.
    dropdown->SetValueWithoutNotify(2);
    Open(dropdown);
    EXPECT_EQ(ItemTexts(dropdown), (std::vector<std::string>{"Sedan", "Pickup", "Bus😊"}));
}

// Unlike the Game list, a Settings list marks the choice with a child object of the item, switched
// on or off, and leaves the item text alone.
TEST_F(CustomDropdownTest, SettingsListShowsTheMarkOnlyOnTheChosenItemAndAClickChoosesAnother) {
    Language("RU");
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, Three());
    std::vector<int> changes;
    std::vector<int> opened;
    std::vector<int> closed;
    dropdown->m_OnValueChanged.Connect([&](int v) { changes.push_back(v); });
    dropdown->m_OnDropdownOpened.Connect([&](int v) { opened.push_back(v); });
    dropdown->m_OnDropdownClosed.Connect([&](int v) { closed.push_back(v); });
    Frame();

    Open(dropdown);
    ASSERT_EQ(dropdown->m_Items.size(), 3u);
    EXPECT_EQ(ItemTexts(dropdown), (std::vector<std::string>{"Один", "Два", "Три"})) << "no marks in the text";
    for (size_t i = 0; i < 3; ++i) {
        ob::GameObject* mark = nullptr;
        for (ob::Transform* child : dropdown->m_Items[i]->GetTransform()->Children()) {
            if (child->GetGameObject()->GetName() == "Mark") {
                mark = child->GetGameObject();
            }
        }
        // Every item must own a "Mark" child, including the items where it is hidden.
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->ActiveSelf(), i == 0) << "item " << i;
    }
    // The opened event carries the current value, which is still the initial 0.
    EXPECT_EQ(opened, std::vector<int>{0});

    Click(Center(dropdown->m_Items[2]->m_RectTransform.Get()));
    EXPECT_EQ(dropdown->value(), 2);
    EXPECT_EQ(changes, std::vector<int>{2});
    // The closed event carries the new value, so the choice must be stored before closing is
    // reported. It has also fired already at this point, before the fade has run.
    EXPECT_EQ(closed, std::vector<int>{2});
    EXPECT_EQ(dropdown->m_CaptionText->GetText(), "Три");
    RunSeconds(0.3);
    EXPECT_FALSE(dropdown->IsExpanded()) << "the list is gone once it faded out";
    // The one canvas left is the one from Screen; a leftover list or blocker would raise the
    // count.
    EXPECT_EQ(ob::FindObjectsOfType<ob::Canvas>().size(), 1u) << "list and blocker are gone";
}

TEST_F(CustomDropdownTest, DimmedGroupsComeBackWhenTheListClosesAlsoThroughTheBlocker) {
    ob::Canvas* canvas = Screen();
    ob::RectTransform* groupRect = ob::DefaultControls::CreateUIObject("Group A", canvas->GetTransform());
    ob::CanvasGroup* first = groupRect->GetGameObject()->AddComponent<ob::CanvasGroup>();
    ob::CanvasGroup* second = ob::DefaultControls::CreateUIObject("Group B", canvas->GetTransform())
                                  ->GetGameObject()
                                  ->AddComponent<ob::CanvasGroup>();
    CustomDropdown* dropdown = Make(canvas, TypeDropdown::Settings, Three());
    // One group goes in the single field and the other in the list, so both ways of naming a group
    // to dim are covered.
    dropdown->RootReverseFade = first;
    dropdown->RootReverseFadeList = {second};
    dropdown->m_MinumumAlpha = 0.2f;
    Frame();

    // The item pass must run first: it chooses 1, and the blocker pass then checks that the value
    // is still 1.
    for (const char* closeBy : {"item", "blocker"}) {
        Open(dropdown);
        ASSERT_TRUE(dropdown->IsExpanded()) << closeBy;
        // This is fetched again in each pass, because the list from the previous pass has been
        // torn down.
        ob::CanvasGroup* listGroup = dropdown->m_Dropdown->GetComponent<ob::CanvasGroup>();
        ASSERT_NE(listGroup, nullptr);
        RunSeconds(0.3);
        // The groups fade against the list: they drop to m_MinumumAlpha while the list rises to 1.
        EXPECT_NEAR(first->alpha, 0.2f, 1e-4f) << closeBy;
        EXPECT_NEAR(second->alpha, 0.2f, 1e-4f) << closeBy;
        EXPECT_NEAR(listGroup->alpha, 1.0f, 1e-4f) << closeBy;

        if (std::string(closeBy) == "item") {
            Click(Center(dropdown->m_Items[1]->m_RectTransform.Get()));
        } else {
            Click({30, 30}); // beside the list: the blocker
            EXPECT_EQ(dropdown->value(), 1) << "the blocker chooses nothing";
        }
        // IsExpanded stays true until the fade ends, so it cannot tell an open list from a closing
        // one.
        EXPECT_TRUE(dropdown->IsExpanded()) << "still fading out";
        RunSeconds(0.3);
        EXPECT_FALSE(dropdown->IsExpanded()) << closeBy;
        EXPECT_FLOAT_EQ(first->alpha, 1.0f) << closeBy;
        EXPECT_FLOAT_EQ(second->alpha, 1.0f) << closeBy;
    }

    // Disabling the control while its list is open takes the list and the blocker at once and
    // gives the groups back.
    Open(dropdown);
    RunSeconds(0.3);
    dropdown->SetEnabled(false);
    // No time passes between SetEnabled and these checks, so the list and the dimming must be
    // undone inside that call and not by a fade.
    EXPECT_FALSE(dropdown->IsExpanded());
    EXPECT_FLOAT_EQ(first->alpha, 1.0f);
    Frame();
    EXPECT_EQ(ob::FindObjectsOfType<ob::Canvas>().size(), 1u);
}

TEST_F(CustomDropdownTest, ReopeningWhileTheListFadesOutReplacesItAtOnce) {
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, Three());
    Frame();
    Open(dropdown);
    // The Ref turns false once its object is destroyed, so it can still be tested afterwards,
    // where a raw pointer would dangle.
    ob::Ref<ob::GameObject> firstList = dropdown->m_Dropdown;
    dropdown->Hide();
    ASSERT_TRUE(dropdown->m_Coroutine);
    // Show follows Hide with no frame in between, so the first list is still fading and its
    // teardown is pending in m_Coroutine.
    dropdown->Show();
    EXPECT_TRUE(dropdown->IsExpanded());
    EXPECT_NE(dropdown->m_Dropdown, firstList);
    Frame();
    EXPECT_FALSE(firstList) << "the fading list was destroyed";
    // Half a second is longer than the 0.3 seconds in which the other tests see a closed list
    // disappear, so a teardown left running would have struck by now.
    RunSeconds(0.5);
    EXPECT_TRUE(dropdown->IsExpanded()) << "the old list's delayed teardown does not take the new one";
}

TEST_F(CustomDropdownTest, UnpluggedKeyboardFallsBackToTouchButtonsWithinTwoSeconds) {
    bool keyboard = true;
    // The platform is given the address of the local flag, so setting it to false later acts as
    // pulling the plug.
    ob::DevicePlatform::Install(std::make_unique<PluggableKeyboardPlatform>(&keyboard));
    Language("EN");
    std::vector<OptionData> controls = {OptionData::Named("Кнопки", "Buttons", "Buttons"),
                                        OptionData::Named("Клавиатура", "Keyboard", "Keyboard")};
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, controls);
    dropdown->GetGameObject()->AddComponent<Dropdown_Keyboard>();
    dropdown->SetValueWithoutNotify(1);
    std::vector<int> changes;
    dropdown->m_OnValueChanged.Connect([&](int v) { changes.push_back(v); });
    Frame();

    Open(dropdown);
    EXPECT_EQ(ItemTexts(dropdown)[1], "Keyboard");
    EXPECT_TRUE(dropdown->m_Items[1]->m_Toggle->GetInteractable());
    // This runs past the two-second limit with the keyboard present, to show that the passing of
    // time alone does not change the choice.
    RunSeconds(2.5);
    EXPECT_EQ(dropdown->value(), 1) << "a keyboard is there";

    keyboard = false;
    // The wait is just over two seconds, so a slower fallback fails here.
    RunSeconds(2.05, 0.05);
    EXPECT_EQ(dropdown->value(), 0) << "the controls choice fell back to the touch buttons";
    EXPECT_EQ(changes, std::vector<int>{0});
    // The list was open throughout: its keyboard entry is greyed out and cannot be chosen.
    ASSERT_TRUE(dropdown->IsExpanded());
    // The entry keeps its index and is only wrapped in a colour tag, so the indices of the other
    // options do not shift.
    EXPECT_EQ(ItemTexts(dropdown)[1], "<color=#575757>Keyboard</color>");
    EXPECT_FALSE(dropdown->m_Items[1]->m_Toggle->GetInteractable());
}

TEST_F(CustomDropdownTest, KeyboardEntryIsRemovedOnTheOtherMobilePlatform) {
    struct OtherMobile : ob::DevicePlatform {
        bool IsIOS() const override { return true; }
    };
    ob::DevicePlatform::Install(std::make_unique<OtherMobile>());
    // The keyboard sits in the middle, so its removal has to move "Wheel" from index 2 to 1.
    std::vector<OptionData> controls = {OptionData::Named("Кнопки", "Buttons", "Buttons"),
                                        OptionData::Named("Клавиатура", "Keyboard", "Keyboard"),
                                        OptionData::Named("Руль", "Wheel", "Wheel")};
    CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, controls);
    dropdown->GetGameObject()->AddComponent<Dropdown_Keyboard>();
    // Two frames leave time for the component to edit the options and for its own removal to take
    // effect.
    Frame();
    Frame();
    ASSERT_EQ(dropdown->m_Options.size(), 2u);
    EXPECT_EQ(dropdown->m_Options[1].m_IndividualName, "Wheel");
    EXPECT_EQ(dropdown->GetGameObject()->GetComponent<Dropdown_Keyboard>(), nullptr) << "it removed itself";
}

TEST_F(CustomDropdownTest, FrameRateChoicesFollowTheScreensRefreshRate) {
    struct Case {
        ob::RefreshRate rate;
        size_t choices;
    };
    // Rates are fractions: 60000/1001 is about 59.94 Hz and still offers 60. 88 Hz is enough for
    // the 90 entry while 87999/1000 = 87.999 Hz is not, which pins the limit between the two.
    const Case cases[] = {{{60, 1}, 2}, {{90, 1}, 3}, {{60000, 1001}, 2}, {{88, 1}, 3}, {{87999, 1000}, 2}};
    for (const Case& c : cases) {
        ob::Screen::SetHeadlessRefreshRate(c.rate);
        std::vector<OptionData> rates = {OptionData::Named("30", "30"), OptionData::Named("60", "60"),
                                         OptionData::Named("90", "90")};
        CustomDropdown* dropdown = Make(Screen(), TypeDropdown::Settings, rates);
        // Index 2 is stored before the component is added. With two choices left it must drop to
        // 1, and the caption to "60"; with three it stays at "90".
        dropdown->SetValueWithoutNotify(2);
        dropdown->GetGameObject()->AddComponent<Dropdown_FpsLimit>();
        Frame();
        EXPECT_EQ(dropdown->m_Options.size(), c.choices) << c.rate.Value() << " Hz";
        EXPECT_EQ(dropdown->value(), static_cast<int>(c.choices) - 1) << "a stored top rate follows what is shown";
        EXPECT_EQ(dropdown->m_CaptionText->GetText(), c.choices == 3 ? "90" : "60");
        // Destroying the parent removes this pass's dropdown together with what it was built on,
        // so the next rate starts fresh.
        ob::Destroy(dropdown->GetTransform()->GetParent()->GetGameObject());
        Frame();
    }
    // An empty rate brings back the default of 60 Hz, so the last case's rate does not carry over
    // into later tests.
    ob::Screen::SetHeadlessRefreshRate({});
    EXPECT_DOUBLE_EQ(ob::Screen::CurrentRefreshRate().Value(), 60.0);
}

TEST_F(CustomDropdownTest, TheListMarksAreGlyphsOfTheDefaultFont) {
    std::shared_ptr<ob::Font> font = ob::Font::Default();
    ASSERT_NE(font, nullptr);
    // These are the code points of the smile and the tongue that the car list appends to its item
    // texts.
    for (char32_t mark : {U'\U0001F60A', U'\U0001F60B'}) {
        EXPECT_TRUE(font->HasGlyph(mark)) << static_cast<uint32_t>(mark);
        const ob::Font::Glyph& glyph = font->GetGlyph(mark, 24, ob::FontStyle::Normal);
        EXPECT_GT(glyph.width, 4) << "drawn, not an empty box";
        EXPECT_GT(glyph.height, 4);
        EXPECT_GT(glyph.advance, 0.0f);
    }
}

} // namespace
} // namespace menus_test
