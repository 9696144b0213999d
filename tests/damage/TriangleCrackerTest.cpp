/*
 * Drives a TriangleCracker on a glass pane above the Sedan fixture's car and checks when the pane
 * bursts, what the freed shards do and what becomes of the pane. SetUp builds the pane with three
 * inactive shards and gives the cracker a seeded random generator, so a test can replay the same
 * draws and predict each shard's spin. Tests hit the pane either through Hit(), which calls the
 * collision handler directly with a chosen impulse, or through DropBall(), which lets the physics
 * produce the contact. Forces and destruction show only after a step, so tests call Step() before
 * they read velocities or expect the pane to be gone.
 */
#include "damage/TriangleCracker.h"
#include "damage/WaitingDestroy.h"

#include "platform/core/Behaviour.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include "SedanDamageFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// SetUp gives this mass to the shard bodies and PushSpeed() divides by it, so both must go on
// using this one constant.
constexpr float ShardMass = 5.0f;
// Seeds the cracker's generator and the tests' own `expected` generators; the predicted spins
// match only while both start from the same seed.
constexpr uint32_t SpinSeed = 7;

// The push is a force for one physics step.
float PushSpeed() { return TriangleCracker::ShardPush * ob::Time::FixedDeltaTime() / ShardMass; }

// Remembers a body's velocity before each physics step and the first contact that began.
class ContactProbe final : public ob::Behaviour {
    OB_COMPONENT(ContactProbe)
    ob::Vector3 before{0.0f};
    // `before` as it was when the first contact began. It needs its own field because FixedUpdate
    // goes on overwriting `before` in later steps.
    ob::Vector3 stepStart{0.0f};
    ob::Vector3 impulse{0.0f};
    ob::Vector3 after{0.0f};
    bool hit = false;
    void FixedUpdate() override { before = GetGameObject()->GetComponent<ob::Rigidbody>()->GetVelocity(); }
    void OnCollisionEnter(const ob::Collision& collision) override {
        // A ball can begin another contact after bouncing; without this check that contact would
        // replace the first one's numbers.
        if (hit) {
            return;
        }
        hit = true;
        stepStart = before;
        impulse = collision.impulse;
        after = GetGameObject()->GetComponent<ob::Rigidbody>()->GetVelocity();
    }
};

// A pane over the Sedan's roof: a collider on a child of the car body, three shards waiting apart
// from each other under it.
class TriangleCrackerTest : public SedanDamageFixture {
protected:
    // The cracker is given a pointer to this generator, so it is a fixture member and not a local
    // of SetUp.
    ob::Random spins{SpinSeed};
    TriangleCracker* cracker = nullptr;
    ob::Ref<ob::GameObject> pane;
    std::vector<ob::Rigidbody*> shards;

    void SetUp() override {
        SedanDamageFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so this stops here
        // before `car` is used.
        ASSERT_FALSE(HasFatalFailure());
        engine.Tick(0.5);
        ob::GameObject* glass = ob::GameObject::Create("windscreen", car->GetGameObject()->GetTransform());
        glass->SetLayer(car->GetGameObject()->GetLayer());
        glass->GetTransform()->SetLocalPosition({0.0f, 3.0f, 0.0f});
        glass->AddComponent<ob::BoxCollider>()->SetSize({1.6f, 0.1f, 1.6f});
        for (int i = 0; i < 3; ++i) {
            ob::GameObject* piece = ob::GameObject::Create("shard", glass->GetTransform());
            // Gives x = -0.6, 0 and 0.6; with cubes of 0.1 m that leaves 0.5 m between neighbours,
            // so freed shards do not push each other.
            piece->GetTransform()->SetLocalPosition({-0.6f + 0.6f * static_cast<float>(i), 0.0f, 0.0f});
            piece->AddComponent<ob::BoxCollider>()->SetSize(ob::Vector3(0.1f));
            auto* body = piece->AddComponent<ob::Rigidbody>();
            body->SetMass(ShardMass);
            body->SetAngularDrag(0.0f);
            // Shards start inactive, so the tests read an active shard as the sign that the pane
            // burst.
            piece->SetActive(false);
            shards.push_back(body);
        }
        cracker = glass->AddComponent<TriangleCracker>();
        cracker->random = &spins;
        // The list has the same order as `shards`. The spin checks rely on it: shards[0] must get
        // the first three random numbers, shards[1] the next three.
        for (ob::Rigidbody* shard : shards) {
            cracker->Parts.emplace_back(shard);
        }
        // The tests use this reference as a bool to ask whether the pane still exists, which a raw
        // pointer could not tell after the destruction.
        pane = glass;
        engine.Tick(ob::Time::FixedDeltaTime());
    }
    void TearDown() override {
        // The hooks are reached through static functions and outlive a test. The ones set below
        // capture the fixture and a local vector, so leaving them set would let a later test call
        // into dead objects.
        Tavik_ReplayHooks::IsRetained() = nullptr;
        Tavik_ReplayHooks::DestroyWhenReleased() = nullptr;
    }

    // Calls the handler without any physics contact, so the impulse is exactly the given one. Only
    // the impulse is filled in.
    void Hit(const ob::Vector3& impulse) {
        ob::Collision collision;
        collision.impulse = impulse;
        cracker->OnCollisionEnter(collision);
    }
    // A ball of `mass` kg coming straight down onto the pane at `speed` m/s.
    ContactProbe* DropBall(float mass, float speed) {
        ob::GameObject* ball = ob::GameObject::Create("ball");
        // The centre starts 0.5 m above the pane's; less the radius of 0.25 and half the pane's
        // thickness, 0.05, the ball has about 0.2 m to fall.
        ball->GetTransform()->SetPosition(pane->GetTransform()->GetPosition() + ob::Vector3(0.0f, 0.5f, 0.0f));
        ball->AddComponent<ob::SphereCollider>()->SetRadius(0.25f);
        auto* body = ball->AddComponent<ob::Rigidbody>();
        body->SetMass(mass);
        // Without gravity the ball's velocity changes only through the contact, so its momentum
        // change can be compared with the impulse.
        body->SetUseGravity(false);
        // Keeps a fast ball from passing through the 0.1 m thick pane between two steps.
        body->SetCollisionDetectionMode(ob::CollisionDetectionMode::Continuous);
        body->SetVelocity({0.0f, -speed, 0.0f});
        return ball->AddComponent<ContactProbe>();
    }
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(ob::Time::FixedDeltaTime());
        }
    }
};

TEST_F(TriangleCrackerTest, RegisteredWithItsShardList) {
    const auto* info = ob::ComponentRegistry::Find("TriangleCracker");
    ASSERT_NE(info, nullptr);
    const auto* parts = info->FindField("Parts");
    ASSERT_NE(parts, nullptr);
    auto made = info->create();
    // Id 1 resolves to the first shard and any other id to the third, so reading [1, 2] must give
    // shards 0 and 2 in that order.
    const ob::FieldReadContext context{
        [this](int64_t id) -> ob::Object* { return id == 1 ? static_cast<ob::Object*>(shards[0]) : shards[2]; }};
    parts->read(*made, nlohmann::json::array({1, 2}), context);
    const auto& read = static_cast<TriangleCracker&>(*made).Parts;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Get(), shards[0]);
    EXPECT_EQ(read[1].Get(), shards[2]);
    EXPECT_EQ(parts->write(*made).size(), 2u);
}

TEST_F(TriangleCrackerTest, OnlyAnImpulseAboveOneHundredBurstsThePane) {
    EXPECT_EQ(cracker->owner.Get(), car);
    Hit({60.0f, 80.0f, 0.0f}); // exactly 100 N·s
    Step();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->ActiveSelf());
    for (ob::Rigidbody* shard : shards) {
        EXPECT_FALSE(shard->GetGameObject()->ActiveSelf());
    }
    // The length is now about 100.008, just over the limit that the hit of exactly 100 did not
    // pass.
    Hit({60.0f, 80.01f, 0.0f});
    EXPECT_FALSE(pane->ActiveSelf()) << "the pane stays in the world after it burst";
    Step();
    EXPECT_FALSE(pane) << "the pane outlived its burst";
}

TEST_F(TriangleCrackerTest, ShardsFlyOffAsTheCarsDebrisEachWithItsOwnSpin) {
    const ob::Vector3 impulse{0.0f, 0.0f, 150.0f};
    Hit(impulse);
    // A fresh generator with the same seed repeats the cracker's draws: x, y, z for one shard,
    // then the next shard in list order.
    ob::Random expected(SpinSeed);
    std::vector<ob::Vector3> spinsSeen;
    for (ob::Rigidbody* shard : shards) {
        ob::GameObject* piece = shard->GetGameObject();
        EXPECT_EQ(piece->GetTransform()->GetParent(), nullptr);
        EXPECT_TRUE(piece->ActiveInHierarchy());
        auto* lifetime = piece->GetComponent<WaitingDestroy>();
        ASSERT_NE(lifetime, nullptr);
        EXPECT_TRUE(lifetime->WaitDestroy);
        EXPECT_EQ(lifetime->owner.Get(), car);
        // Three separate statements keep the draws in order; as arguments of one call their order
        // would be unspecified.
        const float x = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
        const float y = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
        const float z = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
        spinsSeen.emplace_back(x, y, z);
    }
    EXPECT_EQ(car->detachedParts.size(), shards.size());
    Step();
    for (size_t i = 0; i < shards.size(); ++i) {
        SCOPED_TRACE(i);
        const ob::Vector3 v = shards[i]->GetVelocity();
        EXPECT_NEAR(v.z, -PushSpeed(), 0.05f) << "pushed against the hit's impulse for one step";
        EXPECT_NEAR(v.x, 0.0f, 0.5f);
        // A cube turns about the axis of its angular impulse.
        const ob::Vector3 w = shards[i]->GetAngularVelocity();
        // Normalizing a zero vector would give NaN, so a shard that does not spin has to fail here
        // first.
        ASSERT_GT(glm::length(w), 0.0f);
        // Compares directions only: a dot product of 0.999 allows an angle of about 2.6 degrees.
        EXPECT_GT(glm::dot(glm::normalize(w), glm::normalize(spinsSeen[i])), 0.999f);
    }
    EXPECT_GT(glm::length(spinsSeen[0] - spinsSeen[1]), 1.0f);
    EXPECT_GT(glm::length(spinsSeen[1] - spinsSeen[2]), 1.0f);
    EXPECT_FALSE(pane);
}

TEST_F(TriangleCrackerTest, RetainedPaneIsDeactivatedAndHandedToTheReplayStore) {
    std::vector<ob::GameObject*> queued;
    Tavik_ReplayHooks::IsRetained() = [this](const ob::GameObject& object) { return &object == pane.Get(); };
    Tavik_ReplayHooks::DestroyWhenReleased() = [&queued](ob::GameObject& object) { queued.push_back(&object); };
    Hit({0.0f, 200.0f, 0.0f});
    // Several steps give a wrong destruction time to happen and would show a pane that is queued
    // more than once.
    Step(3);
    ASSERT_TRUE(pane) << "a pane a recording still shows was destroyed";
    EXPECT_FALSE(pane->ActiveSelf());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0], pane.Get());
    EXPECT_TRUE(shards[0]->GetGameObject()->ActiveSelf());
}

TEST_F(TriangleCrackerTest, ReplayDrivenCarKeepsItsGlass) {
    car->ReplayDepth = 1;
    Hit({0.0f, 500.0f, 0.0f});
    Step();
    // Put back before the ASSERT below, which would leave the test early on failure.
    car->ReplayDepth = 0;
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->ActiveSelf());
    EXPECT_FALSE(shards[0]->GetGameObject()->ActiveSelf());
    EXPECT_TRUE(car->detachedParts.empty());
}

// The pane has no body: its contacts come through the car body's compound, and must still reach
// the pane's own components with the impulse of that contact in N·s.
TEST_F(TriangleCrackerTest, RealHitOnThePaneColliderReachesItWithItsImpulse) {
    struct Case {
        float mass;  // kg
        float speed; // m/s
        bool bursts;
    };
    // The balls carry 2 and 320 N·s. Even a full bounce only doubles the first to 4, far below
    // 100. The bursting case must come last, because DropBall places the ball relative to a pane
    // that still exists.
    for (const Case& c : {Case{1.0f, 2.0f, false}, Case{40.0f, 8.0f, true}}) {
        SCOPED_TRACE(c.mass);
        ContactProbe* ball = DropBall(c.mass, c.speed);
        for (int i = 0; i < 40 && !ball->hit; ++i) {
            Step();
        }
        ASSERT_TRUE(ball->hit) << "the ball never touched the pane";
        // The ball feels the same impulse as the pane, in the other direction.
        const float momentumChange = c.mass * glm::length(ball->after - ball->stepStart);
        EXPECT_NEAR(glm::length(ball->impulse), momentumChange, 0.05f * momentumChange + 0.5f);
        // A burst pane may already be destroyed here, so its existence is tested before it is
        // dereferenced.
        EXPECT_EQ(!pane || !pane->ActiveSelf(), c.bursts) << "the pane outlived the step of its burst";
        EXPECT_EQ(shards[0]->GetGameObject()->ActiveSelf(), c.bursts);
        Step();
        if (c.bursts) {
            // Freed inside the contact callbacks, the shard still gets the push and the spin its own
            // mass and inertia give.
            ob::Random expected(SpinSeed);
            // The first ball burst nothing and so used up no random numbers; the first three draws
            // still belong to shard 0.
            const float x = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
            const float y = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
            const float z = expected.Range(-TriangleCracker::ShardSpin, TriangleCracker::ShardSpin);
            EXPECT_NEAR(glm::length(shards[0]->GetVelocity()), PushSpeed(), 0.2f);
            const ob::Vector3 w = shards[0]->GetAngularVelocity();
            ASSERT_GT(glm::length(w), 0.0f);
            EXPECT_GT(glm::dot(glm::normalize(w), glm::normalize(ob::Vector3(x, y, z))), 0.999f);
        }
        // Both balls start from the same place, so the first one is removed, with a step for it to
        // go, before the next is dropped.
        ob::Destroy(ball->GetGameObject());
        Step();
    }
}

} // namespace
