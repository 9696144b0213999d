/*
 * Checks how the vehicle settings record is loaded and what it falls back to when its data is bad
 * or absent. RegisterTavikSettings ties a JSON file to the resource registry, Instance loads the
 * record through that registry and shares it, and FromJson builds a record straight from text,
 * which lets the tests feed in odd values. A default-constructed record serves as the reference
 * for fallbacks, and a LogCapture opened before the load shows what was reported. The registry and
 * the shared instance outlive a single test, so the fixture clears both around each one.
 */
#include "vehicle/Tavik_Settings.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/input/Input.h"
#include "support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class Tavik_SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ob::Resources::Reset();
        // Instance hands out the record it already holds, so without this a record left by a test
        // outside this fixture would be returned in place of the one under test.
        Tavik_Settings::ResetInstance();
    }
    // Clears again so that factories registered here, such as the one for Sounds/Tick, do not
    // reach later tests in the same process.
    void TearDown() override {
        ob::Resources::Reset();
        Tavik_Settings::ResetInstance();
    }
};

} // namespace

TEST_F(Tavik_SettingsTest, ShippedAssetHoldsTheFourPresetsAndTheDefaultsOfANewRecord) {
    // Opened before the first Instance call, because the load happens once and a later capture
    // would miss its messages.
    ob::test::LogCapture log;
    RegisterTavikSettings();
    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::Instance();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Tavik_Settings::Instance(), s) << "loaded once and shared";
    EXPECT_FALSE(log.Contains("", ob::LogLevel::Warning)) << "the shipped file must load cleanly";

    // Fatal on a mismatch, because the loop and the Drift check below index the list up to 3.
    ASSERT_EQ(s->behaviorTypes.size(), 4u);
    const char* names[] = {"Simulator", "Racing", "Drift", "Fun"};
    // Order matters as much as the names: behaviorSelectedIndex picks a preset by its position, so
    // reordering the file would change which one is selected.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s->behaviorTypes[i].behaviorName, names[i]);
    }
    ASSERT_NE(s->selectedBehaviorType(), nullptr);
    EXPECT_EQ(s->selectedBehaviorType()->behaviorName, "Simulator");
    EXPECT_TRUE(s->behaviorTypes[2].applyExternalWheelFrictions) << "Drift drives the wheels' frictions";

    // Where the file and a new record disagree on a value the design gives, the file is wrong.
    const Tavik_Settings d;
// The stringised field name tells which setting failed, and EXPECT rather than ASSERT lets one run
// list all the mismatches. Nothing enumerates the fields, so a new setting is compared only once
// it gets a line of its own here.
#define SAME(field) EXPECT_EQ(s->field, d.field) << #field
    SAME(controllerSelectedIndex);
    SAME(behaviorSelectedIndex);
    SAME(overrideBehavior);
    SAME(overrideFPS);
    SAME(maxAngularVelocity);
    SAME(maxFPS);
    SAME(lockAndUnlockCursor);
    SAME(controllerType);
    SAME(mobileController);
    SAME(UIButtonSensitivity);
    SAME(UIButtonGravity);
    SAME(gyroSensitivity);
    // These four hold axis names rather than keys; the keyboard test below passes the first two to
    // Input::GetAxisRaw.
    SAME(verticalInput);
    SAME(horizontalInput);
    SAME(mouseXInput);
    SAME(mouseYInput);
    SAME(handbrakeKB);
    SAME(startEngineKB);
    SAME(lowBeamHeadlightsKB);
    SAME(highBeamHeadlightsKB);
    SAME(rightIndicatorKB);
    SAME(leftIndicatorKB);
    SAME(hazardIndicatorKB);
    SAME(shiftGearUp);
    SAME(shiftGearDown);
    SAME(NGear);
    SAME(boostKB);
    // The design's defaults put the time keys on the indicators' E and Q; the shipped file moves them.
    EXPECT_EQ(d.slowMotionKB, d.rightIndicatorKB);
    EXPECT_EQ(d.stopTimeKB, d.leftIndicatorKB);
    // Putting these two back on the defaults would make each share a key with an indicator, which
    // the next test rejects.
    EXPECT_EQ(s->slowMotionKB, ob::KeyCode::M);
    EXPECT_EQ(s->stopTimeKB, ob::KeyCode::H);
    SAME(changeCameraKB);
    SAME(recordKB);
    SAME(playbackKB);
    SAME(lookBackKB);
    SAME(trailerAttachDetach);
    // The Xbox_ and PS4_ bindings are compared with the defaults only; the test for shared keys
    // below covers the keyboard list and none of these.
    SAME(Xbox_verticalInput);
    SAME(Xbox_horizontalInput);
    SAME(Xbox_triggerLeftInput);
    SAME(Xbox_triggerRightInput);
    SAME(Xbox_mouseXInput);
    SAME(Xbox_mouseYInput);
    SAME(Xbox_handbrakeKB);
    SAME(Xbox_startEngineKB);
    SAME(Xbox_lowBeamHeadlightsKB);
    SAME(Xbox_highBeamHeadlightsKB);
    SAME(Xbox_indicatorKB);
    SAME(Xbox_hazardIndicatorKB);
    SAME(Xbox_shiftGearUp);
    SAME(Xbox_shiftGearDown);
    SAME(Xbox_boostKB);
    SAME(Xbox_changeCameraKB);
    SAME(Xbox_lookBackKB);
    SAME(Xbox_trailerAttachDetach);
    SAME(PS4_verticalInput);
    SAME(PS4_horizontalInput);
    SAME(PS4_triggerLeftInput);
    SAME(PS4_triggerRightInput);
    SAME(PS4_mouseXInput);
    SAME(PS4_mouseYInput);
    SAME(PS4_handbrakeKB);
    SAME(PS4_startEngineKB);
    SAME(PS4_lowBeamHeadlightsKB);
    SAME(PS4_highBeamHeadlightsKB);
    SAME(PS4_indicatorKB);
    SAME(PS4_hazardIndicatorKB);
    SAME(PS4_shiftGearUp);
    SAME(PS4_shiftGearDown);
    SAME(PS4_boostKB);
    SAME(PS4_changeCameraKB);
    SAME(PS4_lookBackKB);
    SAME(PS4_trailerAttachDetach);
    SAME(useAutomaticGear);
    SAME(useAutomaticClutch);
    SAME(runEngineAtAwake);
    SAME(autoReverse);
    SAME(autoReset);
    SAME(units);
    // The shipped lamps light the road: as vertex lights they would light nothing.
    EXPECT_TRUE(d.useLightsAsVertexLights);
    EXPECT_FALSE(s->useLightsAsVertexLights);
    SAME(useLightProjectorForLightingEffect);
    SAME(dontUseAnyParticleEffects);
    SAME(dontUseSkidmarks);
    SAME(useTelemetry);
    SAME(maxGearShiftingSoundVolume);
    SAME(maxCrashSoundVolume);
    SAME(maxWindSoundVolume);
    SAME(maxBrakeSoundVolume);
#undef SAME
}

// One key, one command: a key that two commands share fires both (an indicator would also slow
// time down), and no command key may steer, drive or leave the map.
TEST_F(Tavik_SettingsTest, EveryKeyboardCommandOfTheShippedAssetHasAKeyOfItsOwn) {
    RegisterTavikSettings();
    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::Instance();
    ASSERT_NE(s, nullptr);
    // Kept by hand, with the field name beside the key for the failure text. A new keyboard
    // command has to be added here, or neither the clash check nor the driving check sees it.
    const std::vector<std::pair<const char*, ob::KeyCode>> commands = {
        {"handbrakeKB", s->handbrakeKB},
        {"startEngineKB", s->startEngineKB},
        {"lowBeamHeadlightsKB", s->lowBeamHeadlightsKB},
        {"highBeamHeadlightsKB", s->highBeamHeadlightsKB},
        {"rightIndicatorKB", s->rightIndicatorKB},
        {"leftIndicatorKB", s->leftIndicatorKB},
        {"hazardIndicatorKB", s->hazardIndicatorKB},
        {"shiftGearUp", s->shiftGearUp},
        {"shiftGearDown", s->shiftGearDown},
        {"NGear", s->NGear},
        {"boostKB", s->boostKB},
        {"slowMotionKB", s->slowMotionKB},
        {"stopTimeKB", s->stopTimeKB},
        {"changeCameraKB", s->changeCameraKB},
        {"recordKB", s->recordKB},
        {"playbackKB", s->playbackKB},
        {"lookBackKB", s->lookBackKB},
        {"trailerAttachDetach", s->trailerAttachDetach},
    };
    // Starting j after i compares each pair once and never a key with itself: 18 commands give 18
    // * 17 / 2 = 153 comparisons.
    for (size_t i = 0; i < commands.size(); ++i) {
        for (size_t j = i + 1; j < commands.size(); ++j) {
            EXPECT_NE(commands[i].second, commands[j].second) << commands[i].first << " and " << commands[j].first;
        }
    }
    ob::Engine engine;
    // A control for the loop below: it expects zero on the axes, which would also hold if injected
    // keys never reached them. W must therefore move the axis first.
    ob::Input::InjectKey(ob::KeyCode::W, true);
    engine.Tick(0.015);
    ASSERT_GT(ob::Input::GetAxisRaw(s->verticalInput), 0.0f) << "a driving key is seen on its axis";
    // Released and ticked through, so that the axis is back at rest before the first command key
    // is tried.
    ob::Input::InjectKey(ob::KeyCode::W, false);
    engine.Tick(0.015);
    for (const auto& [name, key] : commands) {
        EXPECT_NE(key, ob::KeyCode::Escape) << name << ": Escape asks to leave the map";
        // One key is down at a time, and its release gets a tick of its own, so a nonzero axis can
        // be blamed on the key named in the message.
        ob::Input::InjectKey(key, true);
        engine.Tick(0.015);
        EXPECT_EQ(ob::Input::GetAxisRaw(s->verticalInput), 0.0f) << name << " also drives";
        EXPECT_EQ(ob::Input::GetAxisRaw(s->horizontalInput), 0.0f) << name << " also steers";
        ob::Input::InjectKey(key, false);
        engine.Tick(0.015);
    }
}

TEST_F(Tavik_SettingsTest, BadDataLogsTheFieldAndKeepsItsDefault) {
    // The logged text is a fragment that must turn up at Error level, usually the quoted field
    // name, so the full wording of a message can change freely.
    struct Case {
        const char* name;
        const char* json;
        const char* logged;
    };
    const Case cases[] = {
        {"not JSON", "{\"maxFPS\": 30", "not valid JSON"},
        {"not an object", "[1, 2]", "not a JSON object"},
        {"wrong type", R"({"maxFPS": "thirty", "maxCrashSoundVolume": true})", "'maxFPS'"},
        {"unknown key name", R"({"handbrakeKB": "hyperspace"})", "'handbrakeKB'"},
        {"unknown enum name", R"({"controllerType": "Wheel"})", "'controllerType'"},
        {"bad preset field", R"({"behaviorTypes": [{"behaviorName": "X", "ABS": "yes"}]})", "'behaviorTypes[0].ABS'"},
        {"unknown clip", R"({"reversingClip": "Sounds/Nothing"})", "no content provides"},
        {"selection outside the presets", R"({"behaviorSelectedIndex": 3, "behaviorTypes": [{}]})",
         "behaviorSelectedIndex 3"},
    };
    const Tavik_Settings d;
    // Each case spoils only one or two fields, yet all are compared with the defaults, which also
    // shows that one bad value does not disturb the others. A case that sets one of these fields
    // to a valid value other than its default would fail here.
    for (const Case& c : cases) {
        // A fresh capture for each case, so an error logged by an earlier one cannot satisfy this
        // one.
        ob::test::LogCapture log;
        // Even text that does not parse yields a record, so callers of FromJson get defaults and
        // an error in the log rather than null.
        std::shared_ptr<Tavik_Settings> s = Tavik_Settings::FromJson(c.json);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_TRUE(log.Contains(c.logged, ob::LogLevel::Error)) << c.name;
        EXPECT_EQ(s->maxFPS, d.maxFPS) << c.name;
        EXPECT_EQ(s->maxCrashSoundVolume, d.maxCrashSoundVolume) << c.name;
        EXPECT_EQ(s->handbrakeKB, d.handbrakeKB) << c.name;
        EXPECT_EQ(s->controllerType, d.controllerType) << c.name;
        EXPECT_EQ(s->reversingClip, nullptr) << c.name;
        // Matters for the case where ABS is the text "yes": it is not read as true, and the flag
        // stays off.
        for (const auto& preset : s->behaviorTypes) {
            EXPECT_FALSE(preset.ABS) << c.name;
        }
    }
    // A preset that is not an object still counts, with the defaults of a new preset.
    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::FromJson(R"({"behaviorTypes": [7]})");
    // Keeping a slot for the bad entry means the presets after it do not move down, so
    // behaviorSelectedIndex still points at the one it was written for.
    ASSERT_EQ(s->behaviorTypes.size(), 1u);
    EXPECT_EQ(s->behaviorTypes[0].behaviorName, "New Behavior");
    // The result points into the behaviorTypes vector, so it is valid only while the record lives
    // and the vector is not resized.
    EXPECT_EQ(s->selectedBehaviorType(), &s->behaviorTypes[0]);

    s = Tavik_Settings::FromJson(R"({"behaviorSelectedIndex": 3, "behaviorTypes": [{}]})");
    // An index past the end selects nothing; with one preset, index 3 is not pulled back to 0.
    EXPECT_EQ(s->selectedBehaviorType(), nullptr);
}

// A car's values are clamped into a preset's bounds: a lower bound above the upper one is no range,
// so such a pair keeps the defaults of a new preset, and a consistent pair is read as written.
TEST_F(Tavik_SettingsTest, PresetBoundsThatCrossKeepTheirDefaults) {
    using Preset = Tavik_Settings::BehaviorType;
    // The fields text is spliced into a preset's JSON, and low and high are member pointers to the
    // pair it disturbs, so one loop can check them all. Where the other side is a fixed limit,
    // both point to the same member.
    struct Case {
        const char* fields;
        const char* logged;
        float Preset::*low;
        float Preset::*high;
    };
    // Several cases write only one side and rely on the default of the other to make the pair
    // cross, as with counterSteeringMaximum at 0.05 below the default minimum. Changing a preset
    // default can therefore turn such a case into a valid range.
    const Case cases[] = {
        {R"("highSpeedSteerAngleMinimum": 45, "highSpeedSteerAngleMaximum": 30)", "highSpeedSteerAngleMinimum",
         &Preset::highSpeedSteerAngleMinimum, &Preset::highSpeedSteerAngleMaximum},
        {R"("highSpeedSteerAngleAtspeedMinimum": 300)", "highSpeedSteerAngleAtspeedMinimum",
         &Preset::highSpeedSteerAngleAtspeedMinimum, &Preset::highSpeedSteerAngleAtspeedMaximum},
        {R"("counterSteeringMaximum": 0.05)", "counterSteeringMinimum", &Preset::counterSteeringMinimum,
         &Preset::counterSteeringMaximum},
        {R"("steerHelperAngularVelStrengthMinimum": 2)", "steerHelperAngularVelStrengthMinimum",
         &Preset::steerHelperAngularVelStrengthMinimum, &Preset::steerHelperAngularVelStrengthMaximum},
        {R"("steerHelperLinearVelStrengthMinimum": 0.9, "steerHelperLinearVelStrengthMaximum": 0.2)",
         "steerHelperLinearVelStrengthMinimum", &Preset::steerHelperLinearVelStrengthMinimum,
         &Preset::steerHelperLinearVelStrengthMaximum},
        {R"("tractionHelperStrengthMinimum": 1.5)", "tractionHelperStrengthMinimum",
         &Preset::tractionHelperStrengthMinimum, &Preset::tractionHelperStrengthMaximum},
        {R"("angularDragHelperMinimum": 0.8, "angularDragHelperMaximum": 0.4)", "angularDragHelperMinimum",
         &Preset::angularDragHelperMinimum, &Preset::angularDragHelperMaximum},
        // Bounds whose other side is fixed: the shift delay from 0, the angular damping up to 1.
        {R"("gearShiftingDelayMaximum": -0.1)", "gearShiftingDelayMaximum", &Preset::gearShiftingDelayMaximum,
         &Preset::gearShiftingDelayMaximum},
        {R"("angularDrag": 2)", "angularDrag", &Preset::angularDrag, &Preset::angularDrag},
    };
    const Preset d;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        ob::test::LogCapture log;
        // In the format string doubled braces stand for literal ones and the single pair takes the
        // fields. For the last case the result is {"behaviorTypes": [{"behaviorName": "Odd",
        // "angularDrag": 2}]}.
        std::shared_ptr<Tavik_Settings> s =
            Tavik_Settings::FromJson(fmt::format(R"({{"behaviorTypes": [{{"behaviorName": "Odd", {}}}]}})", c.fields));
        ASSERT_EQ(s->behaviorTypes.size(), 1u);
        const Preset& p = s->behaviorTypes[0];
        // The dot binds tighter than the member-pointer operator, so this reads p.*(c.low).
        EXPECT_EQ(p.*c.low, d.*c.low);
        // Both sides go back together: with 45 and 30 in the file, neither number is kept, since
        // either could be the mistaken one.
        EXPECT_EQ(p.*c.high, d.*c.high);
        EXPECT_LE(p.*c.low, p.*c.high);
        // A crossed pair is reported under its lower bound, even when the file gave only the upper
        // one, as in the counterSteeringMaximum case.
        EXPECT_TRUE(log.Contains(fmt::format("'behaviorTypes[0].{}'", c.logged), ob::LogLevel::Error));
        EXPECT_EQ(p.behaviorName, "Odd") << "the rest of the preset is read";
    }

    ob::test::LogCapture log;
    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::FromJson(
        R"({"behaviorTypes": [{"counterSteeringMinimum": 0.4, "counterSteeringMaximum": 0.4, "angularDrag": 1}]})");
    EXPECT_FLOAT_EQ(s->behaviorTypes[0].counterSteeringMinimum, 0.4f) << "an empty range of one value is a range";
    EXPECT_FLOAT_EQ(s->behaviorTypes[0].counterSteeringMaximum, 0.4f);
    // The fixed limit is inclusive: 1 is accepted here, while 2 in the cases above is not.
    EXPECT_FLOAT_EQ(s->behaviorTypes[0].angularDrag, 1.0f);
    EXPECT_FALSE(log.Contains("", ob::LogLevel::Warning));
}

TEST_F(Tavik_SettingsTest, MissingFileGivesDefaultsAndUnregisteredAssetGivesNone) {
    {
        ob::test::LogCapture log;
        // The asset is registered but its file does not exist. That still gives a usable record,
        // unlike the second half of the test, where nothing is registered and Instance returns
        // null.
        RegisterTavikSettings("vehicle/NoSuchSettings.json");
        std::shared_ptr<Tavik_Settings> s = Tavik_Settings::Instance();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(log.Contains("vehicle/NoSuchSettings.json", ob::LogLevel::Error));
        // The presets come from the file alone, so a record of defaults has none and nothing can
        // be selected.
        EXPECT_TRUE(s->behaviorTypes.empty());
        EXPECT_EQ(s->selectedBehaviorType(), nullptr);
        EXPECT_EQ(s->maxAngularVelocity, 6.0f);
    }
    // Both resets are needed: the first drops the registration, the second the record that
    // Instance already holds and would go on returning.
    ob::Resources::Reset();
    Tavik_Settings::ResetInstance();
    ob::test::LogCapture log;
    EXPECT_EQ(Tavik_Settings::Instance(), nullptr);
    EXPECT_TRUE(log.Contains("Tavik Assets/Tavik_Settings", ob::LogLevel::Error));
}

TEST_F(Tavik_SettingsTest, ClipsAndTemplatesResolveThroughResources) {
    auto clip = ob::AudioClip::Create("tick", std::vector<float>(64, 0.0f), 1, 8000);
    // This factory returns the same clip on each call, which is why the checks below can compare
    // pointers. It has to be registered before FromJson runs, because the record holds the
    // resolved clip itself, not its path.
    ob::Resources::Register<ob::AudioClip>("Sounds/Tick", [clip] { return clip; });
    // This factory builds a new prefab on each call, so the two equal results of Get further down
    // show that the template was created once and kept.
    ob::Resources::Register<ob::Prefab>("Templates/Sparks", [] { return std::make_shared<ob::Prefab>("Sparks"); });

    std::shared_ptr<Tavik_Settings> s = Tavik_Settings::FromJson(
        R"({"indicatorClip": "Sounds/Tick", "crashClipsLow": ["Sounds/Tick", "Sounds/Tick"],
            "contactParticles": "Templates/Sparks"})");
    EXPECT_EQ(s->indicatorClip, clip);
    // A path listed twice gives two entries, so the list keeps the length and order written in the
    // file.
    ASSERT_EQ(s->crashClipsLow.size(), 2u);
    EXPECT_EQ(s->crashClipsLow[1], clip);
    std::shared_ptr<ob::Prefab> sparks = s->contactParticles.Get();
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->Root()->GetName(), "Sparks");
    EXPECT_EQ(s->contactParticles.Get(), sparks);
    EXPECT_EQ(s->projector.Get(), nullptr) << "an empty template path is no template";

    s->overrideBehavior = false;
    EXPECT_EQ(s->selectedBehaviorType(), nullptr);
}
