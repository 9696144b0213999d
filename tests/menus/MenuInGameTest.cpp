/*
 * Drives the in-game menu on the loaded map: car choice and respawn, gravity and damage text,
 * adverts, restart, message boxes and panels. Load brings up the map, the menu spawns the player's
 * car from the catalogue, and later actions replace that car or the whole scene. Car, menu and
 * seat pointers are therefore looked up again after such a step, and old ones serve only for
 * comparison. Stored values and game state outlive a scene, so tests that load the map repeatedly
 * go through the plain "menu" scene between passes.
 */
#include "MenuFixture.h"

#include "core/invisibleButton.h"
#include "menus/CustomDropdown.h"
#include "occupants/CarRagdollController.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/KeyCode.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "services/InternetChecker.h"

#include <cmath>
#include <set>

namespace {

using menus_test::MapWithMenu;

// Height is left out, so a car that settles on its springs still counts as standing on the spot.
float HorizontalDistance(const ob::Vector3& a, const ob::Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Needs the map loaded, since the marker is looked up by name in the scene.
ob::Vector3 SpawnPoint() { return ob::GameObject::Find("spawn_point")->GetTransform()->GetPosition(); }

// The preset button that shows as selected; -1 for none.
int SelectedPreset(const MenuInGame& menu) {
    // The loop does not stop at the first match, so a second highlighted button is noticed. By the
    // gravity cases below, 0 is -9.81, 1 is -1.62, 2 is -24.79 and 3 is zero gravity.
    int selected = -1;
    for (int i = 0; i < 4; ++i) {
        if (menu.Buttons[static_cast<size_t>(i)]->GetColor() == MenuInGame::SelectedButton) {
            EXPECT_EQ(selected, -1) << "one preset at most";
            selected = i;
        }
    }
    return selected;
}

// Adds an English start and a way to answer message boxes to the map fixture.
struct MenuInGameTest : MapWithMenu {
    // The map loaded with the menu's texts in English and no notice pending.
    MenuInGame& LoadInEnglish() {
        // Taking the notice here drops whatever loading left behind, so the next TakeNotice
        // reports only what the test itself caused.
        Load();
        TakeNotice();
        GameState::Settings().Language = "EN";
        return *Menu();
    }
    // Answers the message box once its opening transition is over.
    void Answer(const MenuInGame& menu, bool yes) {
        // The click goes through the pointer path to the button's centre, so the box has to be in
        // place and accepting input by then.
        Seconds(1.0);
        Click(*(yes ? menu.Positive : menu.Negative)->GetGameObject());
    }
};

// The id also forms the key under which an advert unlock is stored, so two cars sharing an id
// would be unlocked together. insert reports false in its second member for an id already seen.
TEST(MenuInGameIds, CatalogueIdsAreUniqueSoEveryLookUpFindsTheSameCar) {
    Tavik_DemoVehicles::RegisterResource();
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    ASSERT_TRUE(catalogue);
    std::set<std::string> ids;
    for (const Tavik_DemoVehicles::Tavik_DemoVehicle& car : catalogue->TavikDemoVehicles) {
        EXPECT_FALSE(car.individualId.empty());
        EXPECT_TRUE(ids.insert(car.individualId).second) << car.individualId;
    }
}

// -1 stands for "nothing stored" and must come first, because the later passes write the key. 99
// lies outside the catalogue and falls back to the first car, while 2 picks the third.
TEST_F(MenuInGameTest, TheFirstFrameSpawnsTheMenusCarChoiceAtTheSpawnPoint) {
    for (int stored : {-1, 2, 99}) {
        SCOPED_TRACE(stored);
        if (stored >= 0) {
            ob::Prefs::SetInt("SelectedTavikVehicle", stored);
        }
        Load();
        const std::string expected = stored == 2 ? "sportscoupe" : "sedan";
        EXPECT_EQ(PlayerCarId(), expected) << "without a choice inside the catalogue, the first car";
        EXPECT_EQ(Menu()->selectedVehicleIndividualId, expected);
        EXPECT_EQ(Menu()->carselector->value(), stored == 2 ? 2 : 0) << "the car list shows the car";
        EXPECT_LT(HorizontalDistance(PlayerCar()->GetTransform()->GetPosition(), SpawnPoint()), 0.3f);
        EXPECT_EQ(ob::FindObjectsOfType<Tavik_CarControllerV3>().size(), 1u) << "one car, no spawner beside the menu";
        // Load stops waiting as soon as it finds a car and a menu, so this pass's scene must be
        // gone before the next one calls it.
        engine.Scenes().LoadScene("menu");
        Frames(2);
        GameState::EnterMenu();
    }
}

// Unusable text gives -9.81 without a notice, while a number out of range is held to -30 or 2 with
// one: "5" becomes 2. A preset lights up only for its own value, so -9.8 selects none although
// -9.81 selects the first.
TEST_F(MenuInGameTest, GravityTextTakesEitherSeparatorAndHoldsToItsBounds) {
    MenuInGame& menu = LoadInEnglish();
    const struct {
        const char* text;
        float gravity;
        int preset;
        const char* notice;
    } cases[] = {
        {"", -9.81f, 0, ""},
        {"abc", -9.81f, 0, ""},
        {"nan", -9.81f, 0, ""},
        {"inf", -9.81f, 0, ""},
        {"-inf", -9.81f, 0, ""},
        {"1.5", 1.5f, -1, ""},
        {"1,5", 1.5f, -1, ""},
        {" -1,62 ", -1.62f, 1, ""},
        {"5", 2.0f, -1, "The maximum number is 2. Please try again."},
        {"-31", -30.0f, -1, "The minimum number is -30. Try again."},
        {"-9.81", -9.81f, 0, ""},
        {"-9.8", -9.8f, -1, ""},
        {"0", 0.0f, 3, ""},
        {"-24,79", -24.79f, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the Moon, the cases that expect -9.81 cannot pass merely because that
        // gravity was already in force.
        menu.lune(); // a preset that no case expects first
        EXPECT_FLOAT_EQ(menu.GravityChange(c.text), c.gravity);
        EXPECT_FLOAT_EQ(ob::Physics::GetGravity().y, c.gravity);
        EXPECT_FLOAT_EQ(ob::Physics::GetGravity().x, 0.0f);
        EXPECT_EQ(SelectedPreset(menu), c.preset);
        EXPECT_EQ(TakeNotice(), c.notice);
        // If the field's text cannot be parsed, the fallback is NAN, which equals nothing, so the
        // check fails instead of passing by accident. The comparison is exact, so the text must
        // give back the very value that was applied.
        EXPECT_EQ(MenuInGame::ParseGravity(menu.inputGravity->GetText()).value_or(NAN), c.gravity)
            << "the field shows the value applied";
    }
}

// Uses the real path of clicks, keys and text, where the test above calls GravityChange directly.
TEST_F(MenuInGameTest, GravityTypedIntoTheFieldAppliesWhenEditingEnds) {
    Load();
    MenuInGame& menu = *Menu();
    Click(*menu.MenuButton);
    menu.OpenSettingAllCars();
    Seconds(1.0);
    // The field must be visible before it is clicked, or the click would land on something else.
    ASSERT_TRUE(menu.AllSettCar->ActiveInHierarchy());
    Click(*menu.inputGravity->GetGameObject());
    // Moves the caret behind the old text so that Backspace can clear it. Eight presses are more
    // than a value such as "-9.81" needs.
    Press(ob::KeyCode::End);
    for (int i = 0; i < 8; ++i) {
        Press(ob::KeyCode::Backspace);
    }
    ob::Input::InjectText("-1,62");
    Frames(1);
    // Return ends the editing, and that is what applies the typed text.
    Press(ob::KeyCode::Return);
    EXPECT_FLOAT_EQ(ob::Physics::GetGravity().y, -1.62f);
    EXPECT_EQ(SelectedPreset(menu), 1) << "the Moon button";
}

// Unlike gravity, a fraction is refused, not rounded: "1.5" gives 0. A number too large for an int
// also gives 0 without a notice, whereas 31 is held to 30 with one.
TEST_F(MenuInGameTest, DamageTextIsAWholeNumberWithinThirtyAndNeverStored) {
    MenuInGame& menu = LoadInEnglish();
    const struct {
        const char* text;
        int damage;
        const char* notice;
    } cases[] = {
        {"", 0, ""},
        {"abc", 0, ""},
        {"1.5", 0, ""},
        {"12", 12, ""},
        {"-7", -7, ""},
        {"31", 30, "The maximum number is 30. Please try again."},
        {"-31", -30, "The minimum number is -30. Try again."},
        {"99999999999", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(menu.DamageChange(c.text), c.damage);
        EXPECT_EQ(GameState::Settings().DamageMultiplier, c.damage);
        EXPECT_EQ(menu.inputDamage->GetText(), std::to_string(c.damage));
        EXPECT_EQ(TakeNotice(), c.notice);
    }
    EXPECT_FALSE(ob::Prefs::HasKey("DamageMultiplier"));
}

// Follows one locked car through the whole exchange: the question, the two failure dialogs, the
// reward, and a second choice that no longer asks.
TEST_F(MenuInGameTest, ALockedAdvertCarAsksOnceAndTheRewardUnlocksAndSpawnsIt) {
    Load();
    MenuInGame& menu = *Menu();
    CustomDropdown& list = *menu.carselector;
    // Locks the car at index 3 by hand, so the test does not depend on which cars the catalogue
    // locks.
    list.options()[3].m_NeedAd = true;
    const std::string locked = list.options()[3].m_IndividualName;
    const std::string key = locked + "Unlock";
    GameState::Settings().Language = "EN";

    list.value(3);
    Frames(1);
    EXPECT_EQ(list.value(), 0) << "the list goes back to the car in use";
    EXPECT_EQ(menu.selectedVehicleIndividualId, "sedan");
    EXPECT_EQ(PlayerCarId(), "sedan");
    ASSERT_TRUE(menu.IsAlertShown());
    EXPECT_EQ(menu.alertTittle->GetText(), "Unlock this <color=#FF6C53>skin</color> on a car for ads?");
    EXPECT_EQ(GameState::Application().PendingRewardKey, key);
    // The list is back at 0, so the wanted index has to be kept here for the reward to find the
    // car.
    EXPECT_EQ(menu.IndexCarForReward, 3);

    // No advertising client: Yes ends in the offline or the no-advert dialog, whose Retry asks again.
    InternetChecker::isInit = true;
    // The checker's flags are set by hand, so the dialog that appears does not depend on the
    // machine's real connection. Offline is tested first; the next Answer presses Retry in that
    // dialog, now with the connection reported as present.
    InternetChecker::isInternetAvailable = false;
    Answer(menu, true);
    ASSERT_TRUE(menu.IsAlertShown());
    EXPECT_EQ(menu.alertTittle->GetText(), "<color=#ff0000>No internet</color>\nturn it on for successful download");
    EXPECT_EQ(menu.ButtonCheckpoint->GetText(), "<color=#7FFF3B>Retry</color>");
    InternetChecker::isInternetAvailable = true;
    Answer(menu, true);
    ASSERT_TRUE(menu.IsAlertShown());
    EXPECT_EQ(menu.alertTittle->GetText(),
              "<color=#ff0000>Ads not available</color>\ntry again in a few minutes or check the internet");
    EXPECT_EQ(menu.ButtonStartPoint->GetText(), "<color=#FF8200>Exit</color>");
    // The flags are static and would otherwise carry over into later tests.
    InternetChecker::Reset();

    // The advert pacing reports the reward, a while after the video started.
    Seconds(1.0);
    // The flag is a request that the menu picks up in a later frame and clears. Granting it stores
    // the unlock, closes the dialog, moves the list to the car and spawns it.
    menu.GiveReward = true;
    Frames(3);
    EXPECT_FALSE(menu.GiveReward);
    EXPECT_EQ(ob::Prefs::GetInt(key, 0), 1);
    EXPECT_FALSE(menu.IsAlertShown());
    EXPECT_EQ(list.value(), 3);
    EXPECT_EQ(PlayerCarId(), locked);
    EXPECT_EQ(GameState::Application().PendingRewardKey, key) << "the key stays";

    // Leaves for another car and comes back, so that the second choice of the locked car is a real
    // change.
    list.value(0);
    Frames(2);
    list.value(3);
    Frames(2);
    EXPECT_FALSE(menu.IsAlertShown()) << "an unlocked car asks nothing";
    EXPECT_EQ(PlayerCarId(), locked);
}

// Counted from the first respawn, the second press comes after about 0.5 s and is refused, the
// third after about 0.9 s and works. The third is only about 0.4 s after the refused one, so a
// refused press must not start the block anew.
TEST_F(MenuInGameTest, RespawnTwiceWithinTheBlockSpawnsOnce) {
    Load();
    MenuInGame& menu = *Menu();
    Tavik_CarControllerV3* first = PlayerCar();
    menu.ButtonRespawn();
    Frames(1);
    Tavik_CarControllerV3* second = PlayerCar();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    Seconds(0.5);
    menu.ButtonRespawn();
    Frames(1);
    EXPECT_EQ(PlayerCar(), second) << "within 0.8 s of game time";
    Seconds(0.4);
    menu.ButtonRespawn();
    Frames(1);
    EXPECT_NE(PlayerCar(), second) << "after the block";
}

// The first part checks a real respawn, the second calls UprightHeading alone with poses where a
// heading is hard to read.
TEST_F(MenuInGameTest, ACarOnItsRoofRespawnsUprightFacingTheSameWay) {
    Load();
    MenuInGame& menu = *Menu();
    Tavik_CarControllerV3* car = PlayerCar();
    // On its roof (half a turn about its length, exactly), nose turned 90° to the right: the
    // rotation has no y or w part at all, so the heading cannot be read from those.
    const ob::Quaternion upsideDown =
        ob::Quat::AngleAxis(90.0f, ob::Vec3::Up()) * ob::Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    car->GetTransform()->SetRotation(upsideDown);
    menu.ButtonRespawn();
    Frames(1);
    Tavik_CarControllerV3* respawned = PlayerCar();
    ASSERT_NE(respawned, car);
    const ob::Quaternion rotation = respawned->GetTransform()->GetRotation();
    // A heading taken from the y and w parts would have to normalise a zero length here and could
    // give NaN, so this is asserted before the angles.
    ASSERT_TRUE(std::isfinite(rotation.w) && std::isfinite(rotation.x));
    EXPECT_GT((rotation * ob::Vec3::Up()).y, 0.999f);
    const ob::Vector3 forward = rotation * ob::Vec3::Forward();
    // With forward along +z and right along +x, atan2(x, z) is the heading in degrees to the
    // right, so facing +x gives 90.
    EXPECT_NEAR(std::atan2(forward.x, forward.z) * 180.0f / 3.14159265f, 90.0f, 0.1f);

    // Pitched by 90 degrees either way, the car's forward vector is vertical and has no horizontal
    // part to take a heading from. The last pose shows that the answer must then still be the
    // car's own yaw, 60, and not simply 0.
    const struct {
        ob::Quaternion pose;
        float yaw;
    } poses[] = {{ob::Quat::Euler(0.0f, -45.0f, 0.0f), -45.0f},
                 {ob::Quat::Euler(0.0f, 120.0f, 180.0f), 120.0f},
                 // On its nose or its tail: the heading it had before it pitched over.
                 {ob::Quat::Euler(90.0f, 0.0f, 0.0f), 0.0f},
                 {ob::Quat::Euler(-90.0f, 0.0f, 0.0f), 0.0f},
                 {ob::Quat::Euler(90.0f, 60.0f, 0.0f), 60.0f}};
    for (const auto& p : poses) {
        const ob::Quaternion upright = MenuInGame::UprightHeading(p.pose);
        const ob::Vector3 f = upright * ob::Vec3::Forward();
        EXPECT_GT((upright * ob::Vec3::Up()).y, 0.999f);
        // remainder folds the difference into -180 to 180, so headings of 180 and -180 count as
        // equal instead of 360 apart.
        EXPECT_NEAR(std::remainder(std::atan2(f.x, f.z) * 180.0f / 3.14159265f - p.yaw, 360.0f), 0.0f, 0.1f);
    }
}

// The new car takes over the old one's position, not the spawn point, and the old one must be
// gone: exactly one controller is left.
TEST_F(MenuInGameTest, ChoosingAnotherCarReplacesThePlayersCarWhereItStands) {
    Load();
    MenuInGame& menu = *Menu();
    Tavik_CarControllerV3* before = PlayerCar();
    const ob::Vector3 at = before->GetTransform()->GetPosition();
    menu.carselector->value(4);
    Frames(1);
    EXPECT_EQ(PlayerCarId(), "pickup");
    EXPECT_EQ(menu.lastSelectedVehicleIndex, 4);
    EXPECT_LT(HorizontalDistance(PlayerCar()->GetTransform()->GetPosition(), at), 0.3f);
    EXPECT_EQ(ob::FindObjectsOfType<Tavik_CarControllerV3>().size(), 1u);
    // This returns the catalogue's template for the chosen car, not the car standing in the scene.
    EXPECT_EQ(menu.returnLastCar(), Tavik_DemoVehicles::Instance()->TavikDemoVehicles[4].GetCarController());
}

// A restart writes a snapshot into the map session, reloads the scene and uses the snapshot up on
// the way in. The test fills it with things that are not defaults: the fourth car, two occupants
// with different belts, and static ragdolls.
TEST_F(MenuInGameTest, RestartKeepsTheCarAndItsOccupantsOnceAndIsRefusedDuringAnAdvert) {
    Load();
    MenuInGame* menu = Menu();
    menu->carselector->value(3);
    Frames(2);
    ASSERT_EQ(PlayerCarId(), "suv");
    CarRagdollController* panel = CarRagdollController::Find();
    ASSERT_NE(panel, nullptr);
    VechileDataRagDoll* seats = PlayerCar()->GetGameObject()->GetComponent<VechileDataRagDoll>();
    ASSERT_NE(seats, nullptr);
    panel->SilentSpawn({{1, true}, {4, false}}, seats);
    Frames(2);
    ASSERT_TRUE(seats->VehHaveRagdolls());
    // A copy by value, since the seats disappear with their car when the scene reloads.
    const std::vector<RagdollInfo> carried = seats->GetRagdollList();
    GameState::Scene().StaticRagdolls = true;

    GameState::Scene().RestartBlockedByAd = true;
    Tavik_CarControllerV3* car = PlayerCar();
    menu->RestartScene();
    // Gives a restart that had wrongly begun a few frames to show itself.
    Frames(3);
    EXPECT_EQ(PlayerCar(), car) << "an advert countdown holds the restart";
    EXPECT_FALSE(GameState::MapSession().Restart.has_value());

    GameState::Scene().RestartBlockedByAd = false;
    menu->RestartScene();
    // The snapshot must exist as soon as the call returns, before the new scene reads it and
    // clears it.
    ASSERT_TRUE(GameState::MapSession().Restart.has_value());
    EXPECT_EQ(GameState::MapSession().Restart->VehicleId, "suv");
    // The old car can still be found until the reload takes effect, so waiting for just any car
    // would end too early. The wait gives up after 60 frames, and the checks below then fail.
    for (int i = 0; i < 60 && (PlayerCar() == nullptr || PlayerCar() == car); ++i) {
        Frames(1);
    }
    ASSERT_NE(PlayerCar(), nullptr);
    EXPECT_NE(PlayerCar(), car);
    EXPECT_EQ(PlayerCarId(), "suv");
    EXPECT_LT(HorizontalDistance(PlayerCar()->GetTransform()->GetPosition(), SpawnPoint()), 0.3f);
    EXPECT_FALSE(GameState::MapSession().Restart.has_value()) << "used once";
    EXPECT_TRUE(GameState::Scene().StaticRagdolls);
    Frames(2);
    const VechileDataRagDoll* again = PlayerCar()->GetGameObject()->GetComponent<VechileDataRagDoll>();
    ASSERT_NE(again, nullptr);
    const std::vector<RagdollInfo> seated = again->GetRagdollList();
    ASSERT_EQ(seated.size(), carried.size());
    for (size_t i = 0; i < seated.size(); ++i) {
        EXPECT_EQ(seated[i].Index, carried[i].Index);
        EXPECT_EQ(seated[i].IsBelt, carried[i].IsBelt);
    }
    // Compares with the seats asked for above, so the two lists cannot agree merely by both being
    // wrong.
    EXPECT_EQ(seated.front().Index, 1);
    EXPECT_EQ(seated.back().Index, 4);
    EXPECT_EQ(Menu()->carselector->value(), 3);
}

// Each snapshot has one fault only: another scene's name with a live template, or the right scene
// with a null one. It names the pickup and one occupant, so using any part of it would show
// against the default sedan with empty seats.
TEST_F(MenuInGameTest, ASnapshotOfAnotherSceneOrWithoutItsTemplateGivesTheDefaultCar) {
    for (const bool otherScene : {true, false}) {
        SCOPED_TRACE(otherScene);
        Tavik_DemoVehicles::Instance();
        MapRestartState snapshot;
        snapshot.SceneName = otherScene ? "SomeOtherMap" : OblimarMap::SceneName;
        snapshot.VehicleId = "pickup";
        // A template that is gone reads null; one of another map names a live car template.
        snapshot.Prefab =
            otherScene ? Tavik_DemoVehicles::Instance()->TavikDemoVehicles[4].GetCarController() : nullptr;
        snapshot.Ragdolls = {{2, true}};
        GameState::MapSession().Restart = snapshot;
        Load();
        EXPECT_EQ(PlayerCarId(), "sedan");
        EXPECT_FALSE(GameState::MapSession().Restart.has_value()) << "dropped";
        const VechileDataRagDoll* seats = PlayerCar()->GetGameObject()->GetComponent<VechileDataRagDoll>();
        // A car without the seat component has no occupants either, so both count as empty.
        EXPECT_TRUE(seats == nullptr || !seats->VehHaveRagdolls());
        engine.Scenes().LoadScene("menu");
        Frames(2);
    }
}

TEST_F(MenuInGameTest, MessageBoxButtonsCloseFirstThenRunTheirActionAndASecondBoxReplacesTheFirst) {
    MenuInGame& menu = LoadInEnglish();
    int positive = 0;
    int negative = 0;
    // The texts come as title, negative and positive, first in Russian and then in English; the
    // actions follow with the positive one first.
    menu.AlertSmall(
        "Т", "Н", "Д", "Title", "No", "Yes", [&] { ++positive; }, [&] { ++negative; });
    // Opened while the first box still shows. Its negative action is empty, so "Back" only closes
    // the box.
    menu.AlertSmall("Т2", "Н2", "Д2", "Second", "Back", "Go", [&] { positive += 10; }, {});
    ASSERT_TRUE(menu.IsAlertShown());
    EXPECT_EQ(menu.alertTittle->GetText(), "Second");
    EXPECT_EQ(menu.ButtonStartPoint->GetText(), "Back");
    EXPECT_EQ(menu.ButtonCheckpoint->GetText(), "Go");
    Answer(menu, false);
    EXPECT_FALSE(menu.IsAlertShown());
    EXPECT_EQ(negative, 0) << "the first box's actions are gone";
    // Adds 100 if the box is still up when the action runs and 1 if it has closed. A total of
    // exactly 1 therefore proves the order, and also that the second box's +10 never ran.
    menu.AlertSmall("Т", "Н", "Д", "Title", "No", "Yes", [&] { positive += menu.IsAlertShown() ? 100 : 1; }, {});
    Answer(menu, true);
    EXPECT_EQ(positive, 1) << "the box was closed before the action ran";
}

// The first pass answers No and stays, the second answers Yes and leaves.
TEST_F(MenuInGameTest, EscapeAsksToLeaveYesLeavesAndNoStays) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        ob::Prefs::SetInt("InvisibleButtons", 1);
        Load();
        invisibleButton* hider = ob::FindObjectOfType<invisibleButton>();
        ASSERT_NE(hider, nullptr);
        hider->OnClicked();
        ASSERT_FALSE(hider->hide);
        std::shared_ptr<ob::AudioMixer> mixer = GameplayVehicleServices::Installed().VehicleMixer();
        ASSERT_TRUE(mixer);
        // Pitch, time scale and volume are all moved away from 1, so that the checks after Yes
        // prove leaving resets them.
        mixer->SetFloat("pitch", 0.4f);
        GamePause::SetGameplayScale(0.25f);
        ob::AudioListener::volume = 0.3f;
        GameState::Settings().Language = "RU";
        Press(ob::Input::BackKey);
        EXPECT_TRUE(hider->hide) << "Escape shows a hidden HUD";
        MenuInGame& menu = *Menu();
        ASSERT_TRUE(menu.IsAlertShown());
        EXPECT_EQ(menu.alertTittle->GetText(), "Выйти в меню?");
        EXPECT_EQ(menu.ButtonStartPoint->GetText(), "Нет");
        EXPECT_EQ(menu.ButtonCheckpoint->GetText(), "Да");
        Answer(menu, yes);
        Frames(2);
        EXPECT_EQ(ActiveScene(), yes ? "menu" : OblimarMap::SceneName);
        if (yes) {
            EXPECT_FLOAT_EQ(ob::Time::TimeScale(), 1.0f);
            EXPECT_FLOAT_EQ(ob::AudioListener::volume, 1.0f);
            EXPECT_FALSE(GameState::Scene().IsGameplay);
            float pitch = 0.0f;
            ASSERT_TRUE(mixer->GetFloat("pitch", pitch));
            EXPECT_FLOAT_EQ(pitch, 1.0f);
            continue;
        }
        EXPECT_FALSE(menu.IsAlertShown());
        EXPECT_TRUE(GameState::Scene().IsGameplay);
        // A second Escape asks again, and the old handlers are gone: "No" once more only closes.
        Press(ob::Input::BackKey);
        ASSERT_TRUE(menu.IsAlertShown());
        Answer(menu, false);
        EXPECT_FALSE(menu.IsAlertShown());
        EXPECT_EQ(ActiveScene(), OblimarMap::SceneName);
        // Staying does not reset the slowed time, and this pass leaves by loading the scene
        // directly, so the scale is put back by hand.
        GamePause::SetGameplayScale(1.0f);
        engine.Scenes().LoadScene("menu");
        Frames(2);
    }
}

// Transitions must not depend on game time, or a menu opened while the game stands still would
// never finish opening.
TEST_F(MenuInGameTest, PanelTransitionsRunInRealTimeAndHoldTheMenuMeanwhile) {
    Load();
    MenuInGame& menu = *Menu();
    Click(*menu.MenuButton);
    EXPECT_TRUE(menu.MainSett->ActiveSelf());
    EXPECT_TRUE(menu.fastExit->ActiveSelf());
    EXPECT_TRUE(menu.versionText->ActiveSelf());
    EXPECT_FALSE(menu.MenuButton->ActiveSelf());
    EXPECT_FLOAT_EQ(menu.MainSett->GetTransform()->GetLocalScale().x, MenuInGame::MainPanelScale);

    GamePause::SetGameplayScale(0.0f); // stopped time
    menu.OpenSettingAllCars();
    EXPECT_TRUE(menu.blockAnims);
    Frames(2);
    // Only two frames into the transition, so this close must be ignored. The 0.9 s that follow
    // let the transition end, and the tap after that does close the panels.
    menu.FastClose();
    EXPECT_TRUE(menu.MainSett->ActiveSelf()) << "a transition holds the menu open";
    Seconds(0.9);
    EXPECT_FALSE(menu.blockAnims);
    EXPECT_TRUE(menu.AllSettCar->ActiveSelf());
    EXPECT_FALSE(menu.MainSett->ActiveSelf());
    // A tap beside the panels lands on the fast-exit area.
    ClickAt({12.0f, 12.0f});
    EXPECT_FALSE(menu.AllSettCar->ActiveSelf());
    EXPECT_FALSE(menu.fastExit->ActiveSelf());
    EXPECT_TRUE(menu.MenuButton->ActiveSelf());
    GamePause::SetGameplayScale(1.0f);
}

// The signal should tell of a paint panel that closes, not of every close. After the first close
// the menu is opened without the paint panel and closed twice, the second time with nothing open,
// and the count stays at 1.
TEST_F(MenuInGameTest, ClosingThePaintPanelRaisesColorClosedOnceSoLaterClosesKeepThePaint) {
    Load();
    MenuInGame& menu = *Menu();
    int raised = 0;
    // The signal is static and the handler refers to a local counter, so the connection must end
    // with this test; the scoped object sees to that.
    ob::ScopedConnection watch(MenuInGame::colorclosed(), MenuInGame::colorclosed().Connect([&] { ++raised; }));
    menu.OpenMain();
    menu.OpenColor();
    EXPECT_TRUE(menu.ThisCarColorOpen);
    // A close during the panel's transition would be refused, so the transition is waited out.
    Seconds(1.0);
    menu.FastClose();
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(menu.ThisCarColorOpen);
    menu.OpenMain();
    menu.FastClose();
    menu.FastClose();
    EXPECT_EQ(raised, 1) << "later closes do not run the paint save again";
}

// HowmuchAttention counts the refusals: two closes are turned down with a notice, leaving it at 1
// and then 2. The third goes through, sets it back to 0 and restores a driven axle, so the player
// is neither locked in nor left with a car that cannot move.
TEST_F(MenuInGameTest, ClosingWithTheTuningPanelOpenAndNoAxleIsRefusedTwiceThenResetsTheDrive) {
    MenuInGame& menu = LoadInEnglish();
    CarSettingsManager& tuning = *menu.settingsManager;
    ASSERT_TRUE(tuning.nowCar);
    menu.OpenMain();
    menu.OpenSettingThiscar();
    ASSERT_TRUE(menu.ThisCarSettingsOpen);
    Seconds(1.0);
    tuning.RearToggleFromScript(false);
    tuning.FrontToggleFromScript(false);
    ASSERT_TRUE(menu.noRearAndNoFront);
    // Drops any notice from the switches above, so the loop reads only the refusals' own.
    TakeNotice();
    for (int refusal = 1; refusal <= 2; ++refusal) {
        menu.FastClose();
        EXPECT_TRUE(menu.ThisCarSettingsOpen) << refusal;
        EXPECT_EQ(TakeNotice(), "The drive is not selected. Select one of the drives.");
        EXPECT_EQ(menu.HowmuchAttention, refusal);
    }
    menu.FastClose();
    EXPECT_FALSE(menu.ThisCarSettingsOpen);
    EXPECT_EQ(menu.HowmuchAttention, 0);
    EXPECT_TRUE(tuning.Rear || tuning.Front) << "the car's own drive is back";
}

} // namespace

namespace {

using MenuDriftTest = MenuInGameTest;

// Drift on a front-driven car: the tuning panel switches it to rear drive; the notice shows while
// the all-cars panel is open, at most three times over all runs.
TEST_F(MenuDriftTest, DriftOnAFrontDrivenCarSwitchesToRearDriveWithANoticeAtMostThreeTimes) {
    // The passes cover the count's edges: 0 shows the notice and stores 1, 2 shows it for the last
    // time and stores 3, and 3 shows nothing and stays at 3. The switch to rear drive happens in
    // every pass.
    for (const int shownBefore : {0, 2, 3}) {
        SCOPED_TRACE(shownBefore);
        ob::Prefs::SetInt(MenuInGame::DriftHelperKey, shownBefore);
        MenuInGame& menu = LoadInEnglish();
        menu.carselector->value(1);
        Frames(3);
        ASSERT_EQ(PlayerCarId(), "hatchback");
        // The car has to start front-driven, or the check for rear drive below would prove
        // nothing.
        ASSERT_EQ(PlayerCar()->wheelTypeChoise, Tavik_CarControllerV3::WheelType::FWD);
        menu.OpenMain();
        menu.OpenSettingAllCars();
        Seconds(1.0);
        TakeNotice();
        menu.SetBehavior(2); // "Drift"
        Frames(2);
        EXPECT_EQ(ob::Prefs::GetInt(MenuInGame::LastBehaviorKey, -1), 2);
        CarSettingsManager& tuning = *menu.settingsManager;
        EXPECT_TRUE(tuning.Rear);
        EXPECT_FALSE(tuning.Front);
        EXPECT_EQ(PlayerCar()->wheelTypeChoise, Tavik_CarControllerV3::WheelType::RWD);
        EXPECT_EQ(TakeNotice(), shownBefore < 3 ? "Rear wheel drive is automatically selected. Drift mode only works "
                                                  "on rear wheel drive."
                                                : "");
        EXPECT_EQ(ob::Prefs::GetInt(MenuInGame::DriftHelperKey, 0), std::min(shownBefore + 1, 3));
        // The behaviour is stored, so without this the next pass would begin with drift already
        // chosen.
        menu.SetBehavior(0);
        engine.Scenes().LoadScene("menu");
        Frames(2);
        GameState::EnterMenu();
    }
}

} // namespace
