/*
 * Checks how traffic and AI drivers attach to a car and let go of it. The fixture registers the
 * driver components and spawns a car with the chosen driver; the tests then compare the car's own
 * links and the scene manager's list with the driver found on the same object. Enabling or
 * disabling the driver, not destroying the car, is what moves control.
 */
#include "vehicle/RegistryFixture.h"

#include "platform/core/GameObject.h"
#include "traffic/Bovak_CarController.h"
#include "traffic/Tavik_AICarController.h"
#include "traffic/TrafficSetup.h"
#include "vehicle/VehicleSpawner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Role = Tavik_CarControllerV3::VehicleRole;

struct DriverFixture : RegistryFixture {
    DriverFixture() { RegisterTrafficComponents(); }

    // A car of the staged path with a driver of type T, activated.
    template <typename T> Tavik_CarControllerV3* SpawnDriven(Role role, float x) {
        Tavik_CarControllerV3* car =
            VehicleSpawner::Create(Template(), ob::Vector3(x, 0.7f, 0.0f), ob::Quat::Identity(), role);
        // Added before the car is activated, so car and driver wake up together and the driver can
        // find its car then.
        car->GetGameObject()->AddComponent<T>();
        car->GetGameObject()->SetActive(true);
        return car;
    }
};

TEST(TrafficDriverTest, TrafficCarsAreListedWithoutRecorderAndAICarsAreNeverThePlayer) {
    DriverFixture f;
    Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
    Tavik_CarControllerV3* traffic = f.SpawnDriven<Tavik_AICarController>(Role::Traffic, 0.0f);
    Tavik_CarControllerV3* spawned = f.SpawnDriven<Tavik_AICarController>(Role::Spawned, 5.0f);
    // The list and the recorders are read after a few frames have run, not straight after
    // spawning.
    f.Frames(3);
    EXPECT_EQ(manager->allVehicles.size(), 2u);
    EXPECT_EQ(f.RecorderOf(traffic), nullptr);
    EXPECT_NE(f.RecorderOf(spawned), nullptr);
    // Two cars but one recorder: the traffic role goes without.
    EXPECT_EQ(f.Recorders().size(), 1u);
    EXPECT_EQ(manager->activePlayerVehicle.Get(), nullptr);

    // A car whose driver is switched off leaves the list while it goes on existing.
    traffic->GetGameObject()->GetComponent<Tavik_AICarController>()->SetEnabled(false);
    f.Frames(1);
    ASSERT_EQ(manager->allVehicles.size(), 1u);
    EXPECT_EQ(manager->allVehicles[0].Get(), spawned);
}

// The car reaches its drivers only through the vehicle's own driver types, so every field the car
// and the damage code use must be the one the driver wrote.
TEST(TrafficDriverTest, AIDriverTakesTheCarOverWhileEnabledAndHandsItBack) {
    DriverFixture f;
    Tavik_CarControllerV3* car = f.SpawnDriven<Tavik_AICarController>(Role::Spawned, 0.0f);
    auto* driver = car->GetGameObject()->GetComponent<Tavik_AICarController>();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->carController.Get(), car) << "found among its parents";
    EXPECT_FALSE(car->useExhaustFlame);
    EXPECT_TRUE(car->externalController);
    EXPECT_EQ(car->carAi.Get(), driver);
    EXPECT_EQ(car->GetGameObject()->GetComponent<Tavik_AICarControllerBase>(), driver);

    // Written through the car's base-type pointer and read through the concrete type. A field
    // declared a second time in the derived class would hide the base one, and this would fail.
    car->carAi->Crashed = true;
    EXPECT_TRUE(driver->Crashed);

    int stopped = 0;
    ob::ScopedConnection watch = Tavik_AICarControllerBase::OnTavikAIDestroyed().ConnectScoped(
        [&](Tavik_AICarControllerBase& gone) { stopped += &gone == driver ? 1 : 100; });
    driver->SetEnabled(false);
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(car->externalController);
    EXPECT_FALSE(car->carAi);
}

TEST(TrafficDriverTest, TrafficDriverTakesTheCarOverAndItsDirectionReachesTheCar) {
    DriverFixture f;
    Tavik_CarControllerV3* car = f.SpawnDriven<Bovak_CarController>(Role::Traffic, 0.0f);
    auto* driver = car->GetGameObject()->GetComponent<Bovak_CarController>();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->carController.Get(), car);
    EXPECT_TRUE(car->externalController);
    ASSERT_EQ(car->carAiTraffic.Get(), driver);
    // Here the driver writes and the car reads; the crash flag below goes the other way.
    driver->direction = -1;
    EXPECT_EQ(car->carAiTraffic->direction, -1);
    car->carAiTraffic->crashed = true;
    EXPECT_TRUE(driver->crashed);
}

TEST(TrafficDriverTest, DriversAreRegisteredOnceByTheirTypeNames) {
    DriverFixture f;
    // The fixture's constructor has registered the types already, so this second call must not add
    // duplicates.
    RegisterTrafficComponents();
    const std::vector<std::string> names = ob::ComponentRegistry::Names();
    for (const char* name : {"Tavik_AICarController", "Bovak_CarController"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1);
        const ob::ComponentRegistry::TypeInfo* info = ob::ComponentRegistry::Find(name);
        ASSERT_NE(info, nullptr);
        EXPECT_NE(info->FindField("carController"), nullptr);
    }
    ob::GameObject* holder = ob::GameObject::Create("Holder");
    // Creates the driver from its name alone; the cast then shows that the result is of the base
    // type the car works with.
    EXPECT_NE(dynamic_cast<Tavik_AICarControllerBase*>(holder->AddComponentByName("Tavik_AICarController")), nullptr);
    EXPECT_NE(dynamic_cast<Bovak_CarControllerBase*>(holder->AddComponentByName("Bovak_CarController")), nullptr);
}

} // namespace
