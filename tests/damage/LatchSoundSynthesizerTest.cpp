/*
 * Checks the generated latch sound by measuring its samples instead of comparing them with a
 * recording. Measure splits a stretch of the clip into low and high energy, and the test compares
 * an early, a middle and a late stretch to confirm a bright click, then a low thump, then near
 * silence. A second test checks that two different clips can be loaded by name once they are
 * registered.
 */
#include "damage/LatchSoundSynthesizer.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int Rate = LatchSoundSynthesizer::SampleRate;

// Root mean square of samples [from, to) seconds, after a crude split into a low band (a 2 ms
// moving average, below about 250 Hz) and what is left above it.
struct Bands {
    float low = 0.0f, high = 0.0f;
};
// The moving average is taken as the low band and each sample's difference from it as the high
// band. `to` is cut to the clip's end, but `from` has to lie inside the clip.
Bands Measure(const std::vector<float>& samples, float from, float to) {
    const size_t window = static_cast<size_t>(0.002f * Rate);
    const size_t a = static_cast<size_t>(from * Rate), b = std::min(samples.size(), static_cast<size_t>(to * Rate));
    double low = 0.0, high = 0.0;
    for (size_t i = a; i < b; ++i) {
        double sum = 0.0;
        size_t n = 0;
        // The indices are unsigned, so the window start is held at 0 instead of wrapping. Near
        // either end the window holds fewer samples, and `n` counts those really summed.
        for (size_t k = i >= window / 2 ? i - window / 2 : 0; k < std::min(samples.size(), i + window / 2); ++k) {
            sum += samples[k];
            ++n;
        }
        const double smooth = n > 0 ? sum / static_cast<double>(n) : 0.0;
        low += smooth * smooth;
        high += (samples[i] - smooth) * (samples[i] - smooth);
    }
    // At least 1, so an empty range gives zero levels and no division by zero.
    const double count = static_cast<double>(std::max<size_t>(b - a, 1));
    return {static_cast<float>(std::sqrt(low / count)), static_cast<float>(std::sqrt(high / count))};
}

TEST(LatchSoundSynthesizerTest, AShortSeededClickThenADampedLowThumpEndingInSilence) {
    for (uint32_t seed : {1u, 2u, 77u}) {
        SCOPED_TRACE(seed);
        auto clip = LatchSoundSynthesizer::Synthesize(seed);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->Channels(), 1);
        EXPECT_EQ(clip->Frequency(), Rate);
        // Data() is compared sample by sample, so two separately made clips have to match exactly.
        EXPECT_EQ(clip->Data(), LatchSoundSynthesizer::Synthesize(seed)->Data()) << "same seed, same sound";
        EXPECT_NE(clip->Data(), LatchSoundSynthesizer::Synthesize(seed + 1)->Data());
        EXPECT_LT(clip->Length(), 0.5f) << "a latch, not a crash";
        float peak = 0.0f;
        for (float s : clip->Data()) {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(peak, 0.5f);
        // Staying below full scale leaves the waveform unclipped.
        EXPECT_LT(peak, 1.0f);
        // Ending on exactly zero avoids a jump, heard as a pop, when playback stops.
        EXPECT_EQ(clip->Data().back(), 0.0f);

        const std::vector<float>& data = clip->Data();
        // The click: bright and first.
        const Bands click = Measure(data, 0.0f, 0.004f);
        // Starts at 30 ms, well after the 4 ms click window, so the click's energy does not count
        // towards the thump.
        const Bands body = Measure(data, 0.03f, 0.09f);
        EXPECT_GT(click.high, 4.0f * body.high) << "the metal click rings out within milliseconds";
        // The thump: low, and damped away well before the clip ends.
        EXPECT_GT(body.low, 2.0f * body.high) << "the panel's thump is low";
        // By a quarter of a second both bands together have to be under 5% of the thump's level.
        const Bands tail = Measure(data, 0.25f, 0.33f);
        EXPECT_LT(tail.low + tail.high, 0.05f * (body.low + body.high)) << "the seal damps the panel";
    }
}

TEST(LatchSoundSynthesizerTest, TheLatchClipsLoadByTheNamesTheDoorAsksFor) {
    // The resource table is shared by the whole process, so it is emptied before the test and
    // again at the end.
    ob::Resources::Reset();
    LatchSoundSynthesizer::RegisterResources();
    auto first = ob::Resources::Load<ob::AudioClip>("Exit1");
    auto second = ob::Resources::Load<ob::AudioClip>("Exit2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Data(), second->Data());
    EXPECT_FALSE(ob::Resources::Exists("Exit3"));
    ob::Resources::Reset();
}

} // namespace
