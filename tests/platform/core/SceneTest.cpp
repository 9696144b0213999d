/*
 * Checks how scenes are built, activated, combined and unloaded. The fixture registers builders by
 * name, and a test requests loads or unloads and then ticks the engine, because the requests take
 * effect in Tick and not at the call. Probe components write their wake-up and destruction to the
 * shared events list, which is how the tests see the order of things. The last test runs its own
 * Engine in an inner block to observe shutdown.
 */
#include "platform/core/Scene.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/SceneManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ob {
namespace {

// Global because probes still write to it while an engine shuts down, after a test body has ended.
// Tests clear it to drop events from their own setup.
std::vector<std::string> events;

// Reports its wake-up and whether its scene still counts as loaded when it is destroyed.
class Probe : public Behaviour {
    OB_COMPONENT(Probe)
    void Awake() override { events.push_back(GetName() + ".Awake"); }
    // Reads the scene through the object, so the scene has to stay reachable until its objects
    // have finished OnDestroy.
    void OnDestroy() override {
        events.push_back(GetName() + ".OnDestroy loaded=" + (GetGameObject()->GetScene()->IsLoaded() ? "yes" : "no"));
    }
};

struct SceneTest : ::testing::Test {
    // The body runs after engine and scenes are initialised, although they are declared further
    // down. Registering only stores the builders; they run when a scene is loaded.
    SceneTest() {
        events.clear();
        scenes.RegisterScene("menu", [](Scene& scene) {
            scene.CreateGameObject("menuRoot")->AddComponent<Probe>();
            // Objects made with Create while a scene builds go into that scene.
            GameObject::Create("menuExtra");
        });
        scenes.RegisterScene("map", [](Scene& scene) { scene.CreateGameObject("mapRoot")->AddComponent<Probe>(); });
        int steps = 0;
        // The lambda is mutable and owns its copy of steps, so the count carries over between
        // calls. Each call adds one chunk and returns the share done: 0.25, 0.5, 0.75, then 1,
        // which ends the build.
        scenes.RegisterSteppedScene("big", [steps](Scene& scene) mutable {
            scene.CreateGameObject("chunk" + std::to_string(steps));
            return ++steps / 4.0f;
        });
    }
    Engine engine;
    SceneManager& scenes = engine.Scenes();
};

TEST_F(SceneTest, HeldActivationStopsAtNinetyPercentAndWaits) {
    auto load = scenes.LoadSceneAsync("menu");
    ASSERT_NE(load, nullptr);
    load->SetAllowSceneActivation(false);
    // More frames than the build needs, to show that the load stays held however long it waits.
    for (int i = 0; i < 5; ++i) {
        engine.Tick(0.016);
    }
    EXPECT_FLOAT_EQ(load->Progress(), 0.9f);
    EXPECT_FALSE(load->IsDone());
    EXPECT_TRUE(events.empty()) << "nothing of a held scene wakes";
    // The scene that is active before any load stays active while the new one is held.
    EXPECT_EQ(scenes.GetActiveScene()->GetName(), "Untitled");
    load->SetAllowSceneActivation(true);
    engine.Tick(0.016);
    EXPECT_TRUE(load->IsDone());
    EXPECT_EQ(scenes.GetActiveScene()->GetName(), "menu");
    EXPECT_EQ(events, (std::vector<std::string>{"menuRoot.Awake"}));
    // Two roots but one event above, since menuExtra carries no Probe.
    EXPECT_EQ(scenes.GetActiveScene()->RootCount(), 2);
}

TEST_F(SceneTest, SteppedBuildReportsProgressFrameByFrame) {
    auto load = scenes.LoadSceneAsync("big");
    std::vector<float> progress;
    while (!load->IsDone()) {
        engine.Tick(0.016);
        progress.push_back(load->Progress());
    }
    // Building fills the first 90 percent: 0.25 * 0.9 = 0.225, and so on. The fourth step finishes
    // the build and activates the scene in the same frame, so 1.0 follows 0.675 and 0.9 is not
    // seen.
    const std::vector<float> expected = {0.225f, 0.45f, 0.675f, 1.0f};
    ASSERT_EQ(progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(progress[i], expected[i], 1e-6f);
    }
    EXPECT_EQ(scenes.GetActiveScene()->RootCount(), 4);
}

TEST_F(SceneTest, SingleLoadUnloadsTheOldSceneButNotPersistentObjects) {
    scenes.LoadScene("menu");
    engine.Tick(0.016);
    GameObject* keeper = GameObject::Create("keeper");
    keeper->AddComponent<Probe>();
    // Takes keeper out of the active scene's fate; otherwise the single load below would destroy
    // it along with menuRoot.
    DontDestroyOnLoad(keeper);
    Ref<GameObject> menuRoot = GameObject::Find("menuRoot");
    ASSERT_TRUE(menuRoot);
    std::vector<std::string> loaded;
    auto connection =
        scenes.sceneLoaded.Connect([&](Scene& scene, LoadSceneMode) { loaded.push_back(scene.GetName()); });
    // Drops the wake-ups of menuRoot and keeper, so the list below holds only what the scene
    // change causes.
    events.clear();
    scenes.LoadScene("map");
    engine.Tick(0.016);
    EXPECT_FALSE(menuRoot);
    EXPECT_NE(GameObject::Find("keeper"), nullptr);
    EXPECT_EQ(loaded, (std::vector<std::string>{"map"}));
    EXPECT_EQ(events, (std::vector<std::string>{"menuRoot.OnDestroy loaded=no", "mapRoot.Awake"}))
        << "the old scene ends before the new one wakes, and reads as unloaded while it ends";
    // The place where persistent objects live is not counted as a scene.
    EXPECT_EQ(scenes.SceneCount(), 1);
    // The handler refers to the local list loaded, while the fixture's engine outlives this body,
    // so it must be disconnected before the list goes away.
    scenes.sceneLoaded.Disconnect(connection);
}

TEST_F(SceneTest, AdditiveLoadAndUnload) {
    scenes.LoadScene("menu");
    engine.Tick(0.016);
    scenes.LoadScene("map", LoadSceneMode::Additive);
    engine.Tick(0.016);
    EXPECT_EQ(scenes.SceneCount(), 2);
    EXPECT_EQ(scenes.GetActiveScene()->GetName(), "menu") << "an additive load leaves the active scene";
    auto unload = scenes.UnloadSceneAsync(scenes.GetSceneByName("map"));
    ASSERT_NE(unload, nullptr);
    engine.Tick(0.016);
    EXPECT_TRUE(unload->IsDone());
    EXPECT_EQ(scenes.SceneCount(), 1);
    EXPECT_EQ(GameObject::Find("mapRoot"), nullptr);
    test::LogCapture capture;
    EXPECT_EQ(scenes.UnloadSceneAsync(scenes.GetActiveScene()), nullptr) << "the last scene stays";
}

TEST_F(SceneTest, RootObjectMovesIntoAnotherLoadedSceneAndEndsWithIt) {
    scenes.LoadScene("menu");
    engine.Tick(0.016);
    scenes.LoadScene("map", LoadSceneMode::Additive);
    engine.Tick(0.016);
    Scene* menu = scenes.GetSceneByName("menu");
    Scene* map = scenes.GetSceneByName("map");
    GameObject* mover = GameObject::Create("mover");
    GameObject* child = GameObject::Create("child", mover->GetTransform());
    child->AddComponent<Probe>();
    // New objects go into the active scene, and the additive load left that as menu.
    ASSERT_EQ(mover->GetScene(), menu);
    EXPECT_FALSE(scenes.MoveGameObjectToScene(child, map)) << "only a root object moves";
    EXPECT_FALSE(scenes.MoveGameObjectToScene(nullptr, map));
    EXPECT_FALSE(scenes.MoveGameObjectToScene(mover, nullptr));
    // A refused move must change nothing.
    EXPECT_EQ(child->GetScene(), menu);
    ASSERT_TRUE(scenes.MoveGameObjectToScene(mover, map));
    EXPECT_EQ(mover->GetScene(), map);
    EXPECT_EQ(child->GetScene(), map) << "the whole tree moves";
    // Counts instead of searching, to catch a duplicate entry. begin and end come from separate
    // calls, so GetRootGameObjects has to return a reference to one container.
    EXPECT_EQ(std::count(map->GetRootGameObjects().begin(), map->GetRootGameObjects().end(), mover), 1);
    EXPECT_EQ(std::count(menu->GetRootGameObjects().begin(), menu->GetRootGameObjects().end(), mover), 0);
    EXPECT_TRUE(child->ActiveInHierarchy());
    Ref<GameObject> moved = mover;
    events.clear();
    scenes.UnloadSceneAsync(map);
    engine.Tick(0.016);
    EXPECT_FALSE(moved) << "it ends with the scene it moved into";
    // Probe sits on the child, so this shows that the whole moved tree is torn down, once, with
    // the scene it joined.
    EXPECT_EQ(std::count(events.begin(), events.end(), "child.OnDestroy loaded=no"), 1);
    EXPECT_FALSE(scenes.MoveGameObjectToScene(GameObject::Create("late"), map)) << "an unloaded scene takes nothing";
}

TEST_F(SceneTest, UnknownSceneIsAClearError) {
    test::LogCapture capture;
    EXPECT_EQ(scenes.LoadSceneAsync("nowhere"), nullptr);
    EXPECT_TRUE(capture.Contains("no scene named 'nowhere'", LogLevel::Error));
}

TEST(SceneShutdownTest, EngineShutdownEndsEverySceneAndThePersistentOneLast) {
    // This test does not use the fixture, so it has to clear the shared list itself.
    events.clear();
    // Declared outside the block so that the handles outlive the engine; they must still read as
    // null once it is gone.
    Ref<GameObject> inScene;
    Ref<GameObject> persistent;
    {
        Engine engine;
        engine.Scenes().RegisterScene("map",
                                      [](Scene& scene) { scene.CreateGameObject("mapRoot")->AddComponent<Probe>(); });
        engine.Scenes().LoadScene("map");
        engine.Tick(0.016);
        GameObject* keeper = GameObject::Create("keeper");
        keeper->AddComponent<Probe>();
        DontDestroyOnLoad(keeper);
        inScene = GameObject::Find("mapRoot");
        persistent = keeper;
        // Leaves only the events of the engine's destructor, which runs at the end of this block.
        events.clear();
    }
    EXPECT_FALSE(inScene);
    EXPECT_FALSE(persistent);
    EXPECT_EQ(events, (std::vector<std::string>{"mapRoot.OnDestroy loaded=no", "keeper.OnDestroy loaded=no"}));
}

} // namespace
} // namespace ob
