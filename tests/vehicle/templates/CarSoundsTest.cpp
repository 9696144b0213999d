/*
 * Loads synthesized vehicle sounds through the settings asset and the car templates, and judges
 * them by measuring their samples. The helpers reduce a clip to its peak, its RMS, its
 * sample-to-sample steps or its amplitude at one frequency. Loops have to wrap without a click,
 * one-shots have to end near zero, and engine layers have to peak at the car's firing frequency.
 * The fixture resets the vehicle state and registers the built-in templates before each test,
 * because the tests load through those registrations.
 */
#include "vehicle/templates/CarSounds.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "support/LogCapture.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/templates/CarSoundSynthesizer.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/CrashSoundSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using CarSoundSynthesizer::EngineLayer;
using Clip = std::shared_ptr<ob::AudioClip>;
// The order matters: the engine test stores brightness by position, so low, medium and high must
// stay at 0, 1 and 2. Idle comes last and is left out of that comparison.
constexpr EngineLayer Layers[] = {EngineLayer::Low, EngineLayer::Medium, EngineLayer::High, EngineLayer::Idle};

// An empty clip gives 0, which then fails the callers' lower limit of 0.1.
float Peak(const ob::AudioClip& clip) {
    float peak = 0.0f;
    for (float s : clip.Data()) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

// Sums in double, since adding many small squares in float would lose precision. Empty input gives
// 0 instead of dividing by zero.
float Rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float s : x) {
        sum += static_cast<double>(s) * s;
    }
    return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

// Signed differences, one fewer than the samples: {0.1, 0.4, 0.2} gives {0.3, -0.2}. The wrap from
// last to first is not among them. Starting at 1 keeps empty input away from an index below zero.
std::vector<float> Steps(const std::vector<float>& x) {
    std::vector<float> steps;
    for (size_t i = 1; i < x.size(); ++i) {
        steps.push_back(x[i] - x[i - 1]);
    }
    return steps;
}

// A click is a step larger than all but the rarest of the sound's own steps; the seam of a loop is
// the step from its last sample back to its first.
void ExpectSeamlessLoop(const Clip& clip) {
    ASSERT_NE(clip, nullptr);
    SCOPED_TRACE(clip->Name());
    const std::vector<float>& x = clip->Data();
    // More than 1000 samples means at least 1000 steps, so steps.size() / 1000 is at least 1 and
    // the index computed below stays inside the vector.
    ASSERT_GT(x.size(), 1000u);
    std::vector<float> steps = Steps(x);
    for (float& step : steps) {
        step = std::fabs(step);
    }
    // For 44100 steps this is index 44056, leaving the 44 largest at or after it. nth_element puts
    // the right value there without a full sort; it reorders only steps, so the samples in x keep
    // their order for the seam.
    const size_t rare = steps.size() - steps.size() / 1000;
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(rare), steps.end());
    const float seam = std::fabs(x.front() - x.back());
    EXPECT_LE(seam, steps[rare]) << "the loop clicks where it wraps";
    EXPECT_LT(Peak(*clip), 1.0f);
    EXPECT_GT(Peak(*clip), 0.1f) << "it is heard";
}

void ExpectOneShot(const Clip& clip) {
    ASSERT_NE(clip, nullptr);
    SCOPED_TRACE(clip->Name());
    EXPECT_LT(Peak(*clip), 1.0f);
    EXPECT_GT(Peak(*clip), 0.1f);
    // A sound cut off well above zero would click at its end.
    EXPECT_LT(std::fabs(clip->Data().back()), 1e-3f) << "ends in silence";
}

// The amplitude of the loop at `hz`, exact when the loop holds whole cycles of it.
float AmplitudeAt(const std::vector<float>& x, double hz, int rate) {
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -2.0 * 3.141592653589793 * hz / rate);
    std::complex<double> z = 1.0;
    for (float s : x) {
        sum += static_cast<double>(s) * z;
        z *= step;
    }
    return static_cast<float>(2.0 * std::abs(sum) / static_cast<double>(x.size()));
}

// Energy of the first difference against the energy of the sound: grows with the share of highs.
float Brightness(const ob::AudioClip& clip) { return Rms(Steps(clip.Data())) / Rms(clip.Data()); }

struct CarSoundsTest : ::testing::Test {
    void SetUp() override {
        ResetVehicleState();
        CarTemplates::RegisterBuiltIn();
    }
    // As a member, the engine exists before SetUp runs and lasts until the test body is over.
    ob::Engine engine;
};

TEST_F(CarSoundsTest, SettingsAssetNamesTheSharedClipsAndEveryLoopWrapsWithoutAClick) {
    // Has to exist before the settings are first asked for, so that messages logged during the
    // load are caught.
    ob::test::LogCapture log;
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(log.Contains("no content provides")) << "every clip the asset names exists";
    for (const Clip& loop :
         {settings->reversingClip, settings->windClip, settings->brakeClip, settings->NOSClip, settings->turboClip}) {
        ExpectSeamlessLoop(loop);
    }
    // Asserted, not just expected, because the loop below indexes these lists directly.
    ASSERT_EQ(settings->PoliceClips.size(), 2u);
    ASSERT_EQ(settings->AmbulanceClips.size(), 1u);
    for (const Clip& siren : {settings->PoliceClips[0], settings->PoliceClips[1], settings->AmbulanceClips[0]}) {
        ExpectSeamlessLoop(siren);
    }
    EXPECT_EQ(settings->gearShiftingClips.size(), static_cast<size_t>(CarSounds::GearShiftCount));
    EXPECT_EQ(settings->blowoutClip.size(), static_cast<size_t>(CarSounds::BlowOffCount));
    EXPECT_EQ(settings->exhaustFlameClips.size(), static_cast<size_t>(CarSounds::ExhaustPopCount));
    // Crashes sound: both strengths name the synthesized crash clips.
    EXPECT_EQ(settings->crashClipsLow.size(), static_cast<size_t>(CrashSoundSynthesizer::ClipsPerStrength));
    EXPECT_EQ(settings->crashClipsHigh.size(), static_cast<size_t>(CrashSoundSynthesizer::ClipsPerStrength));
    for (const Clip& crash : settings->crashClipsHigh) {
        EXPECT_NE(crash, nullptr);
    }
    std::vector<Clip> shots = {settings->indicatorClip};
    // Iterates over pointers so that the three clip lists are not copied just to be walked
    // through.
    for (const auto* set : {&settings->gearShiftingClips, &settings->blowoutClip, &settings->exhaustFlameClips}) {
        shots.insert(shots.end(), set->begin(), set->end());
    }
    for (const Clip& shot : shots) {
        ExpectOneShot(shot);
    }
    EXPECT_NE(settings->gearShiftingClips[0]->Data(), settings->gearShiftingClips[1]->Data()) << "variants differ";
}

// Slow motion and the menus change the pitch of every car at once through the mixer's "pitch".
TEST_F(CarSoundsTest, SettingsAssetRoutesCarSoundsThroughTheVehiclesMixer) {
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    ASSERT_NE(settings->audioMixer, nullptr);
    EXPECT_EQ(settings->audioMixer->Name(), "Vehicles");
    std::shared_ptr<ob::AudioMixer> mixer = settings->audioMixer->Mixer();
    ASSERT_NE(mixer, nullptr) << "the mixer outlives the settings' load";
    // The value is set on the mixer and read back through the group, which shows that the two are
    // connected.
    EXPECT_TRUE(mixer->SetFloat("pitch", 0.5f));
    EXPECT_FLOAT_EQ(settings->audioMixer->EffectivePitch(), 0.5f);
    // The sources a template carries from the start (the bus's doors) go the same way.
    for (const char* car : CarTemplates::BuiltInCars) {
        std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath(car));
        ASSERT_NE(prefab, nullptr);
        for (ob::AudioSource* source : prefab->Root()->GetComponentsInChildren<ob::AudioSource>(true)) {
            EXPECT_EQ(source->outputAudioMixerGroup, settings->audioMixer) << source->GetName();
        }
    }
}

// Every catalogue car gets four layers and a starter of its own engine: the loops run at the pitch-1
// speed (a quarter of the car's limit revs), where the firing frequency (cylinders firing once every
// two turns) is the strongest partial, the low layer darker and the high one brighter than the medium.
TEST_F(CarSoundsTest, EveryCatalogueCarHasItsOwnSeamlessEngineLayersAtItsFiringFrequency) {
    struct Kind {
        const char* car;
        int cylinders;
    };
    const Kind kinds[] = {{"Sedan", 6},  {"Hatchback", 4},   {"SportsCoupe", 6},      {"Suv", 6},
                          {"Pickup", 8}, {"PoliceSedan", 8}, {"Uaz3962Ambulance", 4}, {"Paz32054", 6}};
    // A car added to the catalogue without a row here stops the test instead of going unchecked.
    ASSERT_EQ(std::size(kinds), std::size(CarTemplates::BuiltInCars));
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.car);
        std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(CarTemplates::ResourcePath(kind.car));
        ASSERT_NE(prefab, nullptr);
        const auto* car = prefab->Root()->GetComponent<Tavik_CarControllerV3>();
        EXPECT_EQ(car->audioType, Tavik_CarControllerV3::AudioType::ThreeSource);
        EXPECT_EQ(car->engineClipHigh,
                  ob::Resources::Load<ob::AudioClip>(CarSounds::EngineClip(kind.car, EngineLayer::High)))
            << "the template names its own clips";
        ExpectOneShot(car->engineStartClip);
        // A quarter of the limit revs, divided by 60 for seconds and by 2 because a cycle takes
        // two turns. A limit of 6000 gives 1500 rpm, 25 turns and 12.5 cycles a second; six
        // cylinders then fire at 75 Hz.
        const double cycleHz = car->maxEngineRPM * 0.25 / 120.0;
        std::vector<float> brightness;
        for (EngineLayer layer : Layers) {
            const Clip clip = ob::Resources::Load<ob::AudioClip>(CarSounds::EngineClip(kind.car, layer));
            ExpectSeamlessLoop(clip);
            // The same check inside ExpectSeamlessLoop returns only from that helper, so the test
            // needs its own before it uses the clip.
            ASSERT_NE(clip, nullptr);
            const std::vector<float>& x = clip->Data();
            // The loop holds whole cycles of a hair-rounded cycle frequency.
            const double cycles = std::round(static_cast<double>(x.size()) * cycleHz / clip->Frequency());
            // AmplitudeAt is exact only for whole cycles, so the frequency is taken back from the
            // loop's length. At 44100 Hz, 88200 samples hold 24.8 cycles of 12.4 Hz; 25 whole
            // cycles make it 12.5 Hz, inside the 1% allowed.
            const double exactCycleHz = cycles * clip->Frequency() / static_cast<double>(x.size());
            EXPECT_NEAR(exactCycleHz, cycleHz, 0.01 * cycleHz);
            int strongest = 0;
            float best = 0.0f;
            // Walks the multiples of the cycle frequency below 2000 Hz; at 12.5 Hz that is n from
            // 1 to 159.
            for (int n = 1; n * exactCycleHz < 2000.0; ++n) {
                const float a = AmplitudeAt(x, n * exactCycleHz, clip->Frequency());
                // The strict comparison keeps the lower partial when two are equally strong.
                if (a > best) {
                    best = a;
                    strongest = n;
                }
            }
            // Each cylinder fires once per cycle, so the firing frequency is the partial whose
            // number equals the cylinder count.
            EXPECT_EQ(strongest, kind.cylinders) << "layer " << static_cast<int>(layer);
            brightness.push_back(Brightness(*clip));
        }
        EXPECT_LT(brightness[0], brightness[1]) << "low is darker than medium";
        EXPECT_LT(brightness[1], brightness[2]) << "high is brighter than medium";
    }
}

TEST_F(CarSoundsTest, ATemplateNamingAMissingClipOrEngineIsLoggedAndLeftSilent) {
    ob::test::LogCapture log;
    // Two separate mistakes in one template: an engine name that is not known and a clip path with
    // nothing behind it. Neither may stop the car from being built.
    std::shared_ptr<ob::Prefab> prefab = CarTemplates::Build(R"({
        "name": "Odd", "body": {}, "wheels": {}, "controller": {"maxEngineRPM": 6000},
        "sound": {"engine": "steam", "engineClipHigh": "Car Sounds/Nothing"}})");
    ASSERT_NE(prefab, nullptr);
    const auto* car = prefab->Root()->GetComponent<Tavik_CarControllerV3>();
    EXPECT_TRUE(log.Contains("sound.engineClipHigh")) << "the line names the field";
    EXPECT_TRUE(log.Contains("Car Sounds/Nothing"));
    EXPECT_TRUE(log.Contains("steam"));
    // A clip named explicitly but not found leaves its field null; the default engine's layer does
    // not step in for it.
    EXPECT_EQ(car->engineClipHigh, nullptr);
    EXPECT_NE(car->engineClipLow, nullptr) << "the other layers come from the default engine";
}

} // namespace
