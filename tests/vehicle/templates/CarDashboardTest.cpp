/*
 * Checks the dashboard at two levels: the pixels of the generated dial faces, and the needles and
 * interior light of each built-in car after its cockpit updates. Car values are written straight
 * into the controller, then Update is called by hand, so no engine tick is involved. Needle
 * rotations and face pixels are both reduced to a direction from the dial's centre, which lets a
 * test ask whether a needle really points at a painted tick.
 */
#include "vehicle/templates/CarDashboard.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/render/Light.h"
#include "platform/render/Texture2D.h"
#include "support/VehicleTestReset.h"
#include "vehicle/TestWorld.h"
#include "vehicle/dashboard/Tavik_DashboardObjects.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The needle's pointing as the driver sees it (x right, y up), from its local rotation on the face.
ob::Vector2 Pointing(const ob::GameObject& needle) {
    // A needle at identity rotation points along its local up, so rotating that axis gives its
    // direction; z is dropped because only the angle on the face matters.
    const ob::Vector3 up = needle.GetTransform()->GetLocalRotation() * ob::Vec3::Up();
    return glm::normalize(ob::Vector2(up.x, up.y));
}

// The radius is a fraction of the half width, and y is subtracted because pixel rows count
// downwards. On a 128 pixel face, straight up at radius 0.81 reads column 64 and row floor(64 -
// 51.84) = 12.
float Brightness(const ob::Texture2D& face, ob::Vector2 direction, float radius) {
    const float half = static_cast<float>(face.Width()) * 0.5f;
    const ob::Color c = face.GetPixel(static_cast<int>(std::floor(half + direction.x * radius * half)),
                                      static_cast<int>(std::floor(half - direction.y * radius * half)));
    return (c.r + c.g + c.b) / 3.0f;
}

// Angles run clockwise from straight up, hence sine for x and cosine for y; 0 degrees of travel is
// the rest direction.
ob::Vector2 Travel(float degrees) {
    const float a = glm::radians(CarDashboard::RestDirection + degrees);
    return {std::sin(a), std::cos(a)};
}

TEST(CarDashboardTest, EveryCatalogueCarHasLitDialsAheadOfTheDriverAndAnInteriorLight) {
    ob::Engine engine;
    ResetVehicleState();
    TestWorld world = TestWorld::Build();
    const auto speedFace = CarDashboard::Face(128, CarDashboard::SpeedTickDegrees);
    const auto revFace = CarDashboard::Face(128, CarDashboard::RevTickDegrees);
    for (const char* name : CarTemplates::BuiltInCars) {
        SCOPED_TRACE(name);
        Tavik_CarControllerV3* car = CarTemplates::Spawn(name, world.asphaltStart + ob::Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        auto* cockpit = car->GetGameObject()->GetComponentInChildren<Tavik_DashboardObjects>();
        ASSERT_NE(cockpit, nullptr);
        EXPECT_EQ(cockpit->carController.Get(), car);
        ASSERT_TRUE(cockpit->speedDial.dial);
        ASSERT_TRUE(cockpit->rPMDial.dial);
        ASSERT_EQ(cockpit->interiorLights.size(), 1u);
        ob::Light* light = cockpit->interiorLights[0].light.Get();
        ASSERT_NE(light, nullptr);

        // Ahead of the front seats, on the driver's (left) side, inside the car.
        const ob::Vector3 panel = cockpit->GetTransform()->GetLocalPosition();
        EXPECT_LT(panel.x, 0.0f) << "the wheel is on the left";
        EXPECT_GT(panel.z, 0.0f);

        // At rest both needles point at their faces' first tick; driving turns them clockwise to the tick
        // of the value.
        car->speed = 100.0f;
        car->engineRPM = 3000.0f;
        car->lowBeamHeadLightsOn = true;
        cockpit->Update();
        const ob::Vector2 speedPointing = Pointing(*cockpit->speedDial.dial);
        // Both vectors have unit length, so the dot product is the cosine of the angle between
        // them and the needle may be at most half a degree out. A speed of 100 is expected to give
        // 100 degrees of travel.
        EXPECT_GT(glm::dot(speedPointing, Travel(100.0f)), std::cos(glm::radians(0.5f)));
        // Samples along the measured needle direction, not the ideal one, so the dial's movement
        // and the face's artwork must agree.
        EXPECT_GT(Brightness(*speedFace, speedPointing, 0.81f), 0.5f) << "the 100 km/h tick";
        const ob::Vector2 revPointing = Pointing(*cockpit->rPMDial.dial);
        // 3000 rpm over 150 degrees makes one degree of travel worth 20 rpm.
        EXPECT_GT(glm::dot(revPointing, Travel(150.0f)), std::cos(glm::radians(0.5f)));
        EXPECT_GT(Brightness(*revFace, revPointing, 0.81f), 0.5f) << "the 3000 rpm tick";
        EXPECT_FLOAT_EQ(light->intensity, CarDashboard::InteriorLightIntensity);
        car->lowBeamHeadLightsOn = false;
        cockpit->Update();
        EXPECT_FLOAT_EQ(light->intensity, 0.0f);
        // Every car spawns at the same point, so this one has to go before the next is made.
        ob::DestroyImmediate(car->GetGameObject());
    }
}

TEST(CarDashboardTest, FacesAreTickedOverTheSweepOnly) {
    const auto face = CarDashboard::Face(128, CarDashboard::SpeedTickDegrees);
    for (float degrees = 0.0f; degrees <= CarDashboard::Sweep; degrees += CarDashboard::SpeedTickDegrees) {
        EXPECT_GT(Brightness(*face, Travel(degrees), 0.81f), 0.5f) << degrees;
        // Ten degrees past each tick must be dark, which shows that the bright samples are
        // separate marks and not a continuous ring.
        EXPECT_LT(Brightness(*face, Travel(degrees + 10.0f), 0.81f), 0.2f) << degrees + 10.0f;
    }
    EXPECT_LT(Brightness(*face, Travel(315.0f), 0.81f), 0.2f) << "nothing below the gap";
}

} // namespace
