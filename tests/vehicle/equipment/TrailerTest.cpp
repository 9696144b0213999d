/*
 * Takes a pickup and a box trailer through hooking, towing, losing the joint's body and unhooking,
 * and then checks the hydraulic suspension of an SUV. The trailer tests share a fixture that
 * spawns both vehicles unhooked and lets them settle. Each test hooks by calling AttachTrailer or
 * by backing the truck into the tongue, runs the simulation for a while, and reads the joint, the
 * legs and the wheel torques. The suspension test passes axes and frame lengths to its component
 * by hand.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik.h"
#include "vehicle/equipment/Tavik_SuspensionBumper.h"
#include "vehicle/equipment/Tavik_TrailerAttachPoint.h"
#include "vehicle/equipment/Tavik_TruckTrailer.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/TrailerTemplate.h"

#include <gtest/gtest.h>

namespace {

using vehicle_test::Drive;

// A pickup on the asphalt with the box trailer standing just behind its tow bar.
struct Hitch : Drive {
    Tavik_CarControllerV3* truck = nullptr;
    Tavik_TruckTrailer* trailer = nullptr;
    // Sits on the trailer's object: its anchor is in trailer space, its connected anchor in truck
    // space once hooked.
    ob::ConfigurableJoint* joint = nullptr;

    Hitch() {
        // Comes before the Load below, which asks for the prefab by this template's path.
        TrailerTemplate::Register();
        const ob::Vector3 at = world.asphaltStart;
        truck = Car("Pickup", at);
        auto prefab = ob::Resources::Load<ob::Prefab>(TrailerTemplate::ResourcePath);
        // The tongue's tip a metre behind the truck's hitch.
        const ob::Vector3 place = at + ob::Vector3(0.0f, 0.35f, -2.75f - 1.0f - TrailerTemplate::HitchZ);
        // The origin is set back by HitchZ and the tongue adds HitchZ again, so with no rotation
        // the tip ends 2.75 + 1.0 = 3.75 m behind the truck's origin whatever HitchZ is.
        ob::GameObject* object = ob::Instantiate(prefab->Root(), place, ob::Quat::Identity());
        trailer = object->GetComponent<Tavik_TruckTrailer>();
        joint = object->GetComponent<ob::ConfigurableJoint>();
        // A second to come to rest; the first test checks the vertical speed straight after it.
        Run(1.0f);
    }
    // Every wheel's drive and brake torque.
    std::vector<std::pair<float, float>> Torques() const {
        std::vector<std::pair<float, float>> out;
        for (const Tavik_TruckTrailer::TrailerWheel& wheel : trailer->trailerWheels) {
            // Without an argument these calls read the torque; with one, as in the unhooking test,
            // they write it.
            out.emplace_back(wheel.wheelCollider->motorTorque(), wheel.wheelCollider->brakeTorque());
        }
        return out;
    }
};

TEST(TrailerTest, ALooseTrailerStandsOnItsLegsWithEveryMotionFree) {
    Hitch h;
    ASSERT_NE(h.trailer, nullptr);
    EXPECT_FALSE(h.trailer->carController);
    EXPECT_EQ(h.joint->GetConnectedBody(), nullptr);
    EXPECT_EQ(h.joint->GetXMotion(), ob::JointMotion::Free);
    EXPECT_TRUE(h.trailer->legs->ActiveSelf());
    EXPECT_TRUE(h.joint->GetConfiguredInWorldSpace());
    EXPECT_LT(h.trailer->rigid->GetVelocity().y, 0.05f) << "resting";
}

TEST(TrailerTest, HookedWheelsTakeTheThrottleAndALostTruckBrakesThem) {
    Hitch h;
    // Taken before hooking, while the tongue is still where the joint will catch it; the connected
    // anchor is checked against this point.
    const ob::Vector3 tongue = h.trailer->GetTransform()->TransformPoint(h.joint->GetAnchor());
    h.trailer->AttachTrailer(h.truck);
    ASSERT_EQ(h.truck->attachedTrailer.Get(), h.trailer);
    // Where the tongue meets the truck, in the truck's space, centred across it.
    ob::Vector3 expected = h.truck->GetTransform()->InverseTransformPoint(tongue);
    expected.x = 0.0f;
    EXPECT_LT(glm::length(h.joint->GetConnectedAnchor() - expected), 1e-4f);
    EXPECT_EQ(h.joint->GetConnectedBody(), h.truck->rigid.Get());
    EXPECT_EQ(h.joint->GetXMotion(), ob::JointMotion::Locked) << "the template's motions come back";
    EXPECT_FALSE(h.trailer->legs->ActiveSelf());
    vehicle_test::Press(0.6f);
    h.Run(0.3f);
    for (auto [drive, brake] : h.Torques()) {
        // The wheel's torque is the throttle value itself, compared with what the truck reports
        // rather than with the 0.6 pressed.
        EXPECT_FLOAT_EQ(drive, h.truck->throttleInput);
        EXPECT_EQ(brake, 0.0f);
    }
    // Keeps the loop above from passing on zero equal to zero.
    EXPECT_GT(h.truck->throttleInput, 0.1f);
    // The joint loses the truck while the trailer still counts it as hooked.
    h.joint->SetConnectedBody(nullptr);
    // The throttle is still pressed, so the zero drive below comes from the missing body and not
    // from a released pedal.
    h.Run(0.05f);
    for (auto [drive, brake] : h.Torques()) {
        EXPECT_EQ(drive, 0.0f);
        EXPECT_EQ(brake, Tavik_TruckTrailer::LostConnectionBrake);
    }
}

TEST(TrailerTest, AfterUnhookingItWritesNoTorquesAndCannotHookForASecond) {
    Hitch h;
    h.trailer->AttachTrailer(h.truck);
    vehicle_test::Press(0.8f);
    h.Run(1.2f);
    h.truck->DetachTrailer();
    EXPECT_FALSE(h.truck->attachedTrailer);
    EXPECT_EQ(h.joint->GetConnectedBody(), nullptr);
    EXPECT_EQ(h.joint->GetAngularYMotion(), ob::JointMotion::Free);
    EXPECT_TRUE(h.trailer->legs->ActiveSelf());
    // Marker values the trailer would not write itself. If it still drove its wheels, the half
    // second that follows would overwrite them.
    for (Tavik_TruckTrailer::TrailerWheel& wheel : h.trailer->trailerWheels) {
        wheel.wheelCollider->motorTorque(123.0f);
        wheel.wheelCollider->brakeTorque(45.0f);
    }
    h.Run(0.5f);
    for (auto [drive, brake] : h.Torques()) {
        EXPECT_EQ(drive, 123.0f) << "the wheels keep what they had";
        EXPECT_EQ(brake, 45.0f);
    }
    h.trailer->AttachTrailer(h.truck);
    EXPECT_FALSE(h.truck->attachedTrailer) << "within the cool-down";
    // With the 0.5 s already run this makes 1.1 s since unhooking, just past the one-second
    // cool-down; the attempt above came at 0.5 s.
    h.Run(0.6f);
    h.trailer->AttachTrailer(h.truck);
    EXPECT_EQ(h.truck->attachedTrailer.Get(), h.trailer) << "after it";
}

TEST(TrailerTest, BackingTheTowBarIntoTheTongueHooksThroughTheHitchMessage) {
    Hitch h;
    // Backing at walking pace with the brake pedal, as the automatic gearbox reverses on it.
    float waited = h.RunUntil(12.0f, [&] {
        // Metres per second to km/h. The pedal is fully down below 3 km/h (about 0.83 m/s) and
        // released above it, which holds the truck at a creep.
        const float speed = glm::length(h.truck->rigid->GetVelocity()) * 3.6f;
        vehicle_test::Press(0.0f, speed < 3.0f ? 1.0f : 0.0f);
        return static_cast<bool>(h.truck->attachedTrailer);
    });
    // A wait of the full 12 s would mean that the tow bar never caught the tongue.
    EXPECT_LT(waited, 12.0f);
    EXPECT_EQ(h.truck->attachedTrailer.Get(), h.trailer);
    EXPECT_EQ(h.trailer->carController.Get(), h.truck);
    // The joint holds the tongue where it met the tow bar (centred across the truck): the two
    // anchors stay together, nothing is flung.
    vehicle_test::Press(0.0f, 1.0f);
    // The pedal stays down, so the joint is tested while the truck goes on pushing the trailer
    // backwards.
    h.Run(1.5f);
    ob::Rigidbody& body = *h.trailer->rigid;
    ob::Rigidbody& truckBody = *h.truck->rigid;
    // Both anchors are brought into world space from their bodies' poses, so the distance between
    // them is the joint's error.
    const ob::Vector3 own = body.GetPosition() + body.GetRotation() * h.joint->GetAnchor();
    const ob::Vector3 other = truckBody.GetPosition() + truckBody.GetRotation() * h.joint->GetConnectedAnchor();
    EXPECT_LT(glm::length(own - other), 0.05f);
    EXPECT_LT(glm::length(body.GetVelocity()), 3.0f);
}

TEST(TrailerTest, AHitchMessageFromAnObjectWithoutACarIsIgnored) {
    Hitch h;
    // A loose hitch: an attach point on an object of no car drifts into the tongue's trigger.
    ob::GameObject* loose = ob::GameObject::Create("LooseHitch");
    // Without gravity the loose hitch stays at the tongue instead of falling out of the trigger.
    loose->AddComponent<ob::Rigidbody>()->SetUseGravity(false);
    auto* box = loose->AddComponent<ob::BoxCollider>();
    box->SetSize(ob::Vector3(0.3f));
    box->SetIsTrigger(true);
    loose->AddComponent<Tavik_TrailerAttachPoint>();
    loose->GetTransform()->SetPosition(
        h.trailer->GetTransform()->TransformPoint({0.0f, TrailerTemplate::HitchHeight, TrailerTemplate::HitchZ}));
    h.Run(0.3f);
    EXPECT_FALSE(h.trailer->carController);
    // The same message sent directly with a payload of the wrong type: it must be dropped without
    // hooking anything.
    h.trailer->GetGameObject()->SendMessage("AttachTrailer", std::string("not a car"));
    EXPECT_FALSE(h.trailer->carController);
}

TEST(TrailerTest, TheTrailerKeyUnhooksIt) {
    Hitch h;
    // Here the truck is unhooked by a key rather than by a call, so it is first made the player's
    // vehicle.
    Tavik::RegisterPlayerVehicle(h.truck, true);
    h.trailer->AttachTrailer(h.truck);
    h.Run(0.1f);
    ob::Input::InjectKey(ob::KeyCode::T, true);
    h.Run(0.03f);
    ob::Input::InjectKey(ob::KeyCode::T, false);
    h.Run(0.03f);
    EXPECT_FALSE(h.truck->attachedTrailer);
    EXPECT_EQ(h.joint->GetConnectedBody(), nullptr);
}

TEST(SuspensionBumperTest, AxesAtRestAndFullyLeftSetEachWheelsTravel) {
    Drive d;
    Tavik_CarControllerV3* car = d.Car("Suv", d.world.asphaltStart);
    d.Run(0.1f);
    auto* bumper = car->GetGameObject()->GetComponent<Tavik_SuspensionBumper>();
    ASSERT_NE(bumper, nullptr) << "the SUV carries the hydraulics";
    // Left wheels are at the even indices and right wheels at the odd ones; the checks below rely
    // on this order.
    Tavik_SuspensionBumper::SuspensionWheel* wheels[] = {&bumper->frontLeftWheel, &bumper->frontRightWheel,
                                                         &bumper->rearLeftWheel, &bumper->rearRightWheel};
    auto travel = [](const Tavik_SuspensionBumper::SuspensionWheel* w) {
        return w->wheelCollider->suspensionDistance() - w->defaultSuspensionDistance;
    };
    // A full second at up to 50 m/s is enough to reach the target in one step, so the result is
    // the target itself.
    bumper->Step(0.0f, 0.0f, 1.0f);
    for (auto* w : wheels) {
        ASSERT_TRUE(w->wheelCollider);
        EXPECT_NEAR(travel(w), Tavik_SuspensionBumper::MinLift, 1e-5f);
    }
    bumper->Step(1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(travel(wheels[0]), 0.5f, 1e-5f);
    EXPECT_NEAR(travel(wheels[2]), 0.5f, 1e-5f);
    EXPECT_NEAR(travel(wheels[1]), Tavik_SuspensionBumper::MinLift, 1e-5f);
    EXPECT_NEAR(travel(wheels[3]), Tavik_SuspensionBumper::MinLift, 1e-5f);
    // At most 50 m/s: a short frame moves part of the way.
    bumper->Step(0.0f, 0.0f, 0.001f);
    // 50 m/s for 0.001 s is 0.05 m, so the wheel has come down from 0.5 to 0.45 on its way back to
    // MinLift.
    EXPECT_NEAR(travel(wheels[0]), 0.45f, 1e-4f);
}

} // namespace
