/*
 * Ticks the engine with display frames that do not line up with its fixed steps and checks which
 * pose is seen where. For an interpolated dynamic body, the Transform shows a smoothed render pose
 * in Update and LateUpdate, while FixedUpdate, the Rigidbody and physics queries keep to the step
 * pose. Each test makes a Slider, hangs lambdas on a Probe so that they run inside the script
 * phases, and ticks the engine. The lambdas capture the test's locals by reference, so a Probe
 * must not be ticked once those locals are gone; the tests that loop over cases destroy it at the
 * end of each pass.
 */
#include "PhysicsFixture.h"

#include "platform/physics/FixedJoint.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ob {
namespace {

using test::PhysicsTest;

// Runs the given actions in the script phases, so that tests read transforms where game code does.
class Probe : public Behaviour {
    OB_COMPONENT(Probe)
    std::function<void()> onFixedUpdate;
    std::function<void()> onUpdate;
    std::function<void()> onLateUpdate;

    void FixedUpdate() override {
        // Tests set only the phases they need; calling an empty std::function would throw.
        if (onFixedUpdate) {
            onFixedUpdate();
        }
    }
    void Update() override {
        if (onUpdate) {
            onUpdate();
        }
    }
    void LateUpdate() override {
        if (onLateUpdate) {
            onLateUpdate();
        }
    }
};

// A display frame: never a whole number of 0.015 s steps, so frames see one step or two.
constexpr double Frame = 1.0 / 60.0;
constexpr float Speed = 3.0f;  // m/s along +X
constexpr float Spin = 2.0f;   // rad/s about +Y
constexpr float Step = 0.015f; // the engine's fixed step
// 3 m/s * 0.015 s = 0.045 m between two step poses, while a display frame covers 0.05 m. Nine
// frames and ten steps both last 0.15 s, so the pattern of one or two steps per frame repeats
// every nine frames.
constexpr float PerStep = Speed * Step;

class InterpolationTest : public PhysicsTest {
protected:
    // Without gravity the body keeps its starting velocity, so expected positions follow from the
    // number of steps or frames alone.
    void SetUp() override { Physics::SetGravity(Vec3::Zero()); }

    // A box sliding and turning at constant speed, free of drag, starting at the origin.
    Rigidbody* Slider(RigidbodyInterpolation interpolation, const std::string& name = "slider") {
        GameObject* go = Box(name, {0, 0, 0});
        auto* rb = go->GetComponent<Rigidbody>();
        // Drag would slow the spin and spoil the constant turn per frame that the tests compare
        // with.
        rb->SetAngularDrag(0.0f);
        rb->SetInterpolation(interpolation);
        rb->SetVelocity({Speed, 0, 0});
        rb->SetAngularVelocity({0, Spin, 0});
        return rb;
    }

    Probe* AddProbe() { return GameObject::Create("probe")->AddComponent<Probe>(); }

    void Frames(int count, double seconds = Frame) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(seconds);
        }
    }
};

TEST_F(InterpolationTest, TransformsAdvanceEvenlyAtTheDisplayRate) {
    struct Case {
        const char* name;
        RigidbodyInterpolation interpolation;
        bool even;
    };
    const Case cases[] = {
        {"interpolated", RigidbodyInterpolation::Interpolate, true},
        {"step poses only", RigidbodyInterpolation::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rigidbody* rb = Slider(c.interpolation, c.name);
        Transform* body = rb->GetTransform();
        GameObject* child = GameObject::Create("child");
        child->GetTransform()->SetParent(body, false);
        // One metre off the axis of the turn, the child is moved by its parent's rotation as well
        // as its position, so a stale rotation would show up here.
        child->GetTransform()->SetLocalPosition({0, 0, 1});

        struct Sample {
            Vector3 update;
            Vector3 late;
            Quaternion rotation;
            Vector3 child;
            Vector3 expectedChild;
        };
        std::vector<Sample> samples;
        Probe* probe = AddProbe();
        // Update opens the frame's sample and LateUpdate completes it through samples.back(),
        // which relies on Update running first in each frame.
        probe->onUpdate = [&] { samples.emplace_back().update = body->GetPosition(); };
        probe->onLateUpdate = [&] {
            Sample& s = samples.back();
            s.late = body->GetPosition();
            s.rotation = body->GetRotation();
            s.child = child->GetTransform()->GetPosition();
            s.expectedChild = body->TransformPoint({0, 0, 1});
        };
        Frames(60);

        float worstMove = 0.0f;
        float worstTurn = 0.0f;
        // Starts at 1 because each move and turn is measured against the previous sample.
        for (size_t i = 1; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            // The render pose must not change between the two phases of one frame.
            EXPECT_NEAR(Vec3::Distance(s.update, s.late), 0.0f, 1e-6f) << "frame " << i;
            EXPECT_NEAR(Vec3::Distance(s.child, s.expectedChild), 0.0f, 1e-5f) << "frame " << i;
            float move = s.late.x - samples[i - 1].late.x;
            float turn = Quat::Angle(samples[i - 1].rotation, s.rotation);
            worstMove = std::max(worstMove, std::abs(move - Speed * static_cast<float>(Frame)));
            worstTurn = std::max(worstTurn, std::abs(turn - Spin * static_cast<float>(Frame) * Mathf::Rad2Deg));
        }
        if (c.even) {
            EXPECT_LT(worstMove, 1e-3f);
            EXPECT_LT(worstTurn, 0.1f);
        } else {
            // Step poses move 0.045 m or 0.09 m in a frame instead of 0.05 m, so the worst error
            // is about 0.04 m; the turn is off by up to about 1.5 degrees in the same way. Asking
            // for this unevenness proves that the measurement can tell the two modes apart.
            EXPECT_GT(worstMove, 0.02f);
            EXPECT_GT(worstTurn, 1.0f);
        }
        DestroyImmediate(probe->GetGameObject());
        DestroyImmediate(rb->GetGameObject());
    }
}

TEST_F(InterpolationTest, FixedUpdateAndTheBodySeeOnlyStepPoses) {
    Rigidbody* rb = Slider(RigidbodyInterpolation::Interpolate);
    Transform* body = rb->GetTransform();
    int steps = 0;
    int smoothFrames = 0;
    Probe* probe = AddProbe();
    // FixedUpdate runs before its own step is simulated, so the first call sees x = 0 with `steps`
    // at 0 and the next sees 0.045. By the time of Update the counted steps have been simulated,
    // and the same formula holds for the body.
    probe->onFixedUpdate = [&] {
        EXPECT_NEAR(body->GetPosition().x, PerStep * static_cast<float>(steps), 1e-4f) << "step " << steps;
        EXPECT_NEAR(Vec3::Distance(body->GetPosition(), rb->GetPosition()), 0.0f, 1e-6f) << "step " << steps;
        ++steps;
    };
    probe->onUpdate = [&] {
        EXPECT_NEAR(rb->GetPosition().x, PerStep * static_cast<float>(steps), 1e-4f);
        if (std::abs(body->GetPosition().x - rb->GetPosition().x) > 1e-3f) {
            ++smoothFrames;
        }
    };
    Frames(40);
    // More steps than frames means that at least one frame ran two steps, so FixedUpdate was also
    // checked between steps of a single frame.
    EXPECT_GT(steps, 40);
    // Less than the full 40 is asked for, which leaves room for frames where the two poses lie
    // within 1 mm of each other.
    EXPECT_GT(smoothFrames, 30) << "Update should see the render pose, not the step pose";
}

TEST_F(InterpolationTest, TeleportInUpdateSticks) {
    struct Case {
        const char* name;
        bool nextFrameSteps;
    };
    const Case cases[] = {
        {"the next frame steps", true},
        {"the next frame has no step", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rigidbody* rb = Slider(RigidbodyInterpolation::Interpolate, c.name);
        Transform* body = rb->GetTransform();
        // Gives the body a history of steps first, so that an old pose exists which the teleport
        // could wrongly be blended with.
        Frames(10);
        const Vector3 target{20, 5, 0};
        Probe* probe = AddProbe();
        bool moved = false;
        probe->onUpdate = [&] {
            // std::exchange returns the old value while setting the flag, so only the first Update
            // teleports; later ones would pin the body to the target.
            if (!std::exchange(moved, true)) {
                body->SetPosition(target);
            }
        };
        engine.Tick(Frame);
        EXPECT_NEAR(Vec3::Distance(body->GetPosition(), target), 0.0f, 1e-5f);
        const Clock& clock = engine.GetClock();
        uint64_t stepsBefore = clock.fixedStepCount;
        // Half the time left until the next step can't complete it: with 0.005 s accumulated,
        // 0.005 s more makes 0.010 of the 0.015 s needed. A whole Frame is longer than a step and
        // so runs at least one.
        engine.Tick(c.nextFrameSteps ? Frame : (Step - clock.accumulator) / 2.0);
        ASSERT_EQ(clock.fixedStepCount > stepsBefore, c.nextFrameSteps);
        EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-4f);
        // A frame runs two steps at most, so the pose may be up to 0.09 m from the target. A blend
        // with the old pose near the origin would miss by metres.
        EXPECT_NEAR(body->GetPosition().x, 20.0f, 2.0f * PerStep);
        Frames(5);
        EXPECT_NEAR(rb->GetPosition().y, 5.0f, 1e-4f);
        EXPECT_GT(rb->GetPosition().x, 20.0f);
        // The tick above and these five frames last at most 0.1 s, which is 7 steps at most, or
        // 0.315 m. The bound of 8 steps leaves one to spare.
        EXPECT_LT(rb->GetPosition().x, 20.0f + 8.0f * PerStep);
        EXPECT_NEAR(rb->GetVelocity().x, Speed, 1e-3f);
        EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-4f);
        DestroyImmediate(probe->GetGameObject());
        DestroyImmediate(rb->GetGameObject());
    }
}

TEST_F(InterpolationTest, KinematicAndUninterpolatedBodiesKeepTheirStepPose) {
    struct Case {
        const char* name;
        RigidbodyInterpolation interpolation;
        bool kinematic;
    };
    const Case cases[] = {
        {"dynamic without interpolation", RigidbodyInterpolation::None, false},
        {"dynamic extrapolated", RigidbodyInterpolation::Extrapolate, false},
        {"kinematic interpolated", RigidbodyInterpolation::Interpolate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rigidbody* rb = Slider(c.interpolation, c.name);
        rb->SetIsKinematic(c.kinematic);
        Transform* body = rb->GetTransform();
        Probe* probe = AddProbe();
        float x = 0.0f;
        probe->onFixedUpdate = [&] {
            // The kinematic body is moved through MovePosition, one PerStep per step, so that it
            // covers the same ground as the dynamic ones.
            if (c.kinematic) {
                x += PerStep;
                rb->MovePosition({x, 0, 0});
            }
        };
        int checked = 0;
        probe->onLateUpdate = [&] {
            EXPECT_NEAR(Vec3::Distance(body->GetPosition(), rb->GetPosition()), 0.0f, 1e-6f);
            ++checked;
        };
        Frames(20);
        // Guards against LateUpdate not running, which would let the pose check pass without being
        // made.
        EXPECT_EQ(checked, 20);
        // 20 frames last a third of a second, about 1 m of travel, so a body that stood still
        // can't pass.
        EXPECT_GT(rb->GetPosition().x, 0.5f);
        DestroyImmediate(probe->GetGameObject());
        DestroyImmediate(rb->GetGameObject());
    }
}

TEST_F(InterpolationTest, QueriesInUpdateHitWhereTheBodyTrulyIs) {
    for (bool autoSync : {false, true}) {
        SCOPED_TRACE(autoSync ? "auto-synced queries" : "plain queries");
        // With auto-sync on, a query first takes Transform changes into the simulation. The render
        // pose in the Transform must not be mistaken for a move by game code, or each query would
        // shift the body.
        Physics::SetAutoSyncTransforms(autoSync);
        Rigidbody* rb = Slider(RigidbodyInterpolation::Interpolate);
        // Without spin the face towards the ray stays square to it, half a metre before the body's
        // centre.
        rb->SetAngularVelocity(Vec3::Zero());
        Transform* body = rb->GetTransform();
        uint64_t stepsBefore = engine.GetClock().fixedStepCount;
        Probe* probe = AddProbe();
        std::vector<float> rendered;
        int hits = 0;
        probe->onUpdate = [&] {
            RaycastHit hit;
            ASSERT_TRUE(Physics::Raycast({-10, 0, 0}, {1, 0, 0}, hit));
            EXPECT_NEAR(hit.point.x, rb->GetPosition().x - 0.5f, 1e-4f);
            // Shows that the two poses really differ in this frame; otherwise the check above
            // would also pass for a query against the render pose.
            EXPECT_GT(std::abs(hit.point.x - (body->GetPosition().x - 0.5f)), 1e-3f);
            rendered.push_back(body->GetPosition().x);
            ++hits;
        };
        Frames(30);
        // The ASSERT in the lambda leaves only the lambda, before the count, so a missed ray shows
        // up here as well.
        EXPECT_EQ(hits, 30);
        // The queries took no render pose into the simulation, and left the render poses smooth.
        auto steps = static_cast<float>(engine.GetClock().fixedStepCount - stepsBefore);
        EXPECT_NEAR(rb->GetPosition().x, PerStep * steps, 1e-3f);
        for (size_t i = 1; i < rendered.size(); ++i) {
            EXPECT_NEAR(rendered[i] - rendered[i - 1], Speed * static_cast<float>(Frame), 1e-3f) << "frame " << i;
        }
        DestroyImmediate(probe->GetGameObject());
        DestroyImmediate(rb->GetGameObject());
    }
}

TEST_F(InterpolationTest, JointAddedInUpdateHoldsTheTruePose) {
    Rigidbody* rb = Slider(RigidbodyInterpolation::Interpolate);
    Transform* body = rb->GetTransform();
    Frames(10);
    Vector3 truePose{0.0f};
    Probe* probe = AddProbe();
    bool added = false;
    probe->onUpdate = [&] {
        if (std::exchange(added, true)) {
            return;
        }
        // Stopping the body leaves the joint as the only thing that could still move it.
        rb->SetVelocity(Vec3::Zero());
        rb->SetAngularVelocity(Vec3::Zero());
        truePose = rb->GetPosition();
        Vector3 rendered = body->GetPosition();
        // The final check allows 1 mm. The poses must be further apart than that, or it could not
        // tell which of them the joint holds.
        ASSERT_GT(Vec3::Distance(truePose, rendered), 5e-3f);
        rb->GetGameObject()->AddComponent<FixedJoint>();
        // A query applies the pending joint now, in the middle of the frame.
        Physics::Raycast({-10, 0, 0}, {1, 0, 0});
        EXPECT_NEAR(Vec3::Distance(body->GetPosition(), rendered), 0.0f, 1e-6f);
    };
    Frames(60);
    // A joint anchored at the render pose would have pulled the body at least 5 mm away by now.
    EXPECT_NEAR(Vec3::Distance(rb->GetPosition(), truePose), 0.0f, 1e-3f);
}

} // namespace
} // namespace ob
