/*
 * Follows a catalogue entry from JSON data to a car in the scene. The catalogue parses into
 * entries; an entry recognises cars by name, works out its traffic category and loads its template
 * once, at once or through a routine, and the spawners make cars from that template. Tests that
 * spawn or load cars use a RegistryFixture, read its count of template loads and step it with
 * Frames, since waking and asynchronous loading need frames to pass. The catalogue instance is
 * static and kept after its first load, so the order of registering, resetting and asking for it
 * matters.
 */
#include "vehicle/RegistryFixture.h"

#include "platform/core/Routine.h"
#include "platform/core/Transform.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Spawner.h"
#include "vehicle/VehicleRegistrySetup.h"
#include "vehicle/VehicleSpawner.h"

#include <gtest/gtest.h>

namespace {

using Category = Tavik_DemoVehicles::TrafficCategory;
using Type = Bovak_VehicleTypes::VehicleType;
using Role = Tavik_CarControllerV3::VehicleRole;

TEST(CatalogueTest, MatchesTheTemplatePathWithoutCloneMarksAndOuterSpaces) {
    ob::Engine engine;
    ob::GameObject* object = ob::GameObject::CreateDetached("car");
    auto* car = object->AddComponent<Tavik_CarControllerV3>();
    Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry("Sedan");
    struct Case {
        const char* name;
        bool matches;
    };
    // Clone marks go wherever they stand, so "Se(Clone)dan" matches, and what is left is compared
    // with case. Outer spaces have to be trimmed after that: "Sedan (Clone)" first becomes "Sedan
    // " with a space at its end. A name made only of the mark ends up empty and matches nothing
    // here.
    for (const Case& c : {Case{"Sedan", true}, Case{"Sedan(Clone)", true}, Case{"Sedan (Clone)", true},
                          Case{" Sedan(Clone)(Clone)\t", true}, Case{"sedan(Clone)", false},
                          Case{"Sedan 2(Clone)", false}, Case{"Se(Clone)dan", true}, Case{"(Clone)", false}}) {
        object->SetName(c.name);
        EXPECT_EQ(entry.MatchesVehicle(car), c.matches) << c.name;
    }
    // The matching name is put back first, so only the destruction of the car can explain the
    // false result below.
    object->SetName("Sedan");
    ob::Ref<Tavik_CarControllerV3> gone = car;
    ob::DestroyImmediate(object);
    EXPECT_FALSE(entry.MatchesVehicle(gone));
}

TEST(CatalogueTest, AutomaticCategoryFollowsPoliceTypeThenThePath) {
    struct Case {
        const char* path;
        Type type;
        Category category, expected;
    };
    // The rows fix the precedence. An explicit category wins, so a Police type marked Regular
    // stays Regular. Under Automatic the Police type comes next and beats even an ambulance path.
    // Then the path decides, with case: "Paz32054" is a bus, "paz32054" is not. Whatever is left
    // is Regular.
    const Case cases[] = {
        {"Uaz3962Ambulance", Type::Police, Category::Automatic, Category::Police},
        {"Uaz3962Ambulance", Type::Medium, Category::Automatic, Category::Ambulance},
        {"Paz32054", Type::Big, Category::Automatic, Category::Bus},
        {"paz32054", Type::Big, Category::Automatic, Category::Regular},
        {"Sedan", Type::Light, Category::Automatic, Category::Regular},
        {"Paz32054", Type::Police, Category::Regular, Category::Regular},
        {"Sedan", Type::Light, Category::Ambulance, Category::Ambulance},
    };
    for (const Case& c : cases) {
        Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry(c.path);
        entry.vehicleType = c.type;
        entry.trafficCategory = c.category;
        EXPECT_EQ(entry.GetTrafficCategory(), c.expected) << c.path;
    }
}

TEST(CatalogueTest, BuiltInCatalogueListsTheEightCarsInOrder) {
    ob::Engine engine;
    ob::Resources::Reset();
    // Drops a catalogue kept from an earlier test, so that Instance() below has to load the one
    // registered here.
    Tavik_DemoVehicles::ResetInstance();
    RegisterVehicleRegistry();
    // Registering a second time must do no harm; the size check below would show doubled entries.
    RegisterVehicleRegistry();
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::Instance();
    ASSERT_NE(catalogue, nullptr);
    struct Expected {
        const char* path;
        const char* id;
        Category category;
    };
    const Expected expected[] = {
        {"Sedan", "sedan", Category::Regular},
        {"Hatchback", "hatchback", Category::Regular},
        {"SportsCoupe", "sportscoupe", Category::Regular},
        {"Suv", "suv", Category::Regular},
        {"Pickup", "pickup", Category::Regular},
        {"PoliceSedan", "policesedan", Category::Police},
        {"Uaz3962Ambulance", "uaz3962ambulance", Category::Ambulance},
        {"Paz32054", "paz32054", Category::Bus},
    };
    // Stops the test on a different length, since the loop indexes the catalogue by the expected
    // rows.
    ASSERT_EQ(catalogue->TavikDemoVehicles.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Tavik_DemoVehicles::Tavik_DemoVehicle& entry = catalogue->TavikDemoVehicles[i];
        // Position is part of the contract: the scene spawner picks a car by a stored index, so
        // reordering the list would change which car a saved choice means.
        EXPECT_EQ(entry.carControllerPrefabPath, expected[i].path);
        EXPECT_EQ(entry.individualId, expected[i].id);
        EXPECT_EQ(entry.GetTrafficCategory(), expected[i].category) << expected[i].path;
        EXPECT_FALSE(entry.NeedAd);
        EXPECT_GT(entry.chance, 0);
    }
    EXPECT_EQ(catalogue->TavikDemoVehicles[5].vehicleType, Type::Police);
    EXPECT_EQ(Tavik_DemoVehicles::Instance(), catalogue) << "loaded once and kept";
    // Leaves no loaded catalogue behind for the tests that follow.
    Tavik_DemoVehicles::ResetInstance();
}

TEST(CatalogueTest, BadCatalogueDataIsRefusedOrKeepsDefaults) {
    ob::test::LogCapture log;
    // Damage to the frame refuses the whole catalogue: a root that is not an object, a list that
    // is not an array, and text that breaks off.
    EXPECT_EQ(Tavik_DemoVehicles::FromJson("[1, 2]"), nullptr);
    EXPECT_EQ(Tavik_DemoVehicles::FromJson("{\"TavikDemoVehicles\": 3}"), nullptr);
    EXPECT_EQ(Tavik_DemoVehicles::FromJson("{\"TavikDemoVehicles\": [ "), nullptr);
    // Damage inside the list costs only the part it touches. The element 7 is dropped, while the
    // second element stays and its bad fields keep their defaults: chance 100 for "many" and type
    // Light for "Tank". Its valid category and offset are still read.
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::FromJson(
        R"({"TavikDemoVehicles": [7, {"carControllerPrefabPath": "Suv", "chance": "many", "vehicleType": "Tank",
            "trafficCategory": "Bus", "yOffsetSpawned": 2}]})");
    ASSERT_NE(catalogue, nullptr);
    ASSERT_EQ(catalogue->TavikDemoVehicles.size(), 1u);
    const Tavik_DemoVehicles::Tavik_DemoVehicle& entry = catalogue->TavikDemoVehicles[0];
    EXPECT_EQ(entry.carControllerPrefabPath, "Suv");
    EXPECT_EQ(entry.chance, 100);
    EXPECT_EQ(entry.vehicleType, Type::Light);
    EXPECT_EQ(entry.trafficCategory, Category::Bus);
    EXPECT_EQ(entry.yOffsetSpawned, 2.0f);
    // The log counts positions in the source text, so the entry is number 1 there although it sits
    // at index 0 of the loaded list.
    EXPECT_TRUE(log.Contains("'TavikDemoVehicles[1].chance'", ob::LogLevel::Error));
    EXPECT_TRUE(log.Contains("'TavikDemoVehicles[1].vehicleType'", ob::LogLevel::Error));
    EXPECT_TRUE(log.Contains("'TavikDemoVehicles[0]' is not an object", ob::LogLevel::Error));
}

TEST(CatalogueTest, SpawningTwiceFromOneEntryLoadsTheTemplateOnce) {
    RegistryFixture f;
    Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry();
    // Asks the entry for its template anew for each car; only the first call may load it, which
    // templateLoads confirms below.
    Tavik_CarControllerV3* first = Tavik::SpawnTavik(entry.GetCarController(), ob::Vector3(0.0f, 0.7f, 0.0f),
                                                     ob::Quat::Identity(), true, true, true);
    // The last argument decides whether the engine runs, and it is the only flag that differs
    // between the two calls.
    Tavik_CarControllerV3* second = Tavik::SpawnTavik(entry.GetCarController(), ob::Vector3(5.0f, 0.7f, 0.0f),
                                                      ob::Quat::Identity(), true, true, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(*f.templateLoads, 1);
    EXPECT_EQ(entry.carControllerInstance.Get(), entry.GetCarController());
    EXPECT_TRUE(first->engineRunning);
    EXPECT_FALSE(second->engineRunning);
    EXPECT_EQ(second->GetTransform()->GetPosition().x, 5.0f);
    EXPECT_EQ(first->GetTransform()->GetParent(), nullptr);
}

TEST(CatalogueTest, EmptyOrMissingTemplateGivesNoCarAndIsRetried) {
    RegistryFixture f;
    EXPECT_EQ(RegistryFixture::Entry("").GetCarController(), nullptr);
    Tavik_DemoVehicles::Tavik_DemoVehicle later = RegistryFixture::Entry("Later");
    {
        ob::test::LogCapture quiet;
        EXPECT_EQ(later.GetCarController(), nullptr);
    }
    // The entry has already failed once. Registering its path now and asking the same entry again
    // shows that a failed load is not remembered as the final answer.
    ob::Resources::Register<ob::Prefab>("Tavik Assets/MainCars/Later", [] {
        return CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
    });
    EXPECT_NE(later.GetCarController(), nullptr);
    EXPECT_EQ(VehicleSpawner::Create(nullptr, ob::Vector3(0.0f), ob::Quat::Identity(), Role::Spawned), nullptr);
}

// Holds both arguments by reference across a wait, so the entry and the results must outlive the
// routine. The caller keeps them as locals and steps the frames before they go out of scope.
ob::Routine LoadInto(Tavik_DemoVehicles::Tavik_DemoVehicle& entry, std::vector<Tavik_CarControllerV3*>& results) {
    co_await entry.LoadCarControllerAsync([&results](Tavik_CarControllerV3* car) { results.push_back(car); });
}

TEST(CatalogueTest, AsynchronousLoadCallsBackInALaterFrameAndThenAtOnce) {
    RegistryFixture f;
    Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry();
    std::vector<Tavik_CarControllerV3*> results;
    ob::Routines::Start(LoadInto(entry, results));
    // Starting the routine neither calls back nor loads anything until a frame has passed.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(*f.templateLoads, 0);
    f.Frames(2);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_NE(results[0], nullptr);
    EXPECT_EQ(results[0], entry.carControllerInstance.Get());

    // An empty callback has to be accepted as well; this run adds nothing to the results.
    ob::Routines::Start(entry.LoadCarControllerAsync({}));
    ob::Routines::Start(LoadInto(entry, results));
    // No frame is stepped after Start, so the second result can only have come during the call
    // itself.
    EXPECT_EQ(results.size(), 2u) << "a cached template calls back without waiting";
    EXPECT_EQ(*f.templateLoads, 1);

    Tavik_DemoVehicles::Tavik_DemoVehicle missing = RegistryFixture::Entry("Nowhere");
    ob::test::LogCapture quiet;
    ob::Routines::Start(LoadInto(missing, results));
    f.Frames(2);
    ASSERT_EQ(results.size(), 3u);
    // Failure calls back too, with null, so a caller waiting for the answer always gets one in
    // this case.
    EXPECT_EQ(results[2], nullptr);
}

TEST(CatalogueTest, StagedSpawnAppliesTheRoleBeforeTheCarWakesOnce) {
    for (Role role : {Role::Traffic, Role::Spawned}) {
        // A fresh fixture for each role, because the list of vehicles checked below has to start
        // empty.
        RegistryFixture f;
        Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
        Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry();
        Tavik_CarControllerV3* car =
            VehicleSpawner::Create(entry.GetCarController(), ob::Vector3(2.0f, 0.7f, 3.0f), ob::Quat::Identity(), role);
        ASSERT_NE(car, nullptr);
        ob::GameObject* object = car->GetGameObject();
        // Create hands the car back inactive and not yet awake, with its role already applied.
        // Waking it is left to the caller, who can still change it before SetActive(true).
        EXPECT_FALSE(object->ActiveSelf());
        EXPECT_FALSE(car->HasAwoken());
        EXPECT_EQ(object->GetTransform()->GetParent(), nullptr);
        EXPECT_NEAR(ob::Vec3::Distance(object->GetTransform()->GetPosition(), ob::Vector3(2.0f, 0.7f, 3.0f)), 0.0f,
                    1e-5f);
        EXPECT_EQ(object->GetTag(), "SpawnObject");
        EXPECT_FALSE(car->canControl);
        // Control is off for both roles; external control is what sets traffic apart from a
        // spawned car.
        EXPECT_EQ(car->externalController, role == Role::Traffic);
        // The staging holder outlives the call, but it has to stay inactive and keep no children
        // once Create returns.
        ASSERT_TRUE(VehicleSpawner::inactiveRoot);
        EXPECT_FALSE(VehicleSpawner::inactiveRoot->GetGameObject()->ActiveSelf());
        EXPECT_EQ(VehicleSpawner::inactiveRoot->ChildCount(), 0);
        EXPECT_EQ(VehicleSpawner::inactiveRoot->GetGameObject()->GetName(), "Vehicle spawn staging");

        int announced = 0;
        // Connected before the car is activated, so an announcement made during its wake is
        // counted too. It is declared after the counter and so disconnects before the counter is
        // gone.
        ob::ScopedConnection watch =
            Tavik_CarControllerV3::OnTavikPlayerSpawned().ConnectScoped([&](Tavik_CarControllerV3&) { ++announced; });
        object->SetActive(true);
        f.Frames(3);
        // The car's wake builds one particle holder; a second wake would build another.
        int holders = 0;
        for (int i = 0; i < object->GetTransform()->ChildCount(); ++i) {
            holders += object->GetTransform()->GetChild(i)->GetGameObject()->GetName() == "All Contact Particles";
        }
        EXPECT_EQ(holders, 1);
        // A traffic car is neither announced nor listed by the scene manager, while a spawned one
        // is both, exactly once.
        EXPECT_EQ(announced, role == Role::Traffic ? 0 : 1);
        EXPECT_EQ(manager->allVehicles.size(), role == Role::Traffic ? 0u : 1u);
        EXPECT_EQ(manager->activePlayerVehicle.Get(), nullptr) << "a car without control is never the player's";
    }
}

TEST(CatalogueTest, SpawningACarWithoutControlLeavesThePreviousPlayerCar) {
    RegistryFixture f;
    Tavik_DemoVehicles::Tavik_DemoVehicle entry = RegistryFixture::Entry();
    Tavik_CarControllerV3* player = Tavik::SpawnTavik(entry.GetCarController(), ob::Vector3(0.0f, 0.7f, 0.0f),
                                                      ob::Quat::Identity(), true, true, true);
    // Lets the first car become the active player vehicle before the second one appears; otherwise
    // there would be no previous player to keep.
    f.Frames(2);
    Tavik_CarControllerV3* other = Tavik::SpawnTavik(entry.GetCarController(), ob::Vector3(5.0f, 0.7f, 0.0f),
                                                     ob::Quat::Identity(), true, false, true);
    f.Frames(3);
    EXPECT_FALSE(other->canControl);
    EXPECT_EQ(Tavik_SceneManager::Instance()->activePlayerVehicle.Get(), player);
    // The second car is listed all the same: being in the list and being the player's car are
    // separate things.
    EXPECT_EQ(Tavik_SceneManager::Instance()->allVehicles.size(), 2u);
}

TEST(CatalogueTest, SceneSpawnerSpawnsTheStoredCatalogueIndexElseTheFirstCar) {
    struct Case {
        int stored; // -100: nothing stored
        const char* expectedName;
        bool warns;
    };
    // The catalogue below has two entries, so 1 is its last valid index and 9 lies outside.
    // Nothing stored falls back to the first car silently, while a bad index falls back with a
    // warning.
    for (const Case& c : {Case{-100, "first", false}, Case{1, "second", false}, Case{9, "first", true}}) {
        RegistryFixture f;
        // Built from the same data as any sedan; only the root's name tells the two cars apart in
        // the check below.
        ob::Resources::Register<ob::Prefab>("Tavik Assets/MainCars/Second", [] {
            auto prefab = CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
            prefab->Root()->SetName("second");
            return prefab;
        });
        // Has to come before Instance() is asked for below, because a loaded catalogue is kept and
        // a later registration would go unnoticed.
        ob::Resources::Register<Tavik_DemoVehicles>(std::string(Tavik_DemoVehicles::ResourcePath), [] {
            return Tavik_DemoVehicles::FromJson(R"({"TavikDemoVehicles": [
                {"carControllerPrefabPath": "TestSedan"}, {"carControllerPrefabPath": "Second"}]})");
        });
        // Renames the entry's kept template itself. The spawner asks the same entry, gets the same
        // object, and its copy carries the new name.
        Tavik_DemoVehicles::Instance()->TavikDemoVehicles[0].GetCarController()->GetGameObject()->SetName("first");
        if (c.stored != -100) {
            ob::Prefs::SetInt("SelectedTavikVehicle", c.stored);
        }
        // Starts after the setup, so the warning looked for below can only come from the spawner's
        // own frames.
        ob::test::LogCapture log;
        ob::GameObject* point = ob::GameObject::Create("spawn_point");
        point->GetTransform()->SetPosition(ob::Vector3(3.0f, 1.0f, -2.0f));
        point->AddComponent<Tavik_Spawner>();
        f.Frames(2);
        // Taken from the scene manager, not from the spawner, so the car must also have become the
        // player's vehicle.
        Tavik_CarControllerV3* car = Tavik_SceneManager::Instance()->activePlayerVehicle.Get();
        ASSERT_NE(car, nullptr) << c.stored;
        // The copy gets the clone mark after the template's name, "first" becoming "first(Clone)",
        // which is the mark MatchesVehicle leaves out.
        EXPECT_EQ(car->GetGameObject()->GetName(), std::string(c.expectedName) + "(Clone)");
        EXPECT_TRUE(car->canControl);
        EXPECT_TRUE(car->engineRunning);
        EXPECT_EQ(log.Contains("outside the catalogue", ob::LogLevel::Warning), c.warns);
    }
}

} // namespace
