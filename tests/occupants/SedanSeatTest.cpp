/*
 * Seats jointed figures in a simulated sedan and checks when their belt fastens, how they switch
 * between a rigid pose and free physics, what happens to them in a replay-driven car, and whether
 * their joints hold over bumps. SeatedSedan builds the car on the asphalt and swaps its interior
 * for plain boxes. A figure goes into the car's seat slot first and is activated afterwards, since
 * activation makes the occupant react to its car. Positions are compared in car space, so the
 * car's own travel drops out.
 */
#include "SeatFixture.h"

#include "occupants/OccupantTemplates.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/DriveFixture.h"

#include <cmath>

namespace seat_test {
namespace {

// A Sedan from the catalogue templates with seat data and the thin interior its occupants rest on
// (cushions, backs and the floor); the shell "Body/BodyCollider" is the main collider and the cabin
// box an enclosing one.
struct SeatedSedan : vehicle_test::Drive {
    Tavik_CarControllerV3* car = nullptr;
    VechileDataRagDoll* seats = nullptr;

    // The scene state and the seat list are static, so they are cleared first; otherwise tests
    // that build several sedans in a loop would carry occupants or the static mode over from the
    // one before.
    explicit SeatedSedan(const ob::Vector3& at = ob::Vector3(0.0f)) {
        GameState::SetScene({});
        SeatScript::ResetSeats();
        RegisterSeatComponents();
        car = Car(world.asphaltStart + at);
        ob::Transform* root = car->GetTransform();
        // A catalogue car carries its own seat data once the seat types are registered.
        seats = car->GetGameObject()->GetComponent<VechileDataRagDoll>();
        // Adds the component when the car came without one, so the rest of the fixture can use
        // `seats` without a null check.
        if (seats == nullptr) {
            seats = car->GetGameObject()->AddComponent<VechileDataRagDoll>();
        }
        seats->RagDollSett.vehCollider = root->Find("Body/BodyCollider")->GetGameObject()->GetComponent<ob::Collider>();
        for (ob::BoxCollider* box : root->Find("Body")->GetGameObject()->GetComponents<ob::BoxCollider>()) {
            seats->RagDollSett.enclosingColliders.emplace_back(box);
        }
        // Its own interior in place of the catalogue car's, laid out for these figures.
        if (ob::Transform* interior = root->Find("Cabin Interior")) {
            // Destroyed at once rather than at the end of the frame, so the old colliders are gone
            // before the new boxes take their place.
            ob::DestroyImmediate(interior->GetGameObject());
        }
        // One cushion and back on each side. The cushion top lies at 0.08 + 0.05 = 0.13 m; the
        // front face of the back lies at z = -0.2 + 0.04 = -0.16 m, just behind the cushion's rear
        // edge at -0.1 m.
        for (float x : {-0.38f, 0.38f}) {
            Interior("Cushion", {x, 0.08f, 0.15f}, {0.5f, 0.1f, 0.5f});
            Interior("Back", {x, 0.45f, -0.2f}, {0.5f, 0.6f, 0.08f});
        }
        // The floor's top is at -0.2 + 0.02 = -0.18 m. The built-in occupant test works out its
        // pelvis height from that number, so the two must change together.
        Interior("Floor", {0.0f, -0.2f, 0.3f}, {1.6f, 0.04f, 2.4f});
        Interior("Dashboard", {0.0f, 0.5f, 0.8f}, {1.6f, 0.5f, 0.1f});
    }
    // Adds one box under the car. The box is placed through the collider's centre, not by moving
    // the new object, and takes the car's layer so that layer rules treat it like the car.
    void Interior(const char* name, const ob::Vector3& centre, const ob::Vector3& size) {
        ob::GameObject* go = ob::GameObject::Create(name, car->GetTransform());
        go->SetLayer(car->GetGameObject()->GetLayer());
        auto* box = go->AddComponent<ob::BoxCollider>();
        box->SetCenter(centre);
        box->SetSize(size);
    }
    // An occupant in seat 1 (front right), at its anchor or moved by `shift` (car space).
    SeatScript* Seat(const ob::Vector3& shift = ob::Vector3(0.0f)) {
        ob::Transform* anchor = car->GetTransform()->Find("SeatFrontRight");
        ob::GameObject* figure = BuildFigure(car->GetTransform(), anchor->GetLocalPosition() + shift);
        // The slot is filled before activation because enabling the occupant may empty it again,
        // as it does in a replay-driven car. The script returned may then belong to an inactive
        // figure that goes at the next tick.
        seats->RagDollSett.RagDollFrontRight = figure;
        figure->SetActive(true);
        return figure->GetComponent<SeatScript>();
    }
    void Settle() { Run(1.0f); }
};

TEST(SedanSeatTest, BeltFastensOnlyInMovableModeInsideALiveCar) {
    struct Case {
        bool isStatic, inside, replayDriven, value, belted;
    };
    // The first row is the one that fastens. The second differs from it only in the value asked
    // for, and the third, fourth and fifth each break one condition: static mode, outside the car,
    // replay driven.
    const Case cases[] = {
        {false, true, false, true, true},   {false, true, false, false, false}, {true, true, false, true, false},
        {false, false, false, true, false}, {false, true, true, true, false},   {true, false, true, true, false},
        {true, true, true, false, false},   {false, false, true, false, false},
    };
    for (const Case& c : cases) {
        SeatedSedan sedan;
        sedan.Settle();
        GameState::Scene().StaticRagdolls = c.isStatic;
        SeatScript* seat = sedan.Seat(c.inside ? ob::Vector3(0.0f) : ob::Vector3(3.0f, 0.0f, 0.0f));
        // Set only after seating, because an occupant enabled while the car is replay driven is
        // removed instead of seated.
        sedan.car->ReplayDepth = c.replayDriven ? 1 : 0;
        // The replay is no part of CanUseBelt: in the fifth row it is true, yet SetBelt(true) must
        // still leave the belt open.
        EXPECT_EQ(seat->CanUseBelt(), !c.isStatic && c.inside);
        seat->SetBelt(c.value);
        EXPECT_EQ(seat->isBelt, c.belted) << "static " << c.isStatic << " inside " << c.inside << " replay "
                                          << c.replayDriven << " value " << c.value;
        // Releasing always works.
        sedan.car->ReplayDepth = 0;
        // With the replay over, this fastens the belt where the mode and place allow it and does
        // nothing elsewhere; the release after it must end unbelted either way.
        seat->SetBelt(true);
        seat->SetBelt(false);
        EXPECT_FALSE(seat->isBelt);
        sedan.car->ReplayDepth = 0;
    }
}

TEST(SedanSeatTest, LeavingTheBoundsReleasesTheBeltForGood) {
    SeatedSedan sedan;
    sedan.Settle();
    SeatScript* seat = sedan.Seat();
    sedan.Run(0.3f);
    seat->SetBelt(true);
    ASSERT_TRUE(seat->isBelt);
    ASSERT_TRUE(seat->insideVehicle);
    const ob::Vector3 out = sedan.car->GetTransform()->Right() * 3.0f;
    auto shift = [&](const ob::Vector3& by) {
        // All bodies move by the same offset, so the joints between them are not pulled apart by
        // the jump.
        for (const auto& body : seat->allrigid) {
            body->SetPosition(body->GetPosition() + by);
        }
    };
    shift(out);
    // The bounds are looked at only from time to time. Making the next check due now lets a single
    // tick notice the move.
    seat->nextBoundsCheck = 0.0;
    sedan.engine.Tick(vehicle_test::Step);
    EXPECT_FALSE(seat->isBelt);
    EXPECT_FALSE(seat->insideVehicle);
    // The thighs relaxed with it.
    for (const auto& pose : seat->poseJoints) {
        if (pose.IsHip) {
            // Out of the car a hip may twist to 90 degrees and swing to 30; back inside, the twist
            // limit is 45 again, as the end of this test checks.
            EXPECT_FLOAT_EQ(pose.Joint->GetHighTwistLimit().limit, 90.0f);
            EXPECT_FLOAT_EQ(pose.Joint->GetSwing2Limit().limit, 30.0f);
        }
    }
    shift(-out);
    seat->nextBoundsCheck = 0.0;
    sedan.Run(0.5f);
    EXPECT_TRUE(seat->insideVehicle);
    EXPECT_FALSE(seat->isBelt) << "coming back does not fasten it again";
    for (const auto& pose : seat->poseJoints) {
        if (pose.IsHip) {
            EXPECT_FLOAT_EQ(pose.Joint->GetHighTwistLimit().limit, 45.0f);
        }
    }
}

TEST(SedanSeatTest, StaticModePosesTheFigureRigidWithTheCarAndMovableTakesItsMotion) {
    SeatedSedan sedan;
    sedan.Settle();
    SeatScript* seat = sedan.Seat();
    seat->SetBelt(true);
    ASSERT_TRUE(seat->isBelt);
    // The occupant answers within this call: mode, belt, bodies and colliders are all checked
    // without a tick in between.
    OccupantModeEvents::SetStatic(true);
    EXPECT_TRUE(seat->NowStatic);
    EXPECT_FALSE(seat->isBelt) << "every mode change releases the belt";
    for (const auto& body : seat->allrigid) {
        EXPECT_TRUE(body->IsKinematic());
    }
    for (const auto& collider : seat->allcol) {
        EXPECT_FALSE(collider->IsEnabled());
    }
    ob::Transform* head = seat->GetTransform()->Find("Spine 1/Head");
    // The head's place in car space before the drive. A figure posed rigidly with the car must
    // still have it, to within 1 cm, at speed.
    const ob::Vector3 seated = sedan.car->GetTransform()->InverseTransformPoint(head->GetPosition());
    vehicle_test::Press(1.0f);
    sedan.Run(3.0f);
    // Without real speed the comparison below would pass even for a figure that does not follow
    // the car.
    ASSERT_GT(glm::length(sedan.car->rigid->GetVelocity()), 8.0f);
    EXPECT_LT(glm::length(sedan.car->GetTransform()->InverseTransformPoint(head->GetPosition()) - seated), 0.01f);

    // Switched between steps, while the car's transform shows its interpolated pose: the bodies
    // start where the seat is in the simulated car, not a step behind it.
    const ob::Vector3 pelvisSeated =
        sedan.car->GetTransform()->InverseTransformPoint(seat->GetTransform()->GetPosition());
    OccupantModeEvents::SetStatic(false);
    // Uses the rigidbodies, which hold the simulated pose, where pelvisSeated came from the
    // transforms. At 8 m/s a body one 0.015 s step behind would be 12 cm off, far beyond the 1 cm
    // allowed.
    const ob::Vector3 pelvisStart = glm::inverse(sedan.car->rigid->GetRotation()) *
                                    (seat->allrigid[0]->GetPosition() - sedan.car->rigid->GetPosition());
    EXPECT_LT(glm::length(pelvisStart - pelvisSeated), 0.01f);
    EXPECT_FALSE(seat->NowStatic);
    EXPECT_FALSE(seat->isBelt);
    for (const auto& body : seat->allrigid) {
        EXPECT_FALSE(body->IsKinematic());
        // The car's velocity at this body's own centre of mass, so the car's turning counts too. A
        // body starting from rest would be struck by the moving interior.
        const ob::Vector3 carPoint = sedan.car->rigid->GetPointVelocity(body->GetWorldCenterOfMass());
        EXPECT_LT(glm::length(body->GetVelocity() - carPoint), 0.05f) << body->GetGameObject()->GetName();
    }
    for (const auto& collider : seat->allcol) {
        EXPECT_TRUE(collider->IsEnabled());
    }
}

TEST(SedanSeatTest, AReplayDrivenCarRemovesAnOccupantEnabledInIt) {
    SeatedSedan sedan;
    sedan.Settle();
    sedan.car->ReplayDepth = 1;
    SeatScript* seat = sedan.Seat();
    // A Ref turns false once its object is destroyed, so it can still be tested after the tick,
    // when `seat` may no longer be used.
    ob::Ref<ob::GameObject> figure(seat->GetGameObject());
    EXPECT_FALSE(figure->ActiveSelf());
    EXPECT_FALSE(sedan.seats->RagDollSett.RagDollFrontRight);
    // The number of the seat it was taken from, 1 being front right; 0 means it has not been
    // removed. The figure itself lasts until the tick below.
    EXPECT_EQ(seat->removedSeat, 1);
    EXPECT_TRUE(SeatScript::ActiveSeats().empty());
    sedan.engine.Tick(vehicle_test::Step);
    EXPECT_FALSE(figure) << "no recording leases it, so it is gone";
}

TEST(SedanSeatTest, AnOccupantARecordingLeasesWaitsForItsReleaseBeforeItGoes) {
    Tavik_ReplayData::ResetRetention();
    SeatedSedan sedan;
    sedan.Settle();
    auto recording = Tavik_ReplayData::Create();
    // Capturing starts before the figure is activated, since activation is when the recording
    // takes it on.
    Tavik_ReplayMannequin::BeginCapture(*recording);
    ob::Transform* anchor = sedan.car->GetTransform()->Find("SeatFrontRight");
    ob::GameObject* built = BuildFigure(sedan.car->GetTransform(), anchor->GetLocalPosition());
    // The figure is built by hand instead of through Seat() so that it has a skinned mesh before
    // it is activated.
    ob::GameObject::Create("Skin", built->GetTransform())->AddComponent<ob::SkinnedMeshRenderer>();
    sedan.seats->RagDollSett.RagDollFrontRight = built;
    built->SetActive(true);
    ob::Ref<ob::GameObject> figure(built);
    ASSERT_EQ(recording->Mannequins.size(), 1u) << "the capturing recording took the new occupant";
    EXPECT_EQ(recording->Mannequins[0]->OwnerVehicle.Get(), sedan.car);

    // Switched off first so that the next SetActive(true) enables the occupant anew, this time in
    // a replay-driven car.
    figure->SetActive(false);
    sedan.car->ReplayDepth = 1;
    figure->SetActive(true);
    EXPECT_FALSE(figure->ActiveSelf());
    EXPECT_FALSE(sedan.seats->RagDollSett.RagDollFrontRight);
    sedan.engine.Tick(vehicle_test::Step);
    ASSERT_TRUE(figure) << "leased: kept until the recording lets go";
    EXPECT_TRUE(Tavik_ReplayData::IsDestroyDeferred(figure.Get()));

    // Shown again (as a replay would), the occupant takes its seat back.
    sedan.car->ReplayDepth = 0;
    // Both the replay depth and the pending destruction are undone before activation; with the
    // depth still at 1, enabling would remove the occupant once more.
    Tavik_ReplayData::CancelDeferredDestroy(figure.Get());
    figure->SetActive(true);
    EXPECT_EQ(sedan.seats->RagDollSett.RagDollFrontRight.Get(), figure.Get());
    EXPECT_EQ(figure->GetComponent<SeatScript>()->removedSeat, 0);

    Tavik_ReplayMannequin::StopCapture(*recording);
    recording->Release();
    Tavik_ReplayData::ResetRetention();
}

TEST(SedanSeatTest, AnOccupantJoiningACarTellsItsReplayVisualsAndTheCarFindsItsSeatData) {
    SeatedSedan sedan;
    EXPECT_EQ(sedan.car->dataRag.Get(), sedan.seats);
    // Compared as a difference, since building the car may already have raised the count; one new
    // occupant must raise it by exactly one.
    const int before = sedan.car->ReplayVisualRevision;
    sedan.Seat();
    EXPECT_EQ(sedan.car->ReplayVisualRevision, before + 1);
}

TEST(SedanSeatTest, PoseResistanceKeepsAnUnbeltedOccupantSeatedWhileTheCarBrakes) {
    // The same stop from 10 m/s, with and without pose resistance: the head moves less with it.
    float headTravel[2] = {0.0f, 0.0f};
    for (int strength = 0; strength < 2; ++strength) {
        // A new car for each run, so both start from the same state and differ only in
        // poseStrength, 0 and then 1.
        SeatedSedan sedan;
        sedan.Settle();
        ob::Transform* anchor = sedan.car->GetTransform()->Find("SeatFrontRight");
        ob::GameObject* figure = BuildFigure(sedan.car->GetTransform(), anchor->GetLocalPosition());
        // Set while the figure is still inactive, so the occupant has its strength from the moment
        // it is enabled. Seat() would activate it too early.
        figure->GetComponent<SeatScript>()->poseStrength = float(strength);
        figure->SetActive(true);
        SeatScript* seat = figure->GetComponent<SeatScript>();
        ob::Rigidbody* head =
            figure->GetTransform()->Find("Spine 1/Head")->GetGameObject()->GetComponent<ob::Rigidbody>();
        // The head's place in car space, from the simulated bodies rather than the transforms,
        // read afresh at each call.
        auto headInCar = [&] {
            return glm::inverse(sedan.car->rigid->GetRotation()) *
                   (head->GetPosition() - sedan.car->rigid->GetPosition());
        };
        sedan.Run(0.5f);
        const ob::Vector3 seated = headInCar();
        vehicle_test::Press(1.0f);
        sedan.RunUntil(10.0f, [&] { return glm::length(sedan.car->rigid->GetVelocity()) > 10.0f; });
        vehicle_test::Press(0.0f, 1.0f);
        float widest = 0.0f;
        // 200 steps of 0.015 s cover 3 s of full braking. The widest offset is kept because the
        // head may swing back before the end.
        for (int i = 0; i < 200; ++i) {
            sedan.engine.Tick(vehicle_test::Step);
            widest = std::max(widest, glm::length(headInCar() - seated));
        }
        headTravel[strength] = widest;
        EXPECT_TRUE(seat->insideVehicle);
    }
    EXPECT_LT(headTravel[1], headTravel[0]);
}

// Drives the seated car at a steady throttle over bumps across the strip (8 cm high, 40 cm deep,
// every 5 m) for 9 s at 0.015 s steps; the widest joint gap of the occupant on the way (m).
float RideOverBumps(SeatedSedan& sedan, SeatScript& seat) {
    const ob::Vector3 start = sedan.car->GetTransform()->GetPosition();
    float widest = 0.0f;
    vehicle_test::Press(0.6f);
    for (int i = 0; i < 600; ++i) {
        sedan.engine.Tick(vehicle_test::Step);
        // Measured after every step, since a joint can open on a bump and close again before the
        // ride is over.
        widest = std::max(widest, WidestJointGap(*seat.GetGameObject()));
    }
    // The last of the eight bumps lies 8 + 5 × 7 = 43 m ahead, so 45 m of travel puts the car's
    // origin past it.
    EXPECT_GT(sedan.car->GetTransform()->GetPosition().z - start.z, 45.0f) << "the car crossed every bump";
    return widest;
}

// Each box is 8 cm high and centred 4 cm up, so it stands on the strip. Distances count from
// asphaltStart, where a SeatedSedan stands by default.
void LayBumps(const SeatedSedan& sedan) {
    for (int i = 0; i < 8; ++i) {
        ob::GameObject* bump = ob::GameObject::Create("Bump");
        bump->GetTransform()->SetPosition(sedan.world.asphaltStart + ob::Vector3(0.0f, 0.04f, 8.0f + 5.0f * i));
        bump->AddComponent<ob::BoxCollider>()->SetSize({6.0f, 0.08f, 0.4f});
    }
}

TEST(SedanSeatTest, ABeltedOccupantRidingOverBumpsKeepsEveryJointClosed) {
    SeatedSedan sedan;
    LayBumps(sedan);
    sedan.Settle();
    SeatScript* seat = sedan.Seat();
    sedan.Run(0.5f);
    seat->SetBelt(true);
    ASSERT_TRUE(seat->isBelt);
    EXPECT_LE(RideOverBumps(sedan, *seat), 0.05f);
    EXPECT_TRUE(seat->isBelt);
    EXPECT_TRUE(seat->insideVehicle);
}

TEST(SedanSeatTest, TheBuiltInFrontOccupantBeltedOverBumpsKeepsEveryJointClosed) {
    SeatedSedan sedan;
    // Has to come before the load, which finds the prefab by its path.
    ob::OccupantTemplates::RegisterBuiltIn();
    std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::FrontOccupantPath);
    ASSERT_NE(prefab, nullptr);
    ASSERT_NE(prefab->Root()->GetComponent<SeatScript>(), nullptr) << "the template carries the seat script";
    LayBumps(sedan);
    sedan.Settle();
    // A 1.75 m figure stands its soles 0.53 m below the pelvis: seated high enough for its feet to
    // rest on the floor, on a cushion under its pelvis and thighs.
    ob::Transform* car = sedan.car->GetTransform();
    const ob::Vector3 seatAt = car->Find("SeatFrontRight")->GetLocalPosition();
    // The floor's top at -0.18 plus 0.54 puts the soles, 0.53 m below the pelvis, 1 cm above the
    // floor.
    const ob::Vector3 pelvisAt(seatAt.x, -0.18f + 0.54f, seatAt.z);
    // A throwaway copy, used only to measure how low the pelvis and thigh colliders reach, so that
    // the cushion can be fitted under them.
    ob::GameObject* probe = ob::Instantiate(prefab->Root(), car->TransformPoint(pelvisAt), car->GetRotation());
    // The copy was placed without a physics step, so its pose is passed to physics before the
    // collider bounds are read.
    ob::Physics::SyncTransforms();
    float seatHeight = INFINITY;
    for (const char* part : {"Pelvis", "Left Thigh", "Right Thigh"}) {
        // The pelvis is the prefab's root itself. A thigh is looked for by path first, then by
        // name among all bodies below the root.
        ob::Transform* t = std::string(part) == "Pelvis" ? probe->GetTransform() : probe->GetTransform()->Find(part);
        if (t == nullptr) {
            for (ob::Rigidbody* body : probe->GetComponentsInChildren<ob::Rigidbody>(true)) {
                if (body->GetGameObject()->GetName() == part) {
                    t = body->GetTransform();
                }
            }
        }
        ASSERT_NE(t, nullptr) << part;
        const ob::Bounds bounds = t->GetGameObject()->GetComponent<ob::Collider>()->GetBounds();
        seatHeight = std::min(seatHeight, car->InverseTransformPoint(bounds.Min()).y);
    }
    // Gone before the real figure is placed at the same spot, or the two would overlap and push
    // each other apart.
    ob::DestroyImmediate(probe);
    // Centred 0.06 m below the lowest collider point with a half height of 0.05 m, which leaves 1
    // cm of air instead of an overlap.
    sedan.Interior("Cushion", {seatAt.x, seatHeight - 0.06f, seatAt.z + 0.1f}, {0.5f, 0.1f, 0.6f});

    ob::GameObject* figure = ob::Instantiate(prefab->Root(), car->TransformPoint(pelvisAt), car->GetRotation(), car);
    sedan.seats->RagDollSett.RagDollFrontRight = figure;
    SeatScript* seat = figure->GetComponent<SeatScript>();
    ASSERT_NE(seat, nullptr);
    EXPECT_EQ(seat->allrigid.size(), 11u);
    EXPECT_NEAR(seat->allrigid[0]->GetMass(), 15.0f, 1e-3f);
    sedan.Run(0.5f);
    ASSERT_TRUE(seat->insideVehicle);
    seat->SetBelt(true);
    ASSERT_TRUE(seat->isBelt);
    const float widest = RideOverBumps(sedan, *seat);
    EXPECT_LE(widest, 0.05f);
    EXPECT_TRUE(seat->isBelt);
    EXPECT_TRUE(seat->insideVehicle);
    ::testing::Test::RecordProperty("widest joint gap (m)", std::to_string(widest));
}

} // namespace
} // namespace seat_test
