#include "GameOnScreen.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/TriangleCracker.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/Renderer.h"
#include "platform/render/ScreenCapture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace ob::app {
namespace {

using ob::test::ChangedPixels;
using ob::test::Keep;
using ob::test::Shoot;

constexpr float Step = 0.015f;
constexpr float CrashSpeedKmh = 70.0f;

// A Sedan at 70 km/h into the test world's wall under a loading-dock ledge at windscreen height,
// drawn by the OpenGL renderer: the nose meets the wall as the windscreen meets the ledge, so the
// crushed bonnet shows its damaged paint and the windscreen is gone, its shards lying free.
TEST(CrashGlassDisplayTest, WallHitUnderALedgeShowsDamagedPaintAndBurstsTheWindscreen) {
    std::string why;
    std::unique_ptr<Window> window = test::OpenTestWindow("Crash glass test", 640, 400, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        test::GameOnScreen game(*window);
        Engine& engine = game.engine;
        TestWorld world = TestWorld::Build();
        ob::test::CreateStudio(Quat::Euler(45.0f, -150.0f, 0.0f));

        Tavik_CarControllerV3* car =
            CarTemplates::Spawn("Sedan", world.wallFace - Vector3(0.0f, 0.0f, 20.0f) + Vector3(0.0f, 0.7f, 0.0f));
        ASSERT_NE(car, nullptr);
        for (int i = 0; i < 60; ++i) {
            engine.Tick(Step);
        }
        Transform* root = car->GetTransform();
        Transform* windscreenObject = root->Find("Windscreen");
        ASSERT_NE(windscreenObject, nullptr);
        auto* windscreen = windscreenObject->GetGameObject()->GetComponentInChildren<TriangleCracker>(true);
        ASSERT_NE(windscreen, nullptr) << "the windscreen is a pane that can burst";
        const Ref<TriangleCracker> pane(windscreen);
        const std::vector<Ref<Rigidbody>> shards = windscreen->Parts;
        const Bounds glass = windscreenObject->GetGameObject()->GetComponentInChildren<Renderer>(true)->GetBounds();

        // The ledge, like the wall without a renderer, so the camera sees the car: from the wall out
        // past where the crumpling nose stops, from a little over the bonnet's rear edge to above the
        // roof.
        const float ledgeBottom = glass.Min().y + 0.15f;
        const float ledgeTop = glass.Max().y + 0.4f;
        const float ledgeDepth = 1.6f;
        GameObject* ledge = GameObject::Create("Ledge");
        ledge->GetTransform()->SetPosition(
            {world.wallFace.x, (ledgeBottom + ledgeTop) * 0.5f, world.wallFace.z - ledgeDepth * 0.5f});
        ledge->AddComponent<BoxCollider>()->SetSize({4.0f, ledgeTop - ledgeBottom, ledgeDepth});

        const Vector3 eye(-5.0f, 2.2f, 2.5f), target(0.0f, 0.5f, 0.8f);
        auto before = Shoot(engine, root->TransformPoint(eye), root->TransformPoint(target));
        ASSERT_NE(before, nullptr);

        const float speed = CrashSpeedKmh / 3.6f;
        for (int i = 0; i < 400 && car->allDamage == 0.0f; ++i) {
            if (world.wallFace.z - root->GetPosition().z > 4.0f) {
                car->rigid->SetVelocity(root->Forward() * speed);
                car->rigid->SetAngularVelocity(Vector3(0.0f));
            }
            engine.Tick(Step);
        }
        ASSERT_GT(car->allDamage, 0.0f) << "the car hit";
        for (int i = 0; i < 90; ++i) {
            engine.Tick(Step);
        }

        EXPECT_TRUE(!pane || !pane->GetGameObject()->ActiveInHierarchy()) << "the windscreen burst";
        int freeShards = 0;
        for (const Ref<Rigidbody>& shard : shards) {
            freeShards +=
                shard && shard->GetGameObject()->ActiveInHierarchy() && shard->GetTransform()->GetParent() == nullptr
                    ? 1
                    : 0;
        }
        EXPECT_GE(freeShards, 6) << "its shards lie free";
        // The ledge takes much of the hit, so the bumper may come away with a dent; the bonnet is
        // crushed between them.
        Transform* hood = root->Find("Hood");
        ASSERT_NE(hood, nullptr);
        const auto* hoodPart = hood->GetGameObject()->GetComponent<Tavik_DetachablePart>();
        ASSERT_NE(hoodPart, nullptr);
        EXPECT_TRUE(hoodPart->ShowsDamagedLook()) << "the bonnet shows damaged paint";

        auto after = Shoot(engine, root->TransformPoint(eye), root->TransformPoint(target));
        ASSERT_NE(after, nullptr);
        Keep(*before, "crash-glass-before.png");
        Keep(*after, "crash-glass-after.png");
        EXPECT_GT(ChangedPixels(*before, *after), before->Width() * before->Height() / 40)
            << "the crash shows on screen";
    }
    Layers::Reset();
}

} // namespace
} // namespace ob::app
