/*
 * Checks the synthesised crash clips in two ways: made directly from a strength and a seed, and
 * loaded by path after registration. The first test compares whole sample buffers, so it relies on
 * synthesis being repeatable for a given seed. The second works on the shared resource registry
 * and resets it at both ends, so that its count sees just the clips registered here.
 */
#include "vehicle/templates/CrashSoundSynthesizer.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Resources.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sums in double so that a long clip loses little precision. An empty buffer would divide zero by
// zero and give NaN, so callers pass clips that hold samples.
float Rms(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

TEST(CrashSoundSynthesizerTest, ClipsAreSeededAudibleAndEndInSilence) {
    for (CrashStrength strength : {CrashStrength::Low, CrashStrength::High}) {
        auto clip = CrashSoundSynthesizer::Synthesize(strength, 7);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->Channels(), 1);
        EXPECT_EQ(clip->Frequency(), CrashSoundSynthesizer::SampleRate);
        EXPECT_EQ(clip->Data(), CrashSoundSynthesizer::Synthesize(strength, 7)->Data()) << "same seed, same sound";
        EXPECT_NE(clip->Data(), CrashSoundSynthesizer::Synthesize(strength, 8)->Data());
        float peak = 0.0f;
        // The upper bound on the peak leaves headroom below full scale, and the lower one rules
        // out a nearly silent clip.
        for (float s : clip->Data()) {
            ASSERT_TRUE(std::isfinite(s));
            peak = std::max(peak, std::fabs(s));
        }
        EXPECT_GT(peak, 0.5f);
        EXPECT_LT(peak, 1.0f);
        EXPECT_EQ(clip->Data().back(), 0.0f);
    }
    auto low = CrashSoundSynthesizer::Synthesize(CrashStrength::Low, 3);
    auto high = CrashSoundSynthesizer::Synthesize(CrashStrength::High, 3);
    EXPECT_GT(high->Length(), low->Length());
    EXPECT_GT(Rms(high->Data()), Rms(low->Data())) << "a heavy crash is the louder one";
}

TEST(CrashSoundSynthesizerTest, RegisteredClipsLoadByPath) {
    ob::Resources::Reset();
    CrashSoundSynthesizer::RegisterResources();
    EXPECT_EQ(CrashSoundSynthesizer::ResourcePath(CrashStrength::High, 2), "Crash Sounds/High 2");
    auto first = ob::Resources::Load<ob::AudioClip>("Crash Sounds/Low 1");
    auto second = ob::Resources::Load<ob::AudioClip>("Crash Sounds/Low 2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->Data(), second->Data());
    EXPECT_NE(ob::Resources::Load<ob::AudioClip>("Crash Sounds/High 3"), nullptr);
    // The factor 2 stands for the two strengths, Low and High.
    EXPECT_EQ(ob::Resources::List("Crash Sounds/").size(), 2u * CrashSoundSynthesizer::ClipsPerStrength);
    ob::Resources::Reset();
}

} // namespace
