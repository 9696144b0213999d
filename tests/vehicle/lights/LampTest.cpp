/*
 * Checks a car's lamps, the glowing glass over them and the timer that makes its indicators blink.
 * A test makes a car, optionally after changing the settings, then writes light switches, brake or
 * timer, runs frames and reads the light, flare, projector, sound or material that results. Lamps
 * need time to reach their brightness but go dark at once, so checks for a lit lamp wait longer
 * than checks for a dark one. Settings and replay hooks outlive a test, so those that change them
 * reset them at the end.
 */
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Camera.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Projector.h"
#include "platform/render/Renderer.h"
#include "vehicle/DriveFixture.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/lights/Tavik_Light.h"
#include "vehicle/lights/Tavik_LightEmission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using vehicle_test::Drive;
using Controller = Tavik_CarControllerV3;
using LightType = Tavik_Light::LightType;

// A car whose state the test writes, as a replay would: the car's own steps leave it alone.
struct LampWorld : Drive {
    Controller* car = nullptr;

    // `configure` changes the shared settings before the car is made.
    explicit LampWorld(const char* name = "Sedan", const std::function<void(Tavik_Settings&)>& configure = nullptr) {
        if (configure) {
            configure(*Tavik_Settings::Instance());
        }
        car = Car(name, {0.0f, 0.0f, 0.0f});
        // Runs with ReplayDepth still 0, so that the lamps are set up and dark before the test
        // takes over the car's fields.
        Run(0.1f);
        car->ReplayDepth = 1;
    }

    // Gives null both when the car has no such anchor and when the anchor carries no lamp.
    Tavik_Light* Lamp(const std::string& anchor) const {
        ob::Transform* t = car->GetTransform()->Find(anchor);
        return t != nullptr ? t->GetGameObject()->GetComponent<Tavik_Light>() : nullptr;
    }
    // Reads the light itself, so it shows what is really lit and not the target the lamp is
    // heading for.
    static float Intensity(const Tavik_Light* lamp) { return lamp->_light->intensity; }
    // Frames of `dt` seconds, long enough for every lamp to settle at its target.
    void Settle(float seconds = 1.5f) { Run(seconds); }
};

// Degrees about the lamp's local X axis, relative to its parent, so the car's own tilt on its
// springs does not count.
float Pitch(const ob::Transform& t) { return ob::Quat::EulerAngles(t.GetLocalRotation()).x; }

TEST(LampTest, HeadLampWithoutHighBeamPitchesTheLowBeamAndLevelsTheHighOne) {
    LampWorld world;
    Tavik_Light* head = world.Lamp("HeadlightLeft");
    ASSERT_NE(head, nullptr);
    // This car has no separate high beam lamp, so the head lamp has to serve as both beams.
    EXPECT_FALSE(head->highBeamLightFound);
    EXPECT_EQ(LampWorld::Intensity(head), 0.0f) << "lamps start dark";
    // A default of 0 would let the brightness checks below pass on a lamp that never lights.
    ASSERT_GT(head->defaultIntensity, 0.0f);

    world.car->lowBeamHeadLightsOn = true;
    world.Settle();
    EXPECT_NEAR(LampWorld::Intensity(head), head->defaultIntensity, 1e-3f);
    EXPECT_EQ(head->_light->range, 50.0f);
    EXPECT_EQ(head->_light->spotAngle, 90.0f);
    EXPECT_NEAR(Pitch(*head->GetTransform()), 10.0f, 1e-3f);

    world.car->highBeamHeadLightsOn = true;
    // A short run is enough: the lamp is already at full brightness, and only its shape changes.
    // With both switches on the high beam wins, taking range from 50 to 100, cone from 90 to 45
    // and pitch from 10 to 0.
    world.Run(0.1f);
    EXPECT_EQ(head->_light->range, 100.0f);
    EXPECT_EQ(head->_light->spotAngle, 45.0f);
    EXPECT_NEAR(Pitch(*head->GetTransform()), 0.0f, 1e-3f);
    EXPECT_NEAR(LampWorld::Intensity(head), head->defaultIntensity, 1e-3f);

    world.car->lowBeamHeadLightsOn = false;
    world.car->highBeamHeadLightsOn = false;
    world.Run(0.05f);
    EXPECT_EQ(LampWorld::Intensity(head), 0.0f) << "a target of 0 goes dark at once";
}

TEST(LampTest, SeparateHighBeamLampsThrowFarWhileTheHeadLampKeepsItsLowBeam) {
    LampWorld world("SportsCoupe");
    Tavik_Light* head = world.Lamp("HeadlightRight");
    Tavik_Light* high = world.Lamp("HighBeamRight");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(high, nullptr);
    // Finding the second lamp is what keeps the head lamp at range 50 and level, where the single
    // lamp of the test above dips by 10 degrees and reaches 100 on high beam.
    EXPECT_TRUE(head->highBeamLightFound);
    world.car->lowBeamHeadLightsOn = true;
    world.car->highBeamHeadLightsOn = true;
    world.Settle();
    EXPECT_EQ(head->_light->range, 50.0f);
    EXPECT_NEAR(Pitch(*head->GetTransform()), 0.0f, 1e-3f) << "only a lamp that is both beams dips";
    EXPECT_NEAR(LampWorld::Intensity(high), high->defaultIntensity, 1e-3f);
    EXPECT_EQ(high->_light->range, 200.0f);
    EXPECT_EQ(high->_light->spotAngle, 45.0f);
    // The low beam stays on, so the high beam lamp must follow its own switch alone.
    world.car->highBeamHeadLightsOn = false;
    world.Run(0.05f);
    EXPECT_EQ(LampWorld::Intensity(high), 0.0f);
}

TEST(LampTest, BrakeLampsGlowAtAQuarterWithTheLowBeamAndNoParkLamp) {
    LampWorld world;
    Tavik_Light* brake = world.Lamp("TailLightLeft");
    ASSERT_NE(brake, nullptr);
    // With no park lamp on the car, the brake lamp has to take over the dim tail glow.
    EXPECT_FALSE(brake->parkLightFound);
    world.car->lowBeamHeadLightsOn = true;
    world.Settle();
    // The dim glow is checked as the plain intensity 0.25, while full braking below is measured
    // against the lamp's own defaultIntensity.
    EXPECT_NEAR(LampWorld::Intensity(brake), 0.25f, 1e-3f);
    world.car->brakeInput = 1.0f;
    world.Settle();
    EXPECT_NEAR(LampWorld::Intensity(brake), brake->defaultIntensity, 1e-3f);
    // A pedal at 0.05 must count as not braking. The low beam goes off too, or the tail glow would
    // keep the lamp at 0.25.
    world.car->brakeInput = 0.05f;
    world.car->lowBeamHeadLightsOn = false;
    world.Run(0.05f);
    EXPECT_EQ(LampWorld::Intensity(brake), 0.0f);

    Tavik_Light* reverse = world.Lamp("ReverseLightRight");
    ASSERT_NE(reverse, nullptr);
    world.car->direction = -1;
    world.Settle();
    EXPECT_NEAR(LampWorld::Intensity(reverse), reverse->defaultIntensity, 1e-3f);
}

// The car counts the blink and its lamps only read it: 0 while the indicators are off, back to 0
// after each second, also while a replay drives the car.
TEST(LampTest, CarHoldsTheBlinkTimerAtZeroWhileOffAndWrapsItEverySecond) {
    // Runs the same steps with the car driving itself and with a replay in charge, since the timer
    // must behave alike in both.
    for (int replay : {0, 1}) {
        LampWorld world;
        world.car->ReplayDepth = replay;
        world.Run(2.0f);
        EXPECT_EQ(world.car->indicatorTimer, 0.0f) << "off, replay " << replay;
        world.car->indicatorsOn = Controller::IndicatorsOn::Left;
        // Looks at each frame and not just the last one, as a timer that showed 1.0 or more for a
        // single frame would otherwise go unseen.
        for (int i = 0; i < 400; ++i) {
            world.engine.Tick(vehicle_test::Step);
            ASSERT_GE(world.car->indicatorTimer, 0.0f);
            ASSERT_LT(world.car->indicatorTimer, 1.0f) << "replay " << replay << " frame " << i;
        }
        world.car->indicatorsOn = Controller::IndicatorsOn::Off;
        // The timer was somewhere inside a blink; switching off must bring it to 0 within this
        // short run, without waiting for the second to end.
        world.Run(0.015f);
        EXPECT_EQ(world.car->indicatorTimer, 0.0f);
    }
}

TEST(LampTest, IndicatorsBlinkAndTickOnTheCarsTimer) {
    LampWorld world("Sedan", [](Tavik_Settings& s) {
        // 4410 samples at 44100 Hz make a tick of 0.1 s. The nine cases below advance 1 ms each, 9
        // ms in all, so the clip cannot run out by itself and a stop must come from the lamps.
        s.indicatorClip = ob::AudioClip::Create("tick", std::vector<float>(4410, 0.1f), 1, 44100);
    });
    // A lamp exactly on the centre line, as a trailer's or a bus's rear middle lamp.
    ob::GameObject* middle = ob::GameObject::Create("IndicatorMiddle", world.car->GetTransform());
    // X is 0, so the lamp belongs to neither side and is expected to blink with left, right and
    // all alike.
    middle->GetTransform()->SetLocalPosition({0.0f, 0.4f, -2.0f});
    middle->AddComponent<ob::Light>()->intensity = 1.0f;
    middle->AddComponent<Tavik_Light>()->lightType = LightType::Indicator;
    world.Run(0.05f);

    Tavik_Light* left = world.Lamp("IndicatorFrontLeft");
    Tavik_Light* right = world.Lamp("IndicatorRearRight");
    Tavik_Light* centre = middle->GetComponent<Tavik_Light>();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(left->indicatorSound.Get(), nullptr);
    EXPECT_EQ(left->indicatorSound.Get(), centre->indicatorSound.Get()) << "one tick source per car";
    ob::AudioSource& tick = *left->indicatorSound.Get();
    ASSERT_NE(tick.GetClip(), nullptr);

    // One step of the sequence: the switch and timer to write, then what must be lit and whether
    // the tick must be playing afterwards. The last value depends on the earlier rows too.
    struct Case {
        Controller::IndicatorsOn on;
        float timer;
        bool leftLit, rightLit, centreLit, ticking;
    };
    // In order: the tick starts only in the first 0.05 s of a blink and stops with the dark half.
    const Case cases[] = {
        {Controller::IndicatorsOn::Right, 0.02f, false, true, true, true},
        {Controller::IndicatorsOn::Right, 0.30f, false, true, true, true},
        {Controller::IndicatorsOn::Right, 0.70f, false, false, false, false},
        {Controller::IndicatorsOn::Right, 0.30f, false, true, true, false},
        {Controller::IndicatorsOn::Left, 0.02f, true, false, true, true},
        {Controller::IndicatorsOn::Left, 0.60f, false, false, false, false},
        {Controller::IndicatorsOn::All, 0.10f, true, true, true, false},
        {Controller::IndicatorsOn::All, 0.04f, true, true, true, true},
        {Controller::IndicatorsOn::Off, 0.30f, false, false, false, true},
    };
    // The sound carries over from row to row. Right at 0.30 is ticking when it follows 0.02, but
    // silent after 0.70 has stopped it, because 0.30 is past the 0.05 s in which a tick may start.
    // The last row shows that switching off darkens the lamps without cutting a tick already
    // playing.
    for (const Case& c : cases) {
        world.car->indicatorsOn = c.on;
        world.car->indicatorTimer = c.timer;
        // The car adds the step to its timer, so the step is kept tiny: 0.04 becomes at most about
        // 0.041 and stays inside the 0.05 s window.
        world.engine.Tick(0.001f);
        const std::string label =
            "indicators " + std::to_string(static_cast<int>(c.on)) + " at " + std::to_string(c.timer);
        EXPECT_EQ(LampWorld::Intensity(left) > 0.0f, c.leftLit) << label;
        EXPECT_EQ(LampWorld::Intensity(right) > 0.0f, c.rightLit) << label;
        EXPECT_EQ(LampWorld::Intensity(centre) > 0.0f, c.centreLit) << label;
        EXPECT_EQ(tick.IsPlaying(), c.ticking) << label;
        EXPECT_EQ(centre->indicatorsOn, c.on);
    }
    EXPECT_EQ(world.car->indicatorTimer, 0.0f) << "off holds the timer at 0";
    Tavik_Settings::ResetInstance();
}

// A lamp with no car above it is left alone: dark, never set up.
TEST(LampTest, ALampWithoutACarIsNotSetUp) {
    Drive world;
    ob::GameObject* loose = ob::GameObject::Create("Loose lamp");
    auto* light = loose->AddComponent<ob::Light>();
    light->intensity = 2.0f;
    auto* lamp = loose->AddComponent<Tavik_Light>();
    world.Run(0.2f);
    // The light's own brightness was stored before the lamp darkened it, so 2 is kept while the
    // light itself reads 0.
    EXPECT_EQ(lamp->defaultIntensity, 2.0f);
    EXPECT_EQ(light->intensity, 0.0f);
    EXPECT_EQ(loose->GetComponent<ob::LensFlare>(), nullptr);
    EXPECT_FALSE(lamp->carController);
}

// With ground projection on, each lamp casts its pool of light while lit; a second set-up (a
// trailer being attached) makes no second projector, flare or tick source.
TEST(LampTest, ProjectorsFollowTheirLampsAndASecondSetUpMakesNothingTwice) {
    // Projectors are made when a lamp is set up, so the setting has to be on before the car
    // exists.
    LampWorld world("Sedan", [](Tavik_Settings& s) { s.useLightProjectorForLightingEffect = true; });
    Tavik_Light* head = world.Lamp("HeadlightLeft");
    Tavik_Light* brake = world.Lamp("TailLightRight");
    Tavik_Light* indicator = world.Lamp("IndicatorRearLeft");
    ASSERT_NE(head->projector.Get(), nullptr);
    ASSERT_NE(brake->projector.Get(), nullptr);
    EXPECT_NE(head->projector->material, nullptr);
    EXPECT_NE(head->projector->material, brake->projector->material) << "each its own copy";
    // The brake lamp's projector is turned by 180 degrees to face backwards and tipped by 20
    // degrees towards the road.
    EXPECT_NEAR(ob::Quat::EulerAngles(brake->projector->GetTransform()->GetLocalRotation()).x, 20.0f, 1e-3f);
    EXPECT_NEAR(ob::Quat::EulerAngles(brake->projector->GetTransform()->GetLocalRotation()).y, 180.0f, 1e-3f);

    world.car->lowBeamHeadLightsOn = true;
    world.car->highBeamHeadLightsOn = true;
    world.Settle();
    ob::Projector& pool = *head->projector.Get();
    EXPECT_TRUE(pool.IsEnabled());
    // Range 100: r = 1/3 of the way from 50 m to 200 m.
    EXPECT_NEAR(pool.farClipPlane, 20.0f, 1e-3f);
    // (100 - 50) / (200 - 50) = 1/3, so the angle narrows from 40 by a third of 10 degrees, to
    // about 36.67.
    EXPECT_NEAR(pool.fieldOfView, 40.0f - 10.0f / 3.0f, 1e-3f);
    // The pool takes the lamp's colour scaled by intensity / 5, so at intensity 1 a red of 1 is
    // cast as 0.2.
    EXPECT_NEAR(pool.material->GetColor("_Color").r, head->_light->color.r * head->_light->intensity / 5.0f, 1e-3f);
    // Only the light component is switched off while the car still asks for both beams, so the
    // pool must follow the light and not the car's switches.
    head->_light->SetEnabled(false);
    world.Run(0.05f);
    EXPECT_FALSE(pool.IsEnabled());
    head->_light->SetEnabled(true);

    // Passing true counts inactive objects as well, so a hidden duplicate would also show up in
    // the comparison.
    const size_t flares = world.car->GetGameObject()->GetComponentsInChildren<ob::LensFlare>(true).size();
    const size_t projectors = world.car->GetGameObject()->GetComponentsInChildren<ob::Projector>(true).size();
    const size_t sources = world.car->GetGameObject()->GetComponentsInChildren<ob::AudioSource>(true).size();
    for (Tavik_Light* lamp : world.car->GetGameObject()->GetComponentsInChildren<Tavik_Light>()) {
        lamp->Init();
    }
    EXPECT_EQ(world.car->GetGameObject()->GetComponentsInChildren<ob::LensFlare>(true).size(), flares);
    EXPECT_EQ(world.car->GetGameObject()->GetComponentsInChildren<ob::Projector>(true).size(), projectors);
    EXPECT_EQ(world.car->GetGameObject()->GetComponentsInChildren<ob::AudioSource>(true).size(), sources);
    // Equal counts would still pass if a projector had been destroyed and made anew, so its
    // identity is checked too.
    EXPECT_EQ(&pool, head->projector.Get());
    EXPECT_NE(indicator->indicatorSound.Get(), nullptr);
    Tavik_Settings::ResetInstance();
}

TEST(LampTest, LampGlassWritesAndReportsItsGlowOnlyWhenItChanges) {
    int materialChanges = 0;
    int materialSets = 0;
    // Both hooks are installed before the car is made, because the lenses report their materials
    // during start.
    Tavik_ReplayHooks::NotifyMaterialChanged() = [&](const std::shared_ptr<ob::Material>&) { ++materialChanges; };
    Tavik_ReplayHooks::NotifyMaterialsChanged() =
        [&](ob::Renderer*, const std::vector<std::shared_ptr<ob::Material>>&) { ++materialSets; };
    {
        LampWorld world;
        EXPECT_GE(materialSets, 8) << "every lens reports its own copies at start";
        ob::Transform* lens = world.car->GetTransform()->Find("HeadlightLensLeft");
        ASSERT_NE(lens, nullptr);
        auto* glass = lens->GetGameObject()->GetComponent<Tavik_LightEmission>();
        ASSERT_NE(glass, nullptr);
        ASSERT_TRUE(glass->IsEnabled());
        ob::Renderer* renderer = glass->lightRenderer.Get();
        ASSERT_NE(renderer, nullptr);
        EXPECT_EQ(renderer->GetSharedMaterials()[0], glass->material) << "the glass glows on its own copy";
        EXPECT_TRUE(glass->material->IsKeywordEnabled("_EMISSION"));

        world.Settle();
        // The checksum catches a write to the material that was never reported, which the counter
        // alone would miss.
        const uint64_t settled = glass->material->Checksum();
        const int before = materialChanges;
        world.Run(0.5f);
        EXPECT_EQ(materialChanges, before) << "a dark car writes nothing";
        EXPECT_EQ(glass->material->Checksum(), settled);

        world.car->lowBeamHeadLightsOn = true;
        // The lamp is still brightening after 0.05 s, so its glow is changing and has to be
        // reported.
        world.Run(0.05f);
        EXPECT_GT(materialChanges, before);
        const ob::Color glow = glass->material->GetColor("_EmissionColor");
        EXPECT_GT(glow.r, 0.0f);
        // Twice the usual time, so that the brightening is over before the count is taken; a late
        // step would look like a needless write.
        world.Settle(3.0f);
        const int lit = materialChanges;
        world.Run(0.5f);
        EXPECT_EQ(materialChanges, lit) << "a steady lamp writes nothing";
        // Glow is the light's colour times intensity times multiplier: a red of 0.5 at intensity 1
        // with multiplier 2 would glow at 1.
        const float k = LampWorld::Intensity(world.Lamp("HeadlightLeft")) * glass->multiplier;
        const ob::Color light = world.Lamp("HeadlightLeft")->_light->color;
        EXPECT_NEAR(glass->material->GetColor("_EmissionColor").r, light.r * k, 1e-3f);
    }
    // Cleared after the inner block has destroyed the car and before the counters go out of scope,
    // since the hooks hold references to them.
    Tavik_ReplayHooks::NotifyMaterialChanged() = nullptr;
    Tavik_ReplayHooks::NotifyMaterialsChanged() = nullptr;
}

// The flare is measured from the camera: a camera inside the lamp never gives an infinite glow,
// and one behind it none at all rather than a negative one.
TEST(LampTest, FlareBrightnessIsNeverNegativeOrInfinite) {
    LampWorld world;
    Tavik_Light* head = world.Lamp("HeadlightLeft");
    ASSERT_NE(head, nullptr);
    ob::GameObject* eye = ob::GameObject::Create("Eye");
    // The camera is handed to the lamp directly, so the flare is measured from the eye that this
    // test moves around.
    head->mainCamera = eye->AddComponent<ob::Camera>();
    world.car->lowBeamHeadLightsOn = true;
    // Held still: the nearest camera below is a millimetre from the lamp.
    world.car->GetGameObject()->GetComponent<ob::Rigidbody>()->SetIsKinematic(true);
    world.Settle();
    ob::Transform* lamp = head->GetTransform();
    struct Case {
        ob::Vector3 offset; // in the lamp's space
        float expected;     // finalFlareBrightness
    };
    // Nearer than 1 cm counts as 1 cm: never above this.
    const float atOneCentimetre = 4.0f / 0.01f * head->flareBrightness / 3.0f;
    // In the second row the camera is sqrt(32) = 5.66 m away and 45 degrees off the axis: 4 / 5.66
    // * 1.5 * (300 - 3 * 45) / 900 gives about 0.194. At 180 degrees the same formula would turn
    // negative, 300 - 540 = -240, and 0 is expected instead.
    const Case cases[] = {
        {{0.0f, 0.0f, 4.0f}, 0.0f}, // straight ahead: an angle of exactly 0 keeps the last value
        {{4.0f, 0.0f, 4.0f}, 4.0f / std::sqrt(32.0f) * 1.5f * (300.0f - 135.0f) / 900.0f},
        {{0.0f, 0.0f, -4.0f}, 0.0f}, // behind the lamp: 180°
    };
    for (const Case& c : cases) {
        const float previous = head->finalFlareBrightness;
        // The offset goes through the lamp's own transform, so "ahead" and "behind" follow the
        // dipped beam and not the car.
        eye->GetTransform()->SetPosition(lamp->TransformPoint(c.offset));
        world.Run(0.1f);
        const float expected = c.expected < 0.0f ? previous : c.expected;

        // The margin is a thousandth of the expected value plus a small constant, without which a
        // row expecting 0 would allow no rounding at all.
        EXPECT_NEAR(head->finalFlareBrightness, expected, std::fabs(expected) * 1e-3f + 1e-5f)
            << c.offset.x << " " << c.offset.z;
        EXPECT_TRUE(std::isfinite(head->lensFlare->brightness));
        EXPECT_GE(head->lensFlare->brightness, 0.0f);
    }
    // 1 mm away, about 45° off the axis.
    eye->GetTransform()->SetPosition(lamp->TransformPoint({0.0007f, 0.0f, 0.0007f}));
    world.engine.Tick(0.05f);
    world.engine.Tick(0.05f);
    EXPECT_GT(head->finalFlareBrightness, 0.0f);
    // The camera is 0.0007 * sqrt(2), or about 0.001 m, away. Unlimited, 4 / 0.001 would be 4000;
    // counted as 1 cm it is 400. With flareBrightness 1.5 the bound is 400 * 1.5 / 3 = 200, while
    // the unlimited value at 45 degrees would be about 1100.
    EXPECT_LE(head->finalFlareBrightness, atOneCentimetre);
    EXPECT_TRUE(std::isfinite(head->lensFlare->brightness));
}

} // namespace
