#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ob {
class AudioClip;
}

// How hard a crash sound is: light knocks below 14 m/s of speed change, heavy crunches above.
enum class CrashStrength { Low, High };

// The game's built-in crash sounds, synthesized rather than recorded: an impact burst and a run of
// crunching grains ring a set of inharmonic metal modes, with a body thud and debris rattle for heavy
// crashes. The same seed gives the same samples.
class CrashSoundSynthesizer {
public:
    CrashSoundSynthesizer() = delete;

    static constexpr int SampleRate = 44100;
    // Clips registered per strength by RegisterResources.
    static constexpr int ClipsPerStrength = 3;

    // One mono clip at SampleRate, peak below 1, silent at its end.
    static std::shared_ptr<ob::AudioClip> Synthesize(CrashStrength strength, uint32_t seed);
    // The resource path of clip `index` (from 1) of a strength: "Crash Sounds/High 1", "Crash Sounds/Low 2", ...
    static std::string ResourcePath(CrashStrength strength, int index);
    // Registers ClipsPerStrength clips of each strength as ob::AudioClip resources at ResourcePath, each
    // synthesized with its own fixed seed on first load, so that the vehicle settings can name them.
    static void RegisterResources();
};
