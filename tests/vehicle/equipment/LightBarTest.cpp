#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_AICarControllerBase.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/equipment/FlareByDistance.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/equipment/Tavik_PoliceSiren.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vehicle_test::Drive;

// A bar of `lamps` lamps on its own object, woken, with every lamp made visible at once.
struct Bar : Drive {
    FlareManager* bar = nullptr;
    std::vector<FlareByDistance*> lamps;

    explicit Bar(int count) {
        ob::GameObject* root = ob::GameObject::Create("Bar");
        root->SetActive(false);
        bar = root->AddComponent<FlareManager>();
        for (int i = 0; i < count; ++i) {
            ob::GameObject* lamp = ob::GameObject::Create("Lamp" + std::to_string(i), root->GetTransform());
            lamp->AddComponent<ob::LensFlare>()->brightness = 0.0f;
            auto* flare = lamp->AddComponent<FlareByDistance>();
            bar->flares.emplace_back(flare);
            lamps.push_back(flare);
        }
        root->SetActive(true);
    }
    // The lamp the chase lit, read from what the lamps were faded to.
    int Lit() const {
        int lit = -1;
        for (size_t i = 0; i < lamps.size(); ++i) {
            if (lamps[i]->lastValue > 0.0f) {
                EXPECT_EQ(lit, -1) << "one lamp at a time";
                lit = static_cast<int>(i);
            }
        }
        return lit;
    }
    // Every lamp sees the camera from 1 m: its visible brightness is its strength.
    void Visible() {
        for (FlareByDistance* lamp : lamps) {
            lamp->MaxFlash = lamp->strength;
        }
    }
};

TEST(LightBarTest, ChaseLightsEachLampInTurnForTheSwitchInterval) {
    Bar b(3);
    b.bar->switchInterval = 0.3f;
    b.bar->ChangeState();
    ASSERT_TRUE(b.bar->Active);
    std::vector<int> seen;
    for (int frame = 0; frame < 130; ++frame) {
        b.Visible();
        b.engine.Tick(0.01);
        if (b.bar->litIndex >= 0 && (seen.empty() || seen.back() != b.bar->litIndex)) {
            seen.push_back(b.bar->litIndex);
        }
    }
    // 1.3 s at 0.3 s a lamp: the first lamp at once, then 1, 2, 0, 1.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(b.bar->litIndex, 1);
    for (FlareByDistance* lamp : b.lamps) {
        EXPECT_TRUE(lamp->GetGameObject()->ActiveSelf());
    }
}

TEST(LightBarTest, WritingActiveAsAReplayDoesStartsAndStopsTheBar) {
    Bar b(2);
    b.bar->Active = true;
    b.Run(0.1f);
    EXPECT_GE(b.bar->litIndex, 0);
    b.bar->Active = false;
    b.Run(0.1f);
    EXPECT_EQ(b.bar->litIndex, -1);
    for (FlareByDistance* lamp : b.lamps) {
        EXPECT_FALSE(lamp->GetGameObject()->ActiveSelf()) << "lamps are hidden while the bar is off";
    }
}

TEST(LightBarTest, ABrokenBarNeverLightsAgain) {
    Bar b(2);
    b.bar->ChangeState();
    b.Run(0.1f);
    b.bar->DetachFlares();
    EXPECT_TRUE(b.bar->Broken);
    EXPECT_FALSE(b.bar->Active);
    b.bar->ChangeState();
    b.bar->Active = true;
    b.Run(0.5f);
    EXPECT_EQ(b.bar->litIndex, -1);
    for (FlareByDistance* lamp : b.lamps) {
        EXPECT_FALSE(lamp->GetGameObject()->ActiveSelf());
    }
}

TEST(LightBarTest, ABarWithoutLampsRunsWithoutAChase) {
    Bar b(0);
    b.bar->ChangeState();
    b.Run(1.0f);
    EXPECT_TRUE(b.bar->Active);
    EXPECT_EQ(b.bar->litIndex, -1);
}

// A police car with a lamp on its roof, the camera rig, and a wall between two spots on the road.
struct Glare : Drive {
    Tavik_CarControllerV3* car = nullptr;
    FlareByDistance* lamp = nullptr;
    ob::Camera* camera = nullptr;
    Tavik_Camera* rig = nullptr;

    Glare() {
        car = Car({0.0f, 0.0f, 0.0f});
        Tavik::RegisterPlayerVehicle(car, true);
        rig = Tavik_Camera::CreateRig();
        Run(0.5f);
        ob::GameObject* object = ob::GameObject::Create("Lamp", car->GetTransform());
        object->GetTransform()->SetLocalPosition({0.0f, 1.6f, 0.0f});
        lamp = object->AddComponent<FlareByDistance>();
        lamp->strength = 10.0f;
        Tavik_SceneManager* manager = Tavik_SceneManager::Instance();
        camera = manager->activeMainCamera.Get();
        if (rig != nullptr) {
            manager->activePlayerCamera = rig;
        }
    }
    // MaxFlash with the camera at `at` looking at `target` in the given mode.
    float From(const ob::Vector3& at, const ob::Vector3& target, Tavik_Camera::CameraMode mode) {
        rig->cameraMode = mode;
        camera->GetTransform()->SetPosition(at);
        camera->GetTransform()->SetForward(target - at);
        lamp->RefreshVisibility();
        return lamp->MaxFlash;
    }
    ob::Vector3 Lamp() const { return lamp->GetTransform()->GetPosition(); }
};

TEST(LightBarTest, GlareShowsFromAChaseCameraButNotFromInsideTheOwnCar) {
    Glare g;
    ASSERT_NE(g.camera, nullptr);
    ASSERT_NE(g.rig, nullptr);
    const ob::Vector3 behind = g.Lamp() + ob::Vector3(0.0f, 1.0f, -8.0f);
    const float chase = g.From(behind, g.Lamp(), Tavik_Camera::CameraMode::TPS);
    EXPECT_GT(chase, 0.0f);
    EXPECT_NEAR(chase, g.lamp->strength / glm::length(g.Lamp() - behind), 0.05f) << "strength over the depth";
    EXPECT_EQ(g.From(behind, g.Lamp(), Tavik_Camera::CameraMode::FPS), 0.0f);
    EXPECT_EQ(g.From(behind, g.Lamp(), Tavik_Camera::CameraMode::WHEEL), 0.0f);
}

TEST(LightBarTest, ALampOnOrBehindTheCameraPlaneShowsNoGlare) {
    Glare g;
    const ob::Vector3 at = g.Lamp() + ob::Vector3(0.0f, 0.0f, -5.0f);
    // Looking away: the lamp is behind the camera.
    EXPECT_EQ(g.From(at, at + ob::Vector3(0.0f, 0.0f, -1.0f), Tavik_Camera::CameraMode::TPS), 0.0f);
    // Beside the camera on its plane.
    EXPECT_EQ(g.From(g.Lamp() + ob::Vector3(3.0f, 0.0f, 0.0f), g.Lamp() + ob::Vector3(3.0f, 0.0f, 5.0f),
                     Tavik_Camera::CameraMode::TPS),
              0.0f);
}

TEST(LightBarTest, AWallBetweenTheCameraAndAnOffAxisLampHidesIt) {
    Glare g;
    // The camera looks straight ahead; the lamp is far off to its side behind a wall: the depth along
    // the view is short, the lamp itself far.
    const ob::Vector3 at = g.Lamp() + ob::Vector3(-20.0f, 0.0f, -2.0f);
    ob::GameObject* wall = ob::GameObject::Create("Wall");
    wall->GetTransform()->SetPosition(g.Lamp() + ob::Vector3(-10.0f, 0.0f, -1.0f));
    wall->AddComponent<ob::BoxCollider>()->SetSize({0.3f, 6.0f, 6.0f});
    g.Run(0.03f);
    EXPECT_EQ(g.From(at, at + ob::Vector3(0.0f, 0.0f, 1.0f), Tavik_Camera::CameraMode::TPS), 0.0f);
    ob::DestroyImmediate(wall);
    g.Run(0.03f);
    EXPECT_GT(g.From(at, at + ob::Vector3(0.0f, 0.0f, 1.0f), Tavik_Camera::CameraMode::TPS), 0.0f);
}

TEST(PoliceSirenTest, RedFlashesInEvenSecondsAndBlueInOddOnes) {
    Drive d;
    ob::GameObject* object = ob::GameObject::Create("Siren");
    auto* siren = object->AddComponent<Tavik_PoliceSiren>();
    ob::GameObject* red = ob::GameObject::Create("Red", object->GetTransform());
    ob::GameObject* blue = ob::GameObject::Create("Blue", object->GetTransform());
    siren->redLights.emplace_back(red->AddComponent<ob::Light>());
    siren->blueLights.emplace_back(blue->AddComponent<ob::Light>());
    siren->redLights[0]->intensity = 0.0f;
    siren->blueLights[0]->intensity = 0.0f;
    struct Case {
        double time;
        bool on;
        float red, blue; // intensities after a frame long enough to reach the target
    };
    const Case cases[] = {
        {0.01, true, 1.0f, 0.0f}, // even second, k = 0: red up, blue left as it was (0)
        {0.06, true, 0.0f, 0.0f}, // even second, k = 1: red down, blue down
        {1.06, true, 0.0f, 1.0f}, // odd second, k = 0: blue up
        {1.11, true, 0.0f, 0.0f}, // odd second, k = 2: both down
        {1.16, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        siren->SetSiren(c.on);
        siren->Step(c.time, 1.0f);
        EXPECT_FLOAT_EQ(siren->redLights[0]->intensity, c.red) << c.time;
        EXPECT_FLOAT_EQ(siren->blueLights[0]->intensity, c.blue) << c.time;
    }
    // Blue is left alone while red flashes.
    siren->SetSiren(true);
    siren->Step(1.06, 1.0f);
    siren->Step(2.11, 1.0f);
    EXPECT_FLOAT_EQ(siren->blueLights[0]->intensity, 1.0f);
    EXPECT_FLOAT_EQ(siren->redLights[0]->intensity, 1.0f);
}

// A chase driver the test steers by hand.
class TestDriver final : public Tavik_AICarControllerBase {
    OB_COMPONENT(TestDriver)

public:
    TestDriver() = default;
};

TEST(PoliceSirenTest, AnAIPoliceCarWithoutATargetStaysDark) {
    Drive d;
    ob::GameObject* car = ob::GameObject::Create("PoliceCar");
    auto* driver = car->AddComponent<TestDriver>();
    ob::GameObject* object = ob::GameObject::Create("Siren", car->GetTransform());
    auto* siren = object->AddComponent<Tavik_PoliceSiren>();
    auto* red = object->AddComponent<ob::Light>();
    red->intensity = 0.0f;
    siren->redLights.emplace_back(red);
    d.Run(0.03f);
    siren->SetSiren(true);
    for (double t = 0.0; t < 2.0; t += 0.01) {
        siren->Step(t, 0.01f);
        EXPECT_EQ(red->intensity, 0.0f) << t;
    }
    EXPECT_EQ(siren->sirenMode, Tavik_PoliceSiren::SirenMode::Off);
    driver->targetChase = car->GetTransform();
    siren->Step(0.0, 0.01f);
    EXPECT_EQ(siren->sirenMode, Tavik_PoliceSiren::SirenMode::On) << "a chase switches the lights on";
    for (double t = 0.0; t < 1.0; t += 0.01) {
        siren->Step(t, 0.01f);
    }
    EXPECT_GT(red->intensity, 0.0f);
}

} // namespace
