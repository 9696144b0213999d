/*
 * Creates interface components by type name and fills their fields from JSON through the component
 * registry, then reads the results back through the concrete classes. It covers an enum, vectors,
 * a float, a colour and an object handle, which needs a resolver in the read context.
 */
#include "UITestSupport.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/Outline.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UIComponents.h"

namespace ob::test {
namespace {

using UIComponentsTest = UIFixture;

// What a scene file does: components by type name, fields from JSON (enums as numbers, handles
// as the file's object ids).
TEST_F(UIComponentsTest, SceneFilesCanCreateAndFillThem) {
    // Has to come first: the lookups by type name below depend on the registered types.
    UI::RegisterComponents();
    GameObject* go = GameObject::Create("Hud");
    Component* scaler = go->AddComponentByName("CanvasScaler");
    ASSERT_NE(scaler, nullptr);
    const ComponentRegistry::TypeInfo* info = ComponentRegistry::Find("CanvasScaler");
    FieldReadContext context;
    info->FindField("uiScaleMode")->read(*scaler, nlohmann::json(1), context);
    info->FindField("referenceResolution")->read(*scaler, nlohmann::json::parse("[800, 600]"), context);
    info->FindField("matchWidthOrHeight")->read(*scaler, nlohmann::json(1.0), context);
    // A match of 1 scales by height alone: 720 / 600 = 1.2. By width it would be 1280 / 800 = 1.6.
    EXPECT_NEAR(static_cast<CanvasScaler*>(scaler)->ComputeScale({1280, 720}), 1.2f, 1e-5f);

    RectTransform* handle = DefaultControls::CreateUIObject("Handle", go->GetTransform());
    Component* slider = go->AddComponentByName("Slider");
    // A handle is stored as a number, and this callback turns it into an object. Ids other than 7
    // resolve to null, so a wrongly read id would show in the check below.
    context.resolve = [&](int64_t id) -> Object* { return id == 7 ? handle : nullptr; };
    ComponentRegistry::Find("Slider")->FindField("handleRect")->read(*slider, nlohmann::json(7), context);
    EXPECT_EQ(static_cast<Slider*>(slider)->handleRect.Get(), handle);

    Component* outline = go->AddComponentByName("Outline");
    ASSERT_NE(outline, nullptr);
    const ComponentRegistry::TypeInfo* outlineInfo = ComponentRegistry::Find("Outline");
    outlineInfo->FindField("effectColor")->read(*outline, nlohmann::json::parse("[1, 0.5, 0, 1]"), context);
    outlineInfo->FindField("effectDistance")->read(*outline, nlohmann::json::parse("[2, -3]"), context);
    EXPECT_EQ(static_cast<Outline*>(outline)->GetEffectColor(), (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(static_cast<Outline*>(outline)->GetEffectDistance(), Vector2(2, -3));
    // The registry is reached through static calls and is not part of the fixture, so the test
    // resets it itself.
    ComponentRegistry::Reset();
}

} // namespace
} // namespace ob::test
