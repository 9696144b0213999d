/*
 * Runs an animation controller through scripted frames and compares the sampled clip time, read
 * from the panel's x, with worked values. Each case plays one clip with its own speed, hold and
 * pause state, then goes through a list of steps that each give the expected position and whether
 * the clip is still active. A second test covers how the provider finds the controller of the
 * scene.
 */
#include "CoreTestSupport.h"

#include "core/UnscaledTimeAnimationController.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Two clips whose curve writes the clip's own time into the object's x, so x reads the sampled time.
std::shared_ptr<ob::AnimationClip> Clip(const char* name, ob::WrapMode mode) {
    auto clip = std::make_shared<ob::AnimationClip>(name, mode);
    // The curve ends at 1 s, which makes the clip one second long, and a looping clip wraps there.
    clip->SetCurve("", "localPosition.x", ob::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f));
    return clip;
}

// One step of a case, with `x` and `active` being what must hold after it. StopAndRewind does not
// tick, so its `seconds` is not used.
struct Frame {
    enum Kind { Tick, RegainFocusThenTick, StopAndRewind } kind;
    double seconds;
    float x;
    bool active;
};

TEST(UnscaledTimeAnimationControllerTest, StepsInRealTime) {
    struct Case {
        const char* name;
        const char* clip;
        // `holdAt` is a time within the clip, while `holdDuration` counts real seconds. A duration
        // of 0 means no hold.
        float speed, holdAt, holdDuration;
        bool paused;
        std::vector<Frame> frames;
    };
    // In the first case, 0.6 s reaches the hold at 0.5 and spends 0.1 of its 0.3 s. The next 0.3 s
    // uses up the remaining 0.2 and plays 0.1, giving 0.6. The looping case runs at speed 2, so
    // two ticks of 0.3 s reach 1.2 and wrap to 0.2, and 5.5 s adds eleven whole rounds. In the
    // ending case, 1.1 is cut to 1.0 and stays active for that frame. After regaining focus, a
    // tick of 30 s moves the clip by only 0.1.
    const std::vector<Case> cases = {
        {"a hold splits the frame that reaches it",
         "Show",
         1.0f,
         0.5f,
         0.3f,
         false,
         {{Frame::Tick, 0.6, 0.5f, true}, {Frame::Tick, 0.3, 0.6f, true}, {Frame::Tick, 0.2, 0.8f, true}}},
        {"a negative hold point holds at the start",
         "Show",
         1.0f,
         -1.0f,
         0.5f,
         false,
         {{Frame::Tick, 0.3, 0.0f, true}, {Frame::Tick, 0.3, 0.1f, true}}},
        {"the final frame shows once, then the entry goes",
         "Show",
         1.0f,
         -1.0f,
         0.0f,
         false,
         {{Frame::Tick, 0.5, 0.5f, true}, {Frame::Tick, 0.6, 1.0f, true}, {Frame::Tick, 0.1, 1.0f, false}}},
        {"a looping clip never ends",
         "Spin",
         2.0f,
         -1.0f,
         0.0f,
         false,
         {{Frame::Tick, 0.3, 0.6f, true}, {Frame::Tick, 0.3, 0.2f, true}, {Frame::Tick, 5.5, 0.2f, true}}},
        {"regaining focus does not jump by the time away",
         "Show",
         1.0f,
         -1.0f,
         0.0f,
         false,
         {{Frame::Tick, 0.1, 0.1f, true},
          {Frame::RegainFocusThenTick, 30.0, 0.2f, true},
          {Frame::Tick, 0.1, 0.3f, true}}},
        {"it plays on while the game is paused", "Show", 1.0f, -1.0f, 0.0f, true, {{Frame::Tick, 0.25, 0.25f, true}}},
        {"stop and rewind shows the default clip's first frame",
         "Show",
         1.0f,
         -1.0f,
         0.0f,
         false,
         {{Frame::Tick, 0.4, 0.4f, true}, {Frame::StopAndRewind, 0.0, 0.0f, false}, {Frame::Tick, 0.4, 0.0f, false}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        core_test::CoreFixture fixture;
        auto* controller = ob::GameObject::Create("Controller")->AddComponent<UnscaledTimeAnimationController>();
        ob::GameObject* panel = ob::GameObject::Create("Panel");
        auto* animation = panel->AddComponent<ob::Animation>();
        // Keeps the component from playing by itself, so x is moved by the controller alone.
        animation->playAutomatically = false;
        // The default clip, and therefore the one StopAndRewind returns to; "Spin" is only added
        // beside it.
        animation->SetClip(Clip("Show", ob::WrapMode::Once));
        animation->AddClip(Clip("Spin", ob::WrapMode::Loop));
        // The controller's first update after its creation does nothing.
        fixture.engine.Tick(0.01);
        // Holds the pause until the end of the case, so it covers every frame of the list.
        std::optional<GamePause::Token> pause;
        if (test.paused) {
            pause = GamePause::Acquire();
        }
        controller->Play(animation, test.clip, test.speed, test.holdAt, test.holdDuration);
        EXPECT_FLOAT_EQ(panel->GetTransform()->GetLocalPosition().x, 0.0f) << "play samples at once";
        for (size_t i = 0; i < test.frames.size(); ++i) {
            const Frame& frame = test.frames[i];
            // Focus goes and comes back without a tick in between, so the long time away arrives
            // in the tick that follows.
            if (frame.kind == Frame::RegainFocusThenTick) {
                fixture.engine.SetApplicationFocused(false);
                fixture.engine.SetApplicationFocused(true);
            }
            // No tick follows the call, so the rewound position and the inactive state have to
            // show at once.
            if (frame.kind == Frame::StopAndRewind) {
                controller->StopAndRewind(animation);
            } else {
                fixture.engine.Tick(frame.seconds);
            }
            EXPECT_NEAR(panel->GetTransform()->GetLocalPosition().x, frame.x, 1e-5f) << "frame " << i;
            EXPECT_EQ(controller->HasActiveAnimation(animation), frame.active) << "frame " << i;
        }
    }
}

TEST(UnscaledTimeAnimationControllerTest, ProviderFindsTheSceneController) {
    core_test::CoreFixture fixture;
    // Asking before any controller exists must give null, and that answer must not stick: the next
    // call has to find the one created since.
    EXPECT_EQ(AnimationControllerProvider::AnimationController(), nullptr);
    ob::GameObject* holder = ob::GameObject::Create("Controller");
    auto* controller = holder->AddComponent<UnscaledTimeAnimationController>();
    EXPECT_EQ(AnimationControllerProvider::AnimationController(), controller);
    // Destroyed at once rather than at the end of a frame, so the next lookup cannot meet the old
    // controller, and no tick is needed.
    ob::DestroyImmediate(holder);
    auto* next = ob::GameObject::Create("Next")->AddComponent<UnscaledTimeAnimationController>();
    EXPECT_EQ(AnimationControllerProvider::AnimationController(), next) << "a destroyed controller is looked up again";
}

} // namespace
