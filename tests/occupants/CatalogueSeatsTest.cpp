/*
 * Builds the catalogue's cars in a test world and checks their seats in two stages. The first test
 * reads the references on each car's VechileDataRagDoll and compares them with the child objects
 * found by name under the car. The second spawns four movable occupants through the panel, steps
 * the simulation for two seconds and then measures where the bodies ended up. GameState, the seat
 * records, the component registry and the resources are shared static state, so SeatedCatalogue
 * resets them around each scene.
 */
#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "occupants/CarRagdollController.h"
#include "occupants/OccupantTemplates.h"
#include "occupants/OccupantsSetup.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/DefaultControls.h"
#include "vehicle/DriveFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// The catalogue's cars with the occupant types and templates registered and a panel on a canvas.
struct SeatedCatalogue : vehicle_test::Drive {
    CarRagdollController* panel = nullptr;

    // The Drive base is constructed first, so its engine exists before the canvas and panel are
    // created. Scene state and seats are cleared before anything is registered, and one tick runs
    // so that a test body starts with a panel that has been through a frame.
    SeatedCatalogue() {
        GameState::SetScene({});
        SeatScript::ResetSeats();
        RegisterDamageComponents();
        RegisterOccupantComponents();
        ob::Canvas* canvas = ob::DefaultControls::CreateCanvas("Gameplay", {1920.0f, 1080.0f});
        panel = CarRagdollController::BuildPanel(*canvas->GetTransform());
        engine.Tick(vehicle_test::Step);
    }
    // Runs before the Drive base is destroyed, so the registry and resources are emptied while the
    // engine still exists. The next scene registers its own again.
    ~SeatedCatalogue() {
        ob::ComponentRegistry::Reset();
        ob::Resources::Reset();
    }
};

// A seated occupant's pelvis stays in this box over its seat anchor, in the car's space (m).
constexpr float SeatVolumeWidth = 0.7f;
constexpr float SeatVolumeLength = 0.9f;
constexpr float SeatVolumeHeight = 1.1f;
constexpr float SeatVolumeBelow = 0.2f; // the box starts this far under the anchor

// Both points go into the car's space before they are subtracted, so the car's place and heading
// drop out. Sideways the limit is 0.35 m either way and lengthwise 0.45 m; in height the box runs
// from 0.2 m under the anchor to 0.9 m over it.
bool InSeatVolume(const ob::Transform& car, const ob::Transform& anchor, const ob::Vector3& point) {
    const ob::Vector3 p = car.InverseTransformPoint(point) - car.InverseTransformPoint(anchor.GetPosition());
    return std::fabs(p.x) <= SeatVolumeWidth * 0.5f && std::fabs(p.z) <= SeatVolumeLength * 0.5f &&
           p.y >= -SeatVolumeBelow && p.y <= SeatVolumeHeight - SeatVolumeBelow;
}

// The widest separation of a joint's two anchors over the figure's character joints (m).
float WidestJointGap(const ob::GameObject& figure) {
    // A figure without joints gives 0, which passes an upper bound, so callers must check by other
    // means that the occupant is there.
    float widest = 0.0f;
    for (ob::CharacterJoint* joint : figure.GetComponentsInChildren<ob::CharacterJoint>()) {
        const ob::Rigidbody* body = joint->GetGameObject()->GetComponent<ob::Rigidbody>();
        const ob::Rigidbody* other = joint->GetConnectedBody();
        // A joint without a connected body has no second anchor to compare with and is left out.
        if (body != nullptr && other != nullptr) {
            // Each anchor is stored in its own body's space and is taken to the world by that
            // body's pose. On an intact joint the two points coincide, so their distance is how
            // far the solver let the limb be pulled off.
            const ob::Vector3 a = body->GetPosition() + body->GetRotation() * joint->GetAnchor();
            const ob::Vector3 b = other->GetPosition() + other->GetRotation() * joint->GetConnectedAnchor();
            widest = std::max(widest, glm::length(a - b));
        }
    }
    return widest;
}

TEST(CatalogueSeatsTest, EveryCarCarriesItsSeatsAndTheFrontOnlyCarsNoBackRow) {
    SeatedCatalogue scene;
    float x = 0.0f;
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        Tavik_CarControllerV3* car = scene.Car(name, scene.world.asphaltStart + ob::Vector3(x, 0.0f, 0.0f));
        // The cars share one scene, so they stand 6 m apart: the first at x = 0, the second at 6,
        // the third at 12.
        x += 6.0f;
        auto* seats = car->GetGameObject()->GetComponent<VechileDataRagDoll>();
        ASSERT_NE(seats, nullptr);
        ob::Transform* root = car->GetTransform();
        EXPECT_TRUE(seats->RagDollSett.SteeringWheelLeft);
        EXPECT_FALSE(seats->RagDollSett.SteeringWheelRight);
        EXPECT_EQ(seats->RagDollSett.vehCollider.Get(),
                  root->Find("Body/BodyCollider")->GetGameObject()->GetComponent<ob::Collider>());
        const auto boxes = root->Find("Body")->GetGameObject()->GetComponents<ob::BoxCollider>();
        // The number of enclosing colliders is compared, not which ones they are; the next check
        // rules out a match of zero with zero.
        ASSERT_EQ(seats->RagDollSett.enclosingColliders.size(), boxes.size());
        EXPECT_FALSE(boxes.empty());
        EXPECT_EQ(seats->RagDollCheck.RagDollFrontRight.Get(), root->Find("RagDollFrontRight"));
        EXPECT_EQ(seats->RagDollCheck.RagDollFrontLeft.Get(), root->Find("RagDollFrontLeft"));
        EXPECT_GT(root->Find("RagDollFrontRight")->GetLocalPosition().x, 0.0f) << "seat 1 is on the right";
        EXPECT_EQ(seats->RagDollPrefab.FrontRagDollPrefab.Get(),
                  ob::Resources::Load<ob::Prefab>(ob::OccupantTemplates::FrontOccupantPath)->Root());
        // The flag is compared with "is null", so each check works both ways: a front-only car
        // must have no back anchors or back prefab, and any other car must have them.
        const bool frontOnly = std::string(name) == "Pickup" || std::string(name) == "SportsCoupe";
        EXPECT_EQ(seats->RagDollCheck.RagDollBackRight.Get() == nullptr, frontOnly);
        EXPECT_EQ(seats->RagDollCheck.RagDollBackLeft.Get() == nullptr, frontOnly);
        EXPECT_EQ(seats->RagDollPrefab.BackRagDollPrefab.Get() == nullptr, frontOnly);
        ASSERT_NE(root->Find("Cabin Interior"), nullptr);
        for (const char* part : {"Floor", "Dashboard", "CushionFrontLeft", "BackrestFrontRight", "DoorInsideLeft"}) {
            EXPECT_NE(root->Find(std::string("Cabin Interior/") + part), nullptr) << part;
        }
    }
}

TEST(CatalogueSeatsTest, FourMovableOccupantsRestInTheirSeatsOfEveryFourSeatCarBeltedOrNot) {
    for (const char* name : CarTemplates::BuiltInCars) {
        for (bool belted : {true, false}) {
            if (std::string(name) == "Pickup" || std::string(name) == "SportsCoupe") {
                continue;
            }
            SCOPED_TRACE(std::string(name) + (belted ? " belted" : " unbelted"));
            // A new scene for each car and belt setting, so no occupant or car of the previous
            // round can touch this one.
            SeatedCatalogue scene;
            GameState::Scene().StaticRagdolls = false;
            Tavik_CarControllerV3* car = scene.Car(name, scene.world.asphaltStart);
            scene.Run(0.5f);
            auto* seats = car->GetGameObject()->GetComponent<VechileDataRagDoll>();
            // Written again right before the spawn, so the occupants are created movable whatever
            // the half second of simulation did to the flag.
            GameState::Scene().StaticRagdolls = false;
            // Each pair is a seat number and its belt state; seat n belongs to anchors[n - 1]
            // below.
            scene.panel->SilentSpawn({{1, belted}, {2, belted}, {3, belted}, {4, belted}}, seats);
            // Nothing of the car presses a limb off its joint while they settle (a head in the rear
            // window did).
            float widest = 0.0f;
            for (int step = 0; step < std::lround(2.0f / vehicle_test::Step); ++step) {
                scene.engine.Tick(vehicle_test::Step);
                for (int seat = 1; seat <= 4; ++seat) {
                    // The slot is read again after each tick, so an occupant that drops out of its
                    // slot while settling fails at that step.
                    ob::GameObject* occupant = seats->Slot(seat)->Get();
                    ASSERT_NE(occupant, nullptr) << "seat " << seat;
                    // The maximum is kept over the whole two seconds, so a joint that is forced
                    // open for one step counts even if it closes again.
                    widest = std::max(widest, WidestJointGap(*occupant));
                }
            }
            EXPECT_LT(widest, 0.015f);
            ob::Transform* anchors[] = {
                seats->RagDollCheck.RagDollFrontRight.Get(), seats->RagDollCheck.RagDollFrontLeft.Get(),
                seats->RagDollCheck.RagDollBackRight.Get(), seats->RagDollCheck.RagDollBackLeft.Get()};
            auto* floor =
                car->GetTransform()->Find("Cabin Interior/Floor")->GetGameObject()->GetComponent<ob::BoxCollider>();
            // The collider's centre and half height are taken as heights in the car's space, which
            // holds as long as the Floor object has no offset, turn or scale of its own against
            // the car.
            const float floorTop = floor->GetCenter().y + floor->GetSize().y * 0.5f;
            float fastest = 0.0f;
            for (int seat = 1; seat <= 4; ++seat) {
                ob::GameObject* occupant = seats->Slot(seat)->Get();
                ASSERT_NE(occupant, nullptr) << "seat " << seat;
                auto* script = occupant->GetComponent<SeatScript>();
                ASSERT_NE(script, nullptr);
                EXPECT_EQ(script->isBelt, belted) << "seat " << seat;
                EXPECT_TRUE(script->insideVehicle) << "seat " << seat;
                EXPECT_TRUE(
                    InSeatVolume(*car->GetTransform(), *anchors[seat - 1], occupant->GetTransform()->GetPosition()))
                    << "seat " << seat;
                // No body sinks through the floor.
                for (const auto& body : script->allrigid) {
                    // Speeds are taken after the last step, so movement during settling is
                    // allowed; the limit of 1 m/s asks that the bodies have calmed down by the
                    // end.
                    fastest = std::max(fastest, glm::length(body->GetVelocity()));
                    EXPECT_GT(car->GetTransform()->InverseTransformPoint(body->GetPosition()).y, floorTop)
                        << "seat " << seat << " " << body->GetGameObject()->GetName();
                }
            }
            EXPECT_LT(fastest, 1.0f);
        }
    }
}

} // namespace
