#include "app/GameSetup.h"
#include "content/OblimarMap.h"
#include "core/GamePause.h"
#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/dashboard/Tavik_UIDashboardDisplay.h"
#include "vehicle/lights/Tavik_Light.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ob::app {
namespace {

using ob::test::BrightnessAround;
using ob::test::ChangedPixels;
using ob::test::Keep;
using ob::test::Shoot;

constexpr double Frame = 1.0 / 60.0;

void Frames(Engine& engine, double seconds) {
    for (double t = 0.0; t < seconds; t += Frame) {
        engine.Tick(Frame);
    }
}

// A key pressed and let go as a player would, a frame each.
void Press(Engine& engine, KeyCode key) {
    Input::InjectKey(key, true);
    engine.Tick(Frame);
    Input::InjectKey(key, false);
    engine.Tick(Frame);
}

// The built-in map's daylight turned to dusk: the sun low, dim and orange, the sky and the ambient
// light dark.
void MakeDusk() {
    RenderSettings& look = RenderSettings::Current();
    if (Light* sun = look.sun.Get()) {
        sun->GetTransform()->SetRotation(Quat::Euler(4.0f, -35.0f, 0.0f));
        sun->intensity = 0.12f;
        sun->color = {1.0f, 0.55f, 0.35f, 1.0f};
    }
    look.skyTopColor = {0.03f, 0.04f, 0.10f, 1.0f};
    look.skyHorizonColor = {0.22f, 0.13f, 0.12f, 1.0f};
    look.skyBottomColor = {0.03f, 0.03f, 0.03f, 1.0f};
    look.ambientSkyColor = {0.05f, 0.05f, 0.09f, 1.0f};
    look.ambientEquatorColor = {0.05f, 0.04f, 0.04f, 1.0f};
    look.ambientGroundColor = {0.02f, 0.02f, 0.02f, 1.0f};
    look.fogColor = look.skyHorizonColor;
}

// Where the interface draws `label`, in window pixels.
ob::test::ScreenRect Where(const Text& label) {
    const UIRect r = label.GetGameObject()->GetComponent<RectTransform>()->WorldBounds();
    return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.XMax()) + 1,
            static_cast<int>(r.YMax()) + 1};
}

// Bright red: a lit tail lamp's glass, not the dark red lens of an unlit one.
bool BrightRed(const Color& c) { return c.r > 0.6f && c.r > 2.0f * c.g && c.r > 2.0f * c.b; }

// The built-in map at dusk, as a player drives it with the keyboard, drawn by the OpenGL renderer:
// the HUD's labels are on the screen, the low-beam key lights the road ahead of the car, and braking
// lights its tail lamps bright red.
TEST(DuskDriveDisplayTest, AtDuskTheHudShowsAndTheLampsLightTheRoadAndTheTail) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Dusk drive test", 640, 360, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        ResetVehicleState();
        GameState::InitializeApplication();
        GamePause::ResetSession();
        PhysicsTimePolicy::ResetSession();
        // Keyboard and mouse, as the settings screen stores it.
        Prefs::SetInt("DRP_Controls", 4);
        Engine engine;
        Physics::World();
        engine.AddModule(std::make_unique<RenderSystem>(window.get()));
        Input::SetScreenSize({static_cast<float>(window->Width()), static_cast<float>(window->Height())});
        RegisterGame(engine);
        engine.Scenes().LoadScene(OblimarMap::SceneName);
        // The load, the car settling on its wheels, the engine starting.
        Frames(engine, 3.0);
        ASSERT_EQ(engine.Scenes().GetActiveScene()->GetName(), OblimarMap::SceneName);
        Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
        ASSERT_NE(manager, nullptr);
        Tavik_CarControllerV3* car = manager->activePlayerVehicle.Get();
        ASSERT_NE(car, nullptr);
        Tavik_UIDashboardDisplay* hud = manager->activePlayerCanvas.Get();
        ASSERT_NE(hud, nullptr);
        MakeDusk();
        // The test places the camera itself.
        if (Tavik_Camera* rig = manager->activePlayerCamera.Get()) {
            rig->SetEnabled(false);
        }
        Camera* camera = Camera::GetMain();
        ASSERT_NE(camera, nullptr);
        Transform* root = car->GetTransform();

        // From behind and above, looking at the road 8 m ahead.
        const Vector3 behindAbove(0.0f, 3.0f, -5.0f);
        Vector3 ahead = root->TransformPoint({0.0f, 0.0f, 8.0f});
        ahead.y = OblimarMap::SurfaceHeight;
        std::shared_ptr<Texture2D> dark = Shoot(engine, root->TransformPoint(behindAbove), ahead, Frame);
        ASSERT_NE(dark, nullptr);

        // Each label of the HUD shows: taking it away changes the pixels where it is drawn.
        for (const Ref<Text>* label : {&hud->KMHLabel, &hud->RPMLabel, &hud->GearLabel}) {
            ASSERT_TRUE(*label);
            GameObject* object = (*label)->GetGameObject();
            ASSERT_TRUE(object->ActiveInHierarchy()) << object->GetName();
            object->SetActive(false);
            std::shared_ptr<Texture2D> without = Shoot(engine, root->TransformPoint(behindAbove), ahead, Frame);
            object->SetActive(true);
            EXPECT_GT(ChangedPixels(*dark, *without, Where(**label)), 12)
                << object->GetName() << " \"" << (*label)->GetText() << "\" is on the screen";
        }

        // The low-beam key: the road ahead brightens.
        const KeyCode lowBeam = Tavik_Settings::Instance()->lowBeamHeadlightsKB;
        Press(engine, lowBeam);
        ASSERT_TRUE(car->lowBeamHeadLightsOn);
        Frames(engine, 1.0);
        std::shared_ptr<Texture2D> lit = Shoot(engine, root->TransformPoint(behindAbove), ahead, Frame);
        Keep(*dark, "dusk-lamps-off.png");
        Keep(*lit, "dusk-lamps-on.png");
        const float before = BrightnessAround(*dark, *camera, ahead, 8);
        const float after = BrightnessAround(*lit, *camera, ahead, 8);
        EXPECT_GT(after, before + 0.04f) << "road " << before << " dark, " << after << " lit";
        EXPECT_GT(after, 3.0f * before) << "road " << before << " dark, " << after << " lit";

        // Moving off, then the brake: seen from behind, the tail lamps turn bright red.
        std::vector<Tavik_Light*> brakeLamps;
        for (Tavik_Light* lamp : car->GetGameObject()->GetComponentsInChildren<Tavik_Light>(true)) {
            if (lamp->lightType == Tavik_Light::LightType::BrakeLight) {
                brakeLamps.push_back(lamp);
            }
        }
        ASSERT_FALSE(brakeLamps.empty());
        auto redAtTail = [&](const Texture2D& shot) {
            int red = 0;
            for (Tavik_Light* lamp : brakeLamps) {
                ob::test::ForPixels(shot, ob::test::AroundPoint(*camera, lamp->GetTransform()->GetPosition(), 10),
                                    [&](const Color& c) { red += BrightRed(c) ? 1 : 0; });
            }
            return red;
        };
        const Vector3 behind(0.0f, 1.4f, -6.0f), tail(0.0f, 0.7f, -2.0f);
        Input::InjectKey(KeyCode::UpArrow, true);
        Frames(engine, 2.0);
        Input::InjectKey(KeyCode::UpArrow, false);
        engine.Tick(Frame);
        std::shared_ptr<Texture2D> rolling =
            Shoot(engine, root->TransformPoint(behind), root->TransformPoint(tail), Frame);
        const int redRolling = redAtTail(*rolling);
        ASSERT_GT(car->speed, 10.0f) << "the car is moving";
        Input::InjectKey(KeyCode::DownArrow, true);
        Frames(engine, 0.4);
        ASSERT_GE(car->brakeInput, 0.1f) << "the brake is down";
        std::shared_ptr<Texture2D> braking =
            Shoot(engine, root->TransformPoint(behind), root->TransformPoint(tail), Frame);
        const int redBraking = redAtTail(*braking);
        Input::InjectKey(KeyCode::DownArrow, false);
        Keep(*rolling, "dusk-tail-rolling.png");
        Keep(*braking, "dusk-tail-braking.png");
        EXPECT_GT(redBraking, 40) << "bright red pixels at the tail lamps while braking";
        EXPECT_GT(redBraking, 2 * redRolling + 20) << redRolling << " rolling with the low beam on";
    }
}

} // namespace
} // namespace ob::app
