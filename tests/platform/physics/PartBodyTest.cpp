/*
 * Checks that a car's colliders, motion and joints stay right when a child part gains a Rigidbody
 * and joint of its own, loses them again, or leaves the hierarchy. MakeCar builds one body over
 * several colliders, Loosen turns a child into a separate jointed body, and PartHook runs such
 * changes inside a contact callback or in LateUpdate, so that one set of checks covers different
 * moments of a frame. The last tests apply the same timing to ignored pairs, layer changes and
 * impulses. Hooked lambdas mostly capture test locals by reference, so they have to run before the
 * loop iteration that set them ends.
 */
#include "PhysicsFixture.h"

#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/JointBreakListener.h"

namespace ob::test {
namespace {

// Runs game code at one of the points a car part works loose or comes off: inside a contact
// callback of the car, or in LateUpdate. Each action runs once.
class PartHook : public Behaviour {
    OB_COMPONENT(PartHook)
    std::function<void()> onEnter;
    std::function<void()> onStay;
    std::function<void()> onLate;

    // Moves the action out and empties the slot before calling it. Stay and LateUpdate come round
    // again and again, and the emptied slot makes those later calls do nothing. Because the slot
    // is cleared first, an action could also set a new one for the next call without losing it on
    // return. The explicit nullptr is needed since a moved-from std::function is left in an
    // unspecified state.
    static void RunOnce(std::function<void()>& action) {
        if (action) {
            std::function<void()> run = std::move(action);
            action = nullptr;
            run();
        }
    }
    void OnCollisionEnter(const Collision&) override { RunOnce(onEnter); }
    void OnCollisionStay(const Collision&) override { RunOnce(onStay); }
    void LateUpdate() override { RunOnce(onLate); }
};

// What a part does when the engine tears its joint: it still finds the joint, then frees itself.
class TearOff : public Behaviour, public JointBreakListener {
    OB_COMPONENT(TearOff)
    bool deferred = false;
    int breaks = 0;
    bool sawJoint = false;
    Vector3 velocity{0.0f};

    void OnJointBreak(float) override {
        ++breaks;
        // The joint is looked up rather than stored, which shows that it is still a component of
        // the part while its break is being reported.
        auto* joint = GetGameObject()->GetComponent<ConfigurableJoint>();
        sawJoint = joint != nullptr;
        if (deferred) {
            Destroy(joint);
        } else {
            DestroyImmediate(joint);
        }
        velocity = GetGameObject()->GetComponent<Rigidbody>()->GetVelocity();
        // The part leaves the hierarchy and changes layer in the same callback that drops its
        // joint, so the physics side has to take all of these changes together.
        GetTransform()->SetParent(nullptr);
        GetGameObject()->SetLayer(12);
    }
};

class PartBodyTest : public PhysicsTest {
protected:
    static constexpr float CarMass = 1000.0f;

    GameObject* car = nullptr;
    GameObject* door = nullptr;
    GameObject* hood = nullptr;
    Rigidbody* carBody = nullptr;
    BoxCollider* doorCollider = nullptr;

    // A car body (a box) with a door at its right side and a hood ahead, both child colliders of
    // the car's compound.
    void MakeCar(const Vector3& position) {
        // The car's box is 1 high, so on ground at y = 0 its origin rests at y = 0.5. The door
        // spans x 1.0 to 1.2, flush with the car's side, and the hood spans y 0.5 to 0.6, lying on
        // the top face. Neither reaches below the car's box, so that box alone carries the car.
        car = GameObject::Create("car");
        car->GetTransform()->SetPosition(position);
        car->AddComponent<BoxCollider>()->SetSize({2.0f, 1.0f, 4.0f});
        door = GameObject::Create("door", car->GetTransform());
        door->GetTransform()->SetLocalPosition({1.1f, 0.0f, 0.0f});
        doorCollider = door->AddComponent<BoxCollider>();
        doorCollider->SetSize({0.2f, 0.8f, 1.2f});
        hood = GameObject::Create("hood", car->GetTransform());
        hood->GetTransform()->SetLocalPosition({0.0f, 0.55f, 1.4f});
        hood->AddComponent<BoxCollider>()->SetSize({1.8f, 0.1f, 1.0f});
        // Added once the children have their colliders; with no body of their own, the door and
        // hood belong to this one.
        carBody = car->AddComponent<Rigidbody>();
        carBody->SetMass(CarMass);
    }

    // What a loosening part does: a body of its own, held to the car by a locked joint.
    ConfigurableJoint* Loosen(GameObject* part) {
        // The new Rigidbody claims the part's collider from the car, while the part stays a child
        // in the hierarchy. The joint then has to do what the compound did before. It connects to
        // carBody, so MakeCar must have run first.
        part->AddComponent<Rigidbody>()->SetMass(20.0f);
        auto* joint = part->AddComponent<ConfigurableJoint>();
        joint->SetConnectedBody(carBody);
        // All six setters share one member function type, which lets a single loop lock the three
        // linear and three angular axes.
        for (auto set : {&ConfigurableJoint::SetXMotion, &ConfigurableJoint::SetYMotion, &ConfigurableJoint::SetZMotion,
                         &ConfigurableJoint::SetAngularXMotion, &ConfigurableJoint::SetAngularYMotion,
                         &ConfigurableJoint::SetAngularZMotion}) {
            (joint->*set)(JointMotion::Locked);
        }
        return joint;
    }

    // The door's place in the car's own frame, so it can be compared with the mounting point (1.1,
    // 0, 0) however the car has moved or turned.
    Vector3 DoorLocal() const {
        return car->GetTransform()->InverseTransformPoint(door->GetTransform()->GetPosition());
    }
};

TEST_F(PartBodyTest, BodyAndJointMadeAndRemovedInCallbacksOrLateUpdateApplyAfterThem) {
    enum class Where { Contact, LateUpdate };
    struct Case {
        const char* name;
        // The moment of adding and the moment of removing are chosen separately, so a body made in
        // one kind of callback can also be taken away in the other.
        Where add;
        Where remove;
        bool deferred; // Destroy rather than DestroyImmediate
    };
    const Case cases[] = {
        {"contact, immediate", Where::Contact, Where::Contact, false},
        {"contact, deferred", Where::Contact, Where::Contact, true},
        {"late update, immediate", Where::LateUpdate, Where::LateUpdate, false},
        {"late update, deferred", Where::LateUpdate, Where::LateUpdate, true},
        {"added in contact, removed in late update", Where::Contact, Where::LateUpdate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* ground = Ground();
        // Starts 0.1 above its resting height, so the landing produces the contact enter that the
        // Contact cases wait for.
        MakeCar({0.0f, 0.6f, 0.0f});
        auto* hook = car->AddComponent<PartHook>();
        Rigidbody* doorBody = nullptr;
        ConfigurableJoint* joint = nullptr;
        bool sawPending = false;
        // Runs later, from within Steps, and hands the new body and joint back through the
        // captured locals.
        auto add = [&] {
            joint = Loosen(door);
            doorBody = door->GetComponent<Rigidbody>();
            // Mid-delivery nothing moves yet; in LateUpdate the next step or query takes it.
            sawPending = World().IsDelivering() && doorCollider->GetAttachedRigidbody() == carBody;
        };
        if (c.add == Where::Contact) {
            hook->onEnter = add;
        } else {
            hook->onLate = add;
        }
        // 40 steps are 0.6 s, and a drop of 0.1 takes about 0.15 s, so the contact has come well
        // before the checks.
        Steps(40);
        ASSERT_NE(doorBody, nullptr) << "the car landed";
        // True for contact cases alone: there the collider still reports the car's body although
        // the door already has one. In LateUpdate no delivery is going on, so the flag stays
        // false.
        EXPECT_EQ(sawPending, c.add == Where::Contact);
        EXPECT_EQ(doorCollider->GetAttachedRigidbody(), doorBody);
        // The car and the door; the ground has no Rigidbody and is not counted.
        EXPECT_EQ(World().BodyCount(), 2u);
        Steps(60);
        EXPECT_NEAR(car->GetTransform()->GetPosition().y, 0.5f, 0.02f) << "the car still rests on its box";
        EXPECT_LT(glm::distance(DoorLocal(), Vector3(1.1f, 0.0f, 0.0f)), 0.02f) << "the locked joint holds the door";

        // The joint goes before the body it sits on, in both the deferred and the immediate form.
        auto remove = [&, deferred = c.deferred] {
            if (deferred) {
                Destroy(joint);
                Destroy(doorBody);
            } else {
                DestroyImmediate(joint);
                DestroyImmediate(doorBody);
            }
        };
        if (c.remove == Where::Contact) {
            hook->onStay = remove;
        } else {
            hook->onLate = remove;
        }
        // The first step runs the hook, and the second gives deferred destruction and changes
        // queued during delivery time to take effect.
        Steps(2);
        EXPECT_EQ(door->GetComponent<Rigidbody>(), nullptr);
        EXPECT_EQ(door->GetComponent<ConfigurableJoint>(), nullptr);
        EXPECT_EQ(doorCollider->GetAttachedRigidbody(), carBody) << "the door's collider is the car's again";
        EXPECT_EQ(World().BodyCount(), 1u);
        Steps(60);
        EXPECT_NEAR(car->GetTransform()->GetPosition().y, 0.5f, 0.02f);
        EXPECT_LT(glm::distance(DoorLocal(), Vector3(1.1f, 0.0f, 0.0f)), 0.02f);
        RaycastHit hit;
        // The ray falls at x = 1.1, inside the door (1.0 to 1.2) and outside the car's box, which
        // ends at 1.0. It therefore has to hit the door's collider, and the hit must name the car
        // as its body.
        ASSERT_TRUE(Physics::Raycast({1.1f, 5.0f, 0.0f}, Vec3::Down(), hit));
        EXPECT_EQ(hit.rigidbody.Get(), carBody);
        DestroyImmediate(car);
        DestroyImmediate(ground);
        Steps(1);
        // Everything is gone before the next case, so its body counts start from zero.
        EXPECT_EQ(World().BodyCount(), 0u);
    }
}

TEST_F(PartBodyTest, CarKeepsItsMotionWhenAPartTakesAndGivesBackItsColliders) {
    struct Case {
        const char* name;
        bool inLateUpdate;
        RigidbodyInterpolation interpolation;
        double frameSeconds;
    };
    const Case cases[] = {
        {"between frames", false, RigidbodyInterpolation::None, StepSeconds},
        {"in late update, interpolated", true, RigidbodyInterpolation::Interpolate, StepSeconds * 1.5},
    };
    // The motion of the car as a rigid whole: its object's pose and the velocities of points on it.
    struct Motion {
        Pose pose;
        Vector3 originVelocity;
        Vector3 angular;
    };
    // Velocity is read at the object's origin, not at the centre of mass. When a collider leaves,
    // the centre moves, and on a spinning car its velocity differs although the car moves just as
    // before. A shift of 0.01 at 1.5 rad/s already makes 0.015 m/s, fifteen times the tolerance in
    // expectSame.
    auto read = [&] {
        Vector3 origin = carBody->GetPosition();
        return Motion{
            {origin, carBody->GetRotation()}, carBody->GetPointVelocity(origin), carBody->GetAngularVelocity()};
    };
    auto expectSame = [](const Motion& before, const Motion& after) {
        EXPECT_LT(glm::distance(before.pose.position, after.pose.position), 1e-4f);
        // The absolute value is taken because q and -q are the same rotation, and their dot
        // product is then near -1.
        EXPECT_GT(std::fabs(glm::dot(before.pose.rotation, after.pose.rotation)), 1.0f - 1e-6f);
        EXPECT_LT(glm::distance(before.originVelocity, after.originVelocity), 1e-3f);
        EXPECT_LT(glm::distance(before.angular, after.angular), 1e-4f);
    };
    // One step on, the car has moved on as before: its origin by its velocity, its spin unchanged.
    auto expectMovesOn = [&](const Motion& before) {
        Steps(1);
        Motion after = read();
        float dt = static_cast<float>(StepSeconds);
        // At about 10.4 m/s a step covers some 0.16 m, so a step that was lost or taken twice
        // would be far outside the 0.01 allowed.
        EXPECT_LT(glm::distance(after.pose.position, before.pose.position + before.originVelocity * dt), 0.01f);
        EXPECT_LT(glm::distance(after.angular, before.angular), 1e-3f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No gravity, ground or angular drag here, so the velocities set below should simply
        // persist and a change in them points to the collider handover.
        Physics::SetGravity(Vec3::Zero());
        MakeCar({0.0f, 5.0f, 0.0f});
        carBody->SetAngularDrag(0.0f);
        carBody->SetInterpolation(c.interpolation);
        carBody->SetVelocity({3.0f, 0.0f, 10.0f});
        carBody->SetAngularVelocity({0.0f, 1.5f, 0.0f});
        Steps(5);
        Vector3 comBefore = carBody->GetCenterOfMass();
        auto* hook = car->AddComponent<PartHook>();
        // Runs the action at once, or hooks it and ticks one frame so that it runs in that frame's
        // LateUpdate. Either way it has finished when this returns.
        auto at = [&](const std::function<void()>& action) {
            if (c.inLateUpdate) {
                hook->onLate = action;
                engine.Tick(c.frameSeconds);
            } else {
                action();
            }
        };

        // Declared outside the actions because the first one creates the body and the second
        // destroys it.
        Rigidbody* doorBody = nullptr;
        Motion before = read();
        at([&] {
            SCOPED_TRACE("door takes its collider");
            // Read again here because the frame leading up to LateUpdate has already moved the car
            // since the reading outside.
            before = read();
            // Taken while the door is still part of the car: the velocity of that point includes
            // what the spin adds, which the car's own velocity alone would miss.
            Vector3 doorVelocity = carBody->GetPointVelocity(door->GetTransform()->GetPosition());
            doorBody = door->AddComponent<Rigidbody>();
            doorBody->SetMass(20.0f);
            doorBody->SetInterpolation(c.interpolation);
            // Outside contact delivery the handover shows in the very next query, with no step in
            // between.
            EXPECT_EQ(doorCollider->GetAttachedRigidbody(), doorBody);
            // Moving on with the car, so that it is in the same place when its collider goes back.
            doorBody->SetVelocity(doorVelocity);
            doorBody->SetAngularVelocity(before.angular);
            expectSame(before, read());
            // The door sat at x = +1.1, so losing it moves the centre towards negative x. The mass
            // stays as it was set; the colliders decide where it is centred, not how much there
            // is.
            EXPECT_LT(carBody->GetCenterOfMass().x, comBefore.x - 0.01f) << "the centre of mass left the door";
            EXPECT_NEAR(carBody->GetMass(), CarMass, 1e-3f);
            before = read();
        });
        expectMovesOn(read());

        at([&] {
            SCOPED_TRACE("the collider comes back");
            before = read();
            DestroyImmediate(doorBody);
            EXPECT_EQ(doorCollider->GetAttachedRigidbody(), carBody);
            expectSame(before, read());
            // Getting the collider back restores the old centre, which holds because the door kept
            // pace with the car and returns to the same place.
            EXPECT_LT(glm::distance(carBody->GetCenterOfMass(), comBefore), 1e-4f);
        });
        expectMovesOn(read());
        DestroyImmediate(car);
        Steps(1);
    }
}

TEST_F(PartBodyTest, JointsOfLoosePartsHoldWhileTheCarsCentreOfMassMoves) {
    Physics::SetGravity(Vec3::Zero());
    MakeCar({0.0f, 5.0f, 0.0f});
    Loosen(hood);
    Steps(5);
    // Taken after a few steps, so the baseline is the pose the joint actually holds rather than
    // the one the hood was created with.
    Vector3 hoodLocal = car->GetTransform()->InverseTransformPoint(hood->GetTransform()->GetPosition());
    Vector3 com = carBody->GetCenterOfMass();
    // The door comes loose and goes back: the car's centre of mass moves twice under the hood's joint.
    ConfigurableJoint* doorJoint = Loosen(door);
    Steps(1);
    // Makes sure the centre really moved; without that the checks on the hood would prove nothing.
    EXPECT_GT(glm::distance(carBody->GetCenterOfMass(), com), 0.01f);
    Steps(30);
    auto hoodHeld = [&](const char* when) {
        Vector3 now = car->GetTransform()->InverseTransformPoint(hood->GetTransform()->GetPosition());
        // The centre moves by more than 0.01, ten times this tolerance. If the hood's joint were
        // still anchored relative to the old centre, the hood would be dragged along by that shift
        // and fail here.
        EXPECT_LT(glm::distance(now, hoodLocal), 1e-3f) << when;
    };
    hoodHeld("the door came loose");
    DestroyImmediate(doorJoint);
    DestroyImmediate(door->GetComponent<Rigidbody>());
    Steps(30);
    hoodHeld("the door is back");
    // With gravity off and everything at rest, a leftover velocity could come only from the joints
    // or the handover pushing on the car.
    EXPECT_LT(glm::length(carBody->GetVelocity()), 1e-3f) << "nothing set the car moving";
    EXPECT_LT(glm::length(carBody->GetAngularVelocity()), 1e-3f);
    EXPECT_LT(glm::distance(DoorLocal(), Vector3(1.1f, 0.0f, 0.0f)), 1e-3f);
}

TEST_F(PartBodyTest, UnparentedPartWithItsOwnBodyKeepsItsPoseAndVelocity) {
    enum class Where { BetweenFrames, Contact, LateUpdate };
    struct Case {
        const char* name;
        Where where;
        RigidbodyInterpolation interpolation;
        double frameSeconds; // half steps leave transforms at a render pose between two steps
    };
    const Case cases[] = {
        {"between frames", Where::BetweenFrames, RigidbodyInterpolation::None, StepSeconds},
        {"in a contact callback", Where::Contact, RigidbodyInterpolation::None, StepSeconds},
        {"in late update, interpolated", Where::LateUpdate, RigidbodyInterpolation::Interpolate, StepSeconds * 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Physics::SetGravity(Vec3::Zero());
        GameObject* wall = nullptr;
        MakeCar({0.0f, 5.0f, 0.0f});
        carBody->SetInterpolation(c.interpolation);
        ConfigurableJoint* joint = Loosen(door);
        // In this test the door has its own body from the start; what is tested is the loss of its
        // parent, not the change of body.
        auto* doorBody = door->GetComponent<Rigidbody>();
        doorBody->SetInterpolation(c.interpolation);
        carBody->SetVelocity({0.0f, 0.0f, 8.0f});
        carBody->SetAngularVelocity({0.0f, 0.5f, 0.0f});
        Steps(10);
        // A wall ahead, so that the car has a contact to tear the door off in.
        wall = GameObject::Create("wall");
        // The near face is at z = 5.5. After ten steps at 8 m/s the car's front is near z = 3.2,
        // so contact comes roughly 20 steps later, well within the 100 ticks allowed below.
        wall->GetTransform()->SetPosition({0.0f, 5.0f, 6.0f});
        wall->AddComponent<BoxCollider>()->SetSize({6.0f, 4.0f, 1.0f});
        Steps(1);

        Pose pose;
        Vector3 velocity{0.0f};
        Vector3 angular{0.0f};
        bool done = false;
        // Two poses are checked. The body's pose is what physics must keep, while the transform
        // may show an interpolated pose between steps, and that shown position must not jump when
        // the parent goes.
        auto tearOff = [&] {
            DestroyImmediate(joint);
            pose = {doorBody->GetPosition(), doorBody->GetRotation()};
            velocity = doorBody->GetVelocity();
            angular = doorBody->GetAngularVelocity();
            Vector3 shown = door->GetTransform()->GetPosition();
            door->GetTransform()->SetParent(nullptr);
            EXPECT_LT(glm::distance(door->GetTransform()->GetPosition(), shown), 1e-4f);
            done = true;
        };
        auto* hook = car->AddComponent<PartHook>();
        if (c.where == Where::BetweenFrames) {
            tearOff();
        } else if (c.where == Where::Contact) {
            hook->onEnter = tearOff;
        } else {
            hook->onLate = tearOff;
        }
        // Skipped between frames, where the tear-off is already done. Otherwise it stops at the
        // tick that ran the hook, so the values below are compared before another step changes
        // them.
        for (int i = 0; i < 100 && !done; ++i) {
            engine.Tick(c.frameSeconds);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(door->GetTransform()->GetParent(), nullptr);
        EXPECT_EQ(doorCollider->GetAttachedRigidbody(), doorBody);
        EXPECT_LT(glm::distance(doorBody->GetVelocity(), velocity), 1e-3f) << "velocity kept";
        EXPECT_LT(glm::distance(doorBody->GetAngularVelocity(), angular), 1e-3f);
        // The body is where it was, and the step that follows moves it on by its velocity.
        EXPECT_LT(glm::distance(doorBody->GetPosition(), pose.position), 1e-4f);
        EXPECT_GT(std::fabs(glm::dot(doorBody->GetRotation(), pose.rotation)), 1.0f - 1e-6f);
        Steps(1);
        // At 8 m/s one step covers 0.12 m, so a body that stood still or moved twice would miss
        // the 0.01 limit.
        EXPECT_LT(glm::distance(doorBody->GetPosition(), pose.position + velocity * static_cast<float>(StepSeconds)),
                  0.01f);
        DestroyImmediate(car);
        // Destroyed on its own, because the door is no longer a child and does not go with the
        // car.
        DestroyImmediate(door);
        DestroyImmediate(wall);
        Steps(1);
        EXPECT_EQ(World().BodyCount(), 0u);
    }
}

TEST_F(PartBodyTest, PartTornOffByItsJointFreesItselfInTheBreakCallback) {
    for (bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "immediate");
        Physics::SetGravity(Vec3::Zero());
        MakeCar({0.0f, 5.0f, 0.0f});
        ConfigurableJoint* joint = Loosen(door);
        // Locked to a car fifty times its weight, the door passes nearly all of a 5000 push on to
        // the joint, about ten times this limit.
        joint->SetBreakForce(500.0f);
        auto* doorBody = door->GetComponent<Rigidbody>();
        auto* tear = door->AddComponent<TearOff>();
        tear->deferred = deferred;
        // Both bodies get the same velocity, so the joint carries next to no load and must not
        // break during the first steps.
        carBody->SetVelocity({0.0f, 0.0f, 5.0f});
        doorBody->SetVelocity({0.0f, 0.0f, 5.0f});
        Steps(5);
        ASSERT_EQ(tear->breaks, 0);
        Vector3 carVelocity = carBody->GetVelocity();
        for (int i = 0; i < 10 && tear->breaks == 0; ++i) {
            doorBody->AddForce({5000.0f, 0.0f, 0.0f});
            Steps(1);
        }
        ASSERT_EQ(tear->breaks, 1);
        EXPECT_TRUE(tear->sawJoint);
        // One more step lets the deferred Destroy and the changes made in the callback take
        // effect.
        Steps(1);
        EXPECT_EQ(door->GetComponent<ConfigurableJoint>(), nullptr);
        EXPECT_EQ(door->GetTransform()->GetParent(), nullptr);
        EXPECT_EQ(doorCollider->GetAttachedRigidbody(), doorBody);
        // Free now: the same push moves it 20 kg worth, and nothing holds it back.
        for (int i = 0; i < 5; ++i) {
            doorBody->AddForce({5000.0f, 0.0f, 0.0f});
            Steps(1);
        }
        // 5000 on 20 kg is 250 m/s², or 3.75 m/s per 15 ms step. Five pushes give 18.75, which
        // leaves some margin above 15.
        EXPECT_GT(doorBody->GetVelocity().x, 15.0f);
        Steps(20);
        EXPECT_EQ(tear->breaks, 1);
        // From x = 1.1, 20 steps (0.3 s) at 15 m/s or more add at least 4.5 m, which ends beyond
        // 5.
        EXPECT_GT(door->GetTransform()->GetPosition().x, 5.0f);
        EXPECT_NEAR(doorBody->GetVelocity().z, 5.0f, 0.5f) << "keeps the car's speed";
        // A push that the joint still carries gives the 1000 kg car about 0.075 m/s, so a few of
        // them before the break stay within 0.5.
        EXPECT_LT(glm::distance(carBody->GetVelocity(), carVelocity), 0.5f);
        DestroyImmediate(car);
        DestroyImmediate(door);
        Steps(1);
        EXPECT_EQ(World().BodyCount(), 0u);
    }
}

// A box body resting on the ground by a collider of its own or, as a car part, by a child collider
// of its compound (its own box then passes through the ground).
GameObject* RestingBody(bool byChild, Collider*& holding) {
    GameObject* body = GameObject::Create("box");
    body->GetTransform()->SetPosition({0.0f, 0.5f, 0.0f});
    auto* own = body->AddComponent<BoxCollider>();
    // Hands back the collider that bears the weight, so the caller knows which one to ignore or
    // move to another layer.
    holding = own;
    if (byChild) {
        GameObject* side = GameObject::Create("side", body->GetTransform());
        holding = side->AddComponent<BoxCollider>();
        // The child sits at the same place as the parent's box. Without this exclusion the parent
        // would go on holding the body up after the child had stopped colliding.
        own->SetExcludeLayers(LayerMask{LayerMask::Of(0).value | LayerMask::Of(20).value});
    }
    body->AddComponent<Rigidbody>();
    return body;
}

TEST_F(PartBodyTest, IgnoredPairCanBeSwitchedOffAndOnAgain) {
    GameObject* ground = Ground();
    for (bool byChild : {false, true}) {
        SCOPED_TRACE(byChild ? "compound child" : "lone body");
        Collider* a = nullptr;
        GameObject* box = RestingBody(byChild, a);
        Log(box);
        auto* rb = box->GetComponent<Rigidbody>();
        Collider* b = ground->GetComponent<Collider>();
        // The second round repeats the whole cycle on the same pair, so state left over from the
        // first would show.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            rb->SetPosition({0.0f, 0.5f, 0.0f});
            rb->SetVelocity(Vec3::Zero());
            Steps(10);
            ASSERT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f);
            events.clear();
            Physics::IgnoreCollision(a, b);
            EXPECT_TRUE(Physics::GetIgnoreCollision(a, b));
            Steps(1);
            EXPECT_EQ(Count("CollisionExit", "box", "ground"), 1) << "the touching pair ends";
            // With the step before, this is 0.165 s of falling, about 0.13 m under normal gravity
            // and well past the 0.05 needed.
            Steps(10);
            EXPECT_LT(box->GetTransform()->GetPosition().y, 0.45f) << "falls into the ground";
            EXPECT_EQ(Count("CollisionStay", "box", "ground"), 0);
            // Back above the ground and let in again: it lands.
            rb->SetPosition({0.0f, 1.0f, 0.0f});
            rb->SetVelocity(Vec3::Zero());
            Physics::IgnoreCollision(a, b, false);
            EXPECT_FALSE(Physics::GetIgnoreCollision(a, b));
            // Cleared after the pair is let in again, so the single enter counted below belongs to
            // this landing.
            events.clear();
            Steps(60);
            EXPECT_EQ(Count("CollisionEnter", "box", "ground"), 1);
            EXPECT_GT(Count("CollisionStay", "box", "ground"), 0);
            EXPECT_NEAR(box->GetTransform()->GetPosition().y, 0.5f, 0.02f);
        }
        DestroyImmediate(box);
        Steps(1);
    }
}

TEST_F(PartBodyTest, LayerChangeMeetsTheMatrixAtTheNextStep) {
    // Layers 20 and 21 ignore each other; the ground is on 20.
    Physics::IgnoreLayerCollision(20, 21);
    GameObject* ground = Ground();
    ground->SetLayer(20);
    struct Case {
        const char* name;
        bool byChild;
        bool inCallback; // changed inside the body's contact callback
    };
    const Case cases[] = {
        {"lone body", false, false},
        {"compound child", true, false},
        {"compound child, in a contact callback", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        Collider* holding = nullptr;
        GameObject* body = RestingBody(c.byChild, holding);
        // For the compound this is the child object, not the one with the Rigidbody, so a layer
        // change on a child has to reach the body's contacts.
        GameObject* changed = holding->GetGameObject();
        Log(body);
        auto* hook = body->AddComponent<PartHook>();
        Steps(20);
        ASSERT_NEAR(body->GetTransform()->GetPosition().y, 0.5f, 0.02f);
        events.clear();
        if (c.inCallback) {
            // The contact has already been found when the callback runs, so this step still counts
            // as touching and the exit belongs to the next one.
            hook->onStay = [changed] { changed->SetLayer(21); };
            Steps(1);
            EXPECT_EQ(Count("CollisionExit", "box", "ground"), 0) << "the step it changed in still touched";
        } else {
            changed->SetLayer(21);
        }
        EXPECT_EQ(changed->GetLayer(), 21);
        Steps(1);
        // Whether changed in a callback or between frames, the pair ends exactly once, in the
        // first step after the change.
        EXPECT_EQ(Count("CollisionExit", "box", "ground"), 1);
        Steps(10);
        EXPECT_LT(body->GetTransform()->GetPosition().y, 0.45f) << "no longer held by the ground";
        // Back on a layer that meets the ground: it lands again.
        body->GetComponent<Rigidbody>()->SetPosition({0.0f, 1.0f, 0.0f});
        body->GetComponent<Rigidbody>()->SetVelocity(Vec3::Zero());
        changed->SetLayer(8);
        Steps(60);
        EXPECT_NEAR(body->GetTransform()->GetPosition().y, 0.5f, 0.02f);
        DestroyImmediate(body);
        Steps(1);
    }
}

// A shard woken in a contact callback or in LateUpdate joins the world only at the next flush; an
// impulse given to it meanwhile acts on its own mass, not on a placeholder one.
TEST_F(PartBodyTest, ImpulsesOnAJustWokenBodyActOnItsOwnMass) {
    constexpr float ShardMass = 5.0f;
    // Push / ShardMass is 200 / 5 = 40 m/s. A body still carrying a mass of 1 would leave at 200
    // m/s, far outside the 0.5 allowed.
    constexpr float Push = 200.0f;
    for (const bool inContact : {true, false}) {
        SCOPED_TRACE(inContact ? "in a contact callback" : "in LateUpdate");
        Ground();
        MakeCar({0.0f, 0.6f, 0.0f});
        GameObject* shard = GameObject::Create("shard");
        // Well away from the car and, with gravity off, free of other influences, so the impulse
        // alone decides its velocity and its height stays at 5.
        shard->GetTransform()->SetPosition({0.0f, 5.0f, 10.0f});
        shard->AddComponent<BoxCollider>()->SetSize({0.3f, 0.02f, 0.3f});
        auto* shardBody = shard->AddComponent<Rigidbody>();
        shardBody->SetMass(ShardMass);
        shardBody->SetUseGravity(false);
        // Mass and gravity are set before it is put to sleep, so waking it must bring them back
        // along with the body.
        shard->SetActive(false);
        auto* hook = car->AddComponent<PartHook>();
        bool pushed = false;
        auto push = [&] {
            // Waking and pushing happen in one callback, with no step between them.
            shard->SetActive(true);
            shardBody->AddForce({Push, 0.0f, 0.0f}, ForceMode::Impulse);
            pushed = true;
        };
        (inContact ? hook->onEnter : hook->onLate) = push;
        Steps(40);
        ASSERT_TRUE(pushed) << "the car landed";
        EXPECT_NEAR(shardBody->GetVelocity().x, Push / ShardMass, 0.5f);
        EXPECT_NEAR(shard->GetTransform()->GetPosition().y, 5.0f, 1e-3f) << "it starts where its object stood";
        DestroyImmediate(shard);
        DestroyImmediate(car);
    }
}

} // namespace
} // namespace ob::test
