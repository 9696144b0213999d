/*
 * Checks the sound itself: each filter or distance test renders samples from a loopback device and
 * compares their level, over the full band or the high band, with a reference render. The order is
 * to change a source, filter or listener, tick the engine so that the change reaches the mix, then
 * render. The reverb test is the exception and reads the computed zone weight instead of samples.
 */
#include "AudioTestSupport.h"

#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioReverbZone.h"

#include <gtest/gtest.h>

namespace ob::test {
namespace {

constexpr int Rate = 48000;
// At Rate this is 9600 / 48000 = 0.2 s, which holds whole periods of the tones used: 30 at 150 Hz,
// 40 at 200 Hz, 88 at 440 Hz. A level measured over it therefore hardly depends on where in the
// wave the render begins.
constexpr int Frames = 9600;

// Mixes a tone a low-pass should keep with one it should remove. Both are made with the same
// length and rate, so indexing high by the size of samples stays in range, and at equal strength,
// so neither dominates the measured level.
std::shared_ptr<AudioClip> LowAndHigh() {
    std::vector<float> samples = Sine(200.0f, 1.0f, Rate, 1, 0.3f);
    std::vector<float> high = Sine(8000.0f, 1.0f, Rate, 1, 0.3f);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] += high[i];
    }
    return AudioClip::Create("low and high", std::move(samples), 1, Rate);
}

TEST(AudioRenderTest, LoopingSourceGetsQuieterWithDistance) {
    AudioWorld world;
    ASSERT_EQ(world.system->DeviceKind(), AudioDeviceKind::Loopback);
    AudioSource* source =
        world.MakeSource(AudioClip::Create("hum", Sine(440.0f, 1.0f, Rate), 1, Rate), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
    source->Play();
    std::vector<float> levels;
    // The tick between the move and the render is what carries the new distance into the mix. The
    // expected gains are 1, 1/4 and 1/16, so each level is compared with the one before it and the
    // absolute loudness does not matter.
    for (float distance : {1.0f, 4.0f, 16.0f}) {
        source->GetTransform()->SetPosition(Vector3(0.0f, 0.0f, distance));
        world.engine.Tick(0.05);
        levels.push_back(Rms(world.Render(Frames)));
    }
    ASSERT_GT(levels[0], 0.05f);
    for (size_t i = 1; i < levels.size(); ++i) {
        // Logarithmic rolloff from a 1 m minimum distance: a quarter at four times the distance.
        EXPECT_NEAR(levels[i] / levels[i - 1], 0.25f, 0.05f) << i;
    }
    EXPECT_EQ(Rms(world.Render(Frames)), levels.back()) << "a render does not move the sound on";
}

TEST(AudioRenderTest, LowPassFilterRemovesHighs) {
    AudioWorld world;
    // A spatial blend of 0 takes distance out of the level, which leaves the filter as the
    // difference between the renders.
    AudioSource* source = world.MakeSource(LowAndHigh(), Vector3(0.0f), 0.0f);
    source->Play();
    world.engine.Tick(0.05);
    std::vector<float> clean = world.Render(Frames);

    // On the source: picked up at the next voice round.
    auto* filter = source->GetGameObject()->AddComponent<AudioLowPassFilter>();
    filter->cutoffFrequency = 600.0f;
    world.engine.Tick(0.3);
    std::vector<float> onSource = world.Render(Frames);
    EXPECT_FLOAT_EQ(source->LastMix().lowPassCutoff, 600.0f);

    // On the listener (under water) it acts on every source.
    filter->SetEnabled(false);
    world.listener->GetGameObject()->AddComponent<AudioLowPassFilter>()->cutoffFrequency = 600.0f;
    world.engine.Tick(0.05);
    std::vector<float> onListener = world.Render(Frames);

    // Of two equally strong tones, one alone has about 0.71 of the RMS of the pair, so the 0.4
    // bound leaves room for what the filter takes from the low tone.
    for (const auto* filtered : {&onSource, &onListener}) {
        EXPECT_LT(HighBandRms(*filtered), 0.3f * HighBandRms(clean));
        // The 200 Hz half is left: about half the energy stays.
        EXPECT_GT(Rms(*filtered), 0.4f * Rms(clean));
    }
}

TEST(AudioRenderTest, HighPassAndDistortionChangeTheSound) {
    AudioWorld world;
    AudioSource* source =
        world.MakeSource(AudioClip::Create("low", Sine(150.0f, 1.0f, Rate, 1, 0.5f), 1, Rate), Vector3(0.0f), 0.0f);
    source->Play();
    world.engine.Tick(0.05);
    std::vector<float> clean = world.Render(Frames);

    auto* highPass = source->GetGameObject()->AddComponent<AudioHighPassFilter>();
    highPass->cutoffFrequency = 3000.0f;
    // Filter changes on a source wait for a voice round, so the tick has to be long enough to
    // include one.
    world.engine.Tick(0.3);
    EXPECT_LT(Rms(world.Render(Frames)), 0.3f * Rms(clean));

    // Switched off before the distortion is added, since a 3000 Hz high-pass would also take away
    // the 150 Hz tone that is to be distorted.
    highPass->SetEnabled(false);
    source->GetGameObject()->AddComponent<AudioDistortionFilter>()->distortionLevel = 1.0f;
    world.engine.Tick(0.3);
    std::vector<float> distorted = world.Render(Frames);
    // Clipping a pure low tone adds harmonics: more energy in the high band.
    EXPECT_GT(HighBandRms(distorted), 2.0f * HighBandRms(clean));
}

TEST(AudioRenderTest, ReverbZoneWeightFollowsListenerDistance) {
    AudioWorld world;
    GameObject* tunnel = GameObject::Create("Tunnel");
    auto* zone = tunnel->AddComponent<AudioReverbZone>();
    zone->minDistance = 10.0f;
    zone->maxDistance = 20.0f;
    zone->reverbPreset = AudioReverbPreset::Cave;
    struct Case {
        float distance;
        float weight;
    };
    // The weight is 1 inside minDistance, 0 beyond maxDistance and falls linearly between them: at
    // 15 m it is (20 - 15) / (20 - 10) = 0.5. The zone stays put and the listener moves.
    for (Case c : {Case{5.0f, 1.0f}, Case{15.0f, 0.5f}, Case{25.0f, 0.0f}}) {
        world.listener->GetTransform()->SetPosition(Vector3(c.distance, 0.0f, 0.0f));
        world.engine.Tick(0.02);
        EXPECT_NEAR(world.system->Reverb().weight, c.weight, 1e-4f) << c.distance;
    }
    // Lookup by name ignores the case of the first letter here, while the reverse direction gives
    // the enumerator's own spelling. An unknown name gives an empty result, not a default preset.
    EXPECT_EQ(AudioReverbPresetFromName("underwater"), AudioReverbPreset::Underwater);
    EXPECT_EQ(AudioReverbPresetName(AudioReverbPreset::ParkingLot), "ParkingLot");
    EXPECT_FALSE(AudioReverbPresetFromName("Ocean"));
}

} // namespace
} // namespace ob::test
