#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"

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
    const std::vector<Case> cases = {
        {"one step per 15 ms frame", {0.015, 0.015, 0.015, 0.015}, 1.0f, 4},
        {"60 Hz frames carry the remainder over", std::vector<double>(60, 1.0 / 60.0), 1.0f, 66},
        {"a long frame is cut to 0.06 s: four steps", {1.0}, 1.0f, 4},
        {"half speed", std::vector<double>(10, 0.015), 0.5f, 5},
        {"double speed", std::vector<double>(10, 0.015), 2.0f, 20},
        {"stopped time runs no step", std::vector<double>(10, 0.015), 0.0f, 0},
        {"tiny frames add up", std::vector<double>(150, 0.001), 1.0f, 10},
        {"a negative or non-finite delta counts as zero", {-1.0, std::numeric_limits<double>::infinity(), 0.015},
         1.0f, 1},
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

TEST(TimeTest, ClocksSeparateGameFromRealTime) {
    Engine engine;
    engine.Tick(0.02);
    Time::SetTimeScale(0.0f);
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
