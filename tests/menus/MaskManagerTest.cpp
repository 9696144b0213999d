#include "menus/MaskManager.h"

#include "DropdownTestSupport.h"
#include "menus/MaskedObject.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Button.h"

#include <gtest/gtest.h>

namespace menus_test {
namespace {

using MaskManagerTest = DropdownFixture;

// A settings screen: a 300×200 mask at the window's centre, a scrolled panel (its own canvas) with
// a button inside the mask and one below it, and a dropdown near the mask's lower edge whose list
// hangs out of the mask.
struct SettingsScreen {
    ob::Canvas* root = nullptr;
    MaskManager* manager = nullptr;
    ob::Canvas* panel = nullptr;
    ob::Button* inside = nullptr;
    ob::Button* below = nullptr;
    CustomDropdown* dropdown = nullptr;
};

SettingsScreen Build(MaskManagerTest& fixture) {
    SettingsScreen s;
    s.root = fixture.Screen();
    ob::RectTransform* screen = ob::DefaultControls::CreateUIObject("Settings", s.root->GetTransform());
    fixture.Place(screen, {400, 300}, {800, 600});
    ob::RectTransform* mask = ob::DefaultControls::CreateUIObject("Mask", screen->GetTransform());
    fixture.Place(mask, {400, 300}, {300, 200});
    ob::RectTransform* panel = ob::DefaultControls::CreateUIObject("Panel", screen->GetTransform());
    fixture.Place(panel, {400, 300}, {800, 600});
    s.panel = panel->GetGameObject()->AddComponent<ob::Canvas>();
    s.inside = ob::DefaultControls::CreateButton(panel->GetTransform(), "Inside");
    fixture.Place(ob::RectTransform::Find(s.inside->GetGameObject()), {400, 300}, {100, 30});
    s.below = ob::DefaultControls::CreateButton(panel->GetTransform(), "Below");
    fixture.Place(ob::RectTransform::Find(s.below->GetGameObject()), {400, 150}, {100, 30});
    // The manager is in the scene before the dropdown wakes and looks for it.
    s.manager = screen->GetGameObject()->AddComponent<MaskManager>();
    s.manager->MaskUi = mask;
    s.dropdown = fixture.Make(s.panel, TypeDropdown::Settings,
                              {OptionData::Named("А", "A"), OptionData::Named("Б", "B"), OptionData::Named("В", "C"),
                               OptionData::Named("Г", "D"), OptionData::Named("Д", "E"), OptionData::Named("Е", "F")},
                              {400, 230});
    return s;
}

TEST_F(MaskManagerTest, CanvasesBelowTheManagerAreClippedToItsMask) {
    SettingsScreen s = Build(*this);
    int inside = 0;
    int below = 0;
    s.inside->onClick.Connect([&] { ++inside; });
    s.below->onClick.Connect([&] { ++below; });
    Frame();
    EXPECT_EQ(s.dropdown->maskManager, s.manager) << "found when the dropdown woke";
    MaskedObject* masked = s.panel->GetGameObject()->GetComponent<MaskedObject>();
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(masked->initialized);
    EXPECT_EQ(s.panel->ClipRect(), (ob::UIRect{-150.0f, -100.0f, 300.0f, 200.0f}));
    EXPECT_EQ(MaskedObject::Instances.size(), 1u);

    Click({400, 300});
    Click({400, 150});
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(below, 0) << "clipped away";

    // A resolution change moves the mask; UpdateMask follows it.
    Place(s.manager->MaskUi.Get(), {400, 250}, {300, 300});
    masked->UpdateMask();
    EXPECT_EQ(s.panel->ClipRect(), (ob::UIRect{-150.0f, -200.0f, 300.0f, 300.0f}));
    Frame();
    Click({400, 150});
    EXPECT_EQ(below, 1);
}

TEST_F(MaskManagerTest, AnOpenDropdownListHangsOutOfTheMask) {
    SettingsScreen s = Build(*this);
    Frame();
    Open(s.dropdown);
    ASSERT_TRUE(s.dropdown->IsExpanded());
    ASSERT_EQ(s.dropdown->m_Items.size(), 6u);
    MaskedObject* listMask = s.dropdown->m_Dropdown->GetComponent<MaskedObject>();
    ASSERT_NE(listMask, nullptr);
    EXPECT_EQ(s.dropdown->m_Dropdown->GetComponent<ob::Canvas>()->ClipRect(),
              (ob::UIRect{-400.0f, -300.0f, 800.0f, 600.0f}))
        << "clipped to the whole root canvas";
    // The last item lies below the mask's lower edge (window y 200) and can still be chosen.
    ob::RectTransform* last = s.dropdown->m_Items[5]->m_RectTransform.Get();
    ASSERT_LT(Center(last).y, 200.0f);
    Click(Center(last));
    EXPECT_EQ(s.dropdown->value(), 5);
}

} // namespace
} // namespace menus_test
