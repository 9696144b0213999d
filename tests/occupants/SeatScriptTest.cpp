/*
 * Tests how an occupant set up in a bare carrier gets its masses, joints, bounds and belt, and how
 * seat lists, field registration and bone rebinding behave. The seat tests build a car, usually
 * give it a main collider, build the figure inactive beneath it, set any fields and then activate
 * it, because activation runs the set-up whose results they read from SeatScript. The list of
 * active seats is shared by the whole process, so the fixture clears it before and after a test,
 * and tests that loop over cases destroy the car with its figure between rounds.
 */
#include "SeatFixture.h"

#include "occupants/ReassignBoneWeigthsToNewMesh.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Log.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/SkinnedMeshRenderer.h"

#include <cmath>
#include <map>
#include <memory>

namespace seat_test {
namespace {

// The table adds up to 75, the reference mass, so a body's share is its entry times total / 75. At
// 150 the head weighs 6 × 150 / 75 = 12, and the sum check shows that the shares still add up to
// the requested total.
TEST_F(SeatTest, MassesFollowTheFigureTableScaledToTotalMass) {
    const std::map<std::string, float> table = {
        {"Pelvis", 15.0f},     {"Spine 1", 22.0f},     {"Head", 6.0f},          {"Left Thigh", 7.5f},
        {"Right Thigh", 7.5f}, {"Left Leg", 4.5f},     {"Right Leg", 4.5f},     {"Left Arm", 2.5f},
        {"Right Arm", 2.5f},   {"Left Forearm", 1.5f}, {"Right Forearm", 1.5f},
    };
    for (float total : {75.0f, 150.0f}) {
        BoxCar car;
        car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
        ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
        auto* seat = figure->GetComponent<SeatScript>();
        // Set while the figure is still inactive, because activation is what spreads the mass over
        // the bodies.
        seat->totalMass = total;
        figure->SetActive(true);
        ASSERT_EQ(seat->allrigid.size(), table.size());
        // The root body comes first in allrigid. Later tests rely on this when they move the
        // occupant through allrigid[0].
        EXPECT_EQ(seat->allrigid[0]->GetGameObject(), figure);
        float sum = 0.0f;
        for (const auto& body : seat->allrigid) {
            // at() throws for a name that is not in the table, so an unexpected body fails the
            // test instead of being compared with zero.
            const float expected = table.at(body->GetGameObject()->GetName()) * total / 75.0f;
            EXPECT_NEAR(body->GetMass(), expected, 1e-4f) << body->GetGameObject()->GetName() << " at " << total;
            EXPECT_EQ(body->GetSolverIterations(), SeatScript::SolverIterations);
            EXPECT_EQ(body->GetSolverVelocityIterations(), SeatScript::SolverVelocityIterations);
            sum += body->GetMass();
        }
        EXPECT_NEAR(sum, total, 1e-3f);
        ob::DestroyImmediate(car.root);
    }
}

// Ten pose joints come from eleven bodies, as the root hangs on nothing. The expected values mix
// limits the fixture gave the joints with ones that set-up changed, so altering BuildFigure's
// limits can break these checks.
TEST_F(SeatTest, SetUpTunesTheJointsAndRecordsOnePoseJointEach) {
    BoxCar car;
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
    ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
    figure->SetActive(true);
    auto* seat = figure->GetComponent<SeatScript>();
    ASSERT_EQ(seat->poseJoints.size(), 10u);
    for (const SeatScript::PoseJoint& pose : seat->poseJoints) {
        const std::string& name = pose.Joint->GetGameObject()->GetName();
        EXPECT_FALSE(pose.Joint->GetEnableCollision());
        EXPECT_TRUE(pose.Joint->GetEnableProjection());
        EXPECT_FLOAT_EQ(pose.Joint->GetProjectionDistance(), 0.05f);
        EXPECT_FLOAT_EQ(pose.Joint->GetProjectionAngle(), 20.0f);
        EXPECT_TRUE(pose.Body && pose.Connected) << name;
        EXPECT_EQ(pose.IsHip, name.ends_with("Thigh")) << name;
        // The suffix match is case-sensitive: "Left Forearm" ends in "arm", not "Arm", so both
        // suffixes are needed to cover the four arm bodies.
        EXPECT_EQ(pose.IsArm, name.ends_with("Arm") || name.ends_with("Forearm")) << name;
        if (pose.IsHip) {
            EXPECT_FLOAT_EQ(pose.SeatedHipTwist, 45.0f); // 60 held to 45
        }
        // The leading space restricts this to the upper arms. Their second swing limit is widened
        // from the fixture's 30 to 35, while the high twist keeps its 60.
        if (name.ends_with(" Arm")) {
            EXPECT_FLOAT_EQ(pose.Joint->GetHighTwistLimit().limit, 60.0f);
            EXPECT_FLOAT_EQ(pose.Joint->GetSwing2Limit().limit, 35.0f);
        }
        if (name.ends_with("Forearm")) {
            EXPECT_FLOAT_EQ(pose.Torque, 2.0f);
            EXPECT_FLOAT_EQ(pose.Joint->GetHighTwistLimit().limit, 60.0f); // "Forearm" does not end with "Arm"
            EXPECT_FLOAT_EQ(pose.Joint->GetSwing2Limit().limit, 30.0f);
        }
    }
    // The torque is looked up from the body name alone, through a static call, so names the test
    // never put on a joint could be asked for as well.
    EXPECT_FLOAT_EQ(SeatScript::GetPoseTorque("Spine 1"), 125.0f);
    EXPECT_FLOAT_EQ(SeatScript::GetPoseTorque("Head"), 22.0f);
    EXPECT_FLOAT_EQ(SeatScript::GetPoseTorque("Left Arm"), 8.0f);
    EXPECT_FLOAT_EQ(SeatScript::GetPoseTorque("Right Leg"), 56.0f);
    EXPECT_EQ(seat->beltSpine.Get(), figure->GetTransform()->Find("Spine 1"));
}

// Where a kind of main collider puts the bounds, and which root positions count as inside.
TEST_F(SeatTest, BoundsEncloseTheMainColliderWhateverItsKind) {
    struct Case {
        const char* kind;
        ob::Vector3 min, max; // expected bounds before the 0.075 margin, car space
    };
    // Each box is the collider's extent plus its offset in the car. The mesh spans -0.3 to 0.6 in
    // Y and its object sits 0.1 up, giving -0.2 to 0.7. The box is centred at Z 0.1 with half
    // length 2, giving -1.9 to 2.1. The sphere of radius 1 sits 0.5 up, giving -0.5 to 1.5.
    const Case cases[] = {
        {"mesh", {-0.9f, -0.2f, -2.2f}, {0.9f, 0.7f, 2.2f}},
        {"box", {-0.8f, -0.3f, -1.9f}, {0.8f, 0.7f, 2.1f}},
        {"sphere", {-1.0f, -0.5f, -1.0f}, {1.0f, 1.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        // The car is moved and turned so that bounds left in world space could not match the
        // expected car-space numbers.
        BoxCar car({5.0f, 1.0f, -3.0f});
        car.root->GetTransform()->SetRotation(ob::Quat::Euler(0.0f, 30.0f, 0.0f));
        const std::string kind = c.kind;
        if (kind == "mesh") {
            auto mesh = std::make_shared<ob::CollisionMesh>();
            mesh->positions = {{-0.9f, -0.3f, -2.2f}, {0.9f, -0.3f, -2.2f}, {0.0f, 0.6f, 2.2f}, {0.0f, -0.3f, 2.2f}};
            mesh->indices = {0, 1, 2, 0, 2, 3, 1, 3, 2, 0, 3, 1};
            car.shell->GetTransform()->SetLocalPosition({0.0f, 0.1f, 0.0f});
            auto* collider = car.Shell<ob::MeshCollider>();
            collider->SetConvex(true);
            collider->SetMesh(mesh);
        } else if (kind == "box") {
            auto* box = car.Shell<ob::BoxCollider>();
            box->SetCenter({0.0f, 0.2f, 0.1f});
            box->SetSize({1.6f, 1.0f, 4.0f});
        } else {
            car.shell->GetTransform()->SetLocalPosition({0.0f, 0.5f, 0.0f});
            car.Shell<ob::SphereCollider>()->SetRadius(1.0f);
        }
        ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
        figure->SetActive(true);
        auto* seat = figure->GetComponent<SeatScript>();
        ASSERT_TRUE(seat->hasBounds) << kind;
        // A sphere's world box is the physics world's, which may carry Bullet's margin.
        const float tolerance = kind == "sphere" ? 0.06f : 1e-4f;
        // BoundsMargin is the growth of the full size, so half of it goes to each side.
        const ob::Vector3 margin(SeatScript::BoundsMargin * 0.5f);
        for (int axis = 0; axis < 3; ++axis) {
            if (kind == "sphere" && axis != 1) {
                continue; // the car is turned 30° about Y, so a world box grows along X and Z
            }
            EXPECT_NEAR(seat->vehicleBounds.Min()[axis], (c.min - margin)[axis], tolerance) << kind << axis;
            EXPECT_NEAR(seat->vehicleBounds.Max()[axis], (c.max + margin)[axis], tolerance) << kind << axis;
        }
        // The occupant counts as inside by where its root body is, so moving that one body is
        // enough, and the answer is asked for directly without a tick.
        ob::Rigidbody* root = seat->allrigid[0].Get();
        auto placeAt = [&](const ob::Vector3& carLocal) {
            root->SetPosition(car.root->GetTransform()->TransformPoint(carLocal));
        };
        // The two heights straddle the grown top edge. For the box that edge is 0.7 + 0.075 =
        // 0.775, so 0.77 is inside and 0.79 is outside.
        placeAt({0.0f, c.max.y + 0.07f, 0.0f});
        EXPECT_TRUE(seat->IsInsideVehicle()) << kind;
        placeAt({0.0f, c.max.y + 0.09f, 0.0f});
        EXPECT_FALSE(seat->IsInsideVehicle()) << kind;
        ob::DestroyImmediate(car.root);
    }
}

// Bounds and root position are both compared in the car's local units, so the car's scale must not
// enter the box. The half width is 1.0 + 0.075 = 1.075 although the car is twice as large in the
// world, where the edge lies at 2.15.
TEST_F(SeatTest, AScaledCarIsMeasuredInItsOwnUnscaledSpace) {
    BoxCar car;
    car.root->GetTransform()->SetLocalScale({2.0f, 2.0f, 2.0f});
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.0f, 4.0f});
    ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
    figure->SetActive(true);
    auto* seat = figure->GetComponent<SeatScript>();
    EXPECT_NEAR(seat->vehicleBounds.Max().x, 1.075f, 1e-4f);
    ob::Rigidbody* root = seat->allrigid[0].Get();
    root->SetPosition({2.1f, 0.0f, 0.0f}); // 1.05 in the car's own units
    EXPECT_TRUE(seat->IsInsideVehicle());
    root->SetPosition({2.2f, 0.0f, 0.0f}); // 1.1
    EXPECT_FALSE(seat->IsInsideVehicle());
}

// A zero scale cannot be inverted, so no world point can be brought into the car's space. The
// occupant must then count as outside and the belt must be refused.
TEST_F(SeatTest, ACarScaledToNothingOnOneAxisLeavesTheOccupantOutside) {
    BoxCar car;
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.0f, 4.0f});
    car.root->GetTransform()->SetLocalScale({1.0f, 0.0f, 1.0f});
    ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
    figure->SetActive(true);
    auto* seat = figure->GetComponent<SeatScript>();
    EXPECT_FALSE(seat->IsInsideVehicle());
    EXPECT_FALSE(seat->CanUseBelt());
    seat->SetBelt(true);
    EXPECT_FALSE(seat->isBelt);
    EXPECT_FALSE(seat->hasBounds) << "no box can be measured in a flat car's space";
    // Makes the timed check due at once, so the tick below also covers the path that refreshes the
    // stored insideVehicle flag, not just the direct query above.
    seat->nextBoundsCheck = 0.0;
    engine.Tick(Step);
    EXPECT_FALSE(seat->insideVehicle);
}

// Shell() is not called here, so the seat data has no main collider. The seat still activates, but
// without bounds it is never inside and SetBelt leaves the belt off.
TEST_F(SeatTest, NoMainColliderMeansNoBoundsAndNoBelt) {
    BoxCar car;
    ob::GameObject* figure = BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f});
    figure->SetActive(true);
    auto* seat = figure->GetComponent<SeatScript>();
    EXPECT_FALSE(seat->hasBounds);
    EXPECT_FALSE(seat->IsInsideVehicle());
    seat->SetBelt(true);
    EXPECT_FALSE(seat->isBelt);
}

TEST_F(SeatTest, AFigureWithoutSpineOrAJointLosesOnlyTheBeltOrThatPoseJoint) {
    struct Case {
        FigureOptions options;
        size_t poseJoints;
        bool belts;
        const char* logged; // part of the warning set-up writes, "" for none
    };
    // The first two options are withSpine and headJoint. Without the spine the body is merely
    // named "Chest" and keeps its joint, so ten pose joints remain and only the belt anchor is
    // lost. Without the head joint one of the ten goes and the belt still works.
    const Case cases[] = {
        {{true, true}, 10u, true, ""},
        {{false, true}, 10u, false, "\"Spine 1\""},       // no belt, pose resistance stays
        {{true, false}, 9u, true, "'Head' has no joint"}, // that pose joint only
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        // Added before activation, since the warning is written during set-up. The callback holds
        // a reference to lines, so it has to be removed before lines goes out of scope. Keep
        // ASSERT macros out of the stretch up to RemoveSink, because their early return would skip
        // the removal.
        const int sink = ob::Log::AddSink([&](ob::LogLevel level, std::string_view category, std::string_view text) {
            if (level == ob::LogLevel::Warning && category == "occupants") {
                lines.emplace_back(text);
            }
        });
        BoxCar car;
        car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
        ob::GameObject* figure =
            BuildFigure(car.root->GetTransform(), {0.0f, 0.0f, 0.0f}, ob::Quat::Identity(), c.options);
        figure->SetActive(true);
        auto* seat = figure->GetComponent<SeatScript>();
        EXPECT_EQ(seat->poseJoints.size(), c.poseJoints);
        seat->SetBelt(true);
        EXPECT_EQ(seat->isBelt, c.belts);
        // The belt joint exists only when the belt was really fastened, so the flag and the joint
        // must agree.
        EXPECT_EQ(bool(seat->jointSpine), c.belts);
        ob::Log::RemoveSink(sink);
        if (*c.logged == '\0') {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        }
        ob::DestroyImmediate(car.root);
    }
}

// The back occupant is created and activated first, yet the front one must be listed first, so the
// order comes from the seats and not from activation. Index numbers the seat, not the list
// position: two occupants give 1 and 4.
TEST_F(SeatTest, SeatDataListsOccupantsInSeatOrderAndSwitchesTheirLayer) {
    BoxCar car;
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
    ob::GameObject* back = BuildFigure(car.root->GetTransform(), {-0.4f, 0.0f, -0.8f});
    ob::GameObject* front = BuildFigure(car.root->GetTransform(), {0.4f, 0.0f, 0.3f});
    car.seats->RagDollSett.RagDollBackLeft = back;
    car.seats->RagDollSett.RagDollFrontRight = front;
    back->SetActive(true);
    front->SetActive(true);
    front->GetComponent<SeatScript>()->SetBelt(true);
    EXPECT_TRUE(car.seats->VehHaveRagdolls());
    const auto list = car.seats->GetRagdollList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Index, 1);
    EXPECT_TRUE(list[0].IsBelt);
    EXPECT_EQ(list[1].Index, 4);
    EXPECT_FALSE(list[1].IsBelt);

    car.seats->SetDisableLayer(true);
    for (const ob::Collider* collider : back->GetComponentsInChildren<ob::Collider>(true)) {
        EXPECT_EQ(collider->GetGameObject()->GetLayer(), SeatScript::OccupantIgnoringCarLayer);
    }
    car.seats->SetDisableLayer(false);
    // The head sits two levels below the root, which shows that the layer switch reaches nested
    // bodies and is undone on the way back.
    EXPECT_EQ(front->GetTransform()->Find("Spine 1/Head")->GetGameObject()->GetLayer(), SeatScript::OccupantLayer);

    // Clears only the carrier's references to its occupants, so the figures go on existing in the
    // scene.
    car.seats->SetAllNull();
    EXPECT_FALSE(car.seats->VehHaveRagdolls());
    EXPECT_TRUE(back->ActiveSelf()) << "the occupants themselves stay";
}

// A seat is in the list only while it is enabled, in order of activation here, and the static-mode
// signal reaches the seats enabled at the moment it is sent.
TEST_F(SeatTest, ActiveSeatsListsEnabledOccupantsAndTheModeSignalReachesThem) {
    BoxCar car;
    car.Shell<ob::BoxCollider>()->SetSize({2.0f, 1.5f, 4.0f});
    ob::GameObject* a = BuildFigure(car.root->GetTransform(), {-0.4f, 0.0f, 0.0f});
    ob::GameObject* b = BuildFigure(car.root->GetTransform(), {0.4f, 0.0f, 0.0f});
    a->SetActive(true);
    b->SetActive(true);
    ASSERT_EQ(SeatScript::ActiveSeats().size(), 2u);
    EXPECT_EQ(SeatScript::ActiveSeats()[0]->GetGameObject(), a);
    b->SetActive(false);
    ASSERT_EQ(SeatScript::ActiveSeats().size(), 1u);

    OccupantModeEvents::SetStatic(true);
    EXPECT_TRUE(a->GetComponent<SeatScript>()->NowStatic);
    EXPECT_FALSE(b->GetComponent<SeatScript>()->NowStatic) << "a disabled occupant does not listen";
    // Empties the list although a is still active, so the list can be reset without disabling any
    // occupant.
    SeatScript::ResetSeats();
    EXPECT_TRUE(SeatScript::ActiveSeats().empty());
}

// Fields are found by their string names, so renaming one breaks this lookup. The second half
// reads nested settings from JSON and turns the stored ids into objects through the context.
TEST_F(SeatTest, SeatComponentsAreRegisteredByNameWithTheirFields) {
    const ob::ComponentRegistry::TypeInfo* seat = ob::ComponentRegistry::Find("SeatScript");
    const ob::ComponentRegistry::TypeInfo* carrier = ob::ComponentRegistry::Find("VechileDataRagDoll");
    ASSERT_NE(seat, nullptr);
    ASSERT_NE(carrier, nullptr);
    for (const char* field : {"allrigid", "allcol", "vehCol", "allJoints", "NowStatic", "isBelt", "totalMass",
                              "poseStrength", "insideVehicle", "removedSeat"}) {
        EXPECT_NE(seat->FindField(field), nullptr) << field;
    }
    BoxCar car;
    auto* shell = car.Shell<ob::BoxCollider>();
    auto* anchor = ob::GameObject::Create("RagDollFrontLeft", car.root->GetTransform());
    ob::FieldReadContext context;
    // Stands in for a loaded scene's id table: 1 is the main collider, 2 the anchor's transform,
    // and any other id resolves to null.
    context.resolve = [&](int64_t id) -> ob::Object* {
        if (id == 1) {
            return shell;
        }
        return id == 2 ? static_cast<ob::Object*>(anchor->GetTransform()) : nullptr;
    };
    // made owns the component, so the reference taken from it below is valid only while made
    // lives.
    auto made = carrier->create();
    auto& data = static_cast<VechileDataRagDoll&>(*made);
    carrier->FindField("RagDollSett")
        ->read(data, nlohmann::json{{"SteeringWheelLeft", true}, {"vehCollider", 1}, {"enclosingColliders", {1}}},
               context);
    carrier->FindField("RagDollCheck")->read(data, nlohmann::json{{"RagDollFrontLeft", 2}}, context);
    carrier->FindField("RagDollPrefabV2")->read(data, nlohmann::json{{"useV2", true}}, context);
    EXPECT_TRUE(data.RagDollSett.SteeringWheelLeft);
    EXPECT_EQ(data.RagDollSett.vehCollider.Get(), shell);
    ASSERT_EQ(data.RagDollSett.enclosingColliders.size(), 1u);
    EXPECT_EQ(data.RagDollCheck.RagDollFrontLeft.Get(), anchor->GetTransform());
    EXPECT_TRUE(data.RagDollPrefabV2.useV2);
    // Writing gives the collider's own instance id, not the 1 it was read from, as ids on reading
    // mean whatever the context resolves them to.
    EXPECT_EQ(carrier->FindField("RagDollSett")->write(data)["vehCollider"], shell->GetInstanceID());
}

// Matching goes by bone name below the new root, not by path: the old arm hangs directly on the
// hips, while its namesake has a spine in between. The old skeleton also has a "Hips", so the root
// must be searched for under newArmature.
TEST_F(SeatTest, BoneReassignmentBindsTheRendererToNamesakesUnderTheNewArmature) {
    ob::GameObject* figure = ob::GameObject::Create("Figure");
    ob::GameObject* oldRoot = ob::GameObject::Create("Hips", figure->GetTransform());
    ob::GameObject* oldArm = ob::GameObject::Create("Arm", oldRoot->GetTransform());
    ob::GameObject* oldTail = ob::GameObject::Create("Tail", oldRoot->GetTransform());
    ob::GameObject* armature = ob::GameObject::Create("Armature", figure->GetTransform());
    ob::GameObject* hips = ob::GameObject::Create("Hips", armature->GetTransform());
    ob::GameObject* spine = ob::GameObject::Create("Spine", hips->GetTransform());
    ob::GameObject* arm = ob::GameObject::Create("Arm", spine->GetTransform());
    ob::GameObject* skin = ob::GameObject::Create("Skin", figure->GetTransform());
    auto* renderer = skin->AddComponent<ob::SkinnedMeshRenderer>();
    renderer->bones = {oldRoot->GetTransform(), oldArm->GetTransform(), oldTail->GetTransform()};
    auto* tool = skin->AddComponent<ReassignBoneWeigthsToNewMesh>();
    tool->newArmature = armature->GetTransform();
    tool->rootBoneName = "Hips";

    engine.Tick(Step);
    EXPECT_EQ(renderer->bones[1].Get(), oldArm->GetTransform()) << "nothing until asked";
    tool->PressToReassign = true;
    engine.Tick(Step);
    // The request flag clears itself once served, so one press rebinds once.
    EXPECT_FALSE(tool->PressToReassign);
    EXPECT_EQ(renderer->rootBone.Get(), hips->GetTransform());
    EXPECT_EQ(renderer->bones[0].Get(), hips->GetTransform());
    EXPECT_EQ(renderer->bones[1].Get(), arm->GetTransform());
    EXPECT_EQ(renderer->bones[2].Get(), oldTail->GetTransform()) << "no namesake: kept";

    tool->rootBoneName = "Missing";
    // Puts the old arm back first. Otherwise a rebinding that wrongly went ahead would leave the
    // same bone in place and go unnoticed.
    renderer->bones[1] = oldArm->GetTransform();
    tool->Reassign();
    EXPECT_EQ(renderer->bones[1].Get(), oldArm->GetTransform()) << "no root bone there: nothing changes";
}

} // namespace
} // namespace seat_test
