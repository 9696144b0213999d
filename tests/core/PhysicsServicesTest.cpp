/*
 * Tests two static helpers that keep physics in line with the game. PhysicsTimePolicy sets the
 * time steps and gives the colliders of loaded scenes a contact offset between InitializeScenes
 * and ResetSession. PhysicsTransformSync remembers that transforms were changed and brings physics
 * up to date when BeforeQuery is called. Both keep their state between calls, so the order of the
 * steps within each test is part of what is tested.
 */
#include "CoreTestSupport.h"

#include "platform/core/GameObject.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// An offset no collider starts with, so that a collider still holding it was left alone.
constexpr float AuthoredOffset = 0.05f;

// Walks through three phases, each with a scene of its own: before initialisation, while active,
// and after the reset. The first scene serves twice, as it is still loaded when initialisation
// comes.
TEST(PhysicsTimePolicyTest, ConfiguresScenesFromInitializeUntilReset) {
    core_test::CoreFixture fixture;
    // Each scene's root holds a collider and an inactive child with one: both get the offset.
    std::map<std::string, std::vector<ob::Collider*>> colliders;
    ob::SceneManager& scenes = fixture.engine.Scenes();
    for (const char* name : {"first", "second", "third"}) {
        // The builder runs at load time, so a scene's list stays empty until then. The stored
        // pointers are only good while that scene is loaded, which is why each scene's offsets are
        // read before the next one is loaded.
        scenes.RegisterScene(name, [name, &colliders](ob::Scene& scene) {
            ob::GameObject* root = scene.CreateGameObject(std::string(name) + " root");
            ob::GameObject* hidden = ob::GameObject::Create("hidden", root->GetTransform());
            hidden->SetActive(false);
            for (ob::GameObject* holder : {root, hidden}) {
                auto* collider = holder->AddComponent<ob::BoxCollider>();
                // New colliders already start with the policy's offset, so without this line a
                // configured collider could not be told from an untouched one.
                collider->SetContactOffset(AuthoredOffset);
                colliders[name].push_back(collider);
            }
        });
    }
    const auto offsets = [&](const char* name) {
        std::vector<float> found;
        for (ob::Collider* collider : colliders[name]) {
            found.push_back(collider->GetContactOffset());
        }
        return found;
    };
    const std::vector<float> configured(2, PhysicsTimePolicy::ContactOffset);
    const std::vector<float> untouched(2, AuthoredOffset);

    // Both values differ from the expected 0.015 and 0.06, so the checks prove that ResetSession
    // writes them.
    ob::Time::SetFixedDeltaTime(0.02f);
    ob::Time::SetMaximumDeltaTime(0.1f);
    PhysicsTimePolicy::ResetSession();
    EXPECT_FLOAT_EQ(ob::Time::FixedDeltaTime(), 0.015f);
    EXPECT_FLOAT_EQ(ob::Time::MaximumDeltaTime(), 0.06f);

    scenes.LoadScene("first");
    fixture.engine.Tick(0.02);
    EXPECT_EQ(offsets("first"), untouched) << "nothing is configured before the first scene's initialisation";

    // No tick comes between this call and the check, so the scene that is already loaded has to be
    // handled inside the call.
    PhysicsTimePolicy::InitializeScenes();
    EXPECT_EQ(offsets("first"), configured) << "the loaded scene at once";
    EXPECT_TRUE(PhysicsTimePolicy::ConfiguresLoadedScenes());
    scenes.LoadScene("second");
    fixture.engine.Tick(0.02);
    EXPECT_EQ(offsets("second"), configured) << "and every scene loaded after";

    PhysicsTimePolicy::ResetSession();
    EXPECT_FALSE(PhysicsTimePolicy::ConfiguresLoadedScenes());
    scenes.LoadScene("third");
    fixture.engine.Tick(0.02);
    EXPECT_EQ(offsets("third"), untouched) << "scenes loaded after the reset are left alone";
}

TEST(PhysicsTimePolicyTest, NewCollidersStartWithTheGamesContactOffset) {
    // Scenes loaded outside the configured window rely on this, as there is no default to set.
    core_test::CoreFixture fixture;
    ob::GameObject* post = ob::GameObject::Create("post");
    EXPECT_FLOAT_EQ(post->AddComponent<ob::BoxCollider>()->GetContactOffset(), PhysicsTimePolicy::ContactOffset);
}

// BeforeQuery must sync only if a change was marked and physics does not sync by itself. The three
// rows cover nothing marked, marked, and marked with automatic sync on.
TEST(PhysicsTransformSyncTest, SyncsOnlyPendingChangesThatPhysicsDoesNotSyncItself) {
    struct Case {
        bool markDirty;
        bool physicsSyncsItself;
        bool synced;
    };
    const std::vector<Case> cases = {
        {false, false, false},
        {true, false, true},
        {true, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "dirty " << test.markDirty << ", auto sync " << test.physicsSyncsItself);
        core_test::CoreFixture fixture;
        ob::Physics::SetAutoSyncTransforms(false);
        ob::GameObject* post = ob::GameObject::Create("post");
        post->AddComponent<ob::BoxCollider>();
        ASSERT_TRUE(ob::Physics::Raycast({0, 5, 0}, ob::Vec3::Down())) << "the post stands where it was created";
        // Automatic sync is off at this point, so the collider stays at the origin in physics
        // until something syncs it.
        post->GetTransform()->SetPosition({10, 0, 0});

        ob::Physics::SetAutoSyncTransforms(test.physicsSyncsItself);
        if (test.markDirty) {
            PhysicsTransformSync::MarkDirty();
        }
        // In the middle row the first call returns true and uses up the mark, so the second
        // returns false. In the other rows both calls return false.
        EXPECT_EQ(PhysicsTransformSync::BeforeQuery(), test.synced);
        EXPECT_FALSE(PhysicsTransformSync::BeforeQuery()) << "a change is synced once";
        // Only a sync made by BeforeQuery itself shows once physics stops syncing by itself.
        ob::Physics::SetAutoSyncTransforms(false);
        // The ray goes down at x = 10, where the collider is found only if physics has taken over
        // the move. It must therefore hit in the middle row alone.
        EXPECT_EQ(ob::Physics::Raycast({10, 5, 0}, ob::Vec3::Down()), test.synced);
    }
}

TEST(PhysicsTransformSyncTest, HierarchyPoseMovesBodiesAndMarksTheChange) {
    core_test::CoreFixture fixture;
    ob::GameObject* car = ob::GameObject::Create("Car");
    ob::GameObject* door = ob::GameObject::Create("Door", car->GetTransform());
    door->GetTransform()->SetLocalPosition({1, 0, 0});
    ob::GameObject* spare = ob::GameObject::Create("Spare wheel", car->GetTransform());
    // An inactive part must receive the new rotation as well; the loop over all bodies checks it
    // along with the others.
    spare->SetActive(false);
    std::vector<ob::Rigidbody*> bodies;
    for (ob::GameObject* holder : {car, door, spare}) {
        holder->AddComponent<ob::BoxCollider>();
        auto* body = holder->AddComponent<ob::Rigidbody>();
        body->SetUseGravity(false);
        bodies.push_back(body);
    }
    fixture.engine.Tick(0.02);
    ASSERT_NEAR(ob::Vec3::Distance(bodies[1]->GetPosition(), {1, 0, 0}), 0.0f, 1e-5f) << "the bodies are in the world";

    const ob::Quaternion turned = ob::Quat::Euler(0, 90, 0);
    // A turn of 90 degrees about Y takes the door's local (1, 0, 0) to (0, 0, -1). Added to the
    // car's (1, 2, 3), that gives the (1, 2, 2) expected below.
    PhysicsTransformSync::SetHierarchyPose(*car->GetTransform(), {1, 2, 3}, turned);
    // The simulation has the new pose at once, the door where the turned car carries it.
    EXPECT_NEAR(ob::Vec3::Distance(bodies[0]->GetPosition(), {1, 2, 3}), 0.0f, 1e-5f);
    EXPECT_NEAR(ob::Vec3::Distance(bodies[1]->GetPosition(), {1, 2, 2}), 0.0f, 1e-5f);
    for (ob::Rigidbody* body : bodies) {
        // A quaternion and its negative stand for the same rotation, so the size of the dot
        // product is compared with 1 and its sign is ignored.
        EXPECT_NEAR(std::abs(glm::dot(body->GetRotation(), turned)), 1.0f, 1e-5f) << body->GetName();
    }
    EXPECT_TRUE(PhysicsTransformSync::HasPendingChanges());
}

} // namespace
