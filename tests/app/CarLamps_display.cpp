/*
 * Renders two night pictures of one car from one fixed viewpoint and checks that its low beams
 * brighten the road. A visible road is laid over the test world and the ambient light and
 * background are made almost black, so the lamps stand out. The car settles first, because the
 * viewpoint is worked out from its pose. The dark picture must come first, since the lamps are
 * switched on between the shots and stay on.
 */
#include "GameOnScreen.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <memory>

namespace ob::app {
namespace {

using ob::test::BrightnessAround;

// At night, seen from behind and above the car, the road ahead is brighter with the head lamps on.
TEST(CarLampsDisplayTest, HeadLampsBrightenTheRoadAheadAtNight) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Car lamps test", 480, 320, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        // Lives in its own block inside the window's lifetime: the engine draws into the window,
        // so it must be destroyed first.
        test::GameOnScreen game(*window);
        Engine& engine = game.engine;
        TestWorld world = TestWorld::Build();
        // The test world only collides: a grey road that shows the light.
        GameObject* road = GameObject::Create("Road");
        road->GetTransform()->SetPosition(world.asphaltStart + Vector3(0.0f, 0.002f, 0.0f));
        road->AddComponent<MeshFilter>()->SetSharedMesh(Primitives::Plane(80.0f, 8));
        auto asphalt = std::make_shared<Material>("Standard");
        asphalt->SetColor("_Color", {0.35f, 0.35f, 0.36f, 1.0f});
        asphalt->SetFloat("_Glossiness", 0.2f);
        road->AddComponent<MeshRenderer>()->SetSharedMaterial(asphalt);
        RenderSettings& night = RenderSettings::Current();
        night.ambientMode = AmbientMode::Flat;
        night.ambientLight = {0.04f, 0.04f, 0.05f, 1.0f};
        GameObject* eye = GameObject::Create("Camera");
        eye->SetTag("MainCamera");
        auto* camera = eye->AddComponent<Camera>();
        camera->clearFlags = CameraClearFlags::SolidColor;
        camera->backgroundColor = {0.01f, 0.01f, 0.02f, 1.0f};
        camera->fieldOfView = 50.0f;

        const Vector3 start = world.asphaltStart;
        // Spawned 0.7 above the start; the 60 ticks below (60 x 0.015 = 0.9 s) let it drop before
        // its position is read.
        Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", start + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        for (int i = 0; i < 60; ++i) {
            engine.Tick(0.015);
        }
        car->ReplayDepth = 1; // its lamps follow what the test writes
        const Vector3 carAt = car->GetTransform()->GetPosition();
        Vector3 ahead = carAt + car->GetTransform()->Forward() * 7.0f;
        const Vector3 from = carAt - car->GetTransform()->Forward() * 5.0f + Vector3(0.0f, 3.0f, 0.0f);
        // The car's own height and pitch would put this point off the surface, so its height is
        // replaced by the road's.
        ahead.y = world.asphaltStart.y;
        std::shared_ptr<Texture2D> dark = ob::test::Shoot(engine, from, ahead);
        car->lowBeamHeadLightsOn = true;
        for (int i = 0; i < 60; ++i) {
            engine.Tick(0.015);
        }
        std::shared_ptr<Texture2D> lit = ob::test::Shoot(engine, from, ahead);
        ob::test::Keep(*dark, "car-lamps-off.png");
        ob::test::Keep(*lit, "car-lamps-on.png");
        // Both shots share `from` and `ahead`, so the same camera view locates the road point in
        // either picture.
        const float before = BrightnessAround(*dark, *camera, ahead);
        const float after = BrightnessAround(*lit, *camera, ahead);
        // The margin is absolute: a road at 0.05 in the dark must exceed 0.13 when lit.
        EXPECT_GT(after, before + 0.08f) << "road " << before << " dark, " << after << " lit";
    }
}

} // namespace
} // namespace ob::app
