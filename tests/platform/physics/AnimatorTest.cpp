/*
 * Plays a 0.6 s clip that turns a leaf object by 90 degrees and checks the pose and events it
 * produces, first on a bare transform and then on a kinematic body that drags a jointed one along.
 * The Swing helper builds the clip, the animator and an event log; each test then calls Play and
 * advances time with Steps, at 15 ms a step. The last test ticks a float tween by hand and needs
 * no physics scene.
 */
#include "PhysicsFixture.h"

#include "platform/core/AnimationClip.h"
#include "platform/core/FloatTween.h"
#include "platform/physics/Animator.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/FixedJoint.h"
#include "platform/physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ob::test {
namespace {

// Writes down the clip events its object receives.
class EventLog final : public Behaviour {
    OB_COMPONENT(EventLog)

public:
    EventLog() = default;
    // Must point at a list before the first event arrives, because OnMessage uses it unchecked.
    // Swing sets it before it hands the animator back.
    std::vector<std::string>* names = nullptr;
    void OnMessage(std::string_view name, const std::any&) override { names->emplace_back(name); }
};

class AnimatorTest : public PhysicsTest {
protected:
    std::vector<std::string> fired;

    // An animator on `holder` turning the child "Leaf" of `root` about Y from 0 to 90 degrees in 0.6 s.
    Animator* Swing(GameObject& holder, GameObject& root) {
        auto open = std::make_shared<AnimationClip>("Open");
        open->SetCurve("Leaf", "localEulerAngles.y", AnimationCurve::Linear(0.0f, 0.0f, 0.6f, 90.0f));
        auto* animator = holder.AddComponent<Animator>();
        // The curve's "Leaf" path is looked up below this root, so the animator may sit on another
        // object, as it does in the physics test.
        animator->root = &root;
        animator->AddState("Open", open);
        animator->AddEvent("Open", {0.0f, "StartPlay"});
        animator->AddEvent("Open", {0.6f, "FinishPlay"});
        holder.AddComponent<EventLog>()->names = &fired;
        return animator;
    }
};

TEST_F(AnimatorTest, NamedStatePlaysItsRotationAndFiresItsStartAndEndEventsOnce) {
    GameObject* root = GameObject::Create("Root");
    GameObject* leaf = GameObject::Create("Leaf", root->GetTransform());
    Animator* animator = Swing(*root, *root);
    EXPECT_FALSE(animator->Play("Close")) << "no such state";
    ASSERT_TRUE(animator->Play("Open"));
    // No step has run yet, so the event at time 0 has to fire inside Play itself.
    EXPECT_EQ(fired, (std::vector<std::string>{"StartPlay"}));
    Steps(20); // 0.3 s
    // Halfway through the clip means 45 degrees. One step turns the leaf by 2.25 degrees, so a
    // pose a whole step early or late would miss the tolerance.
    EXPECT_NEAR(leaf->GetTransform()->GetLocalEulerAngles().y, 45.0f, 2.0f);
    EXPECT_TRUE(animator->IsPlaying());
    // Brings the total to 60 steps or 0.9 s, well past the end, to show that the pose stops at 90
    // and the end event does not repeat.
    Steps(40);
    EXPECT_NEAR(leaf->GetTransform()->GetLocalEulerAngles().y, 90.0f, 0.01f);
    EXPECT_FALSE(animator->IsPlaying());
    EXPECT_EQ(fired, (std::vector<std::string>{"StartPlay", "FinishPlay"}));
    // From the end: the pose at once, the end event with it.
    fired.clear();
    // Turned back by hand so that the 90 degrees checked next can only come from Play, as no step
    // follows.
    leaf->GetTransform()->SetLocalEulerAngles({0.0f, 0.0f, 0.0f});
    animator->Play("Open", 1.0f);
    EXPECT_NEAR(leaf->GetTransform()->GetLocalEulerAngles().y, 90.0f, 0.01f);
    EXPECT_EQ(fired, (std::vector<std::string>{"FinishPlay"}));
}

TEST_F(AnimatorTest, InThePhysicsStepItMovesAnAnimatedBodyAndWhatIsJointedToItFollows) {
    GameObject* root = GameObject::Create("Root");
    root->GetTransform()->SetPosition({0.0f, 2.0f, 0.0f});
    GameObject* leaf = GameObject::Create("Leaf", root->GetTransform());
    leaf->AddComponent<BoxCollider>()->SetSize({0.1f, 1.0f, 1.0f});
    auto* body = leaf->AddComponent<Rigidbody>();
    // Kinematic, so the animation alone moves the leaf and the follower's weight cannot pull it
    // away.
    body->SetIsKinematic(true);
    GameObject* follower = GameObject::Create("Follower");
    follower->GetTransform()->SetPosition({0.0f, 2.0f, 1.0f});
    follower->AddComponent<BoxCollider>()->SetSize({0.1f, 0.2f, 0.2f});
    auto* followerBody = follower->AddComponent<Rigidbody>();
    followerBody->SetMass(1.0f);
    follower->AddComponent<FixedJoint>()->SetConnectedBody(body);
    GameObject* holder = GameObject::Create("Holder");
    Animator* animator = Swing(*holder, *root);
    animator->updateMode = AnimatorUpdateMode::AnimatePhysics;
    Steps(1);
    animator->Play("Open");
    Steps(60);
    EXPECT_NEAR(Quat::EulerAngles(body->GetRotation()).y, 90.0f, 0.5f);
    // A quarter turn about the leaf takes the follower from 1 m ahead to 1 m to the right.
    EXPECT_NEAR(followerBody->GetPosition().x, 1.0f, 0.1f);
    EXPECT_NEAR(followerBody->GetPosition().z, 0.0f, 0.1f);
    Steps(30);
    EXPECT_NEAR(Quat::EulerAngles(body->GetRotation()).y, 90.0f, 0.5f) << "held after the clip ends";
}

TEST(FloatTweenTest, EasesInAndOutQuadraticallyEndsItselfAndCanBeKilled) {
    // The first half follows 2t², the second 1 - 2(1 - t)²: 0.25 gives 0.125 and 0.75 gives 0.875.
    EXPECT_FLOAT_EQ(FloatTween::EaseInOutQuad(0.25f), 0.125f);
    EXPECT_FLOAT_EQ(FloatTween::EaseInOutQuad(0.5f), 0.5f);
    EXPECT_FLOAT_EQ(FloatTween::EaseInOutQuad(0.75f), 0.875f);
    float value = 0.0f;
    FloatTween tween;
    tween.Start(0.0f, 10.0f, 1.0f, [&](float v) { value = v; });
    tween.Tick(0.25f);
    EXPECT_FLOAT_EQ(value, 1.25f);
    tween.Tick(0.25f);
    EXPECT_FLOAT_EQ(value, 5.0f);
    // Runs to 1.5 s in a 1 s tween: the value must stop at exactly 10 rather than overshoot.
    tween.Tick(1.0f);
    EXPECT_FLOAT_EQ(value, 10.0f);
    EXPECT_FALSE(tween.IsActive());
    tween.Start(10.0f, 0.0f, 1.0f, [&](float v) { value = v; });
    tween.Tick(0.5f);
    tween.Kill();
    // Without the kill this tick would finish the fade and bring the value to 0.
    tween.Tick(0.5f);
    EXPECT_FLOAT_EQ(value, 5.0f) << "a killed fade stays where it was";
}

} // namespace
} // namespace ob::test
