#include "damage/VehicleImpactMotion.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using ob::Vector3;

// Reads the sampler at the first contact, as the damage intake does.
class FirstContact : public ob::Behaviour {
    OB_COMPONENT(FirstContact)
    VehicleImpactMotion* motion = nullptr;
    std::optional<Vector3> incoming;
    Vector3 after{0.0f};

    void OnCollisionEnter(const ob::Collision& collision) override {
        if (!incoming) {
            const Vector3 point = collision.GetContact(0).point;
            incoming = motion->GetIncomingPointVelocity(point);
            after = collision.thisRigidbody->GetPointVelocity(point);
        }
    }
};

// Hits a wall with a sampled body on an engine clock that has already run `clockAgeSeconds`.
void ExpectContactSeesTheVelocityFromBeforeTheStep(double clockAgeSeconds) {
    ob::Engine engine;
    ob::Clock& clock = engine.GetClock();
    clock.realtime = clock.gameTime = clock.unscaledTime = clock.fixedTime = clockAgeSeconds;
    ob::Physics::SetGravity(Vector3(0.0f));
    ob::GameObject* wall = ob::GameObject::Create("Wall");
    wall->GetTransform()->SetPosition({0.0f, 0.0f, 3.0f});
    wall->AddComponent<ob::BoxCollider>()->SetSize({4.0f, 4.0f, 0.5f});
    ob::GameObject* hammer = ob::GameObject::Create("Hammer");
    hammer->AddComponent<ob::BoxCollider>();
    auto* body = hammer->AddComponent<ob::Rigidbody>();
    body->SetMass(50.0f);
    body->SetVelocity({0.0f, 0.0f, 12.0f});
    body->SetAngularVelocity({0.0f, 0.5f, 0.0f});

    VehicleImpactMotion* motion = VehicleImpactMotion::Track(body);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(VehicleImpactMotion::Track(body), motion) << "one sampler per body";
    EXPECT_EQ(VehicleImpactMotion::Track(nullptr), nullptr);
    auto* probe = hammer->AddComponent<FirstContact>();
    probe->motion = motion;
    for (int i = 0; i < 40 && !probe->incoming; ++i) {
        engine.Tick(0.015);
    }
    ASSERT_TRUE(probe->incoming.has_value());
    EXPECT_GT(probe->incoming->z, 11.0f) << "the approach, not what the solver left";
    EXPECT_LT(probe->after.z, 6.0f);

    // In a later step without a sample of its own, the sampler answers the body's current motion.
    motion->SetEnabled(false);
    body->SetVelocity({1.0f, 2.0f, -3.0f});
    engine.Tick(0.015);
    const Vector3 point = body->GetWorldCenterOfMass() + Vector3(0.0f, 0.0f, 0.4f);
    EXPECT_LT(glm::length(motion->GetIncomingPointVelocity(point) - body->GetPointVelocity(point)), 1e-5f);

    ob::DestroyImmediate(body);
    EXPECT_EQ(motion->GetIncomingPointVelocity(point), Vector3(0.0f));
}

TEST(VehicleImpactMotionTest, AContactSeesTheVelocityFromBeforeTheStep) {
    ExpectContactSeesTheVelocityFromBeforeTheStep(0.0);
}

// A game left running for a month stamps its samples with a large physics time; a sample must still
// be told from the next step's.
TEST(VehicleImpactMotionTest, ASampleOfAGameRunningForAMonthIsValidOnlyInItsOwnStep) {
    ExpectContactSeesTheVelocityFromBeforeTheStep(30 * 86400.0);
}

} // namespace
