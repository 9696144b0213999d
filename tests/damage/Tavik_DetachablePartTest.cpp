/*
 * Tests how a detachable car part loses strength, works loose and comes off, and how the car's
 * damage passes impacts on to it. Most tests hang a door-like box on a spawned Sedan with AddPart,
 * tick so that the part settles with its joint locked, then call ApplyImpact or
 * ApplyAttachmentShock and read strength, loosed, broken and the joint's motions. Several later
 * tests go through Tavik_CarDamage instead and call InitDamage again after adding parts, since the
 * car gathers its parts and meshes there. Strength starts at 100 unless a test sets it, and a part
 * counts as loose at 35.
 */
#include "damage/Tavik_DetachablePart.h"
#include "HandMadeContact.h"
#include "damage/CloseOpenSysytem.h"
#include "damage/DamageGeometry.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/UnittJointBreakUpdater.h"
#include "damage/WaitingDestroy.h"

#include "core/GameState.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/TestWorld.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"

#include "DamageTestMeshes.h"
#include "SedanDamageFixture.h"
#include "support/VehicleTestReset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using ob::JointMotion;
using ob::Vector3;

constexpr double Step = 0.015;

// Notes every layer its object is given, in order.
class LayerLog : public ob::Behaviour {
    OB_COMPONENT(LayerLog)
    std::vector<int> layers;
    // Notes the layer at the moment of the change, so two changes inside one call leave two
    // entries, where a look at the object afterwards would show just the last.
    void OnLayerChanged() override { layers.push_back(GetGameObject()->GetLayer()); }
};

// A closed box of half size `h` as a collision mesh.
std::shared_ptr<const ob::CollisionMesh> BoxMesh(const Vector3& h) {
    auto mesh = std::make_shared<ob::CollisionMesh>();
    // Bits 0, 1 and 2 of a corner's index pick the sign of x, y and z, so corner 5 (binary 101) is
    // (h.x, -h.y, h.z).
    for (int i = 0; i < 8; ++i) {
        mesh->positions.push_back({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    }
    // Two triangles for each of the six sides, wound so that the cross product of their edges
    // points out of the box: 0, 2, 1 gives -z. Renumbering the corners above means redoing this
    // list.
    mesh->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

class DetachablePartTest : public SedanDamageFixture {
protected:
    void SetUp() override {
        SedanDamageFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) {
            return;
        }
        engine.Tick(Step);
    }
    // The damage setting lives in global game state and one case raises it to 30; left there, it
    // could scale the damage in a later test.
    void TearDown() override { GameState::Settings().DamageMultiplier = 0; }

    struct PartLayout {
        Vector3 local{1.2f, 0.6f, 0.0f};
        bool swings = true; // the joint's own angular X motion is limited (a hinge), else all locked
        bool meshCollider = false;
        ob::Transform* parent = nullptr; // the car's root when null
    };

    // A door-like part on the car's right side: a box with its own body, held to the car's body by
    // a configurable joint. `configure` sets the part up before it wakes.
    Tavik_DetachablePart* AddPart(const std::string& name, const PartLayout& layout,
                                  const std::function<void(Tavik_DetachablePart&)>& configure = {}) {
        ob::GameObject* go = ob::GameObject::Create(name, layout.parent ? layout.parent : car->GetTransform());
        // Kept inactive while it is put together, because components wake when the object is
        // activated. The part must find its body, joint, colliders and the values from configure
        // in place when it wakes.
        go->SetActive(false);
        go->GetTransform()->SetLocalPosition(layout.local);
        go->AddComponent<ob::BoxCollider>()->SetSize({0.1f, 0.6f, 1.0f});
        if (layout.meshCollider) {
            auto* mesh = go->AddComponent<ob::MeshCollider>();
            mesh->SetConvex(true);
            // These are half sizes, so the mesh is the same 0.1 by 0.6 by 1 m box as the
            // BoxCollider, and a switch between the two keeps the part's shape.
            mesh->SetMesh(BoxMesh({0.05f, 0.3f, 0.5f}));
        }
        go->AddComponent<ob::Rigidbody>()->SetMass(20.0f);
        auto* j = go->AddComponent<ob::ConfigurableJoint>();
        j->SetConnectedBody(car->rigid.Get());
        // Turns the joint's X axis to the vertical, so that angular X is the door's swing, limited
        // to -70 to 0 degrees. The other five motions are locked and hold the door at its hinge.
        j->SetAxis({0.0f, 1.0f, 0.0f});
        j->SetXMotion(JointMotion::Locked);
        j->SetYMotion(JointMotion::Locked);
        j->SetZMotion(JointMotion::Locked);
        j->SetAngularXMotion(layout.swings ? JointMotion::Limited : JointMotion::Locked);
        j->SetAngularYMotion(JointMotion::Locked);
        j->SetAngularZMotion(JointMotion::Locked);
        j->SetLowAngularXLimit({-70.0f});
        j->SetHighAngularXLimit({0.0f});
        go->AddComponent<LayerLog>();
        auto* part = go->AddComponent<Tavik_DetachablePart>();
        if (configure) {
            configure(*part);
        }
        go->SetActive(true);
        return part;
    }
    void Run(double seconds) {
        // The small margin keeps rounding from adding a step: 2.1 s is 140 steps, and a sum a hair
        // under 2.1 would otherwise run a 141st. Times that do not divide evenly are rounded up,
        // so 1.4 s runs 94 steps, or 1.41 s.
        for (double t = 0.0; t < seconds - 1e-9; t += Step) {
            engine.Tick(Step);
        }
    }
    static std::vector<JointMotion> Motions(const ob::ConfigurableJoint& j) {
        return {j.GetXMotion(),        j.GetYMotion(),        j.GetZMotion(),
                j.GetAngularXMotion(), j.GetAngularYMotion(), j.GetAngularZMotion()};
    }
    static std::vector<JointMotion> AllLocked() { return std::vector<JointMotion>(6, JointMotion::Locked); }
    // Uses the order of Motions, linear x, y, z and then angular x, y, z, so the fourth entry is
    // the swing that AddPart leaves limited.
    static std::vector<JointMotion> Hinge() {
        return {JointMotion::Locked,  JointMotion::Locked, JointMotion::Locked,
                JointMotion::Limited, JointMotion::Locked, JointMotion::Locked};
    }
};

TEST_F(DetachablePartTest, TypesAreRegisteredByName) {
    for (const char* name : {"Tavik_DetachablePart", "CloseOpenSysytem", "UnittJointBreakUpdater"}) {
        EXPECT_NE(ob::ComponentRegistry::Find(name), nullptr) << name;
    }
}

TEST_F(DetachablePartTest, ImpactTakesStrengthByEnergyAndTheSpeedRules) {
    struct Case {
        const char* name;
        float deltaVelocity, influence, scale, multiplayer;
        bool detachIfSpeed; // DetachIfSpeedCar at 70 km/h
        bool highSpeed;     // damegeIfSpeed at 60 km/h
        int setting;        // the player's damage setting
        float startStrength;
        float expectedLoss;
        int expectedDamageEvents;
    };
    // The losses follow 0.12 * (dv * dv - 6.25) * influence * scale * factor / 10, where 6.25 is
    // the square of the 2.5 m/s threshold. At 20 m/s that is 0.12 * 393.75 = 47.25; at 10 m/s with
    // factor 20 it is 0.12 * 93.75 * 2 = 22.5.
    const Case cases[] = {
        {"20 m/s at full influence", 20.0f, 1.0f, 1.0f, 10.0f, false, false, 0, 100.0f, 47.25f, 1},
        {"half influence, double scale", 20.0f, 0.5f, 2.0f, 10.0f, false, false, 0, 100.0f, 47.25f, 1},
        {"multiplayer factor 20 doubles", 10.0f, 1.0f, 1.0f, 20.0f, false, false, 0, 100.0f, 22.5f, 1},
        {"negative multiplayer factor counts as 0", 20.0f, 1.0f, 1.0f, -5.0f, false, false, 0, 100.0f, 0.0f, 0},
        {"at the car's threshold nothing", 2.5f, 1.0f, 1.0f, 10.0f, true, true, 0, 100.0f, 0.0f, 0},
        {"72 km/h against DetachIfSpeedCar 70 takes all", 20.0f, 1.0f, 1.0f, 10.0f, true, false, 0, 100.0f, 100.0f, 1},
        {"64.8 km/h is under 70", 18.0f, 1.0f, 1.0f, 10.0f, true, false, 0, 100.0f, 0.12f * (324.0f - 6.25f), 1},
        {"64.8 km/h reaches the high-speed rule's 60", 18.0f, 1.0f, 1.0f, 10.0f, false, true, 0, 100.0f, 100.0f, 1},
        {"the damage setting raises the rule's speed", 18.0f, 1.0f, 1.0f, 10.0f, true, false, 30, 100.0f, 100.0f, 1},
        {"a zero loss raises nothing", 20.0f, 1.0f, 1.0f, 10.0f, false, false, 0, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 18 m/s is 64.8 km/h, short of the 70 set below. With the setting at 30 the same speed is
        // expected to meet the rule, so the whole strength goes.
        GameState::Settings().DamageMultiplier = c.setting;
        Tavik_DetachablePart* part = AddPart(c.name, {}, [&](Tavik_DetachablePart& p) {
            p.strength = c.startStrength;
            p.MultiplayerDamage = c.multiplayer;
            p.DetachIfSpeedCar = c.detachIfSpeed;
            p.howmuchSpeedDetach = 70.0f;
            p.damegeIfSpeed.isDetachableHighSpeed = c.highSpeed;
            p.isDetachable = false; // keep it on the car, so that passes can be counted
        });
        engine.Tick(Step);
        std::vector<float> losses;
        int detachPasses = 0;
        part->onDamage.Connect([&](float lost) { losses.push_back(lost); });
        part->onDetach.Connect([&] { ++detachPasses; });
        part->ApplyImpact(c.deltaVelocity, c.influence, {-1.0f, 0.0f, 0.0f}, c.scale);
        EXPECT_NEAR(part->strength, c.startStrength - c.expectedLoss, 1e-3f);
        ASSERT_EQ(static_cast<int>(losses.size()), c.expectedDamageEvents);
        if (!losses.empty()) {
            EXPECT_NEAR(losses[0], c.expectedLoss, 1e-3f);
        }
        // A part with isDetachable off still raises onDetach when its strength is used up. One
        // that starts at zero has nothing to lose, so neither event is raised.
        EXPECT_EQ(detachPasses, part->strength <= 0.0f && c.expectedDamageEvents > 0 ? 1 : 0);
        // In these cases strength ends above 35 or at 0, so loosed stays false: a part that loses
        // everything in one blow does not pass through the loose state.
        EXPECT_EQ(part->loosed, part->strength > 0.0f && part->strength <= 35.0f && c.expectedDamageEvents > 0);
    }
}

TEST_F(DetachablePartTest, ShockLoosensOnlyAtFiveOnAPartThatCanSwing) {
    struct Case {
        float shock;
        bool swings;
        bool loosens;
    };
    // 4.9 and 5.0 show that the limit itself counts as enough. A part whose angular X motion is
    // locked by design has no way to swing, so even 9 leaves it firm.
    for (const Case& c :
         {Case{4.9f, true, false}, Case{5.0f, true, true}, Case{5.0f, false, false}, Case{9.0f, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.shock << (c.swings ? " swinging" : " locked"));
        PartLayout layout;
        layout.swings = c.swings;
        Tavik_DetachablePart* part = AddPart("door", layout);
        engine.Tick(Step);
        // AddPart gave the swinging door a limited angular X motion, yet it reads as locked here:
        // a firmly attached part holds its joint fully locked and restores the original motions
        // when it works loose.
        ASSERT_EQ(Motions(*part->joint), AllLocked());
        part->ApplyAttachmentShock(c.shock, {-1.0f, 0.0f, 0.0f});
        EXPECT_EQ(part->loosed, c.loosens);
        EXPECT_FLOAT_EQ(part->strength, c.loosens ? 35.0f : 100.0f);
        EXPECT_EQ(Motions(*part->joint), c.loosens ? Hinge() : AllLocked());
        ob::DestroyImmediate(part->GetGameObject());
    }
}

TEST_F(DetachablePartTest, LinkedPartWorksLooseWithinTheAttachmentRadiusByImpactOrShock) {
    struct Case {
        float apart;
        bool byShock;
        bool otherLoosens;
    };
    for (const Case& c :
         {Case{2.2f, false, true}, Case{2.3f, false, false}, Case{2.2f, true, true}, Case{2.3f, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.apart << " m apart, " << (c.byShock ? "shock" : "impact"));
        PartLayout otherSpec;
        // The front door sits at z = 0, so this is the distance between the two. 2.2 m is within
        // the attachment radius and 2.3 m is outside it.
        otherSpec.local.z = c.apart;
        Tavik_DetachablePart* other = AddPart("rear door", otherSpec);
        Tavik_DetachablePart* part = AddPart("front door", {}, [&](Tavik_DetachablePart& p) {
            // From 80, one 20 m/s impact takes 47.25 and leaves 32.75, which is loose but not off.
            // From 100 it would leave 52.75 and the part would stay firm.
            p.strength = 80.0f;
            p.loosehOtherIfthis.Enable = true;
            p.loosehOtherIfthis.OtherObject = other;
        });
        engine.Tick(Step);
        if (c.byShock) {
            part->ApplyAttachmentShock(6.0f, {-1.0f, 0.0f, 0.0f});
        } else {
            part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
        }
        EXPECT_TRUE(part->loosed);
        EXPECT_EQ(other->loosed, c.otherLoosens);
        // The linked door drops to the same 35 that a shock gives; it does not share the loss of
        // the first door.
        EXPECT_FLOAT_EQ(other->strength, c.otherLoosens ? 35.0f : 100.0f);
        EXPECT_EQ(Motions(*other->joint), c.otherLoosens ? Hinge() : AllLocked());
        ob::DestroyImmediate(part->GetGameObject());
        ob::DestroyImmediate(other->GetGameObject());
    }
}

TEST_F(DetachablePartTest, LooseDoorLatchesOnlyAfterSwingingWideOpenAndOnADrawAboveSevenTenths) {
    // Seeds whose first draw is above and below 0.7.
    auto seedWhere = [](const std::function<bool(float)>& wanted) {
        // The search starts at 1, which leaves 0 free to mean that no seed was found.
        for (uint32_t seed = 1; seed < 1000; ++seed) {
            ob::Random probe(seed);
            if (wanted(probe.Value())) {
                return seed;
            }
        }
        return 0u;
    };
    const uint32_t high = seedWhere([](float v) { return v > 0.75f; });
    const uint32_t low = seedWhere([](float v) { return v < 0.65f; });
    ASSERT_NE(high, 0u);
    ASSERT_NE(low, 0u);
    struct Case {
        bool reachesMax;
        uint32_t seed;
        bool latches;
    };
    for (const Case& c : {Case{true, high, true}, Case{true, low, false}, Case{false, high, false}}) {
        SCOPED_TRACE(testing::Message() << (c.reachesMax ? "wide open" : "half open") << ", seed " << c.seed);
        // The hinge is driven by hand here: a door object without a body of its own, and the
        // joint of a part whose motions the latch locks.
        Tavik_DetachablePart* part = AddPart("hinge", {});
        engine.Tick(Step);
        // The joint has to be free first; otherwise the locked motions checked at the end could be
        // left over from before the latch.
        part->UnlockJoint();
        ASSERT_EQ(Motions(*part->joint), Hinge());
        ob::GameObject* doorObject = ob::GameObject::Create("door", car->GetTransform());
        auto* door = doorObject->AddComponent<CloseOpenSysytem>();
        door->MIN_OPEN = 0.25f;
        // The door is given a pointer to this local generator, so the door object has to be
        // destroyed before the loop body ends.
        ob::Random random(c.seed);
        door->random = &random;
        door->BeenOpen(part->joint->GetLowAngularXLimit(), part->joint->GetHighAngularXLimit(), part->joint.Get());
        EXPECT_EQ(door->SideThisObject, CloseOpenSysytem::Side::right);
        // The limits run from -70 to 0, and the wide-open mark lies 3 degrees short of the full
        // 70.
        EXPECT_FLOAT_EQ(door->MAX_OPEN, 67.0f);
        EXPECT_TRUE(door->DoorOpen);
        ob::Transform* t = doorObject->GetTransform();
        // -80 is past the mark of 67 and -30 is short of it. haveMax remembers that the door was
        // wide open after the angle falls back.
        t->SetLocalEulerAngles({0.0f, c.reachesMax ? -80.0f : -30.0f, 0.0f});
        engine.Tick(Step);
        EXPECT_EQ(door->haveMax, c.reachesMax);
        // Nearly shut again, which is where the latch makes its try. The try uses up haveMax
        // whether the draw succeeds or not, and without haveMax even a high draw does not latch
        // the door.
        t->SetLocalEulerAngles({0.0f, 0.5f, 0.0f});
        engine.Tick(Step);
        EXPECT_EQ(door->DoorOpen, !c.latches);
        EXPECT_FALSE(door->cantryclose);
        EXPECT_FALSE(door->haveMax);
        EXPECT_EQ(Motions(*part->joint), c.latches ? AllLocked() : Hinge());
        if (c.latches) {
            EXPECT_NEAR(t->GetLocalEulerAngles().y, 0.25f, 1e-3f);
        }
        ob::DestroyImmediate(doorObject);
        ob::DestroyImmediate(part->GetGameObject());
    }
}

TEST_F(DetachablePartTest, DetachedPartTakesItsLayerThenLeavesOtherCarsAloneForASecondAndAHalf) {
    Tavik_DetachablePart* part = AddPart("bumper", {}, [](Tavik_DetachablePart& p) {
        p.changelayerAfretDetach = 5;
        p.IgnoreCollisionOtherCars1Sec = true;
    });
    engine.Tick(Step);
    ob::GameObject* go = part->GetGameObject();
    auto* log = go->GetComponent<LayerLog>();
    // Waking may have set layers of its own; clearing the list leaves what detaching does.
    log->layers.clear();
    // 0.12 * (1600 - 6.25) is 191.25, well above the full strength of 100, so a single impact at
    // 40 m/s takes a part off. Other tests here rely on the same number.
    part->ApplyImpact(40.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(part->broken);
    EXPECT_EQ(go->GetTransform()->GetParent(), nullptr);
    EXPECT_EQ(go->GetComponent<ob::ConfigurableJoint>(), nullptr);
    ASSERT_NE(go->GetComponent<WaitingDestroy>(), nullptr);
    EXPECT_TRUE(go->GetComponent<WaitingDestroy>()->WaitDestroy);
    // The part's chosen layer is set first and then replaced by the one that spares other cars.
    // Both changes happen inside ApplyImpact, so the final layer depends on their order.
    EXPECT_EQ(log->layers, (std::vector<int>{5, Tavik_DetachablePart::NoCarContactLayer}));
    // This runs to 1.41 s, just before the second and a half is over; the 14 steps of the next Run
    // end at 1.62 s, past it.
    Run(1.4);
    EXPECT_EQ(go->GetLayer(), Tavik_DetachablePart::NoCarContactLayer);
    Run(0.2);
    EXPECT_EQ(log->layers,
              (std::vector<int>{5, Tavik_DetachablePart::NoCarContactLayer, Tavik_DetachablePart::PartLayer}));
}

TEST_F(DetachablePartTest, DetachingADoorRemovesItsLatchNotTheDoor) {
    Tavik_DetachablePart* part = AddPart("door", {}, [](Tavik_DetachablePart& p) {
        // Added before the part wakes, so that the part can find it and fill in openSystem.
        p.GetGameObject()->AddComponent<CloseOpenSysytem>();
        p.strength = 80.0f;
    });
    engine.Tick(Step);
    ob::GameObject* go = part->GetGameObject();
    ob::Ref<ob::GameObject> alive(go);
    ASSERT_TRUE(part->openSystem);
    // 80 less 47.25 leaves 32.75, so the door is loose but still on; the 40 m/s impact below then
    // takes the rest.
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(part->openSystem->DoorOpen) << "working loose arms the latch";
    part->ApplyImpact(40.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(part->broken);
    // A removal may be queued until the end of a frame, so the object has to live through a tick
    // before it can be said to have survived.
    engine.Tick(Step);
    EXPECT_TRUE(alive) << "the detached door itself was destroyed";
    EXPECT_EQ(go->GetComponent<CloseOpenSysytem>(), nullptr);
    EXPECT_TRUE(go->ActiveSelf());
}

TEST_F(DetachablePartTest, NinetySecondsOffTheVehicleLayerKeepsTheMeshOnLayerEighteen) {
    for (float seconds : {2.0f, 90.0f}) {
        SCOPED_TRACE(seconds);
        PartLayout layout;
        layout.meshCollider = true;
        Tavik_DetachablePart* part = AddPart("spoiler", layout, [&](Tavik_DetachablePart& p) {
            p.ChangeBoxColTOMesh = true;
            p.IgnoreAllTavikLayerAfterDetachSec = seconds;
        });
        engine.Tick(Step);
        ob::GameObject* go = part->GetGameObject();
        part->ApplyImpact(40.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
        ASSERT_TRUE(part->broken);
        EXPECT_TRUE(part->meshcol->IsEnabled());
        EXPECT_FALSE(go->GetComponent<ob::BoxCollider>()->IsEnabled());
        EXPECT_EQ(go->GetLayer(), Tavik_DetachablePart::NoVehicleLayer);
        // 2.1 s is just past the 2 s of the first case, whose part is back on PartLayer, while the
        // 90 s part still has the layer it got on detaching.
        Run(2.1);
        EXPECT_EQ(go->GetLayer(),
                  seconds >= 90.0f ? Tavik_DetachablePart::NoVehicleLayer : Tavik_DetachablePart::PartLayer);
        ob::DestroyImmediate(go);
    }
}

TEST_F(DetachablePartTest, JointTornByTheEngineDetachesThePartWithoutAPush) {
    Tavik_DetachablePart* part = AddPart("mirror", {}, [](Tavik_DetachablePart& p) {
        p.JointTorqueBreakDetach = true;
        p.addForceAfterDam = true;
        p.speedcar = 100.0f; // a push would be at the car's full debris speed
    });
    part->joint->SetBreakForce(1.0f);
    // Awake stores the joint's break force here and puts infinity on the joint. Zeroing the field
    // first shows that the 1 comes from the second call.
    part->AwakeForceBrake = 0.0f;
    part->Awake(); // the joint was given its weak break force after the part woke
    EXPECT_FLOAT_EQ(part->AwakeForceBrake, 1.0f);
    EXPECT_EQ(part->joint->GetBreakForce(), INFINITY) << "nothing breaks while the car settles";
    std::vector<float> losses;
    int detaches = 0;
    part->onDamage.Connect([&](float lost) { losses.push_back(lost); });
    part->onDetach.Connect([&] { ++detaches; });
    // The stored force has to return to the joint before a load can tear it; 20 steps, or 0.3 s,
    // are allowed for both.
    for (int i = 0; i < 20 && !part->broken; ++i) {
        engine.Tick(Step);
    }
    ASSERT_TRUE(part->broken);
    EXPECT_NE(part->GetGameObject()->GetComponent<UnittJointBreakUpdater>(), nullptr);
    // A torn joint costs the whole strength at once, so listeners get one loss of 100 and one
    // onDetach.
    EXPECT_EQ(losses, std::vector<float>{100.0f});
    EXPECT_EQ(detaches, 1);
    // The flag is cleared on this path; with speedcar at 100, a push would show plainly in the
    // relative velocity below.
    EXPECT_FALSE(part->addForceAfterDam);
    EXPECT_FLOAT_EQ(part->strength, 0.0f);
    const Vector3 relative = part->rigid->GetVelocity() - car->rigid->GetVelocity();
    EXPECT_LT(glm::length(relative), 0.5f) << "the torn part was pushed";
}

TEST_F(DetachablePartTest, BreakForceKeeperHoldsTheTemplateForceOrInfinity) {
    Tavik_DetachablePart* part = AddPart("bus door", {}, [](Tavik_DetachablePart& p) {
        p.JointTorqueBreakDetach = true;
        p.GetGameObject()->GetComponent<ob::ConfigurableJoint>()->SetBreakForce(50000.0f);
    });
    engine.Tick(Step);
    engine.Tick(Step);
    auto* keeper = part->GetGameObject()->GetComponent<UnittJointBreakUpdater>();
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->detach.Get(), part);
    EXPECT_FLOAT_EQ(part->joint->GetBreakForce(), 50000.0f);
    keeper->infinityForce = true;
    engine.Tick(Step);
    EXPECT_EQ(part->joint->GetBreakForce(), INFINITY);
    keeper->infinityForce = false;
    // The keeper writes its force on the tick, so a value set from outside does not last: the 10
    // is 50000 again one tick later, and the part is still on.
    part->joint->SetBreakForce(10.0f);
    engine.Tick(Step);
    EXPECT_FLOAT_EQ(part->joint->GetBreakForce(), 50000.0f);
    EXPECT_FALSE(part->broken);
}

TEST_F(DetachablePartTest, ExtraMeshesBreakOffAsDebrisWhenThePartWorksLoose) {
    ob::GameObject* mirror = nullptr;
    Tavik_DetachablePart* part = AddPart("door", {}, [&](Tavik_DetachablePart& p) {
        p.strength = 80.0f;
        p.changelayerAfretDetach = 5;
        // The mirror has to be a child with its collider in place before the part wakes, because
        // the part switches off the colliders of its listed meshes then.
        mirror = ob::GameObject::Create("mirror", p.GetTransform());
        mirror->GetTransform()->SetLocalPosition({0.2f, 0.2f, 0.4f});
        mirror->AddComponent<ob::MeshFilter>()->SetSharedMesh(
            damage_test::GridMesh("mirror", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 1, 1, 0.2f));
        auto* renderer = mirror->AddComponent<ob::MeshRenderer>();
        auto* collider = mirror->AddComponent<ob::MeshCollider>();
        collider->SetConvex(true);
        collider->SetMesh(BoxMesh({0.1f, 0.1f, 0.1f}));
        p.otherMeshs.isOtherRigidIfBreak = true;
        p.otherMeshs.useMeshOnlyIfNeed = true;
        p.otherMeshs.MeshList = {renderer, nullptr};
    });
    engine.Tick(Step);
    ASSERT_FALSE(mirror->GetComponent<ob::MeshCollider>()->IsEnabled()) << "held off until it breaks";
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 32.75 left: loose
    ASSERT_TRUE(part->loosed);
    EXPECT_TRUE(part->brakeOtherMesh);
    EXPECT_EQ(mirror->GetTransform()->GetParent(), nullptr);
    // On the door the mirror had no body and moved as its child; as debris it needs one of its
    // own.
    auto* body = mirror->GetComponent<ob::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->GetMass(), Tavik_DetachablePart::OtherMeshMass);
    EXPECT_TRUE(mirror->GetComponent<ob::MeshCollider>()->IsEnabled());
    // The mirror takes the layer set for the part's own detaching, although the door is still on.
    EXPECT_EQ(mirror->GetLayer(), 5);
    ASSERT_NE(mirror->GetComponent<WaitingDestroy>(), nullptr);
    EXPECT_TRUE(mirror->GetComponent<WaitingDestroy>()->WaitDestroy);
    EXPECT_FALSE(part->broken) << "the door itself stays on";
}

TEST_F(DetachablePartTest, NonDetachablePartKeepsItsJointAndRaisesOnDetachOnEveryPass) {
    Tavik_DetachablePart* part = AddPart("bonnet", {}, [](Tavik_DetachablePart& p) {
        p.isDetachable = false;
        // Strength runs 100, 52.75, 5.5, 0, and 5.5 is already under this limit. Two impacts give
        // a pass and the direct DamageParts call gives the third, so onDetach marks a pass, not
        // the part coming off, and its listeners must cope with repeated calls.
        p.detachPoint = 10;
    });
    engine.Tick(Step);
    int detaches = 0;
    part->onDetach.Connect([&] { ++detaches; });
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 52.75 left: loose
    EXPECT_EQ(detaches, 0);
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 5.5 left
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 0
    part->DamageParts();
    EXPECT_EQ(detaches, 3);
    EXPECT_FALSE(part->broken);
    EXPECT_NE(part->GetGameObject()->GetComponent<ob::ConfigurableJoint>(), nullptr);
    EXPECT_EQ(part->GetTransform()->GetParent(), car->GetTransform());
}

TEST_F(DetachablePartTest, BothIgnoreFlagsFreeThePartAndItsIgnoredPairsAtOnce) {
    ob::Collider* carCollider = car->GetGameObject()->GetComponentInChildren<ob::MeshCollider>();
    ASSERT_NE(carCollider, nullptr);
    PartLayout layout;
    layout.meshCollider = true;
    Tavik_DetachablePart* part = AddPart("door", layout, [&](Tavik_DetachablePart& p) {
        p.IgnoreCollider = {carCollider, nullptr};
        p.DisableIgnoreColliderWhenDetach = true;
        p.IgnoreOnlyThisCol03f = true;
    });
    engine.Tick(Step);
    ASSERT_TRUE(part->meshcol);
    EXPECT_TRUE(ob::Physics::GetIgnoreCollision(carCollider, part->meshcol.Get()));
    part->ApplyImpact(40.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(part->broken) << "the part stayed on its joint";
    // Checked with no tick in between, because the pair must be able to collide again as soon as
    // the part is off.
    EXPECT_FALSE(ob::Physics::GetIgnoreCollision(carCollider, part->meshcol.Get()));
    // Another 40 steps, in case a timer started by one of the two flags turned the ignoring back
    // on later.
    Run(0.6);
    EXPECT_FALSE(ob::Physics::GetIgnoreCollision(carCollider, part->meshcol.Get()));
}

TEST_F(DetachablePartTest, JointOnDemandPartGetsItsBodyAndJointBackWithTheCarsVelocityThere) {
    Tavik_DetachablePart* part = AddPart("boot lid", {}, [](Tavik_DetachablePart& p) { p.useJointOnlyIfNeed = true; });
    engine.Tick(Step);
    ob::GameObject* go = part->GetGameObject();
    // On waking, the part gives up its body and joint and rides in the car's own body. Their
    // settings wait in an inactive object, tempGameobj, until the part works loose and they are
    // built again.
    EXPECT_EQ(go->GetComponent<ob::Rigidbody>(), nullptr);
    EXPECT_EQ(go->GetComponent<ob::ConfigurableJoint>(), nullptr);
    ASSERT_TRUE(part->tempGameobj);
    EXPECT_FALSE(part->tempGameobj->ActiveSelf());
    car->rigid->SetVelocity({0.0f, 0.0f, 8.0f});
    car->rigid->SetAngularVelocity({0.0f, 1.5f, 0.0f});
    // The spin adds to the car's velocity: 1.5 rad/s at 1.2 m to the side is about 1.8 m/s
    // backwards, so the part moves at about 6.2 m/s instead of 8. No tick runs before the
    // comparison, so the car's motion stays as set here.
    const Vector3 expected = car->rigid->GetPointVelocity(go->GetTransform()->GetPosition());
    ASSERT_GT(glm::length(expected - car->rigid->GetVelocity()), 1.0f) << "the spin must show at the part";
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 52.75 left
    EXPECT_EQ(go->GetComponent<ob::Rigidbody>(), nullptr);
    part->ApplyImpact(8.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);  // 45.95 left
    part->ApplyImpact(10.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f); // 23.45 left: loose
    ASSERT_TRUE(part->loosed);
    auto* body = go->GetComponent<ob::Rigidbody>();
    auto* j = go->GetComponent<ob::ConfigurableJoint>();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(j, nullptr);
    // Both fields must point at the new components, because the ones the part woke with are gone.
    EXPECT_EQ(part->NowRigid.Get(), body);
    EXPECT_EQ(part->detachableJoint.joint.Get(), j);
    EXPECT_FLOAT_EQ(body->GetMass(), 20.0f);
    EXPECT_FALSE(body->IsKinematic());
    EXPECT_EQ(j->GetConnectedBody(), car->rigid.Get());
    EXPECT_EQ(Motions(*j), Hinge());
    const Vector3 v = body->GetVelocity();
    EXPECT_NEAR(v.x, expected.x, 1e-3f);
    EXPECT_NEAR(v.y, expected.y, 1e-3f);
    EXPECT_NEAR(v.z, expected.z, 1e-3f);
    // Copied out because the part that holds this reference is destroyed on the next line.
    ob::Ref<ob::GameObject> settings = part->tempGameobj;
    ob::DestroyImmediate(go);
    engine.Tick(Step);
    EXPECT_FALSE(settings) << "the hidden settings object outlived its part";
}

TEST_F(DetachablePartTest, ShockedJointOnDemandPartKeepsTheCarsSpeedBeforeTheImpactUpToTheShock) {
    Tavik_DetachablePart* part = AddPart("bonnet", {}, [](Tavik_DetachablePart& p) { p.useJointOnlyIfNeed = true; });
    engine.Tick(Step);
    car->rigid->SetVelocity({0.0f, 0.0f, 4.0f});
    car->rigid->SetAngularVelocity({0.0f, 0.0f, 0.0f});
    // The impact took 10 m/s off the car; the loose bonnet goes on with at most the 6 m/s shock of it.
    damage->PreImpactVelocity = {0.0f, 0.0f, 14.0f};
    // The car lost 14 - 4 = 10 m/s along z. The bonnet keeps that surplus up to the size of the
    // shock, so it starts at 4 + 6 = 10 m/s and not at 14.
    part->ApplyAttachmentShock(6.0f, {0.0f, 0.0f, -1.0f});
    ASSERT_TRUE(part->loosed);
    auto* body = part->GetGameObject()->GetComponent<ob::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_NEAR(body->GetVelocity().z, 10.0f, 1e-3f);
    EXPECT_NEAR(body->GetVelocity().x, 0.0f, 1e-3f);
}

TEST_F(DetachablePartTest, BrokenTemplateDataIsSkipped) {
    // A part outside any car, links to itself and gone objects, missing list entries.
    ob::GameObject* loose = ob::GameObject::Create("shelf");
    PartLayout layout;
    // The joint still ties this part to the Sedan, yet OwnerCar gives null: the owner is found
    // through the parents, not through the joint.
    layout.parent = loose->GetTransform();
    Tavik_DetachablePart* orphan = AddPart("orphan", layout);
    engine.Tick(Step);
    EXPECT_EQ(orphan->OwnerCar(), nullptr);
    orphan->ApplyImpact(40.0f, 1.0f, {1.0f, 0.0f, 0.0f}, 1.0f);
    orphan->ApplyAttachmentShock(9.0f, {1.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(orphan->strength, 100.0f);

    ob::GameObject* gone = ob::GameObject::Create("gone");
    gone->AddComponent<ob::Rigidbody>();
    Tavik_DetachablePart* part = AddPart("door", {}, [&](Tavik_DetachablePart& p) {
        p.loosehOtherIfthis.Enable = true;
        // Followed blindly, a link from a part to itself would have loosening or detaching call
        // itself without end.
        p.loosehOtherIfthis.OtherObject = &p;
        p.DetachOtherIfthis.Enable = true;
        p.DetachOtherIfthis.OtherObject = &p;
        p.otherMeshs.isOtherRigidIfBreak = true;
        p.otherMeshs.useMeshOnlyIfNeed = true;
        p.otherMeshs.MeshList = {nullptr};
        p.IgnoreCollider = {nullptr};
    });
    // Set after the part has woken, and the body is destroyed next, so the impacts meet a joint
    // whose connected body is gone.
    part->GetGameObject()->GetComponent<ob::ConfigurableJoint>()->SetConnectedBody(gone->GetComponent<ob::Rigidbody>());
    ob::DestroyImmediate(gone);
    engine.Tick(Step);
    // Strength runs 100, 52.75, 5.5, 0: loose after the second impact and off after the third.
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(part->loosed);
    part->ApplyImpact(20.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    EXPECT_TRUE(part->broken);
    engine.Tick(Step);
}

TEST_F(DetachablePartTest, ThresholdsOutOfOrderOrNotFiniteGiveOneLogLineOnWaking) {
    std::vector<std::string> lines;
    // The sink gets other log messages too, so it filters by category and wording. The text is
    // copied because a string_view does not keep its characters alive.
    const int sink = ob::Log::AddSink([&](ob::LogLevel, std::string_view category, std::string_view message) {
        if (category == "Damage" && message.find("detachable part") != std::string_view::npos) {
            lines.emplace_back(message);
        }
    });
    AddPart("fine", {});
    AddPart("backwards", {}, [](Tavik_DetachablePart& p) {
        // Loosening at 5 would come after detaching at 20, so the two are out of order; with the
        // NaN that makes two faults, reported together in one line.
        p.loosePoint = 5;
        p.detachPoint = 20;
        p.howmuchSpeedDetach = NAN;
    });
    engine.Tick(Step);
    // The sink refers to the local vector, so it must be removed before the test ends.
    ob::Log::RemoveSink(sink);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("backwards"), std::string::npos);
    EXPECT_NE(lines[0].find("howmuchSpeedDetach"), std::string::npos);
}

TEST_F(DetachablePartTest, ImpactPositionOfAHeldOffMeshColliderComesFromTheRenderer) {
    struct Case {
        const char* name;
        bool heldOff;
        bool renderer;
    };
    // The drawn mesh sits 0.4 m forward of the object's origin; the collider's box is centred on it.
    for (const Case& c : {Case{"enabled collider", false, true}, Case{"held off, with renderer", true, true},
                          Case{"held off, no renderer", true, false}}) {
        SCOPED_TRACE(c.name);
        PartLayout layout;
        layout.meshCollider = true;
        Tavik_DetachablePart* part =
            AddPart(c.name, layout, [&](Tavik_DetachablePart& p) { p.useMeshOnlyIfNeed = c.heldOff; });
        ob::GameObject* go = part->GetGameObject();
        if (c.renderer) {
            // Two cells of 0.5 m from z = -0.1 reach z = 0.9, which puts the middle at 0.4; in y
            // the sheet is centred on the origin.
            go->AddComponent<ob::MeshFilter>()->SetSharedMesh(damage_test::GridMesh(
                "panel", {0.0f, -0.5f, 0.4f - 0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 2, 2, 0.5f));
            go->AddComponent<ob::MeshRenderer>();
        }
        engine.Tick(Step);
        ASSERT_EQ(go->GetComponent<ob::MeshCollider>()->IsEnabled(), !c.heldOff);
        const Vector3 origin = part->GetTransform()->GetPosition();
        const Vector3 forward = part->GetTransform()->TransformDirection({0.0f, 0.0f, 1.0f});
        // A held-off collider gives way to the centre of the drawn mesh, and without a renderer
        // the object's origin is left. An enabled collider is preferred to the renderer, and its
        // box is centred on the origin.
        const Vector3 expected = c.heldOff && c.renderer ? origin + forward * 0.4f : origin;
        EXPECT_LT(glm::distance(part->ImpactPosition(), expected), 0.02f);
        ob::DestroyImmediate(go);
    }
}

// ---- the car's side: set-up, impact application and intake ----

TEST_F(DetachablePartTest, CarCollectsItsActiveDetachablePartsWhenItsDamageStarts) {
    // The Sedan's own panels are collected too.
    const size_t own = car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>().size();
    Tavik_DetachablePart* door = AddPart("door", {});
    Tavik_DetachablePart* spare = AddPart("spare", {});
    spare->GetGameObject()->SetActive(false);
    damage->InitDamage();
    // The car's damage has started once already, so a count of own + 1 also shows that InitDamage
    // builds the list afresh instead of adding to it.
    ASSERT_EQ(damage->detachableParts.size(), own + 1);
    auto collected = [&](Tavik_DetachablePart* part) {
        return std::any_of(damage->detachableParts.begin(), damage->detachableParts.end(),
                           [part](const ob::Ref<Tavik_DetachablePart>& p) { return p.Get() == part; });
    };
    EXPECT_TRUE(collected(door));
    EXPECT_FALSE(collected(spare));
}

TEST_F(DetachablePartTest, ImpactBatchDamagesThePartsItReaches) {
    struct Case {
        const char* name;
        Vector3 point;          // body space
        bool pointOnPart;       // the batch's point lies on the part's own collider
        bool ownMeshOnly;       // useOnlyThisMeshDam
        float dv;               // m/s of the car
        float localDv;          // m/s of the hit receiver
        float expectedStrength; // < 0: computed from the impact's energy at full influence
        bool loose;
    };
    // The first case loses 0.12 * (16 - 6.25) = 1.17 and ends at 98.83. In the last, the car's 2
    // m/s is under the 2.5 threshold, but the part's own 6 m/s works it loose at 35 and then costs
    // 3.57, which leaves 31.43.
    const Case cases[] = {
        {"a gentle point on the part", {1.25f, 0.6f, 0.0f}, true, false, 4.0f, 0.0f, -1.0f, false},
        // The shock works it loose (35 left), then the impact's 47.25 takes the rest.
        {"a hard point on the part", {1.25f, 0.6f, 0.0f}, true, false, 20.0f, 0.0f, 0.0f, true},
        {"a point 4 m away", {-1.0f, 0.6f, 3.5f}, false, false, 20.0f, 0.0f, 100.0f, false},
        {"own-mesh part near but not hit", {1.0f, 0.6f, 0.3f}, false, true, 20.0f, 0.0f, 100.0f, false},
        // Too soft for the car, but the part itself was struck hard: the shock works it loose first.
        {"soft for the car, hard for the part",
         {1.25f, 0.6f, 0.0f},
         true,
         false,
         2.0f,
         6.0f,
         35.0f - 0.12f * (36.0f - 6.25f),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tavik_DetachablePart* part =
            AddPart("door", {}, [&](Tavik_DetachablePart& p) { p.useOnlyThisMeshDam = c.ownMeshOnly; });
        engine.Tick(Step);
        // The car gathered its parts before this door was added, so the list has to be built again
        // for the batch to find it.
        damage->InitDamage();
        Tavik_CarDamage::ImpactBatch batch;
        batch.Count = 1;
        batch.Points[0] = c.point;
        batch.Normals[0] = {-1.0f, 0.0f, 0.0f};
        batch.WeightedNormal = {-1.0f, 0.0f, 0.0f};
        // Impulse over mass is the car's change of speed, so this makes DeltaVelocity come out as
        // c.dv, as asserted below.
        batch.Impulse = c.dv * car->rigid->GetMass();
        batch.ClosingSpeed = c.dv;
        batch.LocalDeltaVelocity = c.localDv;
        // Naming the part marks it as struck itself. With useOnlyThisMeshDam set, a point just
        // 0.36 m away that names no part leaves it whole.
        if (c.pointOnPart) {
            batch.Parts[0] = part;
        }
        damage->ApplyDamageImpact(batch);
        ASSERT_NEAR(batch.DeltaVelocity, c.dv, 1e-3f);
        const float expected = c.expectedStrength >= 0.0f ? c.expectedStrength : 100.0f - 0.12f * (c.dv * c.dv - 6.25f);
        EXPECT_NEAR(part->strength, expected, 1e-2f);
        EXPECT_EQ(part->loosed, c.loose);
        EXPECT_EQ(part->broken, part->strength <= 0.0f);
        ob::DestroyImmediate(part->GetGameObject());
    }
}

TEST_F(DetachablePartTest, AHardWheelLandingJoltsThePartsNearTheWheelLoose) {
    struct Case {
        const char* name;
        float load;       // m/s of the wheel's sprung mass
        float offset;     // m from the wheel's contact point, along the car's length
        bool ownMeshOnly; // useOnlyThisMeshDam
        bool loosens;
    };
    const Case cases[] = {
        {"a hard landing under the door", 8.0f, 0.3f, false, true},
        {"a landing just below the latch shock", 4.9f, 0.3f, false, false},
        {"a door beyond the attachment radius", 30.0f, 2.4f, false, false},
        {"a part that only its own mesh damages", 30.0f, 0.3f, true, false},
    };
    Tavik_WheelCollider& wheel = *car->FrontRightWheelCollider.Get();
    Plorin::Rotal::RotalCollider* collider = wheel.wheelCollider();
    ASSERT_NE(collider, nullptr);
    ob::RaycastHit ground;
    // Cast from 3 m to the side so that the ray comes down beside the car and finds the ground's
    // collider.
    ASSERT_TRUE(ob::Physics::Raycast(car->GetTransform()->GetPosition() + Vector3(3.0f, 0.0f, 0.0f),
                                     {0.0f, -1.0f, 0.0f}, ground, 10.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plorin::Rotal::WheelHit hit;
        hit.collider = ground.collider.Get();
        hit.point = wheel.GetTransform()->GetPosition() - Vector3(0.0f, collider->radius(), 0.0f);
        hit.normal = {0.0f, 1.0f, 0.0f};
        // Force times step over sprung mass is a change of speed, so this force stands for c.load
        // m/s in one fixed step: 8 is above the shock limit of 5 and 4.9 is below it.
        hit.force = c.load * collider->sprungMass / ob::Time::FixedDeltaTime();
        PartLayout layout;
        // AddPart places the part in its parent's space, so the contact point is brought into the
        // car's space before the offset along its length is added.
        layout.local = car->GetTransform()->InverseTransformPoint(hit.point) + Vector3(0.0f, 0.0f, c.offset);
        Tavik_DetachablePart* part =
            AddPart("door", layout, [&](Tavik_DetachablePart& p) { p.useOnlyThisMeshDam = c.ownMeshOnly; });
        engine.Tick(Step);
        damage->InitDamage();
        wheel.ResetImpactLoad();
        // The jolt comes through the body whether or not the wheels themselves take damage.
        GameState::Settings().WheelDamage = false;
        car->ApplyWheelLanding(wheel, hit, {0.0f, -30.0f, 0.0f}, wheel.peakWheelLoad);
        EXPECT_EQ(part->loosed, c.loosens);
        // The landing acts as a shock alone: the part drops to 35 and no impact energy is taken
        // off after that.
        EXPECT_FLOAT_EQ(part->strength, c.loosens ? 35.0f : 100.0f);
        ob::DestroyImmediate(part->GetGameObject());
    }
}

TEST_F(DetachablePartTest, WheelsAreNeverBoundToAPartThatCanComeOff) {
    // A bonnet-like panel riding in the car's compound (no body of its own until it works loose)
    // lying right across the front right wheel, nearer to it than any triangle of the body.
    Tavik_WheelCollider& wheel = *car->FrontRightWheelCollider.Get();
    PartLayout layout;
    // Puts the panel's origin at the wheel's centre; its mesh reaches 0.25 m from there to either
    // side in y and z.
    layout.local =
        car->GetTransform()->InverseTransformPoint(wheel.GetTransform()->TransformPoint(wheel.wheelCollider()->center));
    Tavik_DetachablePart* part =
        AddPart("arch panel", layout, [](Tavik_DetachablePart& p) { p.useJointOnlyIfNeed = true; });
    ob::GameObject* go = part->GetGameObject();
    go->AddComponent<ob::MeshFilter>()->SetSharedMesh(damage_test::GridMesh(
        "arch panel", {0.0f, -0.25f, -0.25f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 2, 2, 0.25f));
    go->AddComponent<ob::MeshRenderer>();
    engine.Tick(Step);
    ASSERT_EQ(go->GetComponent<ob::Rigidbody>(), nullptr) << "the panel should ride in the car's compound";
    // The geometry and wheel anchors date from before the panel was added. Dropping the meshes
    // makes InitDamage build them again with the panel among the candidates.
    damage->meshes.reset();
    damage->InitDamage();
    bool panelMeshed = false;
    for (const auto& g : damage->meshes->damageGeometry) {
        panelMeshed = panelMeshed || g->Part.Get() == part;
    }
    // Without this, the anchor check below would also pass if the panel had not been there to
    // choose.
    ASSERT_TRUE(panelMeshed);
    for (const auto& anchor : damage->wheelBodyAnchors) {
        // A negative index must stop the test here, because the cast to size_t would turn it into
        // a huge one.
        ASSERT_GE(anchor.Geometry, 0);
        EXPECT_NE(damage->meshes->damageGeometry[static_cast<size_t>(anchor.Geometry)]->Part.Get(), part)
            << anchor.Wheel->GetName() << " would follow the panel off the car";
    }
}

TEST_F(DetachablePartTest, RepairMendsPartsOnTheCarAndLeavesBrokenOnesAsTheyCameOff) {
    auto panel = [&](const char* name, float z) {
        PartLayout layout;
        layout.local.z = z;
        Tavik_DetachablePart* part = AddPart(name, layout);
        ob::GameObject* go = part->GetGameObject();
        go->AddComponent<ob::MeshFilter>()->SetSharedMesh(
            damage_test::GridMesh(name, {0.0f, -0.5f, -0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 2, 2, 0.5f));
        go->AddComponent<ob::MeshRenderer>();
        return part;
    };
    Tavik_DetachablePart* kept = panel("front door", -1.0f);
    Tavik_DetachablePart* lost = panel("rear door", 1.0f);
    engine.Tick(Step);
    // As if the doors had been on the car when its damage started.
    damage->meshes.reset();
    damage->InitDamage();
    // The pointers handed out belong to the current meshes object, so they must be looked up after
    // the InitDamage above and not kept across another reset.
    auto geometryOf = [&](Tavik_DetachablePart* part) -> DamageGeometry* {
        for (const auto& g : damage->meshes->damageGeometry) {
            if (g->Part.Get() == part) {
                return g.get();
            }
        }
        return nullptr;
    };
    DamageGeometry* keptGeometry = geometryOf(kept);
    DamageGeometry* lostGeometry = geometryOf(lost);
    ASSERT_NE(keptGeometry, nullptr);
    ASSERT_NE(lostGeometry, nullptr);
    for (DamageGeometry* g : {keptGeometry, lostGeometry}) {
        // One vertex moved 0.1 m by hand serves as the dent, so the result does not depend on how
        // an impact would shape the mesh.
        g->Vertices[0].x -= 0.1f;
        g->Damaged = true;
    }
    // The door has to be off before the repair: its geometry is still in the car's list, but it no
    // longer counts as live and keeps its dent.
    lost->ApplyImpact(40.0f, 1.0f, {-1.0f, 0.0f, 0.0f}, 1.0f);
    ASSERT_TRUE(lost->broken);
    car->repairNow = true;
    damage->Repair();
    EXPECT_FALSE(keptGeometry->Damaged);
    EXPECT_FLOAT_EQ(keptGeometry->Vertices[0].x, keptGeometry->Original[0].x);
    EXPECT_TRUE(lostGeometry->Damaged) << "the torn-off door was mended";
    EXPECT_FLOAT_EQ(lostGeometry->Vertices[0].x, lostGeometry->Original[0].x - 0.1f);
    EXPECT_FALSE(damage->meshes->IsLive(*lostGeometry)) << "debris still dents with the car";
    EXPECT_TRUE(damage->meshes->IsLive(*keptGeometry));
}

TEST_F(DetachablePartTest, IntakeNotesThePartEachPointHitAndIgnoresTheCarsOwnParts) {

    Tavik_DetachablePart* part = AddPart("door", {});
    ob::GameObject* post = ob::GameObject::Create("post");
    post->GetTransform()->SetPosition(part->GetTransform()->GetPosition() + Vector3(1.0f, 0.0f, 0.0f));
    auto* postCollider = post->AddComponent<ob::BoxCollider>();
    engine.Tick(Step);
    auto* partCollider = part->GetGameObject()->GetComponent<ob::BoxCollider>();
    ob::Collider* carCollider = car->GetGameObject()->GetComponentInChildren<ob::MeshCollider>();
    const Vector3 inward = car->GetTransform()->TransformDirection({-1.0f, 0.0f, 0.0f});

    // The first collider is the receiver and the second is what it touched. The door has a body of
    // its own, so comparing rigidbodies would not show that it belongs to this car.
    damage_test::HandMadeContact own(*carCollider, *partCollider, part->GetTransform()->GetPosition(), inward, 400.0f);
    damage->ReceiveDamageCollision(own.collision, false);
    EXPECT_EQ(damage->pendingImpactCount, 0) << "the car took damage from its own door";

    damage_test::HandMadeContact hit(*partCollider, *postCollider, part->GetTransform()->GetPosition(), inward, 400.0f);
    // The part passes its collision on to the car's damage, and the batch keeps the part beside
    // the point, so that applying the impact can treat it as struck directly.
    part->OnCollisionEnter(hit.collision);
    ASSERT_EQ(damage->pendingImpactCount, 1);
    const auto& batch = *damage->pendingImpacts[0];
    ASSERT_EQ(batch.Count, 1);
    EXPECT_EQ(batch.Parts[0].Get(), part);

    damage_test::HandMadeContact body(*carCollider, *postCollider, car->GetTransform()->GetPosition(), inward, 400.0f);
    damage->ReceiveDamageCollision(body.collision, false);
    // The post is the same but the receiver is now the car's body, so a second batch opens and
    // names no part. A tick in between would flush the first batch and spoil the count.
    ASSERT_EQ(damage->pendingImpactCount, 2);
    EXPECT_EQ(damage->pendingImpacts[1]->Parts[0].Get(), nullptr);
}

} // namespace
