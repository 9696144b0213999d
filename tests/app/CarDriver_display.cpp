/*
 * Checks by picture that a parked car's driver can be seen, both as the live figure and as a
 * replay of it. Three shots are taken from one eye point: the live driver, the car with the live
 * figure hidden, and the same car with the replay's proxies added. The middle shot is the baseline
 * for both comparisons, so anything else that changed between shots would count as a driver.
 * MeanChange reduces each pair to one number over a small rectangle around the head.
 */
#include "GameOnScreen.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "replay/playback/PlaybackSetup.h"
#include "replay/playback/Tavik_Recorder.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ob::app {
namespace {

using ob::test::Keep;
using ob::test::Shoot;

constexpr double Step = 0.015;

// How much two pictures differ inside `rect`: the summed colour change per pixel, averaged.
float MeanChange(const Texture2D& a, const Texture2D& b, const test::ScreenRect& rect) {
    float sum = 0.0f;
    int count = 0;
    // The rectangle is clamped to the size of a alone, so b must be at least as large.
    for (int y = std::max(rect.y0, 0); y < std::min(rect.y1, a.Height()); ++y) {
        for (int x = std::max(rect.x0, 0); x < std::min(rect.x1, a.Width()); ++x) {
            // Rectangle rows count down from the top while GetPixel counts up from the bottom: in
            // a picture 400 high, y = 0 reads row 399. Alpha is left out of the sum.
            const Color p = a.GetPixel(x, a.Height() - 1 - y), q = b.GetPixel(x, b.Height() - 1 - y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            ++count;
        }
    }
    // A rectangle wholly outside the picture gives 0, which fails the EXPECT_GT checks below
    // instead of dividing by zero.
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}

// The Sedan's driver is seen through the driver's window; a replay of the car shows it in the same
// place on its proxy bones, drawn by the OpenGL renderer.
TEST(CarDriverDisplayTest, TheDriverShowsThroughTheWindowLiveAndReplayed) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Car driver test", 640, 400, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        // The inner block makes the game go out of scope before the layers are reset and before
        // the window it was built on.
        test::GameOnScreen game(*window);
        Engine& engine = game.engine;
        RegisterPlaybackComponents();
        TestWorld world = TestWorld::Build();
        test::CreateStudio(Quat::Euler(40.0f, 60.0f, 0.0f));
        Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        Transform* driver = car->GetTransform()->Find("Driver");
        ASSERT_NE(driver, nullptr);
        Renderer* figure = driver->GetGameObject()->GetComponent<Renderer>();
        ASSERT_NE(figure, nullptr);
        // 60 ticks of 0.015 give the car 0.9 seconds to come to rest from its raised spawn point.
        for (int i = 0; i < 60; ++i) {
            engine.Tick(Step);
        }
        // A short recording of the car standing, played on proxies; the live car stays as it is.
        auto data = Tavik_ReplayData::Create();
        auto* recorder = GameObject::Create("Sedan recorder")->AddComponent<Tavik_Recorder>();
        recorder->carController = car;
        data->AddVehicle(recorder);
        ASSERT_EQ(data->Vehicles.size(), 1u);
        for (int i = 0; i < 20; ++i) {
            engine.Tick(Step);
            // Times are relative to the capture origin, and each frame is taken after its tick, so
            // it holds the pose just simulated.
            data->Capture(static_cast<float>(Time::GameTime() - data->CaptureOrigin()));
        }

        Transform* root = car->GetTransform();
        // The eye is given in the car's own space and worked out once, so it follows the car's
        // heading and is the same for every shot.
        const Vector3 eye = root->TransformPoint(Vector3(-3.2f, 1.2f, 0.2f));
        const Vector3 head = driver->Find("Driver Pelvis/Driver Spine/Driver Head")->GetPosition();
        auto live = Shoot(engine, eye, head);
        // Only the drawing is switched off, and it stays off for the replay shot, so a driver seen
        // there must come from the player.
        figure->forceRenderingOff = true;
        auto empty = Shoot(engine, eye, head);
        auto player = std::make_unique<Tavik_ReplayData::VehiclePlayer>(data->Vehicles[0], nullptr, false);
        // The end of the recording is the pose closest to the one in the live shot.
        player->Apply(data->Duration(), false);
        auto replayed = Shoot(engine, eye, head);
        ASSERT_TRUE(live && empty && replayed);
        Keep(*live, "car-driver-live.png");
        Keep(*empty, "car-driver-empty.png");
        Keep(*replayed, "car-driver-replayed.png");
        const test::ScreenRect around = test::AroundPoint(*Camera::GetMain(), head, 12);
        // The three channels are summed, so an average shift of 0.04 in each gives 0.12 and
        // passes.
        EXPECT_GT(MeanChange(*live, *empty, around), 0.1f) << "the driver's head shows through the window";
        EXPECT_GT(MeanChange(*replayed, *empty, around), 0.1f) << "the replay shows it where it was";
        player.reset();
    }
    Layers::Reset();
}

} // namespace
} // namespace ob::app
