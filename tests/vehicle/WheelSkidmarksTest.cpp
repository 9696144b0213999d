/*
 * Throws a scripted car into a handbrake turn and compares the marks on the ground with the
 * samples its wheels emit. The player car's wheels share one manager and signal SkidmarkRecorded
 * for new sections, while a traffic car slides too but gets neither manager nor marks. Both tests
 * run the car for 0.1 s before reading its wheels, because the manager is looked up while the car
 * runs.
 */
#include "DriveFixture.h"

#include "platform/core/GameObject.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vehicle_test;

namespace {

std::vector<Tavik_WheelCollider*> WheelsOf(Tavik_CarControllerV3* car) {
    return car->GetGameObject()->GetComponentsInChildren<Tavik_WheelCollider>(true);
}

// Up to speed in a straight line, then full lock with the handbrake.
void HandbrakeTurn(Drive& drive) {
    Press(1.0f);
    drive.Run(4.0f);
    // These inputs are merely set here; the slide happens while the caller keeps running the
    // drive.
    Tavik_Inputs inputs;
    inputs.throttleInput = 0.3f;
    inputs.steerInput = 1.0f;
    inputs.handbrakeInput = 1.0f;
    Tavik_InputManager::ScriptInputs(inputs);
}

struct WheelSkidmarksTest : ::testing::Test {
    Drive drive;
};

TEST_F(WheelSkidmarksTest, AHandbrakeTurnOnAsphaltLeavesMarksAndRecordsEverySection) {
    Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart);
    drive.Run(0.1f);
    auto* manager = ob::FindObjectOfType<Tavik_SkidmarksManager>();
    ASSERT_NE(manager, nullptr) << "the first wheel made the settings' manager";
    EXPECT_EQ(ob::FindObjectsOfType<Tavik_SkidmarksManager>().size(), 1u) << "the other wheels found it";
    // Declared before the connections, so the connections are cut first on leaving the test and no
    // callback writes to a dead vector.
    std::vector<Tavik_ReplaySkidmarkSample> samples;
    std::vector<ob::ScopedConnection> connections;
    for (Tavik_WheelCollider* wheel : WheelsOf(car)) {
        EXPECT_EQ(wheel->SkidmarksManager(), manager);
        connections.push_back(
            wheel->SkidmarkRecorded.ConnectScoped([&](const Tavik_ReplaySkidmarkSample& s) { samples.push_back(s); }));
    }
    HandbrakeTurn(drive);
    drive.Run(1.5f);
    Tavik_Skidmarks* asphalt = manager->skidmarks[0].Get();
    ASSERT_NE(asphalt, nullptr);
    EXPECT_GT(asphalt->visibleCount, 20);
    ASSERT_EQ(static_cast<int>(samples.size()), asphalt->numMarks) << "one sample per new section";
    int continuing = 0;
    for (const Tavik_ReplaySkidmarkSample& s : samples) {
        EXPECT_EQ(s.Manager.Get(), manager);
        EXPECT_EQ(s.Ground, 0);
        EXPECT_GT(s.Intensity, 0.0f);
        EXPECT_FLOAT_EQ(s.Width, s.Wheel->width);
        EXPECT_EQ(s.Time, 0.0f);
        EXPECT_FALSE(s.ResetTo);
        continuing += s.Continues ? 1 : 0;
    }
    EXPECT_GT(continuing, static_cast<int>(samples.size()) / 2) << "strips continue step after step";
    for (const Tavik_Skidmarks::Section& section : asphalt->CaptureSections(car)) {
        ASSERT_TRUE(section.Wheel);
        EXPECT_EQ(section.Wheel->GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(), car);
    }

    // Marks of another ground: the trail ends and the next sample starts a new one.
    for (Tavik_WheelCollider* wheel : WheelsOf(car)) {
        // A wheel with lastSkidmark -1 has no trail to break. For the others, ground 3 differs
        // from the asphalt's 0, so the next step sees a change of ground.
        if (wheel->lastSkidmark >= 0) {
            wheel->lastSkidGround = 3;
        }
    }
    // Index of the first sample recorded after the change; the ASSERT_GT below keeps the access in
    // range.
    const size_t before = samples.size();
    drive.Run(2.0f * Step);
    ASSERT_GT(samples.size(), before);
    EXPECT_FALSE(samples[before].Continues);

    Tavik::CleanSkidmarks();
    EXPECT_EQ(asphalt->numMarks, 0);
}

TEST_F(WheelSkidmarksTest, ATrafficCarSkidsWithoutManagerOrMarks) {
    Tavik_CarControllerV3* car = drive.Car(drive.world.asphaltStart);
    // Set before the first run, since the wheels would otherwise fetch a manager as a player car's
    // do.
    car->vehicleRole = Tavik_CarControllerV3::VehicleRole::Traffic;
    drive.Run(0.1f);
    HandbrakeTurn(drive);
    drive.Run(1.5f);
    float slip = 0.0f;
    for (Tavik_WheelCollider* wheel : WheelsOf(car)) {
        EXPECT_EQ(wheel->SkidmarksManager(), nullptr);
        EXPECT_EQ(wheel->lastSkidmark, -1);
        // The largest slip of the wheels shows that the marks are missing because of the role, not
        // for want of sliding.
        slip = std::max(slip, wheel->totalSlip);
    }
    EXPECT_GT(slip, 0.25f) << "it did skid";
    EXPECT_EQ(ob::FindObjectOfType<Tavik_SkidmarksManager>(), nullptr);
}

} // namespace
