#include "CoreTestSupport.h"

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PhysicsTimePolicyTest, ConfiguresScenesFromInitializeUntilReset) {
    core_test::CoreFixture fixture;
    std::vector<std::string> configured;
    std::vector<float> defaults;
    PhysicsBridge bridge;
    bridge.setContactOffsets = [&](ob::GameObject& root, float offset) {
        EXPECT_FLOAT_EQ(offset, 0.01f);
        configured.push_back(root.GetName());
    };
    bridge.setDefaultContactOffset = [&](float offset) { defaults.push_back(offset); };
    PhysicsBridge::Connect(bridge);
    ob::SceneManager& scenes = fixture.engine.Scenes();
    for (const char* name : {"first", "second", "third"}) {
        scenes.RegisterScene(name, [name](ob::Scene& scene) { scene.CreateGameObject(std::string(name) + " root"); });
    }

    ob::Time::SetFixedDeltaTime(0.02f);
    ob::Time::SetMaximumDeltaTime(0.1f);
    PhysicsTimePolicy::ResetSession();
    EXPECT_FLOAT_EQ(ob::Time::FixedDeltaTime(), 0.015f);
    EXPECT_FLOAT_EQ(ob::Time::MaximumDeltaTime(), 0.06f);
    EXPECT_EQ(defaults, std::vector<float>{0.01f});

    scenes.LoadScene("first");
    fixture.engine.Tick(0.02);
    EXPECT_TRUE(configured.empty()) << "nothing is configured before the first scene's initialisation";

    PhysicsTimePolicy::InitializeScenes();
    EXPECT_EQ(configured, std::vector<std::string>{"first root"}) << "the loaded scene at once";
    EXPECT_TRUE(PhysicsTimePolicy::ConfiguresLoadedScenes());
    scenes.LoadScene("second");
    fixture.engine.Tick(0.02);
    EXPECT_EQ(configured, (std::vector<std::string>{"first root", "second root"})) << "and every scene loaded after";

    PhysicsTimePolicy::ResetSession();
    EXPECT_FALSE(PhysicsTimePolicy::ConfiguresLoadedScenes());
    scenes.LoadScene("third");
    fixture.engine.Tick(0.02);
    EXPECT_EQ(configured.size(), 2u) << "scenes loaded after the reset keep the default offset";
}

TEST(PhysicsTransformSyncTest, SyncsOnlyPendingChangesThatPhysicsDoesNotSyncItself) {
    struct Case {
        bool markDirty;
        bool physicsSyncsItself;
        bool synced;
        int syncCalls;
    };
    const std::vector<Case> cases = {
        {false, false, false, 0},
        {true, false, true, 1},
        {true, true, false, 0},
    };
    for (const Case& test : cases) {
        core_test::CoreFixture fixture;
        int syncCalls = 0;
        PhysicsBridge bridge;
        bridge.autoSyncTransforms = [&] { return test.physicsSyncsItself; };
        bridge.syncTransforms = [&] { ++syncCalls; };
        PhysicsBridge::Connect(bridge);
        if (test.markDirty) {
            PhysicsTransformSync::MarkDirty();
        }
        EXPECT_EQ(PhysicsTransformSync::BeforeQuery(), test.synced);
        EXPECT_FALSE(PhysicsTransformSync::BeforeQuery()) << "a change is synced once";
        EXPECT_EQ(syncCalls, test.syncCalls);
    }
}

TEST(PhysicsTransformSyncTest, HierarchyPoseMovesBodiesAndMarksTheChange) {
    core_test::CoreFixture fixture;
    std::vector<std::string> placed;
    PhysicsBridge bridge;
    bridge.placeBodies = [&](ob::Transform& root) {
        EXPECT_EQ(root.GetPosition(), ob::Vector3(1, 2, 3)) << "bodies follow the transform's new pose";
        placed.push_back(root.GetName());
    };
    PhysicsBridge::Connect(bridge);
    ob::GameObject* car = ob::GameObject::Create("Car");
    PhysicsTransformSync::SetHierarchyPose(*car->GetTransform(), {1, 2, 3}, ob::Quat::Euler(0, 90, 0));
    EXPECT_EQ(placed, std::vector<std::string>{"Car"});
    EXPECT_TRUE(PhysicsTransformSync::HasPendingChanges());
}

} // namespace
