/*
 * Checks that RealtimeInvoker runs a callback once after a real-time delay, whatever the pause
 * state or scene changes, and that a single invoker remains.
 */
#include "CoreTestSupport.h"

#include "core/RealtimeInvoker.h"
#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"

#include <gtest/gtest.h>

namespace {

TEST(RealtimeInvokerTest, CallsAfterRealTimeWhilePausedAndAcrossSceneChanges) {
    core_test::CoreFixture fixture;
    fixture.engine.Scenes().RegisterScene("menu", [](ob::Scene&) {});
    GamePause::Token pause = GamePause::Acquire();

    int immediate = 0;
    RealtimeInvoker::InvokeRealtime([&] { ++immediate; }, 0.0f);
    EXPECT_EQ(immediate, 1) << "no delay calls before returning";

    int delayed = 0;
    RealtimeInvoker::InvokeRealtime([&] { ++delayed; }, 1.0f);
    fixture.engine.Scenes().LoadScene("menu");
    // Reaches 0.875 s, just short of the delay of 1; the next 0.25 s goes past it to 1.125. Steps
    // of an eighth are exact in binary, so no rounding blurs the boundary.
    fixture.Run(0.875, 0.125);
    EXPECT_EQ(delayed, 0);
    fixture.Run(0.25, 0.125);
    EXPECT_EQ(delayed, 1) << "real time runs on while the game is paused, and the call outlives the scene";
    fixture.Run(2.0, 0.125);
    EXPECT_EQ(delayed, 1) << "once";

    ob::GameObject::Create("RealtimeInvoker")->AddComponent<RealtimeInvoker>();
    fixture.engine.Tick(0.1);
    EXPECT_EQ(ob::FindObjectsOfType<RealtimeInvoker>().size(), 1u) << "a second invoker destroys itself";
}

} // namespace
