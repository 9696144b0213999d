/*
 * Checks that GamePause stops game time and silences sound while a token is held, and brings back
 * the gameplay scale and the volume when the last one is released. Lists of steps are replayed
 * against the static pause state, which is compared after each step. A second test covers
 * ownership: moving a token and letting it go out of scope.
 */
#include "CoreTestSupport.h"

#include "platform/core/Time.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

struct Step {
    enum Kind { Acquire, Dispose, Scale, Reset } kind;
    // The token slot for Acquire and Dispose, the scale for Scale.
    float value;
    // From here on the fields are the state expected after the step, not its input.
    float timeScale;
    float volume;
    bool paused;
};

TEST(GamePauseTest, TokensAndTheGameplayScale) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the first case slot 0 is disposed twice: counted twice, it would end the pause while slot
    // 1 still holds it. In the last, the token from before the reset must neither bring back 0.5
    // nor disturb the 0.4 set afterwards.
    const std::vector<Case> cases = {
        {"two tokens: the last release restores",
         {{Step::Acquire, 0, 0.0f, 0.0f, true},
          {Step::Acquire, 1, 0.0f, 0.0f, true},
          {Step::Dispose, 0, 0.0f, 0.0f, true},
          {Step::Dispose, 0, 0.0f, 0.0f, true},
          {Step::Dispose, 1, 1.0f, 0.8f, false}}},
        {"slow motion set while paused waits for the release",
         {{Step::Acquire, 0, 0.0f, 0.0f, true},
          {Step::Scale, 0.25f, 0.0f, 0.0f, true},
          {Step::Dispose, 0, 0.25f, 0.8f, false}}},
        {"a pause during slow motion returns to it",
         {{Step::Scale, 0.3f, 0.3f, 0.8f, false},
          {Step::Acquire, 0, 0.0f, 0.0f, true},
          {Step::Dispose, 0, 0.3f, 0.8f, false}}},
        {"a reset drops tokens, which stay inert",
         {{Step::Scale, 0.5f, 0.5f, 0.8f, false},
          {Step::Acquire, 0, 0.0f, 0.0f, true},
          {Step::Reset, 0, 1.0f, 0.8f, false},
          {Step::Scale, 0.4f, 0.4f, 0.8f, false},
          {Step::Dispose, 0, 0.4f, 0.8f, false},
          {Step::Dispose, 0, 0.4f, 0.8f, false}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        core_test::CoreFixture fixture;
        // Differs from 1, so that restoring the volume can be told from setting it to full.
        ob::AudioListener::volume = 0.8f;
        // Lives for the whole case, so that a later step can dispose of an earlier step's token.
        std::array<GamePause::Token, 2> tokens;
        for (size_t i = 0; i < test.steps.size(); ++i) {
            const Step& step = test.steps[i];
            switch (step.kind) {
            case Step::Acquire:
                tokens[static_cast<size_t>(step.value)] = GamePause::Acquire();
                break;
            case Step::Dispose:
                tokens[static_cast<size_t>(step.value)].Dispose();
                break;
            case Step::Scale:
                GamePause::SetGameplayScale(step.value);
                break;
            case Step::Reset:
                GamePause::ResetSession();
                break;
            }
            EXPECT_FLOAT_EQ(ob::Time::TimeScale(), step.timeScale) << "step " << i;
            EXPECT_FLOAT_EQ(ob::AudioListener::volume, step.volume) << "step " << i;
            EXPECT_EQ(GamePause::IsPaused(), step.paused) << "step " << i;
        }
    }
}

TEST(GamePauseTest, ADestroyedTokenReleasesItsPause) {
    core_test::CoreFixture fixture;
    {
        GamePause::Token token = GamePause::Acquire();
        // The move hands the hold over, so the pause ends with `moved`, at the end of the block.
        GamePause::Token moved = std::move(token);
        EXPECT_FALSE(token.IsHeld());
        EXPECT_TRUE(moved.IsHeld());
        fixture.engine.Tick(0.1);
        EXPECT_EQ(ob::Time::GameTime(), 0.0f) << "no game time passes while paused";
    }
    EXPECT_FALSE(GamePause::IsPaused());
    // Only this tick counts: the 0.1 s from the pause are not made up for.
    fixture.engine.Tick(0.05);
    EXPECT_FLOAT_EQ(ob::Time::GameTime(), 0.05f);
}

} // namespace
