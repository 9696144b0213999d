/*
 * Plays the way from the menu to the map and checks which car and which driving preset arrive
 * there. Choices pass between the scenes through preferences kept in a temporary directory, while
 * Tavik_Core::fromSave tells whether the stored preset has been read in this visit. The fixture
 * starts each test in the menu with an empty store, and its helpers turn clicks and waiting into
 * engine ticks. A separate test without the fixture checks how catalogue names fall back when data
 * is absent.
 */
#include "content/ContentSetup.h"
#include "content/GameplayServices.h"
#include "core/BootScenes.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/GameplayVehicleServices.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PlaceholderMenu.h"
#include "damage/Tavik_CarDamage.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Button.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "support/TempDir.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double Frame = 1.0 / 60.0;

// The game's menu and map with the built-in car set, driven by the pointer as a player would.
struct MenuAndMap : ::testing::Test {
    // The store is opened in a new temporary directory right after the reset, before SetUp
    // registers content or loads the menu, so nothing reads choices left by another run.
    MenuAndMap() {
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        ob::Prefs::Reset();
        ob::Prefs::Open(dir / "prefs.db");
    }
    void SetUp() override {
        ob::Physics::World();
        // A fresh run: the stored choice has not been read yet.
        Tavik_Core::fromSave = false;
        CarTemplates::RegisterBuiltIn();
        Tavik_DemoVehicles::RegisterResource();
        RegisterDamageComponents();
        Content::Register(engine);
        // Must come before LoadScene("menu"), which finds the scene by this registration.
        BootScenes::RegisterPlaceholderMenu(engine.Scenes());
        ob::Input::SetScreenSize({1280.0f, 720.0f});
        engine.Scenes().LoadScene("menu");
        // Past the fade-in, whose cover takes the pointer until it clears.
        Frames(92);
    }
    // Runs before the members are destroyed, so preferences are reset while their directory still
    // exists.
    void TearDown() override {
        GameplayVehicleServices::Install(nullptr);
        ob::Prefs::Reset();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(Frame);
        }
    }
    // Takes a Component so that buttons, dropdowns and list items can all be passed; the object
    // must have a RectTransform. Press and release are given separate ticks, both at the centre
    // measured before the press.
    void Click(ob::Component* target) {
        ob::Vector2 at = target->GetGameObject()->GetComponent<ob::RectTransform>()->WorldBounds().Center();
        ob::Input::InjectMouseButton(0, true, at);
        Frames(1);
        ob::Input::InjectMouseButton(0, false, at);
        Frames(1);
    }

    // Presses Play and waits for the map to be entered.
    void EnterMap() {
        // A failed assertion leaves only this helper, not the test that called it, so the tests
        // check the car pointer again before using it.
        PlaceholderMenu* menu = ob::FindObjectOfType<PlaceholderMenu>();
        ASSERT_NE(menu, nullptr);
        Click(menu->playButton.Get());
        // Stops as soon as the map is active and gives up after 120 ticks, two seconds of game
        // time, so a load that never finishes fails the assertion below instead of hanging.
        for (int i = 0; i < 120 && engine.Scenes().GetActiveScene()->GetName() != "OblimarMap"; ++i) {
            Frames(1);
        }
        ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), "OblimarMap");
        // A few more ticks let the spawner place the car before a test asks for it.
        Frames(3);
    }

    // Declared before the engine and therefore destroyed after it, so the directory outlasts
    // whatever the engine still holds.
    ob::test::TempDir dir;
    ob::Engine engine;
};

// A first run: nothing stored yet. A preset chosen on the map holds for the cars there and for
// cars that arrive later, and waking cars announce no change of a choice that stands.
TEST_F(MenuAndMap, APresetChosenOnTheMapHoldsFromAnEmptyStore) {
    // The default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(ob::Prefs::GetInt("LastBeh", -1), 0) << "the menu stores a choice for the map to read";
    int changes = 0;
    // The handler refers to the local counter. Being declared after it, the connection is cut
    // before the counter goes away.
    ob::ScopedConnection watch = Tavik_SceneManager::OnBehaviorChanged().ConnectScoped([&] { ++changes; });
    EnterMap();
    Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
    ASSERT_NE(car, nullptr);
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    EXPECT_EQ(settings->behaviorSelectedIndex, 0);
    EXPECT_EQ(changes, 0) << "the stored choice is the one already selected";

    // Index 2 is "Drift". The ten ticks that follow give a car still reading the stored choice the
    // chance to undo it, which the checks would then show.
    Tavik::SetBehavior(2, false);
    Frames(10);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(settings->selectedBehaviorType(), nullptr);
    EXPECT_EQ(settings->selectedBehaviorType()->behaviorName, "Drift") << "the choice is not undone";
    EXPECT_TRUE(car->steeringHelper) << "the car drives with Drift's assists";
    EXPECT_FALSE(car->ABS);

    // Placed 8 units to the side and 2 up, clear of the first car's position.
    Tavik_CarControllerV3* late =
        CarTemplates::Spawn("Sedan", car->GetTransform()->GetPosition() + ob::Vector3(8, 2, 0));
    ASSERT_NE(late, nullptr);
    Frames(10);
    // The count stays at 1 and the index at 2, so the newcomer neither announced a change nor
    // brought back the earlier choice, yet it has the same assists as the first car.
    EXPECT_EQ(changes, 1) << "a car that joins takes the choice without announcing it";
    EXPECT_EQ(settings->behaviorSelectedIndex, 2);
    EXPECT_TRUE(late->steeringHelper);
    EXPECT_FALSE(late->ABS);
}

// Carries a choice through the whole chain: dropdown item, Play, stored index, spawned car. The
// bus has to be picked before Play is pressed, since that click leaves the menu.
TEST_F(MenuAndMap, PlayAfterChoosingTheBusSpawnsTheBus) {
    PlaceholderMenu* menu = ob::FindObjectOfType<PlaceholderMenu>();
    ASSERT_NE(menu, nullptr);
    ob::Dropdown* choice = menu->carDropdown.Get();
    ASSERT_NE(choice, nullptr);
    ASSERT_TRUE(choice->GetGameObject()->ActiveInHierarchy()) << "the car set offers its cars";
    // One option for each catalogue entry; the stored selection is compared with a catalogue index
    // at the end.
    EXPECT_EQ(choice->options.size(), Tavik_DemoVehicles::Instance()->TavikDemoVehicles.size());

    // The first click opens the list; its items are looked up only after that.
    Click(choice);
    ob::Toggle* bus = nullptr;
    for (ob::Toggle* item : choice->ListItems()) {
        // Found by label and not by position, so reordering the catalogue does not break the
        // search.
        if (item->GetGameObject()->GetComponentInChildren<ob::Text>()->GetText() == "Автобус") {
            bus = item;
        }
    }
    ASSERT_NE(bus, nullptr) << "the list names the cars in Russian, the default language";
    Click(bus);
    Click(menu->playButton.Get());
    for (int i = 0; i < 120 && engine.Scenes().GetActiveScene()->GetName() != "OblimarMap"; ++i) {
        Frames(1);
    }
    ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), "OblimarMap");
    Frames(3);

    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    ASSERT_NE(manager, nullptr);
    Tavik_CarControllerV3* car = manager->activePlayerVehicle.Get();
    ASSERT_NE(car, nullptr) << "the map's spawner placed the player's car";
    // A spawned car carries its template's name with "(Clone)" added.
    EXPECT_EQ(car->GetGameObject()->GetName(), "Paz32054(Clone)");
    const auto& cars = Tavik_DemoVehicles::Instance()->TavikDemoVehicles;
    // Distance from the start of the catalogue to the bus entry. If no entry matched, this would
    // equal cars.size(), one past the last valid index.
    const int busIndex = static_cast<int>(
        std::find_if(cars.begin(), cars.end(), [](const auto& e) { return e.carControllerPrefabPath == "Paz32054"; }) -
        cars.begin());
    EXPECT_EQ(ob::Prefs::GetInt("SelectedTavikVehicle", -1), busIndex);
}

// A return to the menu has the next map's first car read the stored choice again, which the
// player chose on an earlier visit.
TEST_F(MenuAndMap, TheNextMapReadsTheStoredChoiceAgainAfterTheMenu) {
    // SetUp cleared fromSave, so finding it true here shows that the car on this map did the
    // reading.
    EnterMap();
    EXPECT_TRUE(Tavik_Core::fromSave) << "the first car has read the stored choice";
    // Written while fromSave is still true; the new value takes effect only once the menu has
    // cleared the flag and the next map reads the store.
    ob::Prefs::SetInt("LastBeh", 3);
    engine.Scenes().LoadScene("menu");
    Frames(92);
    EXPECT_FALSE(Tavik_Core::fromSave);
    // On an empty store the menu writes 0, as the first test shows; here a value exists and must
    // survive.
    EXPECT_EQ(ob::Prefs::GetInt("LastBeh", -1), 3) << "the player's choice is kept";

    EnterMap();
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_NE(settings->selectedBehaviorType(), nullptr);
    // Index 3, read back from the store, is "Fun".
    EXPECT_EQ(settings->selectedBehaviorType()->behaviorName, "Fun");
    Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->angularDragHelper) << "the car drives with Fun's assists";
}

// The menu's names come from the catalogue in its order; a car the data leaves unnamed goes by its
// id, else by its template.
TEST(CatalogueCarNamesTest, NamesFollowTheCatalogueWithTheIdAsFallback) {
    // The catalogue resource is replaced by three entries: one complete, one without a Russian
    // name and one without an id.
    ob::Resources::Register<Tavik_DemoVehicles>(std::string(Tavik_DemoVehicles::ResourcePath), [] {
        return Tavik_DemoVehicles::FromJson(R"({"TavikDemoVehicles": [
            {"carControllerPrefabPath": "Van", "individualId": "van", "displayNameRu": "Фургон",
             "displayNameEn": "Van"},
            {"carControllerPrefabPath": "Truck", "individualId": "truck", "displayNameEn": "Truck"},
            {"carControllerPrefabPath": "Kart", "displayNameRu": ""}]})");
    });
    // The instance may already be cached, so it is dropped to make the next access build from the
    // replaced resource.
    Tavik_DemoVehicles::ResetInstance();
    using Names = std::vector<std::pair<std::string, std::string>>;
    // "Van" has both names. "Truck" lacks a Russian one and shows its id "truck" there. "Kart" has
    // no id to fall back on, so its template name fills both places.
    EXPECT_EQ(GameplayServices().CatalogueCarNames(), (Names{{"Фургон", "Van"}, {"truck", "Truck"}, {"Kart", "Kart"}}));

    // The game's own catalogue names every car in both languages.
    Tavik_DemoVehicles::RegisterResource();
    // Without a second reset the three-entry catalogue would still be the current one. It also
    // leaves the game's own catalogue in place for later tests.
    Tavik_DemoVehicles::ResetInstance();
    const Names names = GameplayServices().CatalogueCarNames();
    const auto& cars = Tavik_DemoVehicles::Instance()->TavikDemoVehicles;
    // An assertion and not an expectation, because the loop uses one index for both lists.
    ASSERT_EQ(names.size(), cars.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // A name equal to the id would mean that the fallback had been used.
        EXPECT_NE(names[i].first, cars[i].individualId) << i;
        EXPECT_NE(names[i].second, cars[i].individualId) << i;
    }
    EXPECT_EQ(names.back(), (std::pair<std::string, std::string>{"Автобус", "Bus"}));
}

} // namespace
