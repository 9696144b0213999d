/*
 * Drives an engine with chosen frame deltas and checks how many fixed steps run and what the
 * clocks read. Components attached to a game object record the time values from inside their
 * callbacks, since a fixed step sees other values than the code after a tick. Each case builds its
 * own engine before it touches the static time functions or the clock, so that time left over from
 * one case does not reach the next.
 */
#include "platform/core/Time.h"
#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace ob {
namespace {

class StepCounter : public Behaviour {
    OB_COMPONENT(StepCounter)
    int fixed = 0;
    std::vector<float> fixedDeltas;
    void FixedUpdate() override {
        ++fixed;
        fixedDeltas.push_back(Time::DeltaTime());
    }
};

TEST(TimeTest, FixedStepsPerFrameFollowScaledTimeWithAFrameCap) {
    struct Case {
        const char* name;
        std::vector<double> frames;
        float timeScale;
        int expectedSteps;
    };
    // With a step of 0.015 s, sixty frames of 1/60 s make one second, or 66.67 steps, so 66 run
    // and the rest stays pending. At half speed ten 0.015 s frames make 0.075 s of game time,
    // which is five steps.
    const std::vector<Case> cases = {
        {"one step per 15 ms frame", {0.015, 0.015, 0.015, 0.015}, 1.0f, 4},
        {"60 Hz frames carry the remainder over", std::vector<double>(60, 1.0 / 60.0), 1.0f, 66},
        {"a long frame is cut to 0.06 s: four steps", {1.0}, 1.0f, 4},
        {"half speed", std::vector<double>(10, 0.015), 0.5f, 5},
        {"double speed", std::vector<double>(10, 0.015), 2.0f, 20},
        {"stopped time runs no step", std::vector<double>(10, 0.015), 0.0f, 0},
        {"tiny frames add up", std::vector<double>(150, 0.001), 1.0f, 10},
        {"a negative or non-finite delta counts as zero",
         {-1.0, std::numeric_limits<double>::infinity(), 0.015},
         1.0f,
         1},
    };
    for (const Case& test : cases) {
        Engine engine;
        auto* counter = GameObject::Create("counter")->AddComponent<StepCounter>();
        Time::SetTimeScale(test.timeScale);
        for (double frame : test.frames) {
            engine.Tick(frame);
        }
        EXPECT_EQ(counter->fixed, test.expectedSteps) << test.name;
        for (float delta : counter->fixedDeltas) {
            EXPECT_FLOAT_EQ(delta, 0.015f) << test.name << ": DeltaTime inside a fixed step is the step";
        }
    }
}

// Reads every clock at each fixed step and each frame.
class ClockProbe : public Behaviour {
    OB_COMPONENT(ClockProbe)
    std::vector<double> fixedTimes, gameTimesInSteps, gameTimes, unscaledTimes, realTimes;
    void FixedUpdate() override {
        // Both vectors grow together, so the same index in each means the same step.
        fixedTimes.push_back(Time::FixedTime());
        gameTimesInSteps.push_back(Time::GameTime());
    }
    void Update() override {
        gameTimes.push_back(Time::GameTime());
        unscaledTimes.push_back(Time::UnscaledTime());
        realTimes.push_back(Time::RealtimeSinceStartup());
    }
};

TEST(TimeTest, ALongRunningClockStillAdvancesByEqualSteps) {
    struct Case {
        const char* name;
        double ageSeconds;
    };
    const Case cases[] = {{"just started", 0.0}, {"a day", 86400.0}, {"a week", 7 * 86400.0}};
    constexpr double Frame = 0.015;
    // Frame deltas are not exact binary fractions, so sums of them carry rounding of the clock's size.
    constexpr double FrameTolerance = 1e-9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        Clock& clock = engine.GetClock();
        // All four clocks are set to the same age before the first tick, as if the engine had been
        // running that long.
        clock.realtime = clock.gameTime = clock.unscaledTime = clock.fixedTime = c.ageSeconds;
        auto* probe = GameObject::Create("probe")->AddComponent<ClockProbe>();
        for (int i = 0; i < 40; ++i) {
            engine.Tick(Frame);
        }
        // The float step lies slightly below 0.015, so each frame holds one whole step, and the
        // surplus of 40 frames is far too small for another. The size is asserted because front()
        // is read next.
        ASSERT_EQ(probe->fixedTimes.size(), 40u);
        // Widened from the float, this is not the same number as Frame, so the exact comparisons
        // below use it and not 0.015.
        const double step = Time::FixedDeltaTime();
        EXPECT_EQ(probe->fixedTimes.front(), c.ageSeconds + step);
        for (size_t i = 1; i < probe->fixedTimes.size(); ++i) {
            // Exact: the step is a float, and a double holds every multiple of it for months.
            EXPECT_EQ(probe->fixedTimes[i] - probe->fixedTimes[i - 1], step) << "step " << i;
            EXPECT_EQ(probe->gameTimesInSteps[i], probe->fixedTimes[i]) << "a step's game time is its fixed time";
        }
        // These clocks advance by the frame delta and not by the step, so they are compared with a
        // tolerance; the first entry has no predecessor.
        for (const auto* times : {&probe->gameTimes, &probe->unscaledTimes, &probe->realTimes}) {
            for (size_t i = 1; i < times->size(); ++i) {
                EXPECT_NEAR((*times)[i] - (*times)[i - 1], Frame, FrameTolerance) << "frame " << i;
            }
        }
    }
}

TEST(TimeTest, ClocksSeparateGameFromRealTime) {
    Engine engine;
    engine.Tick(0.02);
    Time::SetTimeScale(0.0f);
    // The stopped frame still adds its full 0.5 s to real time, 0.02 + 0.5 = 0.52, and counts as a
    // frame, while game time stays at 0.02. The unscaled delta is not cut to the 0.06 s that
    // limits fixed steps.
    engine.Tick(0.5);
    EXPECT_DOUBLE_EQ(Time::RealtimeSinceStartup(), 0.52);
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 0.5f);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 0.0f);
    EXPECT_NEAR(Time::GameTimeAsDouble(), 0.02, 1e-9);
    EXPECT_EQ(Time::FrameCount(), 2u);
    Time::SetTimeScale(-3.0f);
    EXPECT_EQ(Time::TimeScale(), 0.0f) << "a negative scale is taken as stopped";
}

} // namespace
} // namespace ob
