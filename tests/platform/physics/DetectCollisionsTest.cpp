/*
 * Checks that a body whose collision detection is switched off still moves but neither touches nor
 * is touched. Most tests drop a box and tell by its final height whether it was stopped: 0.5 means
 * it rests on the ground, below -1 means it fell through. Touches adds the second proof, that no
 * contact was reported on the way. The switch is thrown at different moments of a body's life,
 * because changes of layer, activity or shape must not bring collisions back.
 */
#include "PhysicsFixture.h"

namespace ob::test {
namespace {

class DetectCollisionsTest : public PhysicsTest {
protected:
    // Contacts of any kind the box reported.
    int Touches() const {
        int n = 0;
        for (const ContactEvent& e : events) {
            // Exits are left out because switching off a resting body may rightly end its contact.
            // Trigger events count, as a body without collisions should not set those off either.
            n += e.self == "box" && e.kind != "CollisionExit" && e.kind != "TriggerExit" ? 1 : 0;
        }
        return n;
    }
};

// A box dropped onto the ground with its collisions switched off falls through without a contact,
// however the switch meets the rest of the body's life.
TEST_F(DetectCollisionsTest, ABodyWithoutCollisionsFallsThroughAndReportsNothing) {
    struct Case {
        const char* name;
        std::function<void(GameObject* box)> before;
    };
    const std::vector<Case> cases = {
        {"switched off before its first step",
         [](GameObject* box) { box->GetComponent<Rigidbody>()->SetDetectCollisions(false); }},
        {"switched off while resting on the ground",
         [this](GameObject* box) {
             // The box has to be at rest before the switch, so that an existing contact is what
             // gets cut. A failed ASSERT leaves only this lambda, and the steps after it still
             // run.
             Steps(100);
             ASSERT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f);
             box->GetComponent<Rigidbody>()->SetDetectCollisions(false);
             // Drops the events of the landing, which happened while collisions were still on.
             events.clear();
         }},
        {"then moved to another layer",
         [](GameObject* box) {
             box->GetComponent<Rigidbody>()->SetDetectCollisions(false);
             box->SetLayer(8);
         }},
        {"then taken out of the world and back",
         [this](GameObject* box) {
             box->GetComponent<Rigidbody>()->SetDetectCollisions(false);
             Steps(1);
             // Leaving and re-entering the world must keep the switch off.
             box->SetActive(false);
             box->SetActive(true);
         }},
        {"with continuous detection at speed",
         [](GameObject* box) {
             auto* body = box->GetComponent<Rigidbody>();
             // Continuous detection looks for hits along the path as well as at the end of a step,
             // so it needs to respect the switch too.
             body->SetCollisionDetectionMode(CollisionDetectionMode::ContinuousDynamic);
             body->SetDetectCollisions(false);
             body->SetVelocity({0.0f, -60.0f, 0.0f});
         }},
        {"with a trigger riding on it",
         [](GameObject* box) {
             GameObject* sensor = GameObject::Create("sensor", box->GetTransform());
             // The sensor's box spans from 1 m below the body's centre up to the centre. With the
             // body at y = 1 it already reaches the ground's surface, so a trigger that ignored
             // the switch would report at once.
             sensor->GetTransform()->SetLocalPosition({0.0f, -0.5f, 0.0f});
             auto* zone = sensor->AddComponent<BoxCollider>();
             zone->SetIsTrigger(true);
             box->GetComponent<Rigidbody>()->SetDetectCollisions(false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        GameObject* ground = Ground();
        GameObject* box = Box("box", {0.0f, 1.0f, 0.0f});
        Log(box);
        // Runs after Log, so that contacts made during the preparation are seen too unless the
        // case clears them.
        c.before(box);
        Steps(100);
        EXPECT_LT(box->GetTransform()->GetPosition().y, -1.0f);
        EXPECT_EQ(Touches(), 0);
        EXPECT_FALSE(box->GetComponent<Rigidbody>()->GetDetectCollisions());
        DestroyImmediate(box);
        DestroyImmediate(ground);
    }
}

TEST_F(DetectCollisionsTest, ForcesStillMoveABodyWithoutCollisions) {
    GameObject* box = Box("box", {0.0f, 10.0f, 0.0f}, Vector3(1.0f), 2.0f);
    auto* body = box->GetComponent<Rigidbody>();
    body->SetUseGravity(false);
    body->SetDetectCollisions(false);
    Steps(1);
    body->AddForce({4.0f, 0.0f, 0.0f}, ForceMode::Impulse);
    Steps(1);
    // An impulse of 4 on a mass of 2 gives 2 m/s. Gravity is off and nothing is touched, so no
    // other force disturbs the result.
    EXPECT_NEAR(body->GetVelocity().x, 2.0f, 1e-4f);
}

TEST_F(DetectCollisionsTest, SwitchingCollisionsOnAgainLandsTheBody) {
    Ground();
    GameObject* box = Box("box", {0.0f, 3.0f, 0.0f});
    Log(box);
    auto* body = box->GetComponent<Rigidbody>();
    EXPECT_TRUE(body->GetDetectCollisions()) << "on by default";
    body->SetDetectCollisions(false);
    // The box must still be above the ground after these steps, or there would be nothing left to
    // land on once collisions return.
    Steps(20);
    EXPECT_EQ(Touches(), 0);
    body->SetDetectCollisions(true);
    Steps(150);
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f);
    EXPECT_EQ(Count("CollisionEnter", "box", "ground"), 1);
}

// Another body falling onto one without collisions passes through it as well.
TEST_F(DetectCollisionsTest, OtherBodiesPassThroughABodyWithoutCollisions) {
    Ground();
    GameObject* shelf = Box("shelf", {0.0f, 2.0f, 0.0f}, Vector3(4.0f, 0.2f, 4.0f));
    auto* held = shelf->GetComponent<Rigidbody>();
    // Kinematic, so that the shelf stays at y = 2 instead of falling away from under the box.
    held->SetIsKinematic(true);
    held->SetDetectCollisions(false);
    GameObject* box = Box("box", {0.0f, 4.0f, 0.0f});
    Steps(150);
    // A shelf that still collided would hold the box at 2 + 0.1 + 0.5 = 2.6.
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f) << "it lands on the ground below";
}

} // namespace
} // namespace ob::test
