/*
 * Checks the parts that hang on a car and react to its state: exhaust smoke and flames, mirror
 * camera, brake calipers, suspension arms and shadow holder. A test builds a car, writes its
 * fields or lets it settle, runs some frames and reads back the particles, lights, cameras or
 * transforms. Tests that write driver inputs use a car with ReplayDepth raised, while those about
 * wheel travel and heading use a plain one. The installed device and the settings outlive a single
 * test, so a test that changes them puts them back.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/input/DevicePlatform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderTexture.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/lights/Tavik_Caliper.h"
#include "vehicle/lights/Tavik_Exhaust.h"
#include "vehicle/lights/Tavik_Mirror.h"
#include "vehicle/lights/Tavik_ShadowRotConst.h"
#include "vehicle/lights/Tavik_SuspensionArm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using vehicle_test::Drive;
using Controller = Tavik_CarControllerV3;

// A device that reports a given amount of system memory.
class MemoryDevice : public ob::DevicePlatform {
public:
    explicit MemoryDevice(int megabytes) : megabytes(megabytes) {}
    int SystemMemorySize() override { return megabytes; }

private:
    int megabytes;
};

// A car whose state the test writes, as a replay would.
struct PuppetCar : Drive {
    Controller* car = nullptr;
    explicit PuppetCar(const char* name = "Sedan") {
        car = Car(name, {0.0f, 0.0f, 0.0f});
        // The first 0.1 s runs before ReplayDepth is raised, so the car and its parts go through
        // their start as usual; after that the fields hold what the test writes.
        Run(0.1f);
        car->ReplayDepth = 1;
    }
    Tavik_Exhaust* Exhaust() const {
        // Needs a child named "Exhaust", so it suits only cars made while particle effects are
        // allowed.
        return car->GetTransform()->Find("Exhaust")->GetGameObject()->GetComponent<Tavik_Exhaust>();
    }
};

TEST(AccessoryTest, SmokeCollidesOnlyOnDevicesWithMoreThan4000MB) {
    // The two sizes sit on either side of the limit: 4000 MB must leave collision off and 4001 MB
    // must turn it on.
    for (int megabytes : {4000, 4001}) {
        // Installed before the car is made, so the memory size is already in place when the
        // exhaust sets itself up.
        ob::DevicePlatform::Install(std::make_unique<MemoryDevice>(megabytes));
        PuppetCar world;
        Tavik_Exhaust* exhaust = world.Exhaust();
        ASSERT_NE(exhaust, nullptr);
        // With this switch off, missing collision would say nothing about the memory limit.
        ASSERT_TRUE(exhaust->EnableColission);
        EXPECT_EQ(exhaust->particle->collision.enabled, megabytes >= 4001) << megabytes << " MB";
    }
    // The installed device is shared by later tests; passing nullptr brings the platform's own one
    // back.
    ob::DevicePlatform::Install(nullptr);
    EXPECT_GT(ob::DevicePlatform::Current().SystemMemorySize(), 0) << "a desktop reads its own memory";
}

TEST(AccessoryTest, AnExhaustGoesWhenTheSettingsAskForNoParticleEffects) {
    Drive world;
    // Has to be set before the car is made, as the exhaust acts on it within the first frames.
    Tavik_Settings::Instance()->dontUseAnyParticleEffects = true;
    Controller* car = world.Car({0.0f, 0.0f, 0.0f});
    world.Run(0.05f);
    EXPECT_EQ(car->GetTransform()->Find("Exhaust"), nullptr);
    Tavik_Settings::ResetInstance();
}

TEST(AccessoryTest, SmokeFollowsTheThrottleAndStopsWhenFastOrOff) {
    PuppetCar world;
    Tavik_Exhaust* exhaust = world.Exhaust();
    ob::ParticleSystem& smoke = *exhaust->particle.Get();
    Controller& car = *world.car;
    car.engineRunning = true;
    car.speed = 5.0f;
    car.throttleInput = 0.0f;
    world.Run(0.05f);
    EXPECT_TRUE(smoke.emission.enabled);
    EXPECT_EQ(smoke.emission.rateOverTime, exhaust->minEmission);
    EXPECT_EQ(smoke.main.startSize.max, exhaust->minSize);
    // Half throttle already gives the full rate and speed, so the smoke does not grow in
    // proportion to the pedal over its whole travel.
    car.throttleInput = 0.5f;
    world.Run(0.05f);
    EXPECT_EQ(smoke.emission.rateOverTime, exhaust->maxEmission);
    EXPECT_EQ(smoke.main.startSpeed.max, exhaust->maxSpeed);
    // Throttle and engine stay as they were, so speed alone must stop the smoke; the limit lies
    // somewhere between 5 and 20.
    car.speed = 20.0f;
    world.Run(0.05f);
    EXPECT_FALSE(smoke.emission.enabled);
    // Speed goes back to a value that smoked before, which leaves the stopped engine as the only
    // reason for no smoke.
    car.speed = 5.0f;
    car.engineRunning = false;
    world.Run(0.05f);
    EXPECT_FALSE(smoke.emission.enabled);
}

TEST(AccessoryTest, FlamesPopAtMostHalfASecondAfterALiftAndBurnBlueAtBoost) {
    PuppetCar world;
    Tavik_Exhaust* exhaust = world.Exhaust();
    ASSERT_NE(exhaust->flame.Get(), nullptr);
    ASSERT_NE(exhaust->flameLight.Get(), nullptr);
    ob::ParticleSystem& flame = *exhaust->flame.Get();
    ob::Light& light = *exhaust->flameLight.Get();
    Controller& car = *world.car;
    car.engineRunning = true;
    car.engineRPM = 5200.0f;
    car.throttleInput = 0.8f;
    world.Run(0.1f);
    EXPECT_FALSE(flame.emission.enabled) << "no flames on the throttle";

    // The lift starts the pop. Revs stay at 5200 and the throttle at 0 through the whole loop, so
    // the flames must end by time and not by a change of input.
    car.throttleInput = 0.0f;
    float shown = 0.0f;
    for (int i = 0; i < 100; ++i) {
        world.engine.Tick(vehicle_test::Step);
        if (flame.emission.enabled) {
            shown += vehicle_test::Step;
            EXPECT_GT(light.intensity, 0.0f);
            EXPECT_EQ(flame.main.startColor.min, exhaust->flameColor);
            EXPECT_EQ(light.color, exhaust->flameColor);
        }
    }
    EXPECT_GT(shown, 0.45f);
    // A lit frame is counted whole, so the sum may pass half a second by one step; the last term
    // covers rounding in the repeated addition.
    EXPECT_LE(shown, 0.5f + vehicle_test::Step + 1e-4f);
    EXPECT_EQ(light.intensity, 0.0f) << "the light goes out with the flames";

    // Boost flames at any revs, blue.
    car.engineRPM = 1500.0f;
    car.boostInput = 0.75f;
    world.Run(0.05f);
    EXPECT_TRUE(flame.emission.enabled);
    EXPECT_EQ(flame.main.startColor.min, exhaust->boostFlameColor);
    EXPECT_EQ(light.color, exhaust->boostFlameColor);
    car.boostInput = 0.0f;
    world.Run(0.05f);
    EXPECT_FALSE(flame.emission.enabled);
    // Repeats the revs and the lift that popped above, now with the flag off, so the flag alone
    // makes the difference.
    car.useExhaustFlame = false;
    car.engineRPM = 5200.0f;
    car.throttleInput = 0.8f;
    world.Run(0.05f);
    car.throttleInput = 0.0f;
    world.Run(0.05f);
    EXPECT_FALSE(flame.emission.enabled) << "an AI driver's car does not pop";
}

TEST(AccessoryTest, MirrorMirrorsItsViewAndIsOffWhileTheCarIsNotControllable) {
    PuppetCar world;
    ob::GameObject* eye = ob::GameObject::Create("MirrorCamera", world.car->GetTransform());
    auto* camera = eye->AddComponent<ob::Camera>();
    camera->targetTexture = std::make_shared<ob::RenderTexture>(128, 64);
    // Taken before the mirror component is added, as it replaces the projection that the checks
    // compare with.
    const ob::Matrix4x4 plain = camera->ProjectionMatrix();
    eye->AddComponent<Tavik_Mirror>();
    world.Run(0.05f);
    EXPECT_TRUE(camera->HasCustomProjection());
    // Negating the X scale reverses the winding of every triangle on screen, so without inverted
    // culling the mirror would show back faces.
    EXPECT_TRUE(camera->invertCulling);
    EXPECT_FLOAT_EQ(camera->ProjectionMatrix()[0][0], -plain[0][0]) << "left and right swapped";
    EXPECT_FLOAT_EQ(camera->ProjectionMatrix()[1][1], plain[1][1]);
    EXPECT_EQ(camera->depth, Tavik_Mirror::EnabledDepth);
    EXPECT_TRUE(camera->IsEnabled());

    world.car->canControl = false;
    world.Run(0.05f);
    EXPECT_FALSE(camera->IsEnabled()) << "a replayed or AI-driven car draws no mirror";
    world.car->canControl = true;
    world.Run(0.05f);
    EXPECT_TRUE(camera->IsEnabled());
}

TEST(AccessoryTest, CalipersFollowTravelAndSteeringAndArmsTurnWithTheWheel) {
    Drive world;
    Controller* car = world.Car({0.0f, 0.0f, 0.0f});
    // Gives the car time to drop onto its wheels, which the arm checks further down rely on.
    world.Run(1.5f);
    Tavik_WheelCollider* wheel = car->FrontLeftWheelCollider.Get();
    ASSERT_NE(wheel, nullptr);
    ob::Transform* caliper = car->GetTransform()->Find("CaliperFL");
    ASSERT_EQ(caliper, nullptr) << "the caliper moved under its pivot";
    ob::Transform* pivot = wheel->GetTransform()->Find("Pivot_CaliperFL");
    ASSERT_NE(pivot, nullptr);
    ASSERT_NE(pivot->Find("CaliperFL"), nullptr);
    EXPECT_EQ(pivot->Find("CaliperFL")->GetLocalPosition(), ob::Vector3(0.0f));

    wheel->wheelCollider()->steerAngle(20.0f);
    // A step of 1 ms lets the pivot follow the new angle while the car hardly moves. The angle is
    // then compared with what the collider reports, not with 20, so the check holds even if the
    // car's own step rewrites it.
    world.engine.Tick(0.001f);
    ob::Vector3 hub;
    ob::Quaternion spin;
    wheel->wheelCollider()->GetWorldPose(hub, spin);
    EXPECT_LT(glm::length(pivot->GetPosition() - hub), 1e-4f);
    EXPECT_NEAR(ob::Quat::EulerAngles(pivot->GetLocalRotation()).y, wheel->wheelCollider()->steerAngle(), 1e-3f);
    EXPECT_NEAR(ob::Quat::EulerAngles(pivot->GetLocalRotation()).x, 0.0f, 1e-3f) << "never the wheel's spin";

    // The car settled on its wheels: the arm has turned up from level and still points at the hub.
    auto* arm = car->GetTransform()->Find("SuspensionArmFL")->GetGameObject()->GetComponent<Tavik_SuspensionArm>();
    ASSERT_NE(arm, nullptr);
    wheel->wheelCollider()->GetWorldPose(hub, spin);
    // In the arm's own space the hub must lie on the X axis: Y within 2 cm of 0, and X negative
    // for a left arm.
    const ob::Vector3 local = arm->GetTransform()->InverseTransformPoint(hub);
    // DeltaAngle folds the angle into -180 to 180. A raw 359 would pass the check for more than 3
    // degrees, but as -1 it rightly fails.
    const float turned = ob::Mathf::DeltaAngle(0.0f, ob::Quat::EulerAngles(arm->GetTransform()->GetLocalRotation()).z);
    EXPECT_GT(std::fabs(turned), 3.0f) << "the wheel rose as the car landed";
    EXPECT_NEAR(local.y, 0.0f, 0.02f) << "the arm points at the hub";
    EXPECT_LT(local.x, 0.0f) << "the left arm reaches out to the left";
}

TEST(AccessoryTest, ShadowHolderLooksDownAndTurnsOnlyWithTheHeading) {
    Drive world;
    Controller* car = world.Car({0.0f, 0.0f, 0.0f}, ob::Quat::Euler(0.0f, 30.0f, 0.0f));
    ob::GameObject* holder = ob::GameObject::Create("Shadow", car->GetTransform());
    holder->AddComponent<Tavik_ShadowRotConst>();
    world.Run(0.05f);
    // Kinematic, so that physics does not change the tilt set by hand on the next line.
    car->GetGameObject()->GetComponent<ob::Rigidbody>()->SetIsKinematic(true);
    car->GetTransform()->SetRotation(ob::Quat::Euler(15.0f, 30.0f, 20.0f));
    world.Run(0.02f);
    const ob::Vector3 forward = holder->GetTransform()->Forward();
    EXPECT_NEAR(forward.y, -1.0f, 1e-4f);
    const ob::Vector3 up = holder->GetTransform()->Up();
    // With forward pointing straight down, up lies flat and carries the heading: at 30 degrees it
    // is about (0.5, 0, 0.87), and atan2(0.5, 0.87) gives 30. Pitch 15 and roll 20 must not show
    // in it.
    EXPECT_NEAR(std::atan2(up.x, up.z) * ob::Mathf::Rad2Deg, 30.0f, 0.5f);
}

} // namespace
