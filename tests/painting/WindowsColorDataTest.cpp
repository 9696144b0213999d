#include "painting/WindowsColorData.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/render/Material.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Tint {
    const char* name;
    float inside;       // the material's "_IsInMaterial"
    ob::Color window;   // the car's window colour
    ob::Color expected; // "_BackgroundColor" afterwards
};

// The outer side takes the colour as it is; the inner side is lighter (each channel + 0.21, held
// to 0..1) and clearer (alpha × 0.75). Only exactly 1 marks an inner side.
TEST(WindowsColorDataTest, PaintMaterialTintsOuterSidesAsIsAndInnerSidesLighterAndClearer) {
    const Tint tints[] = {
        {"outer side", 0.0f, {0.9f, 0.5f, 0.1f, 0.8f}, {0.9f, 0.5f, 0.1f, 0.8f}},
        {"inner side, the red channel held at 1", 1.0f, {0.9f, 0.5f, 0.1f, 0.8f}, {1.0f, 0.71f, 0.31f, 0.6f}},
        {"inner side of a black tint", 1.0f, {0.0f, 0.0f, 0.0f, 1.0f}, {0.21f, 0.21f, 0.21f, 0.75f}},
        {"a flag of 0.5 is no inner side", 0.5f, {0.2f, 0.3f, 0.4f, 0.5f}, {0.2f, 0.3f, 0.4f, 0.5f}},
    };
    ob::Engine engine;
    for (const Tint& t : tints) {
        SCOPED_TRACE(t.name);
        ob::GameObject* car = ob::GameObject::Create("Car");
        auto* data = car->AddComponent<WindowsColorData>();
        data->windowColor = t.window;
        auto glass = std::make_shared<ob::Material>("Custom/CarGlassShader");
        glass->SetFloat("_IsInMaterial", t.inside);
        glass->SetColor("_Color", {0.3f, 0.3f, 0.3f, 0.3f});
        // Through the vehicle's own view of the tint data, as a damaged part calls it.
        WindowsColorDataBase* base = data;
        const std::shared_ptr<ob::Material> painted = base->PaintMaterial(glass);
        EXPECT_EQ(painted, glass);
        const ob::Color c = glass->GetColor("_BackgroundColor");
        EXPECT_NEAR(c.r, t.expected.r, 1e-6f);
        EXPECT_NEAR(c.g, t.expected.g, 1e-6f);
        EXPECT_NEAR(c.b, t.expected.b, 1e-6f);
        EXPECT_NEAR(c.a, t.expected.a, 1e-6f);
        // The main colour is the glass's own.
        EXPECT_EQ(glass->GetColor("_Color"), (ob::Color{0.3f, 0.3f, 0.3f, 0.3f}));
        ob::DestroyImmediate(car);
    }
}

TEST(WindowsColorDataTest, PaintMaterialReportsTheChangedMaterialToRecordingsAndPassesNullThrough) {
    ob::Engine engine;
    std::vector<std::shared_ptr<ob::Material>> reported;
    Tavik_ReplayHooks::NotifyMaterialChanged() = [&](const std::shared_ptr<ob::Material>& m) { reported.push_back(m); };
    ob::GameObject* car = ob::GameObject::Create("Car");
    auto* data = car->AddComponent<WindowsColorData>();
    auto glass = std::make_shared<ob::Material>("Custom/CarGlassShader");
    data->PaintMaterial(glass);
    EXPECT_EQ(data->PaintMaterial(nullptr), nullptr);
    Tavik_ReplayHooks::NotifyMaterialChanged() = nullptr;
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], glass);
    EXPECT_EQ(glass->GetColor("_BackgroundColor"), data->windowColor);
}

} // namespace
