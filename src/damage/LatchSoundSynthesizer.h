#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ob {
class AudioClip;
}

// The built-in door latch sounds that a loose door plays when it swings shut and catches: a sharp
// two-stage metal click of the latch followed by the damped, low thump of the panel against its
// seal. Synthesized rather than recorded; the same seed gives the same samples.
class LatchSoundSynthesizer {
public:
    LatchSoundSynthesizer() = delete;

    static constexpr int SampleRate = 44100;
    // Clips registered by RegisterResources, "Exit1" up to "Exit<ClipCount>".
    static constexpr int ClipCount = 2;

    // One mono clip at SampleRate, peak below 1, silent at its end.
    static std::shared_ptr<ob::AudioClip> Synthesize(uint32_t seed);
    // The resource name of clip `index` (from 1): "Exit1", "Exit2".
    static std::string ResourcePath(int index);
    // Registers ClipCount clips as ob::AudioClip resources at ResourcePath, each synthesized with its
    // own fixed seed on first load, where the door latch looks its sound up.
    static void RegisterResources();
};
