/*
 * Checks which collision events objects receive, how often, and with what impulse and velocity.
 * Log attaches a ContactLog to an object, each event it hears is added to the shared events list,
 * and Count filters that list by kind, receiver and other side. Both sides of a pair get their own
 * event, so many checks are made from each end. The later tests destroy or change objects from
 * inside a callback, where the world is still delivering.
 */
#include "PhysicsFixture.h"

namespace ob::test {
namespace {

class ContactTest : public PhysicsTest {};

TEST_F(ContactTest, HeadOnHitImpulseAndRelativeVelocityMatchMomentum) {
    struct Case {
        float bounciness;
        float finalA; // m/s along x after the hit
    };
    // 1 kg at +5 m/s meets 2 kg at -2 m/s: momentum +1 kg·m/s.
    const Case cases[] = {{0.0f, 1.0f / 3.0f}, {1.0f, -13.0f / 3.0f}};
    Physics::SetGravity(Vec3::Zero());
    auto material = std::make_shared<PhysicMaterial>();
    material->bounceCombine = PhysicMaterialCombine::Maximum;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounciness);
        events.clear();
        // Both balls share this material, so the value is set before they are made and holds for
        // the whole case.
        material->bounciness = c.bounciness;
        GameObject* a = Ball("a", {-2, 0, 0}, 0.5f, 1.0f);
        GameObject* b = Ball("b", {2, 0, 0}, 0.5f, 2.0f);
        for (GameObject* go : {a, b}) {
            go->GetComponent<SphereCollider>()->SetSharedMaterial(material);
            go->GetComponent<Rigidbody>()->SetAngularDrag(0.0f);
            Log(go);
        }
        a->GetComponent<Rigidbody>()->SetVelocity({5, 0, 0});
        b->GetComponent<Rigidbody>()->SetVelocity({-2, 0, 0});
        // The surfaces start 3 m apart and close at 7 m/s, so they meet after about 0.43 s; the
        // steps have to cover that and the separation.
        Steps(60);
        EXPECT_NEAR(a->GetComponent<Rigidbody>()->GetVelocity().x, c.finalA, 0.15f);
        // A contact can last for more than one step, with each event carrying its own share, so
        // Enter and Stay are added up before comparing.
        Vector3 onA(0.0f);
        Vector3 onB(0.0f);
        for (const ContactEvent& e : events) {
            if (e.kind == "CollisionEnter" || e.kind == "CollisionStay") {
                (e.self == "a" ? onA : onB) += e.impulse;
            }
            if (e.kind == "CollisionEnter") {
                // The velocity is that of the other body as seen by the receiver: -2 - 5 = -7 for
                // a and 5 + 2 = 7 for b.
                EXPECT_NEAR(e.relativeVelocity.x, e.self == "a" ? -7.0f : 7.0f, 0.05f) << e.self;
                EXPECT_GT(e.contacts, 0);
            }
        }
        // Impulse is mass times change of velocity: 1 * (1/3 - 5) = -4.67 without bounce and 1 *
        // (-13/3 - 5) = -9.33 with it. The impulse on b must be the exact opposite.
        float expected = 1.0f * (c.finalA - 5.0f);
        EXPECT_NEAR(onA.x, expected, std::fabs(expected) * 0.05f);
        EXPECT_NEAR(onB.x, -onA.x, 1e-3f);
        EXPECT_EQ(Count("CollisionEnter", "a", "b"), 1);
        EXPECT_EQ(Count("CollisionEnter", "b", "a"), 1);
        DestroyImmediate(a);
        DestroyImmediate(b);
    }
}

// The body sits on the parent and the collider on the child. One touch has to reach both objects,
// once each.
TEST_F(ContactTest, EnterStayExitReachTheBodyAndItsChildColliderObjects) {
    Ground();
    GameObject* car = GameObject::Create("car");
    car->GetTransform()->SetPosition({0, 1, 0});
    GameObject* bumper = GameObject::Create("bumper", car->GetTransform());
    bumper->AddComponent<BoxCollider>();
    auto* rb = car->AddComponent<Rigidbody>();
    Log(car);
    Log(bumper);
    Steps(60);
    EXPECT_EQ(Count("CollisionEnter", "car", "ground"), 1);
    EXPECT_EQ(Count("CollisionEnter", "bumper", "ground"), 1);
    EXPECT_GT(Count("CollisionStay", "car", "ground"), 5);
    // Throwing the body upwards separates the pair, which must end with one Exit for each
    // listener.
    rb->SetVelocity({0, 8, 0});
    Steps(30);
    EXPECT_EQ(Count("CollisionExit", "car", "ground"), 1);
    EXPECT_EQ(Count("CollisionExit", "bumper", "ground"), 1);
}

TEST_F(ContactTest, DisablingOrDestroyingAColliderEndsItsPairs) {
    GameObject* ground = Ground();
    auto* groundLog = Log(ground);
    (void)groundLog;
    // Both boxes start at resting height, so their Enter arrives within the first few steps.
    GameObject* a = Box("a", {-2, 0.5f, 0});
    GameObject* b = Box("b", {2, 0.5f, 0});
    Log(a);
    Steps(10);
    ASSERT_EQ(Count("CollisionEnter", "ground", "a"), 1);
    ASSERT_EQ(Count("CollisionEnter", "ground", "b"), 1);
    // The two ways to end a pair differ in what remains: a still exists and can be named in the
    // ground's Exit, and can hear its own, while b can do neither.
    a->GetComponent<BoxCollider>()->SetEnabled(false);
    DestroyImmediate(b);
    Steps(1);
    EXPECT_EQ(Count("CollisionExit", "ground", "a"), 1);
    EXPECT_EQ(Count("CollisionExit", "a", "ground"), 1);
    // The destroyed side is gone: the survivor hears of it with no other collider.
    EXPECT_EQ(Count("CollisionExit", "ground", ""), 1);
}

// The solver does not push kinematic bodies apart, so these pairs have to be reported from the
// overlap alone.
TEST_F(ContactTest, KinematicBodiesReportContactsWithStaticAndKinematicColliders) {
    GameObject* wall = GameObject::Create("wall");
    wall->GetTransform()->SetPosition({3, 0, 0});
    wall->AddComponent<BoxCollider>();
    GameObject* mover = Box("mover", {0, 0, 0});
    GameObject* other = Box("other", {0, 0, 3});
    mover->GetComponent<Rigidbody>()->SetIsKinematic(true);
    other->GetComponent<Rigidbody>()->SetIsKinematic(true);
    Log(wall);
    Log(mover);
    Log(other);
    for (int i = 1; i <= 30; ++i) {
        // MovePosition is applied by the following step. The unit boxes begin to overlap past x =
        // 2, and the mover ends right inside the wall at x = 3.
        mover->GetComponent<Rigidbody>()->MovePosition({0.1f * i, 0, 0});
        Steps(1);
    }
    EXPECT_EQ(Count("CollisionEnter", "mover", "wall"), 1);
    EXPECT_EQ(Count("CollisionEnter", "wall", "mover"), 1);
    for (int i = 1; i <= 30; ++i) {
        // Goes diagonally from the wall to the other box. It leaves the wall after i = 10, at x =
        // 2 and z = 1, and reaches the other box after i = 20, at x = 1 and z = 2, so the Exit
        // comes before the new Enter.
        mover->GetComponent<Rigidbody>()->MovePosition({3.0f - 0.1f * i, 0, 0.1f * i});
        Steps(1);
    }
    EXPECT_EQ(Count("CollisionExit", "mover", "wall"), 1);
    EXPECT_EQ(Count("CollisionEnter", "mover", "other"), 1);
    EXPECT_EQ(Count("CollisionEnter", "other", "mover"), 1);
}

// Two logs sit on the box and the first one destroys it. An immediate destroy must silence the
// second log, while a deferred one lets it hear the same Enter.
TEST_F(ContactTest, BodyDestroyedInsideItsOwnCallbackGetsNoMore) {
    struct Case {
        const char* name;
        bool immediate;
    };
    for (const Case& c : {Case{"Destroy", false}, Case{"DestroyImmediate", true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        GameObject* ground = Ground();
        Log(ground);
        GameObject* box = Box("box", {0, 1, 0});
        ContactLog* first = Log(box);
        Log(box);
        bool immediate = c.immediate;
        first->onCollisionEnter = [immediate](ContactLog& self, const Collision&) {
            if (immediate) {
                DestroyImmediate(self.GetGameObject());
            } else {
                Destroy(self.GetGameObject());
            }
        };
        Steps(40);
        int boxCalls = 0;
        for (const ContactEvent& e : events) {
            boxCalls += e.self == "box" ? 1 : 0;
        }
        // Deferred: both behaviours hear the Enter, then the box is gone at the end of the frame.
        EXPECT_EQ(boxCalls, immediate ? 1 : 2);
        // The ground still gets its Enter although the box may be gone by then, and then exactly
        // one Exit. That Exit is counted without a name for the other side, and no Stay may come
        // between them.
        EXPECT_EQ(Count("CollisionEnter", "ground", "box"), 1);
        EXPECT_EQ(Count("CollisionExit", "ground"), 1);
        EXPECT_EQ(Count("CollisionStay", "ground", "box"), 0);
        DestroyImmediate(ground);
        Steps(1);
    }
}

TEST_F(ContactTest, CallbacksMayChangeTheWorldWhileBeingDelivered) {
    Ground();
    GameObject* box = Box("box", {0, 1, 0});
    ContactLog* log = Log(box);
    GameObject* spawned = nullptr;
    log->onCollisionEnter = [&](ContactLog& self, const Collision&) {
        // The box is lifted and lands again, so Enter fires more than once; the changes are made
        // only the first time.
        if (spawned != nullptr) {
            return;
        }
        // Re-layer, add a collider, add a body, move: all after delivery.
        self.GetGameObject()->SetLayer(3);
        self.GetGameObject()->AddComponent<SphereCollider>()->SetRadius(0.75f);
        spawned = Ball("spawned", {5, 3, 0});
        self.GetGameObject()->GetComponent<Rigidbody>()->SetPosition({0, 4, 0});
        // Shows that the calls above really ran in the middle of delivery, which is the situation
        // under test.
        EXPECT_TRUE(World().IsDelivering());
    };
    Steps(200);
    ASSERT_NE(spawned, nullptr);
    EXPECT_NEAR(spawned->GetTransform()->GetPosition().y, 0.5f, 0.02f);
    // The box now rests on its larger sphere.
    EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.75f, 0.03f);
    // The sphere added during delivery must have joined the body that the box already had.
    EXPECT_EQ(box->GetComponent<SphereCollider>()->GetAttachedRigidbody(), box->GetComponent<Rigidbody>());
}

} // namespace
} // namespace ob::test
