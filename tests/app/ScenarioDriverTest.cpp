#include "app/ScenarioDriver.h"

#include "platform/core/Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace ob::app {
namespace {

using Clock = std::chrono::steady_clock;

// Work of another thread finishes after some real time, however fast the headless frames run: a
// stage that waits for it must not give up once its game time is over.
TEST(ScenarioDriverTest, AStageWaitsForRealTimeWorkBeyondItsGameTime) {
    Engine engine;
    constexpr double LimitSeconds = 0.5; // 30 frames, run in a few milliseconds
    const auto finishes = Clock::now() + std::chrono::milliseconds(300);
    const auto ready = [&] { return Clock::now() >= finishes; };

    ScenarioDriver driver(engine, "test run", LimitSeconds);
    EXPECT_NO_THROW(driver.Until("waiting for the work", ready));
    EXPECT_GT(driver.seconds, LimitSeconds) << "the frames ran beyond the game-time limit meanwhile";

    ScenarioDriver waiting(engine, "test run", 60.0);
    const auto later = Clock::now() + std::chrono::milliseconds(300);
    EXPECT_TRUE(waiting.WaitFor(LimitSeconds, [&] { return Clock::now() >= later; }));
}

// A stage whose condition never holds still gives up, with its name, once both times are over; so
// does a bounded wait, which returns false.
TEST(ScenarioDriverTest, AStuckStageGivesUpNamingItsStage) {
    Engine engine;
    ScenarioDriver driver(engine, "test run", 0.2);
    try {
        driver.Until("never", [] { return false; });
        FAIL() << "a stuck stage did not give up";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("(never)"), std::string::npos) << error.what();
    }
    ScenarioDriver waiting(engine, "test run", 60.0);
    const auto start = Clock::now();
    EXPECT_FALSE(waiting.WaitFor(0.2, [] { return false; }));
    EXPECT_GE(waiting.seconds, 0.2);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 30.0) << "the bounded wait ran on";
}

} // namespace
} // namespace ob::app
