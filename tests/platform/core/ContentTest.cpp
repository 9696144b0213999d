/*
 * Exercises the lookups that loaded content relies on: components by type name with JSON fields,
 * shared assets by path and type, and layers by name. The registries behind them are static and
 * outlive a test, so each test resets the one it uses at its start and again at its end. Failed
 * lookups are checked twice, by the value returned and by the error logged, which is why a
 * LogCapture is created before the failing call.
 */
#include "platform/core/Behaviour.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Resources.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace ob {
namespace {

// Has one field for each kind of value read below: number, text, vector, colour and a reference to
// another object.
class Lamp : public Behaviour {
    OB_COMPONENT(Lamp)
    float intensity = 1.0f;
    std::string label;
    Vector3 offset{0.0f};
    Color tint = Color::White();
    Ref<GameObject> target;
};

TEST(ComponentRegistryTest, SceneFilesCreateAndFillComponentsByTypeName) {
    ComponentRegistry::Reset();
    ComponentRegistry::Register<Lamp>("Lamp")
        .Field("intensity", &Lamp::intensity)
        .Field("label", &Lamp::label)
        .Field("offset", &Lamp::offset)
        .Field("tint", &Lamp::tint)
        .Field("target", &Lamp::target);
    Engine engine;
    GameObject* go = GameObject::Create("lamp");
    GameObject* other = GameObject::Create("other");
    auto* lamp = dynamic_cast<Lamp*>(go->AddComponentByName("Lamp"));
    ASSERT_NE(lamp, nullptr);
    const auto* info = ComponentRegistry::Find("Lamp");
    // References are stored as numeric ids, and this callback turns them into objects. Only 7 is
    // known here; another id would resolve to null.
    FieldReadContext context{[&](int64_t id) -> Object* { return id == 7 ? other : nullptr; }};
    // The outer braces become a JSON object because each element is a pair that starts with a
    // string, while lists such as {1, 2, 3} become arrays.
    nlohmann::json fields = {
        {"intensity", 2.5}, {"label", "Фара"}, {"offset", {1, 2, 3}}, {"tint", {1, 0, 0, 1}}, {"target", 7}};
    for (const auto& [name, value] : fields.items()) {
        info->FindField(name)->read(*lamp, value, context);
    }
    EXPECT_FLOAT_EQ(lamp->intensity, 2.5f);
    EXPECT_EQ(lamp->label, "Фара");
    EXPECT_EQ(lamp->offset, Vector3(1, 2, 3));
    EXPECT_EQ(lamp->tint, (Color{1, 0, 0, 1}));
    EXPECT_EQ(lamp->target.Get(), other);
    // Values of the wrong shape are errors for the loader to report, not silent defaults.
    EXPECT_ANY_THROW(info->FindField("offset")->read(*lamp, "up", context));
    EXPECT_ANY_THROW(info->FindField("intensity")->read(*lamp, nlohmann::json::array(), context));
    test::LogCapture capture;
    EXPECT_EQ(go->AddComponentByName("Nope"), nullptr);
    EXPECT_TRUE(capture.Contains("no component type named 'Nope'", LogLevel::Error));
    ComponentRegistry::Reset();
}

TEST(ResourcesTest, LoadsOnceByPathAndTypeAndReportsMisses) {
    Resources::Reset();
    int loads = 0;
    // The factory counts its runs through a reference to a local, so the closing Reset must drop
    // it before the test returns. Three loads of this path have to leave the count at 1.
    Resources::Register<std::string>("Tavik Assets/Tavik_Settings", [&] {
        ++loads;
        return std::make_shared<std::string>("settings");
    });
    Resources::Register<int>("Cars/Sedan", [] { return std::make_shared<int>(1); });
    Resources::Register<int>("Cars/Bus", [] { return std::make_shared<int>(2); });
    EXPECT_EQ(*Resources::Load<std::string>("Tavik Assets/Tavik_Settings"), "settings");
    EXPECT_EQ(Resources::Load<std::string>("Tavik Assets/Tavik_Settings").get(),
              Resources::Load<std::string>("Tavik Assets/Tavik_Settings").get());
    EXPECT_EQ(loads, 1);
    // Sedan was registered first, so this expects sorted names as well as the prefix filter.
    EXPECT_EQ(Resources::List("Cars/"), (std::vector<std::string>{"Cars/Bus", "Cars/Sedan"}));
    test::LogCapture capture;
    EXPECT_EQ(Resources::Load<int>("Tavik Assets/Tavik_Settings"), nullptr);
    EXPECT_EQ(Resources::Load<int>("Missing"), nullptr);
    EXPECT_TRUE(capture.Contains("another type", LogLevel::Error));
    EXPECT_TRUE(capture.Contains("nothing is registered at 'Missing'", LogLevel::Error));
    Resources::Reset();
}

TEST(ResourcesTest, UnloadingUnusedAssetsFreesOnlyWhatNobodyHolds) {
    Resources::Reset();
    int loads = 0;
    for (const char* path : {"Cars/Sedan", "Cars/Bus"}) {
        Resources::Register<int>(path, [&] { return std::make_shared<int>(++loads); });
    }
    std::shared_ptr<int> held = Resources::Load<int>("Cars/Sedan");
    // A weak pointer does not keep the asset alive. That it has not expired on the next line shows
    // that the cache itself holds it.
    std::weak_ptr<int> dropped = Resources::Load<int>("Cars/Bus");
    ASSERT_FALSE(dropped.expired());
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1u);
    EXPECT_TRUE(dropped.expired());
    // Sedan survived because of the outside reference and comes back as the same object. Bus is
    // built anew: the counter gave 1 to Sedan and 2 to the first Bus, so now it gives 3.
    EXPECT_EQ(Resources::Load<int>("Cars/Sedan"), held);
    EXPECT_EQ(*Resources::Load<int>("Cars/Bus"), 3); // made again on the next load
    Resources::Reset();
}

TEST(LayersTest, NamesAndMasks) {
    Layers::Reset();
    Layers::SetLayerName(8, "Vehicle");
    EXPECT_EQ(Layers::NameToLayer("Vehicle"), 8);
    EXPECT_EQ(Layers::NameToLayer("Water"), 4);
    EXPECT_EQ(Layers::NameToLayer("Nope"), -1);
    // The unknown name adds no bit; its index of -1 must not be used as a shift. Bits 0 and 8 make
    // 257.
    EXPECT_EQ(Layers::GetMask({"Default", "Vehicle", "Nope"}), (1u << 0) | (1u << 8));
    EXPECT_TRUE(LayerMask{Layers::GetMask({"Vehicle"})}.Contains(8));
    Engine engine;
    GameObject* go = GameObject::Create("go");
    test::LogCapture capture;
    // A mask has 32 bits, so 31 is the highest layer. The refused call must leave the old layer in
    // place.
    go->SetLayer(32);
    EXPECT_EQ(go->GetLayer(), 0);
    EXPECT_TRUE(capture.Contains("outside 0-31", LogLevel::Error));
    Layers::Reset();
}

} // namespace
} // namespace ob
