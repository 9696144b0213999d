// The static registry of enabled cars and the destroy announcements of a car.
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/TestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vehicle_test::Drive;

std::vector<std::string> ActiveNames() {
    std::vector<std::string> names;
    for (const ob::Ref<Tavik_CarControllerV3>& car : Tavik_CarControllerV3::ActiveVehicles()) {
        // An empty handle gets a visible name, so a stale entry shows up in the comparison instead
        // of being dereferenced.
        names.push_back(car ? car->GetGameObject()->GetName() : "<gone>");
    }
    return names;
}

// Counts what a destroyed car announces: the destroyed event and the replay's forget hook.
struct DestroyWatch {
    int destroyed = 0;
    int forgotten = 0;
    // The callback holds this object's address, so a watch has to stay where it was built. The
    // connection is a member and ends together with the counters it writes to.
    ob::ScopedConnection event =
        Tavik_CarControllerV3::OnTavikPlayerDestroyed().ConnectScoped([this](Tavik_CarControllerV3&) { ++destroyed; });

    DestroyWatch() {
        // The hook is one assignable slot, not a list of listeners: this replaces whatever was
        // set. The destructor empties it, because a call after that would write to a counter that
        // no longer exists.
        Tavik_ReplayHooks::ForgetVehicle() = [this](Tavik_CarControllerV3&) { ++forgotten; };
    }
    ~DestroyWatch() { Tavik_ReplayHooks::ForgetVehicle() = nullptr; }
};

} // namespace

TEST(CarRegistryTest, ActiveVehiclesKeepTheOrderTheCarsWereEnabledIn) {
    Drive d;
    // Deliberately not in alphabetical order, so a registry sorted by name would fail the first
    // comparison.
    const char* names[] = {"Charlie", "Alpha", "Echo", "Bravo", "Delta"};
    std::vector<Tavik_CarControllerV3*> cars;
    for (size_t i = 0; i < std::size(names); ++i) {
        Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart + ob::Vector3(6.0f * static_cast<float>(i), 0, 0));
        car->GetGameObject()->SetName(names[i]);
        cars.push_back(car);
    }
    d.Run(0.1f);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Charlie", "Alpha", "Echo", "Bravo", "Delta"}));

    // A car that comes back joins at the end; disabling twice or enabling an enabled car changes nothing.
    cars[1]->SetEnabled(false);
    cars[1]->SetEnabled(false);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Charlie", "Echo", "Bravo", "Delta"}));
    cars[1]->SetEnabled(true);
    cars[1]->SetEnabled(true);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Charlie", "Echo", "Bravo", "Delta", "Alpha"}));

    // Two ways out at once: Bravo is only deactivated, while Echo is destroyed. Its pointer in
    // cars[2] must not be used once the next steps have run.
    cars[3]->GetGameObject()->SetActive(false);
    ob::Destroy(cars[2]->GetGameObject());
    d.Run(0.05f);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Charlie", "Delta", "Alpha"}))
        << "a deactivated car and a destroyed one leave; the handles never dangle";
    cars[3]->GetGameObject()->SetActive(true);
    // Read without another step: reactivating puts Bravo back immediately, behind Alpha and not in
    // its old place.
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Charlie", "Delta", "Alpha", "Bravo"}));
}

TEST(CarRegistryTest, ACarDestroyedInItsLoadedSceneIsAnnouncedAndForgotten) {
    Drive d;
    // Declared after the Drive and therefore destroyed before it, so cars removed while the world
    // is torn down no longer reach the watch.
    DestroyWatch watch;
    Tavik_CarControllerV3* car = d.Car(d.world.asphaltStart);
    d.Run(0.1f);
    ob::Destroy(car->GetGameObject());
    d.Run(0.05f);
    EXPECT_EQ(watch.destroyed, 1);
    EXPECT_EQ(watch.forgotten, 1);
    EXPECT_TRUE(Tavik_CarControllerV3::ActiveVehicles().empty());
}

TEST(CarRegistryTest, CarsOfAnUnloadingSceneAreNeitherAnnouncedNorForgotten) {
    Drive d;
    ob::SceneManager& scenes = d.engine.Scenes();
    scenes.RegisterScene("Street", [](ob::Scene&) { TestWorld::Build(); });
    scenes.RegisterScene("Elsewhere", [](ob::Scene& scene) { scene.CreateGameObject("Nothing"); });
    scenes.LoadScene("Street");
    // The scene has to become active before the cars are created, since they must belong to the
    // one that is unloaded later. The assertions stop the test if that setup fails.
    d.Run(0.05f);
    ASSERT_EQ(scenes.GetActiveScene()->GetName(), "Street");
    d.Car({0.0f, 0.0f, 0.0f});
    d.Car({6.0f, 0.0f, 0.0f});
    d.Run(0.1f);
    // Without two registered cars the zero counts below would prove nothing.
    ASSERT_EQ(Tavik_CarControllerV3::ActiveVehicles().size(), 2u);

    DestroyWatch watch;
    scenes.LoadScene("Elsewhere");
    d.Run(0.05f);
    ASSERT_EQ(scenes.GetActiveScene()->GetName(), "Elsewhere");
    EXPECT_EQ(watch.destroyed, 0) << "an unload is no car being destroyed";
    EXPECT_EQ(watch.forgotten, 0);
    // Silence does not mean the cars stay listed: the registry has to empty on an unload just as
    // it does when a single car is destroyed.
    EXPECT_TRUE(Tavik_CarControllerV3::ActiveVehicles().empty());
}
