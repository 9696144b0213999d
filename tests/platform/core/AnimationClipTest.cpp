/*
 * Checks curve animation at three levels: mapping a playing time into a clip's range, writing
 * sampled values onto a small object hierarchy, and letting engine ticks advance a clip. The two
 * object tests construct an Engine first, then read the result back from the transforms, so they
 * check the pose that is reached rather than the curves.
 */
#include "platform/core/AnimationClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace ob {
namespace {

TEST(AnimationClipTest, WrapModesMapPlayingTimeToTheCurves) {
    struct Case {
        WrapMode mode;
        float time;
        float expected;
    };
    // For a length of 2, Loop takes the remainder, so 4.0 lands on 0. PingPong repeats every 4:
    // 2.5 is 0.5 past the turn and gives 1.5. Default has to clamp like Once.
    const std::vector<Case> cases = {
        {WrapMode::Once, 2.5f, 2.0f},     {WrapMode::Once, -1.0f, 0.0f},   {WrapMode::ClampForever, 9.0f, 2.0f},
        {WrapMode::Loop, 2.5f, 0.5f},     {WrapMode::Loop, 4.0f, 0.0f},    {WrapMode::PingPong, 2.5f, 1.5f},
        {WrapMode::PingPong, 4.5f, 0.5f}, {WrapMode::Default, 3.0f, 2.0f},
    };
    for (const Case& test : cases) {
        EXPECT_FLOAT_EQ(AnimationClip::WrapTime(test.time, 2.0f, AnimationClip("c", test.mode).EffectiveWrapMode()),
                        test.expected)
            << static_cast<int>(test.mode) << " at " << test.time;
    }
}

TEST(AnimationClipTest, SamplingWritesBoundPropertiesOfTheHierarchy) {
    Engine engine;
    GameObject* root = GameObject::Create("Panel");
    GameObject* child = GameObject::Create("Badge", root->GetTransform());
    float alpha = -1.0f;
    AnimationClip clip("Show");
    clip.SetCurve("", "localPosition.y", AnimationCurve({{0.0f, 10.0f}, {1.0f, 20.0f}, {2.0f, 0.0f}}));
    clip.SetCurve("Badge", "localScale.x", AnimationCurve::Linear(0.0f, 1.0f, 2.0f, 3.0f));
    clip.SetCurve("Badge", "active", AnimationCurve({{0.0f, 0.0f}, {1.0f, 1.0f}}));
    // The root has no child of this name; sampling must pass over the curve and still write the
    // others.
    clip.SetCurve("Missing", "localScale.y", AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 1.0f));
    clip.SetCurve("", AnimationCurve::Linear(0.0f, 0.0f, 2.0f, 1.0f), [&](GameObject&, float v) { alpha = v; });
    EXPECT_THROW(clip.SetCurve("", "colour.r", AnimationCurve()), std::invalid_argument);
    EXPECT_FLOAT_EQ(clip.Length(), 2.0f);

    // At 1.5, y is halfway from 20 down to 0, the scale is 1 + 2 * 0.75, and the active curve
    // holds 1 past its last key.
    clip.SampleAnimation(*root, 1.5f);
    EXPECT_FLOAT_EQ(root->GetTransform()->GetLocalPosition().y, 10.0f);
    EXPECT_FLOAT_EQ(child->GetTransform()->GetLocalScale().x, 2.5f);
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FLOAT_EQ(alpha, 0.75f);
    clip.SampleAnimation(*root, 0.25f);
    EXPECT_FALSE(child->ActiveSelf());
}

TEST(AnimationClipTest, AnAnimationPlaysInGameTimeAndStopsAtTheEndOfAOnceClip) {
    Engine engine;
    GameObject* door = GameObject::Create("Door");
    auto clip = std::make_shared<AnimationClip>("Open");
    clip->SetCurve("", "localPosition.x", AnimationCurve::Linear(0.0f, 0.0f, 0.5f, 1.0f));
    auto* animation = door->AddComponent<Animation>();
    animation->SetClip(clip);
    engine.Tick(0.05);
    EXPECT_TRUE(animation->IsPlaying()) << "it plays its default clip when it starts";
    // With the tick above this makes four, or 0.2 s of a 0.5 s clip, hence 0.4: the starting tick
    // already counts as playing time.
    for (int i = 0; i < 3; ++i) {
        engine.Tick(0.05);
    }
    EXPECT_NEAR(door->GetTransform()->GetLocalPosition().x, 0.4f, 1e-5f);
    for (int i = 0; i < 10; ++i) {
        engine.Tick(0.05);
    }
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_FLOAT_EQ(door->GetTransform()->GetLocalPosition().x, 1.0f) << "the end pose stays";
}

} // namespace
} // namespace ob
