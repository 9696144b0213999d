/*
 * Checks what Engine promises its users: stored settings open and are saved with its lifetime,
 * modules and behaviours are called in a fixed order within a frame, and a second instance is
 * refused. Both watcher classes append to the shared calls list, so its entries show the order
 * across them.
 */
#include "platform/core/Engine.h"
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ob {
namespace {

TEST(EngineTest, StoredSettingsOpenInTheDataFolderAndAreSavedAtShutdown) {
    test::TempDir dir;
    {
        EngineOptions options;
        options.dataDir = dir.Path();
        Engine engine(options);
        Prefs::SetInt("DRP_Controls", 3);
        Prefs::SetString("language", "RU");
    }
    // Drops the values held in memory, so what the second engine returns can come only from the
    // data folder.
    Prefs::Reset();
    {
        EngineOptions options;
        options.dataDir = dir.Path();
        Engine engine(options);
        EXPECT_EQ(Prefs::GetInt("DRP_Controls"), 3);
        EXPECT_EQ(Prefs::GetString("language"), "RU");
    }
    Prefs::Reset();
}

std::vector<std::string> calls;

class StepWatcher : public EngineModule {
public:
    void OnFixedStep(float) override { calls.push_back("step"); }
    void OnAfterFixedSteps() override { calls.push_back("after steps"); }
};

class UpdateWatcher : public Behaviour {
    OB_COMPONENT(UpdateWatcher)
    void Update() override { calls.push_back("Update"); }
};

TEST(EngineTest, AfterFixedStepsRunsOncePerFrameBeforeUpdate) {
    Engine engine;
    engine.AddModule(std::make_unique<StepWatcher>());
    GameObject::Create("watcher")->AddComponent<UpdateWatcher>();
    calls.clear();
    // 0.03 s holds two fixed steps of 0.015 s and 0.005 s holds none, yet the after-steps call
    // comes once in either frame.
    engine.Tick(0.03);
    engine.Tick(0.005);
    EXPECT_EQ(calls, (std::vector<std::string>{"step", "step", "after steps", "Update", "after steps", "Update"}));
}

TEST(EngineTest, OnlyOneEngineAtATime) {
    Engine engine;
    EXPECT_THROW(Engine second, std::logic_error);
    EXPECT_TRUE(Engine::HasInstance());
}

} // namespace
} // namespace ob
