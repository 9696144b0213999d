/*
 * Loads the occupant templates as prefabs and checks their components, their references after
 * copying, how they are drawn and how they fall. Components must be registered before a prefab is
 * loaded, which SetUp does, and TearDown clears the shared registry and resources again. Two
 * layouts run through the tests: a seated occupant's root is its pelvis body, while the dummy's
 * root is a separate standing body with the ragdoll under a child called Pelvis. The last test
 * takes both through a simulated fall, with FallAsRagdoll starting the dummy's and Anchors
 * measuring how far joints come apart.
 */
#include "occupants/OccupantTemplates.h"

#include "occupants/OccupantFigure.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "platform/core/Behaviour.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"
#include "vehicle/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ob {
namespace {

constexpr double Step = 0.015;

// Stand-ins for the seat and dummy components, registered under their names to show that the
// templates add them and fill the dummy's fields through the registry.
class SeatStandIn : public Behaviour {
    OB_COMPONENT(SeatStandIn)
};

class DummyStandIn : public Behaviour {
    OB_COMPONENT(DummyStandIn)
    float totalMass = 0.0f;
    std::vector<Ref<Rigidbody>> ragdollBodies;
};

// Has to run after SetUp, so that these types take over the two names, and before Load, which must
// then build the template with them.
void RegisterStandIns() {
    ComponentRegistry::Register<SeatStandIn>("SeatScript");
    ComponentRegistry::Register<DummyStandIn>("ManController")
        .Field("totalMass", &DummyStandIn::totalMass)
        .fields.push_back({"ragdollBodies",
                           [](Component& c, const nlohmann::json& value, const FieldReadContext& context) {
                               // Appends one reference per id, in the order of the JSON array, to
                               // whatever the list already holds. The writer beside it returns an
                               // empty array, so the list is read but not written back.
                               auto& bodies = static_cast<DummyStandIn&>(c).ragdollBodies;
                               for (const nlohmann::json& id : value) {
                                   detail::FieldCodec<Ref<Rigidbody>>::Read(bodies.emplace_back(), id, context);
                               }
                           },
                           [](const Component&) { return nlohmann::json::array(); }});
}

class OccupantTemplatesTest : public ::testing::Test {
protected:
    Engine engine;

    void SetUp() override {
        ResetVehicleState();
        RegisterOccupantComponents();
    }
    void TearDown() override {
        ComponentRegistry::Reset();
        Resources::Reset();
    }

    static std::shared_ptr<Prefab> Load(std::string_view path) { return Resources::Load<Prefab>(path); }

    // Walks the hierarchy with its own stack, starting at the root, so objects without a body or
    // collider are checked too.
    static void ExpectAllTagged(GameObject& root) {
        std::vector<Transform*> stack{root.GetTransform()};
        while (!stack.empty()) {
            Transform* t = stack.back();
            stack.pop_back();
            EXPECT_EQ(t->GetGameObject()->GetTag(), "SeatMan") << t->GetGameObject()->GetName();
            EXPECT_EQ(t->GetGameObject()->GetLayer(), 15) << t->GetGameObject()->GetName();
            for (int i = 0; i < t->ChildCount(); ++i) {
                stack.push_back(t->GetChild(i));
            }
        }
    }
};

TEST_F(OccupantTemplatesTest, RegisteredTemplatesBuildWithTheirComponentsAndNoWarning) {
    test::LogCapture log;
    // A second registration after the one in SetUp, this time with the log captured: repeating it
    // must neither warn nor add entries to the list below.
    RegisterOccupantComponents();
    EXPECT_EQ(Resources::List("Tavik Assets/Ragdolls/"),
              (std::vector<std::string>{"Tavik Assets/Ragdolls/BackOccupant", "Tavik Assets/Ragdolls/CrashTestDummy",
                                        "Tavik Assets/Ragdolls/FrontOccupant"}));
    // Covers the two seated templates; the dummy has a different layout and its own tests.
    for (std::string_view path : {OccupantTemplates::FrontOccupantPath, OccupantTemplates::BackOccupantPath}) {
        SCOPED_TRACE(std::string(path));
        std::shared_ptr<Prefab> prefab = Load(path);
        ASSERT_NE(prefab, nullptr);
        GameObject& root = *prefab->Root();
        EXPECT_NE(root.GetComponent<Rigidbody>(), nullptr) << "the root is the pelvis body";
        EXPECT_NE(root.GetComponent<SkinnedMeshRenderer>(), nullptr);
        EXPECT_NE(root.GetComponent<SeatScript>(), nullptr);
        // The count includes the root, which is itself a body. Each of the other ten has one
        // joint, hence ten joints.
        EXPECT_EQ(root.GetComponentsInChildren<Rigidbody>(true).size(), 11u);
        EXPECT_EQ(root.GetComponentsInChildren<CharacterJoint>(true).size(), 10u);
        ExpectAllTagged(root);
    }
    // Relies on the log levels being ordered by severity, so that anything below Warning passes.
    for (const auto& line : log.Lines()) {
        EXPECT_LT(line.level, LogLevel::Warning) << line.message;
    }
}

TEST_F(OccupantTemplatesTest, TemplatesCarryTheSeatAndDummyComponentsByTheirRegisteredNames) {
    RegisterStandIns();
    std::shared_ptr<Prefab> front = Load(OccupantTemplates::FrontOccupantPath);
    ASSERT_NE(front, nullptr);
    EXPECT_NE(front->Root()->GetComponent<SeatStandIn>(), nullptr);

    std::shared_ptr<Prefab> dummy = Load(OccupantTemplates::CrashTestDummyPath);
    ASSERT_NE(dummy, nullptr);
    // The copy is what matters here: its references must be redirected from the prefab's bodies to
    // its own.
    GameObject* copy = Instantiate(dummy->Root(), Vector3(0.0f), Quat::Identity());
    auto* controller = copy->GetComponent<DummyStandIn>();
    ASSERT_NE(controller, nullptr);
    EXPECT_FLOAT_EQ(controller->totalMass, 75.0f);
    ASSERT_EQ(controller->ragdollBodies.size(), 11u);
    // Collected from Pelvis downwards, which leaves out the standing body on the root. A reference
    // still pointing into the prefab would not be found in this list.
    std::vector<Rigidbody*> ragdoll =
        copy->GetTransform()->Find("Pelvis")->GetGameObject()->GetComponentsInChildren<Rigidbody>(true);
    for (const Ref<Rigidbody>& body : controller->ragdollBodies) {
        ASSERT_NE(body.Get(), nullptr);
        EXPECT_NE(std::find(ragdoll.begin(), ragdoll.end(), body.Get()), ragdoll.end())
            << "the copy's controller holds the copy's bodies";
    }
}

TEST_F(OccupantTemplatesTest, StandingDummyStandsOnItsCapsuleAndFootBoxWithTheRagdollParked) {
    std::shared_ptr<Prefab> prefab = Load(OccupantTemplates::CrashTestDummyPath);
    ASSERT_NE(prefab, nullptr);
    GameObject& root = *prefab->Root();
    ExpectAllTagged(root);
    auto* standing = root.GetComponent<Rigidbody>();
    ASSERT_NE(standing, nullptr);
    EXPECT_FLOAT_EQ(standing->GetMass(), 75.0f);
    auto* capsule = root.GetComponent<CapsuleCollider>();
    auto* foot = root.GetComponent<BoxCollider>();
    ASSERT_NE(capsule, nullptr);
    ASSERT_NE(foot, nullptr);
    // The root's origin lies at the soles, unlike a seated occupant's, which lies at the pelvis.
    // Heights in the root's space are therefore heights above the floor.
    EXPECT_NEAR(foot->GetCenter().y - foot->GetSize().y * 0.5f, 0.0f, 1e-5f) << "the foot box ends at the soles";
    // Centre plus half the height is the top of the capsule, here the 1.75 m of the figure.
    EXPECT_NEAR(capsule->GetCenter().y + capsule->GetHeight() * 0.5f, 1.75f, 1e-4f);
    Transform* pelvis = root.GetTransform()->Find("Pelvis");
    ASSERT_NE(pelvis, nullptr);
    // The search starts at Pelvis, so it finds eleven bodies and not twelve, and the standing
    // colliders stay out of the loop below.
    const auto bodies = pelvis->GetGameObject()->GetComponentsInChildren<Rigidbody>(true);
    ASSERT_EQ(bodies.size(), 11u);
    for (Rigidbody* body : bodies) {
        EXPECT_TRUE(body->IsKinematic()) << body->GetName();
    }
    // The ragdoll sits where the standing capsule is, so its colliders have to be off while the
    // dummy stands, or the two sets would overlap.
    for (Collider* collider : pelvis->GetGameObject()->GetComponentsInChildren<Collider>(true)) {
        EXPECT_FALSE(collider->IsEnabled()) << collider->GetName();
    }
}

TEST_F(OccupantTemplatesTest, AnInstantiatedOccupantIsDrawnSkinnedOnItsOwnBones) {
    // The render system and the camera have to exist before the tick below, which draws the frame
    // that the statistics describe.
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    GameObject* eye = GameObject::Create("Camera");
    eye->GetTransform()->SetPosition({0, 1, -4});
    eye->GetTransform()->LookAt({0, 0.5f, 0});
    eye->AddComponent<Camera>();
    std::shared_ptr<Prefab> prefab = Load(OccupantTemplates::FrontOccupantPath);
    ASSERT_NE(prefab, nullptr);
    GameObject* occupant = Instantiate(prefab->Root(), Vector3(0, 0.6f, 0), Quat::Identity());
    auto* skin = occupant->GetComponent<SkinnedMeshRenderer>();
    ASSERT_NE(skin, nullptr);
    const std::vector<Rigidbody*> bodies = occupant->GetComponentsInChildren<Rigidbody>(true);
    ASSERT_EQ(skin->bones.size(), bodies.size());
    for (size_t i = 0; i < skin->bones.size(); ++i) {
        Transform* bone = skin->bones[i].Get();
        ASSERT_NE(bone, nullptr);
        // A bone that still belonged to the prefab would have the prefab's root here, and the copy
        // would be drawn in the wrong pose.
        EXPECT_EQ(bone->GetRoot(), occupant->GetTransform()) << "the copy's own bones";
        EXPECT_NE(bone->GetGameObject()->GetComponent<Rigidbody>(), nullptr);
        if (i > 0) {
            EXPECT_EQ(bone->GetGameObject()->GetName(), OccupantFigure::BodyNames[i]);
        }
    }
    EXPECT_EQ(skin->rootBone.Get(), occupant->GetTransform());
    engine.Tick(Step);
    // The whole figure is one skinned renderer, so a single visible one is expected, not one per
    // body.
    EXPECT_EQ(render->LastFrameStats().visibleRenderers, 1);
    ASSERT_NE(skin->GetDrawMesh(), nullptr);
    EXPECT_EQ(skin->GetDrawMesh()->VertexCount(), skin->sharedMesh->VertexCount());
}

// The fall as the dummy hands over to its ragdoll: standing colliders off and its body kinematic,
// the ragdoll's colliders on and its bodies simulated with the given motion.
void FallAsRagdoll(GameObject& dummy, const Vector3& velocity, const Vector3& spin) {
    // Looks at the root alone, so only the standing colliders go off. This comes before the
    // ragdoll's colliders go on, as both occupy the same space.
    for (Collider* c : dummy.GetComponents<Collider>()) {
        c->SetEnabled(false);
    }
    dummy.GetComponent<Rigidbody>()->SetIsKinematic(true);
    GameObject* pelvis = dummy.GetTransform()->Find("Pelvis")->GetGameObject();
    // The root is at the soles, so this point is 1 m above them, near the middle of the body.
    const Vector3 centre = dummy.GetTransform()->GetPosition() + Vector3(0.0f, 1.0f, 0.0f);
    for (Collider* c : pelvis->GetComponentsInChildren<Collider>(true)) {
        c->SetEnabled(true);
    }
    for (Rigidbody* body : pelvis->GetComponentsInChildren<Rigidbody>(true)) {
        // The body is released first, because a kinematic body does not move by its velocity.
        body->SetIsKinematic(false);
        // Gives each body the speed it would have in one rigid turning figure, so the joints start
        // without being pulled apart. With velocity (0, 0, 3) and spin (2, 0, 0), a body 0.5 m
        // above the centre gets 2 * 0.5 = 1 m/s more forward, 4 m/s in all.
        body->SetVelocity(velocity + Vec3::Cross(spin, body->GetWorldCenterOfMass() - centre));
        body->SetAngularVelocity(spin);
    }
}

// World positions of a joint's two anchors in the simulation's step pose.
std::pair<Vector3, Vector3> Anchors(const CharacterJoint& joint) {
    // Each anchor is stored in its own body's frame, so it is rotated and then offset by that
    // body's position. In an intact joint both results coincide, and their distance is the gap.
    const Rigidbody* own = joint.GetGameObject()->GetComponent<Rigidbody>();
    const Rigidbody* other = joint.GetConnectedBody();
    return {own->GetPosition() + own->GetRotation() * joint.GetAnchor(),
            other->GetPosition() + other->GetRotation() * joint.GetConnectedAnchor()};
}

TEST_F(OccupantTemplatesTest, FallingRagdollStaysInOnePiece) {
    struct Case {
        const char* name;
        std::string_view path;
        float lift;       // m above the ground
        Vector3 velocity; // m/s
        Vector3 spin;     // rad/s
        bool standing;
    };
    const Case cases[] = {
        {"dummy collapsing where it stands", OccupantTemplates::CrashTestDummyPath, 0.0f, {0, 0, 0}, {0, 0, 0}, true},
        {"dummy knocked over", OccupantTemplates::CrashTestDummyPath, 0.0f, {0, 0, 3}, {2, 0, 0}, true},
        {"dummy thrown spinning", OccupantTemplates::CrashTestDummyPath, 0.5f, {4, 3, 2}, {3, 5, -4}, true},
        {"seated occupant dropped", OccupantTemplates::FrontOccupantPath, 1.0f, {0, 0, 0}, {0, 0, 0}, false},
        {"seated occupant thrown out", OccupantTemplates::BackOccupantPath, 1.2f, {8, 2, 0}, {0, 0, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWorld world = TestWorld::Build();
        std::shared_ptr<Prefab> prefab = Load(c.path);
        ASSERT_NE(prefab, nullptr);
        // A seated root is at the pelvis and gets 0.55 m extra so that the legs clear the ground:
        // a lift of 1.0 puts it at 1.55 m. A standing root is at the soles and needs only the
        // lift.
        const Vector3 at = world.asphaltStart + Vector3(0.0f, c.lift + (c.standing ? 0.0f : 0.55f), 0.0f);
        GameObject* figure = Instantiate(prefab->Root(), at, Quat::Identity());
        // One step runs with the figure as instantiated, before any motion is given to it.
        engine.Tick(Step);
        if (c.standing) {
            FallAsRagdoll(*figure, c.velocity, c.spin);
        } else {
            // Every body gets the same linear velocity here, without the share from the spin, so
            // in the spinning case the joints themselves must pull the bodies into a common turn.
            for (Rigidbody* body : figure->GetComponentsInChildren<Rigidbody>(true)) {
                body->SetVelocity(c.velocity);
                body->SetAngularVelocity(c.spin);
            }
        }
        const std::vector<CharacterJoint*> joints = figure->GetComponentsInChildren<CharacterJoint>(true);
        const std::vector<Rigidbody*> bodies = figure->GetComponentsInChildren<Rigidbody>(true);
        ASSERT_EQ(joints.size(), 10u);
        float worstGap = 0.0f;
        float fastest = 0.0f;
        // Starts at infinity so that the first simulated body sets it.
        float lowest = INFINITY;
        std::string worstJoint;
        // 2.0 / 0.015 is 133.3 and the cast drops the fraction, giving 133 ticks, just under two
        // seconds.
        for (int step = 0; step < static_cast<int>(2.0 / Step); ++step) {
            engine.Tick(Step);
            for (const CharacterJoint* joint : joints) {
                const auto [a, b] = Anchors(*joint);
                // Keeps the worst gap of the whole fall, not just the final one, with the joint's
                // name for the failure message.
                if (Vec3::Distance(a, b) > worstGap) {
                    worstGap = Vec3::Distance(a, b);
                    worstJoint = joint->GetName();
                }
            }
            for (const Rigidbody* body : bodies) {
                // Leaves out the dummy's standing body, which is kinematic after the hand-over and
                // takes no part in the fall.
                if (!body->IsKinematic()) {
                    fastest = std::max(fastest, Vec3::Magnitude(body->GetVelocity()));
                    lowest = std::min(lowest, body->GetPosition().y);
                }
            }
        }
        // Parents come before their children in this list, so the dummy's standing body is at 0
        // and its pelvis at 1.
        const Rigidbody* pelvis = bodies[c.standing ? 1 : 0];
        // This height and the lowest one below are world heights, so both limits count on the
        // asphalt lying at y = 0.
        EXPECT_LT(pelvis->GetPosition().y, 0.4f) << "the figure came down";
        EXPECT_LT(Vec3::Magnitude(pelvis->GetVelocity()), 1.0f) << "and settled";
        // A seated occupant's own set-up projects its joints back at 0.05 m, which rounding can put
        // a hair above.
        EXPECT_LE(worstGap, 0.05f + 1e-5f) << worstJoint;
        EXPECT_LT(fastest, 50.0f);
        EXPECT_GT(lowest, -0.05f) << "nothing sank through the ground";
        // Puts the gap into the gtest report for passing cases as well.
        RecordProperty(std::string(c.name) + " worst gap (m)", std::to_string(worstGap));
        // Figure and world go before the next case builds its own in the same place.
        DestroyImmediate(figure);
        DestroyImmediate(world.root);
    }
}

} // namespace
} // namespace ob
