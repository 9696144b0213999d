/*
 * Checks the lamps and related parts of the built-in cars, first as stored content and then at
 * work. The first test loads each car's prefab and inspects its components and counts without
 * spawning or ticking anything. The second spawns a Sedan, switches on the low beam and then the
 * brakes, and after each change runs the engine before reading light intensities and the glow of
 * the glass. Both rely on the fixture, which sets up the engine and registers the game before the
 * test body starts.
 */
#include "app/GameSetup.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/lights/Tavik_Caliper.h"
#include "vehicle/lights/Tavik_Exhaust.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"
#include "vehicle/lights/Tavik_Mirror.h"
#include "vehicle/lights/Tavik_SuspensionArm.h"
#include "vehicle/templates/CarTemplates.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ob::app {
namespace {

using LightType = Tavik_Light::LightType;

// GoogleTest builds a new fixture for each test, so the engine is not carried over from one test
// to the next.
class CarLampsContentTest : public ::testing::Test {
protected:
    Engine engine;

    // Vehicle state left by an earlier test is cleared before the modules and the game are
    // registered on the new engine.
    void SetUp() override {
        ResetVehicleState();
        InstallEngineModules(engine, nullptr);
        RegisterGame(engine);
    }
    // TearDown also runs after a failed ASSERT, and the engine member is still alive at this
    // point.
    void TearDown() override { Layers::Reset(); }
    // The division is cut down to whole ticks: Run(0.5f) makes 33 and Run(1.0f) makes 66, about
    // 0.99 seconds.
    void Run(float seconds) {
        for (int i = 0; i < static_cast<int>(seconds / 0.015f); ++i) {
            engine.Tick(0.015f);
        }
    }
};

TEST_F(CarLampsContentTest, EveryCatalogueCarHasItsLampsGlassExhaustMirrorsAndWheelParts) {
    for (const char* name : CarTemplates::BuiltInCars) {
        // Puts the car's name into each failure message of this pass. A failed ASSERT leaves the
        // whole test, so the cars after it are not checked.
        SCOPED_TRACE(name);
        std::shared_ptr<Prefab> prefab = Resources::Load<Prefab>(CarTemplates::ResourcePath(name));
        ASSERT_NE(prefab, nullptr);
        GameObject* root = prefab->Root();
        // Indexing the map creates a missing entry as 0, so a lamp type the car lacks fails its
        // count below, or matches the expected 0 for the high beams.
        std::map<LightType, int> lamps;
        for (Tavik_Light* lamp : root->GetComponentsInChildren<Tavik_Light>(true)) {
            ++lamps[lamp->lightType];
            auto* light = lamp->GetGameObject()->GetComponent<Light>();
            ASSERT_NE(light, nullptr) << lamp->GetGameObject()->GetName();
            EXPECT_GT(light->intensity, 0.0f) << "the intensity the lamp eases to";
            EXPECT_EQ(lamp->GetGameObject()->GetLayer(), root->GetLayer());
        }
        EXPECT_EQ(lamps[LightType::HeadLight], 2);
        EXPECT_EQ(lamps[LightType::BrakeLight], 2);
        EXPECT_EQ(lamps[LightType::ReverseLight], 2);
        EXPECT_EQ(lamps[LightType::Indicator], 4);
        // The name is wrapped in a std::string to compare its text; two char pointers would
        // compare addresses.
        EXPECT_EQ(lamps[LightType::HighBeamHeadLight], std::string(name) == "SportsCoupe" ? 2 : 0);
        for (const char* anchor : {"IndicatorFrontLeft", "IndicatorRearRight", "ReverseLightLeft"}) {
            EXPECT_NE(root->GetTransform()->Find(anchor), nullptr) << anchor;
        }

        // Every lens glows with a lamp of its own.
        int glass = 0;
        for (Tavik_LightEmission* lens : root->GetComponentsInChildren<Tavik_LightEmission>(true)) {
            ASSERT_TRUE(lens->sharedLight);
            EXPECT_NE(lens->GetGameObject()->GetComponent<MeshRenderer>(), nullptr);
            ++glass;
        }
        // Two head, two tail, two reverse and four indicator lenses make 10. The total is the same
        // for the SportsCoupe, whose two extra high beam lamps add no lens.
        EXPECT_EQ(glass, 10) << "head, tail, reverse and indicator lenses";

        Transform* outlet = root->GetTransform()->Find("Exhaust");
        ASSERT_NE(outlet, nullptr);
        auto* exhaust = outlet->GetGameObject()->GetComponent<Tavik_Exhaust>();
        ASSERT_NE(exhaust, nullptr);
        ASSERT_NE(outlet->GetGameObject()->GetComponent<ParticleSystem>(), nullptr);
        EXPECT_TRUE(
            outlet->GetGameObject()->GetComponent<ParticleSystem>()->GetSharedMaterial()->GetTexture("_MainTex"))
            << "the generated puff";
        ASSERT_TRUE(exhaust->flame);
        EXPECT_NE(exhaust->flame->GetGameObject()->GetComponentInChildren<Light>(true), nullptr);
        EXPECT_NE(outlet->GetGameObject()->GetComponentInChildren<LensFlare>(true), nullptr);

        const std::vector<Tavik_Mirror*> mirrors = root->GetComponentsInChildren<Tavik_Mirror>(true);
        ASSERT_EQ(mirrors.size(), 2u);
        for (Tavik_Mirror* mirror : mirrors) {
            auto* camera = mirror->GetGameObject()->GetComponent<Camera>();
            ASSERT_NE(camera, nullptr);
            ASSERT_TRUE(camera->targetTexture);
            EXPECT_LE(camera->targetTexture->Width(), 256) << "a small texture";
            // The glass is looked up through the mirror's parent, so the two must stay siblings
            // and the glass must keep this name.
            Transform* glassObject = mirror->GetTransform()->GetParent()->Find("MirrorGlass");
            ASSERT_NE(glassObject, nullptr);
            // The glass must show the very texture its camera draws into; another texture of equal
            // size would not do.
            EXPECT_EQ(
                glassObject->GetGameObject()->GetComponent<MeshRenderer>()->GetSharedMaterial()->GetTexture("_MainTex"),
                camera->targetTexture);
        }
        // One caliper and one suspension arm for each of four wheels.
        EXPECT_EQ(root->GetComponentsInChildren<Tavik_Caliper>(true).size(), 4u);
        EXPECT_EQ(root->GetComponentsInChildren<Tavik_SuspensionArm>(true).size(), 4u);
    }
}

// The shipped settings light the road with the lamps: pixel lights over every layer. The drive
// scenario reads its lamps the same way: a Tavik_Light's light intensity against its
// defaultIntensity, and its glass's "_EmissionColor".
TEST_F(CarLampsContentTest, ASpawnedCarsLampsLightTheRoadAndTheirGlassGlows) {
    TestWorld world = TestWorld::Build();
    // Capturing starts after the world is built and before the car is spawned, so the check at the
    // end covers the spawn and everything the lamps do.
    test::LogCapture log;
    Tavik_CarControllerV3* car = CarTemplates::Spawn("Sedan", world.asphaltStart + Vector3(0.0f, 0.7f, 0.0f));
    ASSERT_NE(car, nullptr);
    Run(0.5f);
    std::vector<Tavik_Light*> heads, brakes;
    for (Tavik_Light* lamp : car->GetGameObject()->GetComponentsInChildren<Tavik_Light>()) {
        Light* light = lamp->_light.Get();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->renderMode, LightRenderMode::ForcePixel);
        EXPECT_EQ(light->cullingMask, LayerMask::Everything());
        // The comparison is exact, so even a faint remainder of light fails here.
        EXPECT_EQ(light->intensity, 0.0f) << "dark while nothing asks for light";
        if (lamp->lightType == LightType::HeadLight) {
            heads.push_back(lamp);
        } else if (lamp->lightType == LightType::BrakeLight) {
            brakes.push_back(lamp);
        }
    }
    ASSERT_EQ(heads.size(), 2u);
    ASSERT_EQ(brakes.size(), 2u);
    car->lowBeamHeadLightsOn = true;
    Run(1.0f);
    for (Tavik_Light* head : heads) {
        // The lamp eases towards its target, so the 66 ticks before this must bring it within
        // 0.01.
        EXPECT_NEAR(head->_light->intensity, head->defaultIntensity, 0.01f);
    }
    Tavik_LightEmission* tailGlass = nullptr;
    for (Tavik_LightEmission* lens : car->GetGameObject()->GetComponentsInChildren<Tavik_LightEmission>()) {
        // A lens is tied to its lamp by the light they share, not by its name. If several lenses
        // share this light, the last one found is used.
        if (lens->sharedLight == brakes[0]->_light) {
            tailGlass = lens;
        }
    }
    ASSERT_NE(tailGlass, nullptr);
    // Read while only the low beam is on, so it is the tail glow that the braking glow is measured
    // against. It has to be taken before the pedal is pressed.
    const float dim = tailGlass->material->GetColor("_EmissionColor").r;
    // The brake lamps double as tail lamps: they rest at 0.25 with the low beam and rise to
    // defaultIntensity under braking.
    EXPECT_NEAR(brakes[0]->_light->intensity, 0.25f, 0.01f) << "tail glow with the low beam";
    car->brakeInput = 1.0f;
    car->ReplayDepth = 1; // holds the pedal as written
    Run(1.0f);
    EXPECT_NEAR(brakes[0]->_light->intensity, brakes[0]->defaultIntensity, 0.01f);
    // Compares the red channel only: a dim value of 0.2 would have to rise above 0.6.
    EXPECT_GT(tailGlass->material->GetColor("_EmissionColor").r, dim * 3.0f) << "the glass glows brighter";
    // Log levels are ordered, so a line at Warning or above fails the test and is printed with its
    // category.
    for (const test::LogCapture::Line& line : log.Lines()) {
        EXPECT_LT(line.level, LogLevel::Warning) << line.category << ": " << line.message;
    }
}

} // namespace
} // namespace ob::app
