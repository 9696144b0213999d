#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "support/DisplaySupport.h"
#include "support/Screenshots.h"
#include "support/TestWindow.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using ob::Vector3;

constexpr float Step = 0.015f;

// Mean brightness (r + g + b) / 3 of a block of the picture around (x, y), in pixels from the top left.
float Brightness(const ob::Texture2D& shot, int cx, int cy, int half) {
    float sum = 0.0f;
    int n = 0;
    for (int y = cy - half; y <= cy + half; ++y) {
        for (int x = cx - half; x <= cx + half; ++x) {
            const ob::Color c = shot.GetPixel(x, y);
            sum += (c.r + c.g + c.b) / 3.0f;
            ++n;
        }
    }
    return sum / static_cast<float>(n);
}

// Grey asphalt seen from straight above, with the asphalt layer's marks of two wheels (a long
// straight strip and a curve) drawn by the OpenGL renderer: the marked road is clearly darker than
// the clean road beside it, and a picture before the marks shows the road alike on both sides.
TEST(SkidmarksDisplayTest, MarkedAsphaltIsClearlyDarkerThanCleanAsphaltBesideIt) {
    std::string why;
    std::unique_ptr<ob::Window> window = ob::test::OpenTestWindow("Skidmarks test", 480, 480, why);
    if (!window) {
        OB_NO_DISPLAY(why);
    }
    {
        ResetVehicleState();
        ob::Engine engine;
        engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        RegisterTavikGroundMaterials();
        ob::test::CreateStudio(ob::Quat::Euler(60.0f, 30.0f, 0.0f));
        ob::GameObject* road = ob::GameObject::Create("Asphalt");
        road->AddComponent<ob::MeshFilter>()->SetSharedMesh(ob::Primitives::Plane(20.0f));
        auto asphalt = std::make_shared<ob::Material>("Standard");
        asphalt->SetColor("_Color", ob::Color{0.42f, 0.42f, 0.44f, 1.0f});
        road->AddComponent<ob::MeshRenderer>()->SetSharedMaterial(asphalt);
        Tavik_SkidmarksManager* manager = Tavik_SkidmarksManager::Instance();
        engine.Tick(Step);
        ASSERT_EQ(manager->skidmarks.size(), 7u);

        const Vector3 eye(0.0f, 6.0f, 0.0f), target(0.0f, 0.0f, 0.001f);
        auto clean = ob::test::Shoot(engine, eye, target);
        ASSERT_NE(clean, nullptr);
        const Vector3 up(0.0f, 1.0f, 0.0f);
        int strip = -1, curve = -1;
        for (int i = 0; i <= 40; ++i) {
            const float z = -4.0f + 0.2f * static_cast<float>(i);
            strip = manager->AddSkidMark({-0.8f, 0.0f, z}, up, 1.0f, strip, 0, 0.6f, nullptr, nullptr);
            curve =
                manager->AddSkidMark({1.5f + std::sin(z * 0.5f), 0.0f, z}, up, 0.5f, curve, 0, 0.3f, nullptr, nullptr);
        }
        ASSERT_GT(manager->skidmarks[0]->visibleCount, 70);
        auto marked = ob::test::Shoot(engine, eye, target);
        ASSERT_NE(marked, nullptr);
        ob::test::Keep(*clean, "skidmarks-clean.png");
        ob::test::Keep(*marked, "skidmarks-marked.png");

        // The camera looks down with +X to the right of the picture, so the straight strip at
        // x = -0.8 m lies left of the centre; 6 m up with a 40 degree view, a metre is ~90 pixels.
        const int w = marked->Width(), h = marked->Height();
        const float pixelsPerMetre = static_cast<float>(h) / (2.0f * 6.0f * std::tan(20.0f * 3.14159265f / 180.0f));
        const int stripX = w / 2 - static_cast<int>(std::lround(0.8f * pixelsPerMetre));
        // Between the two strips, at x = 0, the road is clean.
        const int besideX = w / 2;
        const float onMark = Brightness(*marked, stripX, h / 2, 8);
        const float beside = Brightness(*marked, besideX, h / 2, 8);
        const float before = Brightness(*clean, stripX, h / 2, 8);
        EXPECT_GT(beside, 0.2f) << "the road is lit";
        EXPECT_NEAR(before, beside, 0.03f) << "the road looked alike there before the marks";
        EXPECT_LT(onMark, beside * 0.8f) << "marked " << onMark << " against clean " << beside;
    }
}

} // namespace
