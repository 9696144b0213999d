#include "vehicle/templates/CrashSoundSynthesizer.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

struct Voice {
    float seconds;
    // Crunch grains and the span (s) over which they come.
    int grains;
    float grainSpan;
    // Metal modes: count, frequency range (Hz) and ring time range (s).
    int modes;
    float lowHz;
    float highHz;
    float shortRing;
    float longRing;
    // Body thud: level, pitch (Hz) and decay (s); level 0 for none.
    float thud;
    float thudHz;
    float thudDecay;
    // Debris clicks after the crunch.
    int rattles;
    // Soft-clipping drive: heavy crashes saturate.
    float drive;
    float peak;
};

constexpr Voice LowVoice{0.55f, 14, 0.22f, 7, 700.0f, 4800.0f, 0.03f, 0.16f, 0.25f, 120.0f, 0.05f, 0, 1.5f, 0.55f};
constexpr Voice HighVoice{1.3f, 46, 0.6f, 12, 160.0f, 3600.0f, 0.08f, 0.5f, 0.9f, 62.0f, 0.22f, 9, 2.6f, 0.9f};

constexpr float TwoPi = 6.28318530718f;

// A short burst of noise added into the excitation: the crunch of one fold of sheet metal.
void AddGrain(std::vector<float>& excitation, ob::Random& random, size_t start, float seconds, float level) {
    const size_t length = std::max<size_t>(1, static_cast<size_t>(seconds * CrashSoundSynthesizer::SampleRate));
    for (size_t i = 0; i < length && start + i < excitation.size(); ++i) {
        float envelope = std::exp(-5.0f * static_cast<float>(i) / static_cast<float>(length));
        excitation[start + i] += level * envelope * random.Range(-1.0f, 1.0f);
    }
}

} // namespace

std::shared_ptr<ob::AudioClip> CrashSoundSynthesizer::Synthesize(CrashStrength strength, uint32_t seed) {
    const Voice& voice = strength == CrashStrength::High ? HighVoice : LowVoice;
    ob::Random random(seed);
    const float rate = static_cast<float>(SampleRate);
    const size_t length = static_cast<size_t>(voice.seconds * rate);

    std::vector<float> excitation(length, 0.0f);
    AddGrain(excitation, random, 0, 0.008f, 1.0f);
    for (int g = 0; g < voice.grains; ++g) {
        // Grains thin out and weaken as the crumpling runs out of energy.
        float u = random.Value();
        float at = voice.grainSpan * u * u;
        float level = random.Range(0.2f, 0.8f) * (1.0f - 0.7f * at / voice.grainSpan);
        AddGrain(excitation, random, static_cast<size_t>(at * rate), random.Range(0.001f, 0.006f), level);
    }
    for (int r = 0; r < voice.rattles; ++r) {
        float at = random.Range(0.35f, voice.seconds - 0.15f);
        AddGrain(excitation, random, static_cast<size_t>(at * rate), 0.0015f, random.Range(0.05f, 0.2f));
    }

    std::vector<float> samples(length, 0.0f);
    // Inharmonic modes ring as two-pole resonators driven by the excitation: the metallic colour.
    for (int m = 0; m < voice.modes; ++m) {
        float hz = voice.lowHz * std::pow(voice.highHz / voice.lowHz, random.Value());
        float ring = random.Range(voice.shortRing, voice.longRing);
        float gain = random.Range(0.4f, 1.0f) / static_cast<float>(voice.modes);
        float r = std::exp(-1.0f / (ring * rate));
        float c = 2.0f * r * std::cos(TwoPi * hz / rate);
        float scale = gain * (1.0f - r) * 4.0f;
        float y1 = 0.0f, y2 = 0.0f;
        for (size_t i = 0; i < length; ++i) {
            float y = c * y1 - r * r * y2 + scale * excitation[i];
            y2 = y1;
            y1 = y;
            samples[i] += y;
        }
    }
    // Some of the raw crunch stays audible on top of the ringing, high-passed to keep it crisp.
    float previous = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        float high = excitation[i] - previous;
        previous = excitation[i];
        samples[i] += 0.35f * high;
    }
    if (voice.thud > 0.0f) {
        float phase = 0.0f;
        for (size_t i = 0; i < length; ++i) {
            float t = static_cast<float>(i) / rate;
            // The body's thud starts sharp and sags in pitch as the panels give.
            float hz = voice.thudHz * (1.0f + 0.8f * std::exp(-t / 0.02f));
            phase += TwoPi * hz / rate;
            samples[i] += voice.thud * std::exp(-t / voice.thudDecay) * std::sin(phase);
        }
    }

    const float norm = std::tanh(voice.drive);
    float loudest = 0.0f;
    for (float& s : samples) {
        s = std::tanh(voice.drive * s) / norm;
        loudest = std::max(loudest, std::fabs(s));
    }
    const size_t fade = std::min(length, static_cast<size_t>(0.03f * rate));
    const float gain = loudest > 0.0f ? voice.peak / loudest : 0.0f;
    for (size_t i = 0; i < length; ++i) {
        float f = i + fade >= length ? static_cast<float>(length - 1 - i) / static_cast<float>(fade) : 1.0f;
        samples[i] *= gain * f;
    }
    std::string name = fmt::format("Crash {} {}", strength == CrashStrength::High ? "High" : "Low", seed);
    return ob::AudioClip::Create(std::move(name), std::move(samples), 1, SampleRate);
}

std::string CrashSoundSynthesizer::ResourcePath(CrashStrength strength, int index) {
    return fmt::format("Crash Sounds/{} {}", strength == CrashStrength::High ? "High" : "Low", index);
}

void CrashSoundSynthesizer::RegisterResources() {
    for (CrashStrength strength : {CrashStrength::Low, CrashStrength::High}) {
        for (int index = 1; index <= ClipsPerStrength; ++index) {
            const uint32_t seed = (strength == CrashStrength::High ? 0x4A1Du : 0x10Bu) + static_cast<uint32_t>(index);
            ob::Resources::Register<ob::AudioClip>(ResourcePath(strength, index),
                                                   [strength, seed] { return Synthesize(strength, seed); });
        }
    }
}
