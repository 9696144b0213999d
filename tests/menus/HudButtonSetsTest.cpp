/*
 * Checks the HUD's switchable parts: the police and door button sets, the button that hides the
 * HUD, the free camera's up and down buttons, and the plain lists in the settings panel. The set
 * choice is first tested as a pure function, from facts to sets. The other tests load the real
 * map, act through the car list, injected mouse input or a component's own methods, and read the
 * result from the scene objects. Stored values are written before Load, so that the components
 * find them when their scene starts.
 */
#include "MenuFixture.h"

#include "core/GoMenu.h"
#include "core/invisibleButton.h"
#include "environment/FreeCamManager.h"
#include "menus/ButtonUpDown.h"
#include "menus/CustomDropdown.h"
#include "menus/HudButtonSets.h"
#include "menus/Tavik_Useless.h"
#include "platform/core/Transform.h"
#include "platform/render/QualitySettings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/DefaultControls.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/Image.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/equipment/DoorBusSystem.h"

#include <map>
#include <utility>

namespace {

using menus_test::MapWithMenu;
using Set = GameplayVehicleServices::HudSet;

// Each row gives the situation and the one set it should lead to. The first two facts of a row do
// not matter, since the loops below overwrite them with every mix of lights and doors.
TEST(HudButtonSetsChoice, EachCaseShowsTheSetThatFitsTheCar) {
    using Facts = HudButtonSets::Facts;
    const struct {
        const char* name;
        Facts facts;
        Set set; // for a car with both lights and doors
    } cases[] = {
        {"driven car", {true, true, false, false, false}, Set::Driven},
        {"free camera", {true, true, true, false, false}, Set::FreeCam},
        {"free camera over a spawned car", {true, true, true, true, true}, Set::FreeCam},
        {"spawned car, no playable route", {true, true, false, true, false}, Set::Npc},
        {"spawned car with a playable route", {true, true, false, true, true}, Set::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lights and doors must be judged apart. In the row "free camera" with lights but no
        // doors, police is FreeCam while doors is None.
        for (const bool lights : {false, true}) {
            for (const bool doors : {false, true}) {
                Facts facts = c.facts;
                facts.hasPoliceLights = lights;
                facts.hasBusDoors = doors;
                const GameplayVehicleServices::HudSets sets = HudButtonSets::Choose(facts);
                EXPECT_EQ(sets.police, lights ? c.set : Set::None) << lights << doors;
                EXPECT_EQ(sets.doors, doors ? c.set : Set::None) << lights << doors;
                // This flag reports the car itself, not the choice: a spawned bus with a playable
                // route has no door set, yet hasBusDoors stays true.
                EXPECT_EQ(sets.hasBusDoors, doors);
            }
        }
    }
}

using HudButtonSetsTest = MapWithMenu;

// Which of the six sets show, by name.
std::map<std::string, bool> ShownSets(const GoMenu& go) {
    return {{"police", go.policeButtons->ActiveSelf()},
            {"policeFreeCam", go.policeButtonsFreeCam->ActiveSelf()},
            {"policeNpc", go.policeButtonsNpc->ActiveSelf()},
            {"doors", go.DoorBusButtons->ActiveSelf()},
            {"doorsFreeCam", go.DoorBusButtonsFreeCam->ActiveSelf()},
            {"doorsNpc", go.DoorBusButtonsNpc->ActiveSelf()}};
}

// Starts from all six keys set to false, so comparing whole maps also catches a set that shows
// when it should not. A name outside the six would add a seventh key, and the comparison would
// fail.
std::map<std::string, bool> Only(std::initializer_list<const char*> shown) {
    std::map<std::string, bool> sets{{"police", false}, {"policeFreeCam", false}, {"policeNpc", false},
                                     {"doors", false},  {"doorsFreeCam", false},  {"doorsNpc", false}};
    for (const char* name : shown) {
        sets[name] = true;
    }
    return sets;
}

// One map is taken through a plain car, the police car, the free camera, the bus and a spawned
// bus. The car is asserted to have its equipment before the sets are read, so a changed catalogue
// order fails there and not in the HUD checks.
TEST_F(HudButtonSetsTest, TheSetsFollowThePlayersCarAndTheFreeCamera) {
    Load();
    GoMenu& go = *ob::FindObjectOfType<GoMenu>();
    MenuInGame& menu = *Menu();
    Frames(2);
    EXPECT_EQ(ShownSets(go), Only({})) << "a sedan has neither";

    menu.carselector->value(5); // the police sedan
    Frames(3);
    ASSERT_TRUE(PlayerCar()->policeSounds);
    EXPECT_EQ(ShownSets(go), Only({"police"}));

    FreeCamManager* freeCamera = ob::FindObjectOfType<FreeCamManager>();
    ASSERT_NE(freeCamera, nullptr);
    freeCamera->EnableFreeCam();
    // Makes the HUD choose again at once; the check follows without a frame in between.
    go.ChangedCar();
    EXPECT_EQ(ShownSets(go), Only({"policeFreeCam"}));
    freeCamera->DisableFreeCam();

    Seconds(1.0);
    menu.carselector->value(7); // the bus
    Frames(3);
    ASSERT_TRUE(PlayerCar()->bussys);
    EXPECT_EQ(ShownSets(go), Only({"doors"}));
    for (const ob::Ref<ob::Image>& picture : go.SpritesDoorBus) {
        EXPECT_EQ(picture->GetSprite(), go.SpriteOkDoor);
    }

    // A spawned car chosen to drive: the route panel's sets (no route has a recording yet).
    PlayerCar()->vehicleRole = Tavik_CarControllerV3::VehicleRole::Spawned;
    // Only the role has changed and the car is still the bus, so the choice moves from Driven to
    // Npc for the doors and the police sets stay hidden.
    go.ChangedCar();
    EXPECT_EQ(ShownSets(go), Only({"doorsNpc"}));
}

TEST_F(HudButtonSetsTest, TheHideButtonIsOfferedByTheStoredSwitchAndCanTakeTheScreenshotPlace) {
    const struct {
        int offered;
        int screenButton;
    } cases[] = {{0, 1}, {1, 1}, {1, 0}};
    // The three cases are: not offered, offered in its own place, and offered in the screenshot
    // button's place. The position is compared only when the button is offered.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + "/" + std::to_string(c.screenButton));
        ob::Prefs::SetInt(invisibleButton::OfferedKey, c.offered);
        ob::Prefs::SetInt(invisibleButton::ScreenButtonKey, c.screenButton);
        Load();
        Frames(2);
        // The argument includes inactive objects. Without it the search would miss the button in
        // the first case, where it is switched off.
        invisibleButton* hider = ob::FindObjectOfType<invisibleButton>(true);
        ASSERT_NE(hider, nullptr);
        EXPECT_EQ(hider->GetGameObject()->ActiveSelf(), c.offered == 1);
        if (c.offered == 1) {
            const ob::Vector3 at = hider->GetTransform()->GetPosition();
            const ob::Vector3 screenshot = hider->screenbutton->GetTransform()->GetPosition();
            // Tests both directions: with 0 stored the two buttons must be less than one unit
            // apart, with 1 they must not be.
            EXPECT_EQ(glm::distance(at, screenshot) < 1.0f, c.screenButton == 0);
        }
        engine.Scenes().LoadScene("menu");
        Frames(2);
    }
}

// Takes a snapshot, presses the button twice and compares. The start values are deliberately
// uneven, so a restore that simply wrote 1 everywhere would fail on the fader at 0.8.
TEST_F(HudButtonSetsTest, HidingAndShowingTheHudRestoresEveryAlphaAndFaderExactly) {
    ob::Prefs::SetInt(invisibleButton::OfferedKey, 1);
    ob::Prefs::SetInt(invisibleButton::ScreenButtonKey, 1);
    Load();
    Frames(2);
    invisibleButton& hider = *ob::FindObjectOfType<invisibleButton>();
    ASSERT_FALSE(hider.objtodisable.empty());
    // One hidden object has a fader of its own, set to something of the player's.
    ob::GameObject& controls = *hider.objtodisable.front();
    ob::CanvasGroup* own = controls.GetComponent<ob::CanvasGroup>();
    ASSERT_NE(own, nullptr) << "the controller panel fades with a group of its own";
    own->alpha = 0.8f;
    hider.canvasToDisable.front()->alpha = 1.0f;
    struct Look {
        std::vector<float> alphas;
        std::vector<size_t> faders;
        float ownAlpha;
        bool ownInteractable;
        float image;
        ob::Vector3 position;
    };
    // Counts the faders on each object as well as reading alphas, because hiding adds a fader
    // where an object lacks one, and showing must remove exactly those.
    auto look = [&] {
        Look l;
        for (const ob::Ref<ob::CanvasGroup>& group : hider.canvasToDisable) {
            l.alphas.push_back(group->alpha);
        }
        for (const ob::Ref<ob::GameObject>& object : hider.objtodisable) {
            l.faders.push_back(object->GetComponents<ob::CanvasGroup>().size());
        }
        l.ownAlpha = own->alpha;
        l.ownInteractable = own->interactable;
        l.image = hider.img->GetColor().a;
        l.position = hider.GetTransform()->GetPosition();
        return l;
    };
    const Look before = look();

    Click(*hider.GetGameObject());
    // The flag reads the other way round from its name: false while the HUD is hidden, true while
    // it shows.
    EXPECT_FALSE(hider.hide);
    for (const ob::Ref<ob::CanvasGroup>& group : hider.canvasToDisable) {
        EXPECT_FLOAT_EQ(group->alpha, invisibleButton::HiddenAlpha);
    }
    EXPECT_FLOAT_EQ(own->alpha, 0.0f);
    EXPECT_FALSE(own->interactable);
    EXPECT_FLOAT_EQ(hider.img->GetColor().a, invisibleButton::HiddenButtonAlpha);
    // While the HUD is hidden the button stands at buttonShow's place, and its canvas has a
    // sorting order of its own; the second press must undo both.
    EXPECT_LT(glm::distance(hider.GetTransform()->GetPosition(), hider.buttonShow->GetTransform()->GetPosition()),
              1.0f);
    EXPECT_TRUE(hider.canvas->overrideSorting);

    Click(*hider.GetGameObject());
    const Look after = look();
    EXPECT_TRUE(hider.hide);
    EXPECT_EQ(after.alphas, before.alphas);
    EXPECT_EQ(after.faders, before.faders) << "only the faders the first press added are gone";
    EXPECT_FLOAT_EQ(after.ownAlpha, 0.8f);
    EXPECT_TRUE(after.ownInteractable);
    EXPECT_FLOAT_EQ(after.image, invisibleButton::ShownButtonAlpha);
    EXPECT_LT(glm::distance(after.position, before.position), 0.01f);
    EXPECT_FALSE(hider.canvas->overrideSorting);
}

// The mouse button is injected by hand because the fixture's Click releases it after one frame,
// while here the flag has to be read during the hold.
TEST_F(HudButtonSetsTest, UpAndDownButtonsHoldTheFreeCamerasFlagsWhilePressed) {
    Load();
    FreeCamManager* freeCamera = ob::FindObjectOfType<FreeCamManager>();
    ASSERT_NE(freeCamera, nullptr);
    ob::Canvas* canvas = ob::FindObjectOfType<ob::Canvas>();
    ASSERT_NE(canvas, nullptr);
    ob::Image* up = ob::DefaultControls::CreateImage(canvas->GetTransform(), "Up");
    up->GetRectTransform()->SetSizeDelta({120.0f, 120.0f});
    auto* button = up->GetGameObject()->AddComponent<ButtonUpDown>();
    button->Up = true;
    button->manager = freeCamera;
    // Lets the new button wake and take its size before its centre is read for the press.
    Frames(2);
    const ob::Vector2 at = up->GetRectTransform()->WorldBounds().Center();
    ob::Input::InjectMouseButton(0, true, at);
    Frames(2);
    EXPECT_TRUE(freeCamera->UpPress);
    EXPECT_FALSE(freeCamera->DownPress);
    ob::Input::InjectMouseButton(0, false, at);
    Frames(2);
    EXPECT_FALSE(freeCamera->UpPress);
}

TEST_F(HudButtonSetsTest, TheMenusPlainListsTakeRussianLabelsAndShowTheCurrentChoice) {
    GameState::Settings().Language = "RU";
    ob::QualitySettings::SetQualityLevel(2);
    Load();
    // The lists wake with their panel.
    Menu()->OpenMain();
    Menu()->OpenSettingAllCars();
    Frames(30);
    std::map<Tavik_Useless::Useless, ob::Dropdown*> lists;
    // Keyed by kind, so two lists of the same kind would collapse into one entry and fail the size
    // check. That check also matters for the look-ups below, where operator[] would yield a null
    // pointer for a kind that was not found.
    for (Tavik_Useless* labels : ob::FindObjectsOfType<Tavik_Useless>(true)) {
        lists[labels->useless] = labels->GetGameObject()->GetComponent<ob::Dropdown>();
    }
    ASSERT_EQ(lists.size(), 4u);
    ob::Dropdown& touch = *lists[Tavik_Useless::Useless::MobileControllers];
    ASSERT_GE(touch.options.size(), 4u);
    EXPECT_EQ(touch.options[1].text, "Наклон");
    ob::Dropdown& behavior = *lists[Tavik_Useless::Useless::Behavior];
    ASSERT_GE(behavior.options.size(), 4u);
    EXPECT_EQ(behavior.options[2].text, "Дрифт");
    EXPECT_EQ(lists[Tavik_Useless::Useless::Graphics]->GetValue(), 2);
    EXPECT_EQ(behavior.GetValue(), Tavik_Settings::Instance()->behaviorSelectedIndex);

    // A choice reaches the package: quality, behaviour (stored) and touch controls.
    lists[Tavik_Useless::Useless::Graphics]->SetValue(4);
    EXPECT_EQ(ob::QualitySettings::GetQualityLevel(), 4);
    // The choice must arrive in two places, the stored value and the live settings. The default of
    // -1 tells "nothing stored" apart from a real index.
    behavior.SetValue(1);
    EXPECT_EQ(ob::Prefs::GetInt("LastBeh", -1), 1);
    EXPECT_EQ(Tavik_Settings::Instance()->behaviorSelectedIndex, 1);
    touch.SetValue(3);
    EXPECT_EQ(Tavik_Settings::Instance()->mobileController, Tavik_Settings::MobileController::Joystick);
    // The quality level outlives this test's engine, so it is put back for the tests that follow.
    ob::QualitySettings::Reset();
}

} // namespace
