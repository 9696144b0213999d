/*
 * Spawns each of the eight car templates on the test asphalt and checks it twice: at rest, for
 * stance, parts, anchors, mesh winding and collider outline, and on the move, for acceleration,
 * top speed, braking and cornering. Both tests walk a table with one row per car and build a new
 * Drive for each row, so that one row's car is not in the next row's world. A run is a sequence of
 * Press calls, which set the scripted controls, and RunUntil calls, which advance the simulation
 * until a condition holds or a time limit passes. The order matters: a car must settle with the
 * controls released before it is measured or driven.
 */
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Core.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/TestWorld.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using vehicle_test::Press;
using vehicle_test::Step;

// Every car here drives on scripted controls, released at the start.
struct Drive : vehicle_test::Drive {
    // Press is a free function acting outside this object, so releasing here keeps a row from
    // depending on the throttle, brake or steering the previous row ended with.
    Drive() { Press(0.0f); }
};

// Takes every vertex to world space instead of using the bounding box, because a corner of a
// tilted box can lie lower than any real point of the mesh. A mesh without vertices gives
// INFINITY, which passes any "higher than" check.
float LowestPoint(const ob::MeshFilter& filter) {
    float lowest = INFINITY;
    for (const ob::Vector3& v : filter.GetSharedMesh()->vertices) {
        lowest = std::min(lowest, filter.GetTransform()->TransformPoint(v).y);
    }
    return lowest;
}

// What one car has beyond the lists common to all. Paths start at the car's root, and a slash
// steps down to a child.
struct Layout {
    const char* car;
    std::vector<std::string> parts;
    std::vector<std::string> anchors;
};

} // namespace

// Every car wakes complete, comes to rest on its four wheels with its body level and clear of the
// ground, carries every part the damage code works on as its own mesh and every anchor, and its box
// colliders (on the car's layer) follow the body's outline.
TEST(CarSetTest, EveryCarSettlesOnItsWheelsWithItsPartsAndAnchors) {
    // A path such as DoorFrontLeft/WindowFrontLeft also demands that the window hangs under its
    // door, so that it moves when the door does.
    const std::vector<std::string> parts = {"Body",
                                            "Hood",
                                            "BumperFront",
                                            "BumperRear",
                                            "Windscreen",
                                            "DoorFrontLeft",
                                            "DoorFrontLeft/WindowFrontLeft",
                                            "DoorFrontRight/WindowFrontRight",
                                            "HeadlightLensLeft",
                                            "HeadlightLensRight",
                                            "TailLightLensLeft",
                                            "TailLightLensRight"};
    const std::vector<std::string> anchors = {"HeadlightLeft", "HeadlightRight", "TailLightLeft", "TailLightRight",
                                              "SeatFrontLeft", "SeatFrontRight", "Exhaust",       "COM"};
    // Added only for cars with a rear door on both sides. The ambulance and the bus name just the
    // right one in their own rows.
    const std::vector<std::string> fourDoors = {"DoorRearLeft/WindowRearLeft", "DoorRearRight/WindowRearRight"};
    const Layout layouts[] = {
        {"Sedan", {"Trunk", "RearWindow"}, {"SeatRearLeft", "SeatRearRight"}},
        {"Hatchback", {"Tailgate/RearWindow"}, {"SeatRearLeft", "SeatRearRight"}},
        {"SportsCoupe", {"Trunk", "RearWindow", "SideWindowLeft"}, {}},
        {"Suv", {"Tailgate/RearWindow"}, {"SeatRearLeft", "SeatRearRight"}},
        {"Pickup", {"Tailgate", "RearWindow"}, {}},
        {"PoliceSedan", {"Trunk", "RearWindow", "LightBarLeft", "LightBarRight"}, {"SeatRearLeft", "SeatRearRight"}},
        {"Uaz3962Ambulance",
         {"DoorRearRight/WindowRearRight", "RearDoorLeft/RearWindowLeft", "RearDoorRight/RearWindowRight",
          "SideWindowLeft", "RoofBeacon"},
         {"SeatRearLeft", "SeatRearRight"}},
        {"Paz32054", {"DoorRearRight/WindowRearRight", "RearWindow", "SideWindowLeft"}, {"SeatRearLeft"}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.car);
        Drive d;
        Tavik_CarControllerV3* car = d.Car(layout.car, d.world.asphaltStart);
        ASSERT_NE(car, nullptr);
        // A condition that is never true makes this run the whole 2 s, time for the suspension to
        // come to rest before the stance is judged.
        d.RunUntil(2.0f, [] { return false; });
        // A failed ASSERT leaves the whole test, so the cars further down the table are not tried;
        // a failed EXPECT lets the remaining checks go on.
        ASSERT_TRUE(car->TemplateValid());
        EXPECT_TRUE(car->IsEnabled());
        EXPECT_TRUE(car->isGrounded) << "all four wheels on the ground";
        ob::Transform* root = car->GetTransform();
        // The dot product of two unit vectors is the cosine of the angle between them. It grows as
        // the tilt shrinks, so "greater than cos 1.5°", about 0.9997, means tilted by less than
        // 1.5° in any direction.
        EXPECT_GT(ob::Vec3::Dot(root->Up(), ob::Vec3::Up()), std::cos(glm::radians(1.5f))) << "the body is level";

        std::vector<std::string> expected = parts;
        const std::string name = layout.car;
        // Cars without the standard pair of rear doors are listed by name. A new row in the table
        // is expected to have both rear doors unless it is added here.
        if (name != "SportsCoupe" && name != "Pickup" && name != "Uaz3962Ambulance" && name != "Paz32054") {
            expected.insert(expected.end(), fourDoors.begin(), fourDoors.end());
        }
        expected.insert(expected.end(), layout.parts.begin(), layout.parts.end());
        for (const std::string& path : expected) {
            ob::Transform* part = root->Find(path);
            ASSERT_NE(part, nullptr) << path;
            auto* filter = part->GetGameObject()->GetComponent<ob::MeshFilter>();
            ASSERT_NE(filter, nullptr) << path;
            EXPECT_GT(filter->GetSharedMesh()->VertexCount(), 0) << path;
            ASSERT_NE(part->GetGameObject()->GetComponent<ob::MeshRenderer>(), nullptr) << path;
        }
        // Pointers to the controller's references, so that an unset wheel is reported by the
        // ASSERT before Get() is dereferenced.
        for (const ob::Ref<ob::Transform>* model : {&car->FrontLeftWheelTransform, &car->FrontRightWheelTransform,
                                                    &car->RearLeftWheelTransform, &car->RearRightWheelTransform}) {
            ASSERT_TRUE(*model);
            EXPECT_NE(model->Get()->GetGameObject()->GetComponent<ob::MeshRenderer>(), nullptr);
        }
        std::vector<std::string> expectedAnchors = anchors;
        expectedAnchors.insert(expectedAnchors.end(), layout.anchors.begin(), layout.anchors.end());
        for (const std::string& path : expectedAnchors) {
            EXPECT_NE(root->Find(path), nullptr) << path;
        }
        // Finding the camera anchors is not enough: each must also carry its own camera component,
        // checked below.
        ob::Transform* hood = root->Find("HoodCamera");
        ob::Transform* wheelView = root->Find("WheelCamera");
        ASSERT_NE(hood, nullptr);
        ASSERT_NE(wheelView, nullptr);
        EXPECT_NE(hood->GetGameObject()->GetComponent<Tavik_HoodCamera>(), nullptr);
        EXPECT_NE(wheelView->GetGameObject()->GetComponent<Tavik_WheelCamera>(), nullptr);

        // The asphalt's top is at y 0; tyres may press into it a little, nothing else touches it.
        for (ob::MeshFilter* filter : car->GetGameObject()->GetComponentsInChildren<ob::MeshFilter>()) {
            // Wheels are recognised by the controller's references, not by name. A mesh on a child
            // of a wheel model would therefore count as body and have to stay 5 cm above the road.
            const bool wheel = filter->GetTransform() == car->FrontLeftWheelTransform.Get() ||
                               filter->GetTransform() == car->FrontRightWheelTransform.Get() ||
                               filter->GetTransform() == car->RearLeftWheelTransform.Get() ||
                               filter->GetTransform() == car->RearRightWheelTransform.Get();
            EXPECT_GT(LowestPoint(*filter), wheel ? -0.03f : 0.05f) << filter->GetGameObject()->GetName();
        }

        // The shell is seen from outside: its triangles are wound clockwise as seen from outside the
        // car (the renderer culls the other side) and its normals agree. An open pickup bed faces
        // partly inwards, hence the margin.
        {
            // The chain is dereferenced unchecked because the loop over the parts has already
            // asserted that Body exists and has a mesh filter.
            const ob::Mesh& shellMesh =
                *root->Find("Body")->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh();
            const ob::Vector3 middle = shellMesh.bounds.center;
            const std::vector<uint32_t>& triangles = shellMesh.GetIndices(0);
            size_t outward = 0;
            for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
                const ob::Vector3 a = shellMesh.vertices[triangles[i]], b = shellMesh.vertices[triangles[i + 1]],
                                  c = shellMesh.vertices[triangles[i + 2]];
                // For corners (0,0,0), (0,0,1), (1,0,0) the product is (0,1,0), pointing up. Seen
                // from above, with z ahead and x to the right, those corners run clockwise, so a
                // clockwise face gives a vector towards the viewer.
                const ob::Vector3 facing = glm::cross(b - a, c - a);
                // A triangle counts only if this vector points away from the middle of the shell
                // and also agrees with the normal of its first corner. A triangle without area
                // gives a zero vector and does not count.
                outward += glm::dot(facing, (a + b + c) / 3.0f - middle) > 0.0f &&
                                   glm::dot(facing, shellMesh.normals[triangles[i]]) > 0.0f
                               ? 1
                               : 0;
            }
            // Integer arithmetic from left to right: 900 indices are 300 triangles, and 300 * 2 /
            // 3 asks for more than 200 outward ones. An empty mesh fails, as 0 is not greater than
            // 0.
            EXPECT_GT(outward, triangles.size() / 3 * 2 / 3) << "of " << triangles.size() / 3 << " triangles";
        }

        ob::GameObject* body = root->Find("Body")->GetGameObject();
        const ob::Bounds shell = body->GetComponent<ob::MeshFilter>()->GetSharedMesh()->bounds;
        // Starts inside out, so that the first collider sets both corners whatever its position.
        ob::Vector3 low(INFINITY), high(-INFINITY);
        // The colliders (the cabin boxes and the lower body's convex shell) follow the shell's outline.
        std::vector<ob::BoxCollider*> boxes = body->GetComponents<ob::BoxCollider>();
        ASSERT_FALSE(boxes.empty());
        for (ob::BoxCollider* box : boxes) {
            EXPECT_EQ(box->GetGameObject()->GetLayer(), car->GetGameObject()->GetLayer());
            low = glm::min(low, box->GetCenter() - box->GetSize() * 0.5f);
            high = glm::max(high, box->GetCenter() + box->GetSize() * 0.5f);
        }
        ob::Transform* lower = body->GetTransform()->Find("BodyCollider");
        ASSERT_NE(lower, nullptr);
        auto* hull = lower->GetGameObject()->GetComponent<ob::MeshCollider>();
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(lower->GetGameObject()->GetLayer(), car->GetGameObject()->GetLayer());
        // The hull's points are used as stored, without BodyCollider's transform, so the
        // comparison with Body's mesh holds only while that child has no offset, rotation or scale
        // of its own.
        for (const ob::Vector3& point : hull->GetMesh()->positions) {
            low = glm::min(low, point);
            high = glm::max(high, point);
        }
        for (int axis = 0; axis < 3; ++axis) {
            // Compares the extremes of all colliders together, axis by axis. Colliders that stick
            // out by more than 12 cm fail just as ones that fall short do.
            EXPECT_NEAR(low[axis], shell.Min()[axis], 0.12f) << "axis " << axis;
            EXPECT_NEAR(high[axis], shell.Max()[axis], 0.12f) << "axis " << axis;
        }
    }
}

// Each car on the test world's asphalt: 0-100 km/h, top speed and the stopping distance from
// 100 km/h within the band its kind of vehicle reaches, and a moderate turn at 50 km/h taken
// without rolling over.
TEST(CarSetTest, EveryCarReachesTheFiguresOfItsKind) {
    struct Figures {
        const char* car;
        float fastest0to100, slowest0to100; // s
        float lowestTop, highestTop;        // km/h
        float longestStop;                  // m from 100 km/h
    };
    const Figures table[] = {
        {"Sedan", 5.0f, 10.0f, 190.0f, 240.0f, 45.0f},
        {"Hatchback", 7.5f, 13.0f, 160.0f, 205.0f, 45.0f},
        {"SportsCoupe", 3.5f, 6.5f, 250.0f, 300.0f, 40.0f},
        {"Suv", 6.0f, 11.0f, 180.0f, 215.0f, 50.0f},
        {"Pickup", 7.0f, 13.0f, 160.0f, 190.0f, 52.0f},
        {"PoliceSedan", 5.0f, 9.0f, 200.0f, 245.0f, 45.0f},
        {"Uaz3962Ambulance", 15.0f, 40.0f, 105.0f, 130.0f, 60.0f},
        {"Paz32054", 20.0f, 55.0f, 100.0f, 115.0f, 70.0f},
    };
    for (const Figures& f : table) {
        SCOPED_TRACE(f.car);
        Drive d;
        Tavik_CarControllerV3* car = d.Car(f.car, d.world.asphaltStart);
        ASSERT_NE(car, nullptr);
        // The car settles first, so that the drop onto its springs is not part of the timed run.
        d.RunUntil(1.0f, [] { return false; });
        Press(1.0f);
        // The limit lies above the slowest time the table allows, 55 s, so a slow but acceptable
        // car is not cut off.
        const float t100 = d.RunUntil(70.0f, [&] { return car->speed >= 100.0f; });
        // Top speed: full throttle until a few seconds bring no more, or the strip runs out.
        float top = car->speed;
        float sinceGain = 0.0f;
        d.RunUntil(90.0f, [&] {
            // Speed is compared with the last recorded top, not with the previous step, so small
            // gains add up until they pass 0.3 km/h. A car gaining less than about 0.06 km/h per
            // second therefore ends the run after 5 s.
            if (car->speed > top + 0.3f) {
                top = car->speed;
                sinceGain = 0.0f;
            } else {
                sinceGain += Step;
            }
            return sinceGain > 5.0f || car->GetTransform()->GetPosition().z > 3800.0f;
        });
        // Picks up a last gain of up to 0.3 km/h that was too small to be recorded in the loop.
        top = std::max(top, car->speed);
        Press(0.0f, 1.0f);
        ob::Vector3 at100(0.0f);
        bool passed = false;
        d.RunUntil(30.0f, [&] {
            // Braking starts at top speed, but the distance is counted from the first step at or
            // below 100 km/h, so fast and slow cars are measured alike.
            if (!passed && car->speed <= 100.0f) {
                passed = true;
                at100 = car->GetTransform()->GetPosition();
            }
            return car->speed < 0.5f;
        });
        // Straight-line distance. If the car never came down to 100 km/h, at100 is still the
        // origin and this number means nothing; the check of passed reports that case.
        const float stop = ob::Vec3::Magnitude(car->GetTransform()->GetPosition() - at100);
        EXPECT_GE(t100, f.fastest0to100);
        EXPECT_LE(t100, f.slowest0to100);
        EXPECT_GE(top, f.lowestTop);
        EXPECT_LE(top, f.highestTop);
        EXPECT_TRUE(passed);
        EXPECT_LE(stop, f.longestStop);
        EXPECT_GT(stop, 25.0f) << "no car stops from 100 km/h in less than 25 m on asphalt";

        // A fresh car on a lane of its own: up to 50 km/h, then a steady half-lock turn.
        ob::DestroyImmediate(car->GetGameObject());
        car = d.Car(f.car, d.world.asphaltStart + ob::Vector3(-100.0f, 0.0f, 0.0f));
        // The full brake of the stopping run is still pressed and has to be released before the
        // new car settles.
        Press(0.0f);
        d.RunUntil(1.0f, [] { return false; });
        Press(1.0f);
        d.RunUntil(30.0f, [&] { return car->speed >= 50.0f; });
        const ob::Vector3 heading = car->GetTransform()->Forward();
        float lowestUp = 1.0f;
        d.RunUntil(5.0f, [&] {
            // Throttle grows with the speed missing: none at 50 km/h or more, 0.3 at 47, and never
            // above 0.5, reached at 45. It is set again on each step because cornering changes the
            // speed.
            Press(std::clamp((50.0f - car->speed) * 0.1f, 0.0f, 0.5f), 0.0f, 0.5f);
            // Keeps the worst lean of the whole turn, since a car that tips and falls back would
            // look fine at the end.
            lowestUp = std::min(lowestUp, ob::Vec3::Dot(car->GetTransform()->Up(), ob::Vec3::Up()));
            return false;
        });
        // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp.
        // The angle has no direction and stays within 0 to 180°, so a turn of 270° would read as
        // 90°.
        const float turned =
            glm::degrees(std::acos(std::clamp(ob::Vec3::Dot(heading, car->GetTransform()->Forward()), -1.0f, 1.0f)));
        EXPECT_GT(lowestUp, std::cos(glm::radians(12.0f))) << "the body leans but stays on its wheels";
        EXPECT_GT(turned, 45.0f) << "the car follows the turn";
        EXPECT_GT(car->speed, 25.0f) << "and keeps going";
    }
}
