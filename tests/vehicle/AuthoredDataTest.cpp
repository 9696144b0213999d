// Every loader of the vehicle package's data files shares one field reader: a field of the wrong type
// is named in a log line, keeps its default and never throws.
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "support/LogCapture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// The Sedan's data file with one field, named by its JSON pointer, replaced.
std::string SedanWith(const char* pointer, Json value) {
    // Starts from the real Sedan data, so a case differs from a working car in one field alone.
    Json car = Json::parse(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
    // Indexing with a JSON pointer creates members that do not exist. A misspelt pointer would
    // therefore add a new field and leave the intended one untouched instead of failing here.
    car[Json::json_pointer(pointer)] = std::move(value);
    return car.dump();
}

// The template built from `text`, its root's car controller.
Tavik_CarControllerV3* BuiltCar(const std::string& text, std::shared_ptr<ob::Prefab>& keep) {
    // The returned controller belongs to the prefab, so the caller must hold `keep` for as long as
    // it uses the pointer.
    keep = CarTemplates::Build(text);
    return keep ? keep->Root()->GetComponent<Tavik_CarControllerV3>() : nullptr;
}

// Null if the wheel or its collider was not built, so callers test the result before reading from
// it.
const Plorin::Rotal::RotalCollider* FrontLeft(Tavik_CarControllerV3* car) {
    ob::Transform* wheel = car->GetTransform()->Find("Wheel Colliders/FL");
    return wheel ? wheel->GetGameObject()->GetComponent<Plorin::Rotal::RotalCollider>() : nullptr;
}

// One wrong field and what must follow from it. The path is written as the log spells it: the JSON
// pointer /parts/doors/0/z becomes parts.doors[0].z.
struct Case {
    const char* loader;
    std::string text;
    // The field's full path, as the log line must name it.
    const char* field;
    // Loads the text and tells whether the field kept its default.
    std::function<bool(const std::string&)> keepsDefault;
};

// A loader that returns null counts as a failure: one bad field must not cost the whole file. The
// helpers below follow the same rule.
bool SettingsCase(const std::string& text, const std::function<bool(const Tavik_Settings&)>& check) {
    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::FromJson(text);
    return s && check(*s);
}

bool GroundCase(const std::string& text, const std::function<bool(const Tavik_GroundMaterials&)>& check) {
    std::shared_ptr<Tavik_GroundMaterials> table = Tavik_GroundMaterials::FromJson(text);
    return table && check(*table);
}

bool CatalogueCase(const std::string& text,
                   const std::function<bool(const Tavik_DemoVehicles::Tavik_DemoVehicle&)>& check) {
    std::shared_ptr<Tavik_DemoVehicles> catalogue = Tavik_DemoVehicles::FromJson(text);
    // The entry count is part of the check, since an entry with a bad field has to stay in the
    // list rather than be dropped.
    return catalogue && catalogue->TavikDemoVehicles.size() == 1 && check(catalogue->TavikDemoVehicles[0]);
}

bool CarCase(const std::string& text, const std::function<bool(Tavik_CarControllerV3&)>& check) {
    // Declared here so that the prefab outlives the check, which works on an object inside it.
    std::shared_ptr<ob::Prefab> prefab;
    Tavik_CarControllerV3* car = BuiltCar(text, prefab);
    return car != nullptr && check(*car);
}

} // namespace

TEST(AuthoredDataTest, AWrongTypedFieldIsNamedKeepsItsDefaultAndNeverThrows) {
    ob::Engine engine;
    ob::Resources::Reset();
    // The expected values are read from freshly constructed objects, so changing a default in one
    // of these types needs no change here.
    const Tavik_Settings settings;
    const Tavik_Settings::BehaviorType preset;
    const Tavik_GroundMaterials::GroundMaterialFrictions ground;
    const Tavik_DemoVehicles::Tavik_DemoVehicle entry;
    // A new car controller's values.
    constexpr int TotalGears = 6;
    // Unlike the values above, this and the gear count are written out, and so are the mass and
    // wheel radius further down. They have to be changed together with the defaults they repeat.
    constexpr float MaxEngineTorque = 300.0f;
    using Car = Tavik_CarControllerV3;

    // Wrong covers more than the JSON type: maxFPS 1e12, chance 2.5 and wheelTypeChoise 4 are
    // numbers and are still refused. Where a car check simply returns true, the case asks that the
    // car is built and the field named, and does not compare the default. A bad corner inside
    // body.lowerProfile is reported for the list as a whole, without an index.
    const std::vector<Case> cases = {
        {"settings", R"({"maxFPS": "thirty"})", "maxFPS",
         [&](const std::string& t) { return SettingsCase(t, [&](auto& s) { return s.maxFPS == settings.maxFPS; }); }},
        {"settings", R"({"maxFPS": 1e12})", "maxFPS",
         [&](const std::string& t) { return SettingsCase(t, [&](auto& s) { return s.maxFPS == settings.maxFPS; }); }},
        {"settings", R"({"maxAngularVelocity": [6]})", "maxAngularVelocity",
         [&](const std::string& t) {
             return SettingsCase(t, [&](auto& s) { return s.maxAngularVelocity == settings.maxAngularVelocity; });
         }},
        {"settings", R"({"verticalInput": 3})", "verticalInput",
         [&](const std::string& t) {
             return SettingsCase(t, [&](auto& s) { return s.verticalInput == settings.verticalInput; });
         }},
        {"settings", R"({"behaviorTypes": [{"counterSteeringMinimum": "low"}]})",
         "behaviorTypes[0].counterSteeringMinimum",
         [&](const std::string& t) {
             return SettingsCase(t, [&](auto& s) {
                 // The size is tested first, so a dropped preset gives a plain failure and not a
                 // read past the end of the list.
                 return s.behaviorTypes.size() == 1 &&
                        s.behaviorTypes[0].counterSteeringMinimum == preset.counterSteeringMinimum;
             });
         }},
        {"ground table", R"({"frictions": [{"groundMaterial": "Asphalt", "slip": "high"}]})", "frictions[0].slip",
         [&](const std::string& t) {
             return GroundCase(t,
                               [&](auto& g) { return g.frictions.size() == 1 && g.frictions[0].slip == ground.slip; });
         }},
        {"ground table", R"({"frictions": [{"groundMaterial": 4}]})", "frictions[0].groundMaterial",
         [&](const std::string& t) {
             // For a ground material the default is no material at all, while its entry remains in
             // the table.
             return GroundCase(t, [&](auto& g) { return g.frictions.size() == 1 && !g.frictions[0].groundMaterial; });
         }},
        {"ground table", R"({"frictions": [{}, {}], "terrainFrictions": [{"splatmapIndexes": [{"index": "one"}]}]})",
         "terrainFrictions[0].splatmapIndexes[0].index",
         [&](const std::string& t) {
             return GroundCase(t, [&](auto& g) {
                 // The bad value sits two lists deep. Both lists must keep their single element,
                 // with 0 as the index.
                 return g.terrainFrictions.size() == 1 && g.terrainFrictions[0].splatmapIndexes.size() == 1 &&
                        g.terrainFrictions[0].splatmapIndexes[0].index == 0;
             });
         }},
        {"ground table", R"({"frictions": [7, {"groundMaterial": "Ice"}]})", "frictions[0]",
         [&](const std::string& t) {
             // The entry keeps its place, so the indexes of the grounds after it stay as written.
             return GroundCase(t, [&](auto& g) {
                 // The number 7 is no entry, yet it holds slot 0 with default values, so Ice stays
                 // at index 1. Dropping it would move Ice to 0 and make references by index point
                 // at the wrong ground.
                 return g.frictions.size() == 2 && !g.frictions[0].groundMaterial &&
                        g.frictions[1].groundMaterial == Tavik_GroundMaterials::Material("Ice");
             });
         }},
        {"catalogue", R"({"TavikDemoVehicles": [{"carControllerPrefabPath": "Suv", "chance": 2.5}]})",
         "TavikDemoVehicles[0].chance",
         [&](const std::string& t) { return CatalogueCase(t, [&](auto& e) { return e.chance == entry.chance; }); }},
        {"catalogue", R"({"TavikDemoVehicles": [{"carControllerPrefabPath": 7}]})",
         "TavikDemoVehicles[0].carControllerPrefabPath",
         [&](const std::string& t) {
             return CatalogueCase(t, [&](auto& e) { return e.carControllerPrefabPath.empty(); });
         }},
        {"catalogue", R"({"TavikDemoVehicles": [{"carControllerPrefabPath": "Suv", "NeedAd": 1}]})",
         "TavikDemoVehicles[0].NeedAd",
         [&](const std::string& t) { return CatalogueCase(t, [&](auto& e) { return e.NeedAd == entry.NeedAd; }); }},
        {"car template", SedanWith("/mass", "heavy"), "mass",
         [&](const std::string& t) {
             // 1300 is what the loader falls back to, and an exact comparison works because the
             // value is stored without any arithmetic on it.
             return CarCase(
                 t, [](Car& car) { return car.GetGameObject()->GetComponent<ob::Rigidbody>()->GetMass() == 1300.0f; });
         }},
        {"car template", SedanWith("/wheels/radius", "big"), "wheels.radius",
         [&](const std::string& t) {
             // The wheel is looked up first, so a car built without it fails the case instead of
             // crashing the test.
             return CarCase(t, [](Car& car) { return FrontLeft(&car) && FrontLeft(&car)->radius() == 0.33f; });
         }},
        {"car template", SedanWith("/wheels/damper", Json::array()), "wheels.damper",
         [&](const std::string& t) { return CarCase(t, [](Car& car) { return FrontLeft(&car) != nullptr; }); }},
        {"car template", SedanWith("/body/width", true), "body.width",
         [&](const std::string& t) { return CarCase(t, [](Car&) { return true; }); }},
        {"car template", SedanWith("/body/lowerProfile/2", "corner"), "body.lowerProfile",
         [&](const std::string& t) { return CarCase(t, [](Car& car) { return car.GetTransform()->Find("Body"); }); }},
        {"car template", SedanWith("/parts/doors/0/z", "front"), "parts.doors[0].z",
         [&](const std::string& t) { return CarCase(t, [](Car&) { return true; }); }},
        {"car template", SedanWith("/parts/rear", "trunk"), "parts.rear",
         [&](const std::string& t) {
             // "parts.rear" should be an object. Given a string, the part is left out, and the
             // rest of the car is still built.
             return CarCase(t, [](Car& car) { return car.GetTransform()->Find("Trunk") == nullptr; });
         }},
        {"car template", SedanWith("/body/colliders/0/size", Json::array({1, 2})), "body.colliders[0].size",
         [&](const std::string& t) { return CarCase(t, [](Car&) { return true; }); }},
        {"car template", SedanWith("/colors/paint", "red"), "colors.paint",
         [&](const std::string& t) { return CarCase(t, [](Car&) { return true; }); }},
        {"car template", SedanWith("/lights/head", 5), "lights.head",
         [&](const std::string& t) {
             // Lights follow the same rule as parts: with no usable description there is no
             // headlight object.
             return CarCase(t, [](Car& car) { return car.GetTransform()->Find("HeadlightLeft") == nullptr; });
         }},
        {"car template", SedanWith("/seats/front", "driver"), "seats.front",
         [&](const std::string& t) {
             // With the front seats' description unusable, no seat object is made in its place.
             return CarCase(t, [](Car& car) { return car.GetTransform()->Find("SeatFrontLeft") == nullptr; });
         }},
        {"car template", SedanWith("/controller/totalGears", "six"), "controller.totalGears",
         [&](const std::string& t) { return CarCase(t, [&](Car& car) { return car.totalGears == TotalGears; }); }},
        {"car template", SedanWith("/controller/wheelTypeChoise", 4), "controller.wheelTypeChoise",
         [&](const std::string& t) {
             // An unknown wheel type leaves the controller at rear-wheel drive rather than storing
             // a number that matches no enumerator.
             return CarCase(t, [&](Car& car) { return car.wheelTypeChoise == Car::WheelType::RWD; });
         }},
        {"car template", SedanWith("/controller/maxEngineTorque", "lots"), "controller.maxEngineTorque",
         [&](const std::string& t) {
             return CarCase(t, [&](Car& car) { return car.maxEngineTorque == MaxEngineTorque; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loader) + ": " + c.field);
        // A new capture for each case, so a line logged for an earlier field cannot satisfy this
        // one.
        ob::test::LogCapture log;
        // Starts as false, so a loader that throws fails the next check as well.
        bool kept = false;
        EXPECT_NO_THROW(kept = c.keepsDefault(c.text));
        EXPECT_TRUE(kept) << "the field keeps its default and the rest loads";
        // The quotes are part of the search: 'frictions[0]' does not match a line that names
        // 'frictions[0].slip', so the log has to give the exact path.
        EXPECT_TRUE(log.Contains(std::string("'") + c.field + "'", ob::LogLevel::Error)) << "the log names the field";
    }
}

// The limit of the tolerance tested above: a bad field falls back to its default, but without the
// body and wheels objects there is nothing to build, and the whole file is refused.
TEST(AuthoredDataTest, ACarFileWithoutItsBodyOrWheelsObjectsIsNoCar) {
    ob::Engine engine;
    // In order: text that does not parse, a root that is no object, a missing wheels object, then
    // body and wheels each present with the wrong type.
    const char* texts[] = {"not json", "[]", R"({"body": {}})", R"({"body": 3, "wheels": {}})",
                           R"({"body": {}, "wheels": "four"})"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        ob::test::LogCapture log;
        std::shared_ptr<ob::Prefab> prefab;
        // The pointer starts out null and would stay so after an exception, so the null check
        // below could not tell a refusal from a throw without this one.
        EXPECT_NO_THROW(prefab = CarTemplates::Build(text));
        EXPECT_EQ(prefab, nullptr);
        EXPECT_TRUE(log.Contains("", ob::LogLevel::Error));
    }
}
