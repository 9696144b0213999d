/*
 * Builds catalogue cars in a small test world, ticks the physics engine by hand and checks how the
 * body panels hang, work loose and come off. The panel table gives, per car, the child names and
 * the kind of joint behaviour expected. The first test compares each car with that table. The
 * others spawn a car, let it settle, then drive it, shake a door or hit a wall, and measure the
 * result in the car's own space. The fixture owns the engine and the world, so each test starts
 * with fresh ones, and scripted inputs are cleared after each test.
 */
#include "damage/CloseOpenSysytem.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "support/VehicleTestReset.h"
#include "vehicle/DetachedPartBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using ob::JointMotion;
using ob::Vector3;

// Simulated seconds per engine tick: Run(40) is 0.6 s and Run(200) is 3 s.
constexpr float Step = 0.015f;

// Picks the set of checks a panel gets. A Bumper stays fully locked even when loose, while a
// SideDoor and a Lid both get one limited rotation; they differ in the latch, the hinge axis
// checks and whether they must be listed among the car's doors.
enum class Kind { SideDoor, Lid, Bumper };

// The name serves both as the child to find under the car and as the key of the test's part map,
// so it must be unique within one car.
struct Expected {
    const char* name;
    Kind kind;
    // Null means the part must have its link to another panel switched off.
    const char* pairedWith = nullptr; // the other leaf of its doorway
};

// The panels of each catalogue car that work loose and come off.
std::vector<Expected> PanelsOf(const std::string& car) {
    // Four panels shared by every car. The branches below add the rest, and the total is compared
    // with the number of parts really found, so a panel missing here fails the test just as an
    // extra one does.
    std::vector<Expected> panels = {{"DoorFrontLeft", Kind::SideDoor},
                                    {"BumperFront", Kind::Bumper},
                                    {"BumperRear", Kind::Bumper},
                                    {"Hood", Kind::Lid}};
    // Two right-hand doorways of two leaves each, with each leaf naming the other: 4 + 4 = 8
    // panels. The early return keeps the common right door and the rear lid out of the list.
    if (car == "Paz32054") {
        panels.push_back({"DoorFrontRight", Kind::SideDoor, "DoorFrontRight2"});
        panels.push_back({"DoorFrontRight2", Kind::SideDoor, "DoorFrontRight"});
        panels.push_back({"DoorRearRight", Kind::SideDoor, "DoorRearRight2"});
        panels.push_back({"DoorRearRight2", Kind::SideDoor, "DoorRearRight"});
        return panels;
    }
    panels.push_back({"DoorFrontRight", Kind::SideDoor});
    // The rear leaves are of kind Lid because they are held to the lid's joint checks, yet they
    // still count as doors; the Lid case tells them apart by name. The total is 4 + 1 + 3 = 8.
    if (car == "Uaz3962Ambulance") {
        panels.push_back({"DoorRearRight", Kind::SideDoor});
        panels.push_back({"RearDoorLeft", Kind::Lid, "RearDoorRight"});
        panels.push_back({"RearDoorRight", Kind::Lid, "RearDoorLeft"});
        return panels;
    }
    // Two-door cars skip the rear side doors, so a Pickup ends with 4 + 1 + 1 = 6 panels and a
    // Sedan with 4 + 1 + 2 + 1 = 8.
    if (car != "SportsCoupe" && car != "Pickup") {
        panels.push_back({"DoorRearLeft", Kind::SideDoor});
        panels.push_back({"DoorRearRight", Kind::SideDoor});
    }
    if (car == "Sedan" || car == "PoliceSedan" || car == "SportsCoupe") {
        panels.push_back({"Trunk", Kind::Lid});
    } else {
        panels.push_back({"Tailgate", Kind::Lid});
    }
    return panels;
}

// The order is X, Y, Z, then angular X, Y, Z. LooseMotions must list its values in the same order,
// since both are compared with the same expected vectors and index 3 is taken to be angular X.
std::vector<JointMotion> Motions(const ob::ConfigurableJoint& j) {
    return {j.GetXMotion(),        j.GetYMotion(),        j.GetZMotion(),
            j.GetAngularXMotion(), j.GetAngularYMotion(), j.GetAngularZMotion()};
}
// The motions a part gets back when it works loose.
std::vector<JointMotion> LooseMotions(const Tavik_DetachablePart& part) {
    // Read from the settings stored on the part, not from a joint: while the panel is intact its
    // joint is fully locked and would not show these values.
    const Tavik_DetachablePart::DetachableJoint& j = part.detachableJoint;
    return {j.jointMotionX,        j.jointMotionY,        j.jointMotionZ,
            j.jointMotionAngularX, j.jointMotionAngularY, j.jointMotionAngularZ};
}

// Shared set-up for the panel tests. Component types are registered and old vehicle state is
// cleared before the world is built, and the cars are spawned by the tests themselves.
class CarPanelsTest : public ::testing::Test {
protected:
    ob::Engine engine;
    TestWorld world;

    void SetUp() override {
        ResetVehicleState();
        RegisterDamageComponents();
        world = TestWorld::Build();
    }
    // Input scripted by a test is global state; clearing it here keeps a test that stopped early
    // from steering the next one's car.
    void TearDown() override { Tavik_InputManager::Reset(); }

    // Lifts the car 0.7 above the given ground point so that it drops onto its wheels. The result
    // can be null, so callers check it before use.
    Tavik_CarControllerV3* Spawn(const char* name, const Vector3& at) {
        return CarTemplates::Spawn(name, at + Vector3(0.0f, 0.7f, 0.0f));
    }
    void Run(int steps) {
        for (int i = 0; i < steps; ++i) {
            engine.Tick(Step);
        }
    }
};

TEST_F(CarPanelsTest, EveryCarHangsItsPanelsOnJointsThatWaitUntilTheyWorkLoose) {
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        Tavik_CarControllerV3* car = Spawn(name, world.asphaltStart);
        ASSERT_NE(car, nullptr);
        // One tick lets the components start, which is when the parts move their body and joint
        // aside; inspecting the car before it would see the unprepared state.
        Run(1);
        auto* damage = car->GetGameObject()->GetComponent<Tavik_CarDamage>();
        ASSERT_NE(damage, nullptr);
        const std::vector<Expected> expected = PanelsOf(name);
        // Together with the lookups by name below, an equal count proves the car has exactly the
        // listed panels, as the names are distinct.
        EXPECT_EQ(car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true).size(), expected.size());
        std::map<std::string, Tavik_DetachablePart*> parts;
        size_t doors = 0;
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.name);
            ob::Transform* t = car->GetTransform()->Find(e.name);
            ASSERT_NE(t, nullptr);
            auto* part = t->GetGameObject()->GetComponent<Tavik_DetachablePart>();
            ASSERT_NE(part, nullptr);
            parts[e.name] = part;
            EXPECT_TRUE(part->IsEnabled());
            EXPECT_TRUE(part->useJointOnlyIfNeed);
            EXPECT_TRUE(part->useMeshOnlyIfNeed);
            EXPECT_EQ(t->GetGameObject()->GetLayer(), Tavik_DetachablePart::PartLayer) << "started from its layer";
            // The body and joint wait on the hidden settings object; the collider waits switched off.
            ASSERT_TRUE(part->tempGameobj);
            EXPECT_FALSE(part->tempGameobj->ActiveSelf());
            ASSERT_TRUE(part->tempJoint);
            const ob::ConfigurableJoint& joint = *part->tempJoint;
            // The waiting joint is already tied to the car's body, so it needs no new target when
            // the panel works loose.
            EXPECT_EQ(joint.GetConnectedBody(), car->rigid.Get());
            ASSERT_NE(part->tempGameobj->GetComponent<ob::Rigidbody>(), nullptr);
            EXPECT_GT(part->tempGameobj->GetComponent<ob::Rigidbody>()->GetMass(), 1.0f);
            ASSERT_TRUE(part->tempMeshCol);
            EXPECT_FALSE(part->tempMeshCol->IsEnabled());
            EXPECT_GT(part->tempMeshCol->GetMesh()->TriangleCount(), 0u);
            // Six locked motions, and the same with angular X limited (index 3 in the order of
            // Motions), which is a hinge turning about the joint's axis.
            const std::vector<JointMotion> locked(6, JointMotion::Locked);
            std::vector<JointMotion> hinge = locked;
            hinge[3] = JointMotion::Limited;
            EXPECT_EQ(Motions(joint), locked) << "an intact panel is held fast";
            // Compared by identity with the car's own door list, so a different part of the same
            // name would not count.
            const bool door = std::any_of(damage->Doors.begin(), damage->Doors.end(),
                                          [part](const ob::Ref<Tavik_DetachablePart>& d) { return d.Get() == part; });
            switch (e.kind) {
            case Kind::Bumper:
                EXPECT_EQ(LooseMotions(*part), locked);
                EXPECT_TRUE(part->JointTorqueBreakDetach);
                // An infinite threshold could never be exceeded and a NaN fails every comparison,
                // so both are ruled out along with zero and negative values.
                EXPECT_TRUE(std::isfinite(part->AwakeForceBrake) && part->AwakeForceBrake > 0.0f);
                EXPECT_FALSE(door);
                break;
            case Kind::SideDoor: {
                EXPECT_EQ(LooseMotions(*part), hinge);
                EXPECT_EQ(joint.GetAxis(), Vector3(0.0f, 1.0f, 0.0f)) << "a door swings about an upright hinge";
                // Only one limit opens it, outwards.
                const float low = joint.GetLowAngularXLimit().limit, high = joint.GetHighAngularXLimit().limit;
                // Exactly one limit must be zero. A range of -70 .. 0 passes; 0 .. 0 could not
                // open at all and -70 .. 70 would also swing into the car, so both fail.
                EXPECT_TRUE((low == 0.0f) != (high == 0.0f)) << low << " .. " << high;
                auto* latch = t->GetGameObject()->GetComponent<CloseOpenSysytem>();
                ASSERT_NE(latch, nullptr);
                EXPECT_FLOAT_EQ(latch->MIN_OPEN, 0.0f);
                // Its origin is its hinge edge: the panel lies wholly behind it (or before it, for a
                // second leaf hinged at its rear).
                const ob::Bounds b = t->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh()->bounds;
                // A trailing 2 in the name marks the second leaf of a doorway. For DoorFrontRight2
                // the mesh must start at z = 0 and reach forwards; for DoorFrontRight it must end
                // at z = 0 and reach backwards.
                const bool rearHinged = std::string(e.name).back() == '2';
                EXPECT_NEAR(rearHinged ? b.Min().z : b.Max().z, 0.0f, 1e-3f);
                EXPECT_TRUE(door);
                // Counted here and for rear doors below, then compared with the size of the car's
                // list, which catches stray or repeated entries that the membership test alone
                // would let through.
                ++doors;
                break;
            }
            case Kind::Lid:
                EXPECT_EQ(LooseMotions(*part), hinge);
                EXPECT_FALSE(part->JointTorqueBreakDetach);
                // Rear doors count as doors; a bonnet or boot lid does not.
                EXPECT_EQ(door, std::string(e.name).rfind("RearDoor", 0) == 0);
                doors += door ? 1 : 0;
                break;
            }
        }
        EXPECT_EQ(damage->Doors.size(), doors);
        // A second pass, because a leaf can name a partner that comes later in the list; the map
        // is complete only once the first loop has ended.
        for (const Expected& e : expected) {
            Tavik_DetachablePart* part = parts[e.name];
            EXPECT_EQ(part->loosehOtherIfthis.Enable, e.pairedWith != nullptr) << e.name;
            if (e.pairedWith != nullptr) {
                EXPECT_EQ(part->loosehOtherIfthis.OtherObject.Get(), parts[e.pairedWith]) << e.name;
            }
        }
        // Bumpers come off first; doors work loose later and hang on longest.
        EXPECT_GT(parts["BumperFront"]->loosePoint, parts["DoorFrontLeft"]->loosePoint);
        EXPECT_GT(parts["BumperFront"]->detachPoint, parts["Hood"]->detachPoint);
        EXPECT_GT(parts["Hood"]->detachPoint, parts["DoorFrontLeft"]->detachPoint);
        // Removed at once, since the next car of the loop is spawned on the same spot.
        ob::DestroyImmediate(car->GetGameObject());
    }
}

// Until a panel works loose the car has no body, joint or live collider more than the same car with
// its panels stripped off before it woke, and it accelerates and steers exactly as that car does.
TEST_F(CarPanelsTest, AnIntactCarCarriesNothingExtraAndDrivesAsWithoutItsPanels) {
    // This local type hides the fixture's Run method, which is why the lambda below calls
    // this->Run.
    struct Run {
        size_t bodies = 0, joints = 0, colliders = 0;
        Vector3 position{0.0f}, velocity{0.0f};
    };
    // Drives one car over a fixed course and returns what it carried and where it ended. It uses
    // EXPECT and a plain return on a null car because the ASSERT macros return no value and would
    // not compile in a lambda that returns a Run.
    auto drive = [&](const char* name, bool strip) {
        Tavik_CarControllerV3* car = Spawn(name, world.asphaltStart);
        EXPECT_NE(car, nullptr);
        Run run;
        if (car == nullptr) {
            return run;
        }
        ob::GameObject* root = car->GetGameObject();
        // Runs before the first tick, so the stripped parts never start and cannot set anything
        // up. With strip false the list is empty and the car is left whole.
        for (Tavik_DetachablePart* part :
             strip ? root->GetComponentsInChildren<Tavik_DetachablePart>(true) : std::vector<Tavik_DetachablePart*>{}) {
            // Taken before the part is destroyed, as the object is still needed to reach the other
            // components. The joint then goes before the body it is attached to.
            ob::GameObject* go = part->GetGameObject();
            ob::DestroyImmediate(part);
            if (auto* latch = go->GetComponent<CloseOpenSysytem>()) {
                ob::DestroyImmediate(latch);
            }
            ob::DestroyImmediate(go->GetComponent<ob::ConfigurableJoint>());
            ob::DestroyImmediate(go->GetComponent<ob::Rigidbody>());
            ob::DestroyImmediate(go->GetComponent<ob::MeshCollider>());
        }
        Tavik_InputManager::Reset();
        this->Run(2);
        run.bodies = root->GetComponentsInChildren<ob::Rigidbody>().size();
        run.joints = root->GetComponentsInChildren<ob::ConfigurableJoint>().size();
        for (ob::Collider* collider : root->GetComponentsInChildren<ob::Collider>()) {
            // An intact panel keeps its collider component switched off, so enabled ones are
            // counted rather than present ones; otherwise the two cars would differ.
            run.colliders += collider->IsEnabled() ? 1 : 0;
        }
        Tavik_Inputs inputs;
        inputs.throttleInput = 1.0f;
        inputs.steerInput = 0.3f;
        Tavik_InputManager::ScriptInputs(inputs);
        // Three seconds of full throttle with some steering, so that extra mass or drag on either
        // side would show in both the path and the speed.
        this->Run(200);
        run.position = car->GetTransform()->GetPosition();
        run.velocity = car->rigid->GetVelocity();
        Tavik_InputManager::Reset();
        ob::DestroyImmediate(root);
        this->Run(1);
        return run;
    };
    // An ordinary car, one with paired side leaves and one with paired rear doors, so the
    // different panel layouts are covered.
    for (const char* name : {"Sedan", "Paz32054", "Uaz3962Ambulance"}) {
        SCOPED_TRACE(name);
        const Run withPanels = drive(name, false);
        const Run bare = drive(name, true);
        EXPECT_EQ(withPanels.bodies, bare.bodies);
        EXPECT_EQ(withPanels.joints, bare.joints);
        EXPECT_EQ(withPanels.colliders, bare.colliders);
        // A millimetre over three seconds of driving is a fair demand only because both runs start
        // from the same place with the same inputs and step length.
        EXPECT_LT(ob::Vec3::Distance(withPanels.position, bare.position), 1e-3f);
        EXPECT_LT(ob::Vec3::Distance(withPanels.velocity, bare.velocity), 1e-3f);
        // Two cars that never moved would also agree, so the run must really have picked up speed.
        EXPECT_GT(glm::length(withPanels.velocity), 3.0f) << "the car drove off";
    }
}

// A door shaken loose gets its body and hinge back: pushed out it swings open about its front edge
// up to its limit, pushed in it stays shut against the body; it hangs on either way.
TEST_F(CarPanelsTest, ALooseDoorSwingsOutwardsOnItsHingeAndNeverIntoTheCar) {
    for (const char* name : {"DoorFrontLeft", "DoorFrontRight"}) {
        // Two doors by two directions give four cases, each on a new Sedan, because a loosened
        // door cannot be reused.
        for (bool outwards : {true, false}) {
            SCOPED_TRACE(testing::Message() << name << (outwards ? " pushed out" : " pushed in"));
            Tavik_CarControllerV3* car = Spawn("Sedan", world.asphaltStart);
            ASSERT_NE(car, nullptr);
            Run(40);
            ob::Transform* t = car->GetTransform()->Find(name);
            ASSERT_NE(t, nullptr);
            auto* door = t->GetGameObject()->GetComponent<Tavik_DetachablePart>();
            ASSERT_NE(door, nullptr);
            const ob::Bounds b = t->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh()->bounds;
            // The door's origin lies on its front hinge edge, so the lowest z of its mesh is the
            // edge that swings furthest.
            const Vector3 rearEdge(b.center.x, b.center.y, b.Min().z); // door space
            // The sign of the door's x in car space: -1 on the left and 1 on the right. The car's
            // right vector times this sign points outwards on either side.
            const float side = car->GetTransform()->InverseTransformPoint(t->GetPosition()).x < 0.0f ? -1.0f : 1.0f;
            // Where the hinge sits before the shock, kept for the check that the pivot has not
            // moved.
            const Vector3 hinge = car->GetTransform()->InverseTransformPoint(t->GetPosition());
            // The shock is directed into the car and must be strong enough to loosen the door
            // without tearing it off; the asserts on loosed and broken hold it between the two.
            door->ApplyAttachmentShock(6.0f, car->GetTransform()->Right() * -side);
            ASSERT_TRUE(door->loosed);
            ob::Rigidbody* body = t->GetGameObject()->GetComponent<ob::Rigidbody>();
            ASSERT_NE(body, nullptr) << "the door got its body back";
            ASSERT_NE(t->GetGameObject()->GetComponent<ob::ConfigurableJoint>(), nullptr);
            const Vector3 push = car->GetTransform()->Right() * (side * (outwards ? 3.0f : -3.0f));
            for (int i = 0; i < 40; ++i) {
                // Adds 0.3 of speed per tick, so the push keeps acting against the joint for all
                // 40 ticks instead of fading after one kick.
                body->SetVelocity(body->GetVelocity() + push * 0.1f);
                engine.Tick(Step);
            }
            // Edge and pivot are measured in car space, so movement of the car itself under the
            // push cancels out.
            const Vector3 edge = car->GetTransform()->InverseTransformPoint(t->TransformPoint(rearEdge));
            const Vector3 pivot = car->GetTransform()->InverseTransformPoint(t->GetPosition());
            EXPECT_LT(ob::Vec3::Distance(pivot, hinge), 0.03f) << "the hinge held";
            // Outward travel of the rear edge from its closed position, positive on both sides.
            // For a left door (side -1) with its hinge at x = -0.9 and a mesh centre at x = 0, an
            // edge at x = -1.4 gives (-1.4 + 0.9) * -1 = 0.5.
            const float out = (edge.x - (b.center.x + hinge.x)) * side;
            if (outwards) {
                EXPECT_GT(out, 0.3f) << "the door swung open";
            } else {
                EXPECT_LT(out, 0.05f) << "the door went into the car";
            }
            // Never past its limit: the rear edge stays in front of the hinge's far side.
            const float angle = glm::degrees(std::atan2(out, hinge.z - edge.z));
            EXPECT_LT(angle, 75.0f);
            EXPECT_FALSE(door->broken);
            ob::DestroyImmediate(car->GetGameObject());
            Run(1);
        }
    }
}

// A hard head-on hit on the test world's wall tears the front bumper off and works the bonnet
// loose, with real joints; the rear of the car keeps its panels as they were.
TEST_F(CarPanelsTest, AHardHitOnTheWallTearsTheFrontOffAndLeavesTheRearAlone) {
    Tavik_CarControllerV3* car = Spawn("Sedan", world.wallFace - Vector3(0.0f, 0.0f, 10.0f));
    ASSERT_NE(car, nullptr);
    Run(40);
    // Gives null for a missing child. The pointers are fetched before the crash because a torn-off
    // part is no longer a child of the car and could not be found by name afterwards.
    auto part = [&](const char* name) {
        ob::Transform* t = car->GetTransform()->Find(name);
        return t != nullptr ? t->GetGameObject()->GetComponent<Tavik_DetachablePart>() : nullptr;
    };
    Tavik_DetachablePart* bumper = part("BumperFront");
    Tavik_DetachablePart* hood = part("Hood");
    Tavik_DetachablePart* rear = part("BumperRear");
    Tavik_DetachablePart* trunk = part("Trunk");
    ASSERT_TRUE(bumper && hood && rear && trunk);
    // 90 km/h is 25 m/s. The speed is set once, and the 10 m between the car's origin and the wall
    // take at most about 0.4 s, well within the 200-tick cap below.
    car->rigid->SetVelocity(car->GetTransform()->Forward() * (90.0f / 3.6f));
    for (int i = 0; i < 200 && car->allDamage == 0.0f; ++i) {
        engine.Tick(Step);
    }
    ASSERT_GT(car->allDamage, 0.0f) << "the car hit the wall";
    // The loop above stops at the first damage; another 0.9 s lets the joints give way and the
    // debris separate.
    Run(60);
    EXPECT_TRUE(bumper->broken) << "strength " << bumper->strength;
    EXPECT_EQ(bumper->GetTransform()->GetParent(), nullptr) << "the bumper left the car";
    EXPECT_TRUE(std::any_of(car->detachedParts.begin(), car->detachedParts.end(), [&](const auto& d) {
        return d && d->GetGameObject() == bumper->GetGameObject();
    })) << "the bumper is debris of its car";
    ob::Rigidbody* bumperBody = bumper->GetGameObject()->GetComponent<ob::Rigidbody>();
    ASSERT_NE(bumperBody, nullptr);
    ASSERT_TRUE(bumper->tempMeshCol || bumper->GetGameObject()->GetComponent<ob::MeshCollider>());
    EXPECT_TRUE(bumper->GetGameObject()->GetComponent<ob::MeshCollider>()->IsEnabled()) << "the debris collides";
    // The bonnet may go one step further and come off, so either outcome is accepted.
    EXPECT_TRUE(hood->loosed || hood->broken) << "strength " << hood->strength;
    EXPECT_FALSE(rear->loosed);
    EXPECT_FALSE(trunk->loosed);
    EXPECT_EQ(rear->GetTransform()->GetParent(), car->GetTransform());
    // A panel gets a body of its own only on working loose, so having none shows that the rear
    // bumper is still carried by the car.
    EXPECT_EQ(rear->GetGameObject()->GetComponent<ob::Rigidbody>(), nullptr) << "the rear bumper still rides along";
}

} // namespace
