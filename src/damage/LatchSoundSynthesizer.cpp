#include "damage/LatchSoundSynthesizer.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float TwoPi = 6.28318530718f;
// The whole clip (s): a latch is short, the panel's thump dies within a quarter second.
constexpr float ClipSeconds = 0.35f;
// The latch's two clicks: the bolt striking the catch, then snapping into it (s after the start).
constexpr float SecondClickAt = 0.018f;
// Metal modes of the latch: count, frequency range (Hz) and ring time range (s), all short.
constexpr int ClickModes = 5;
constexpr float ClickLowHz = 2200.0f;
constexpr float ClickHighHz = 6500.0f;
constexpr float ClickShortRing = 0.004f;
constexpr float ClickLongRing = 0.012f;
// The panel's thump: pitch (Hz) sagging from a little above, its decay (s) and level; heavily damped
// by the seal, so it hardly rings.
constexpr float ThumpHz = 85.0f;
constexpr float ThumpSag = 0.6f;
constexpr float ThumpSagSeconds = 0.015f;
constexpr float ThumpDecay = 0.045f;
constexpr float ThumpLevel = 0.8f;
// Panel modes under the thump: a dull sheet-metal colour.
constexpr int PanelModes = 3;
constexpr float PanelLowHz = 160.0f;
constexpr float PanelHighHz = 420.0f;
constexpr float PanelRing = 0.03f;
// Loudest sample and the fade at the end (s).
constexpr float Peak = 0.8f;
constexpr float FadeSeconds = 0.02f;

// A ringing two-pole resonator at `hz` driven by `excitation`, added into `out`.
void Ring(const std::vector<float>& excitation, std::vector<float>& out, float hz, float ring, float gain) {
    const float rate = static_cast<float>(LatchSoundSynthesizer::SampleRate);
    const float r = std::exp(-1.0f / (ring * rate));
    const float c = 2.0f * r * std::cos(TwoPi * hz / rate);
    const float scale = gain * (1.0f - r) * 4.0f;
    float y1 = 0.0f, y2 = 0.0f;
    for (size_t i = 0; i < out.size(); ++i) {
        const float y = c * y1 - r * r * y2 + scale * excitation[i];
        y2 = y1;
        y1 = y;
        out[i] += y;
    }
}

// A click: a burst of noise a fraction of a millisecond long.
void AddClick(std::vector<float>& excitation, ob::Random& random, size_t start, float level) {
    const size_t length = static_cast<size_t>(0.0006f * static_cast<float>(LatchSoundSynthesizer::SampleRate));
    for (size_t i = 0; i < length && start + i < excitation.size(); ++i) {
        excitation[start + i] +=
            level * (1.0f - static_cast<float>(i) / static_cast<float>(length)) * random.Range(-1.0f, 1.0f);
    }
}

} // namespace

std::shared_ptr<ob::AudioClip> LatchSoundSynthesizer::Synthesize(uint32_t seed) {
    ob::Random random(seed);
    const float rate = static_cast<float>(SampleRate);
    const size_t length = static_cast<size_t>(ClipSeconds * rate);

    std::vector<float> clicks(length, 0.0f);
    AddClick(clicks, random, 0, 1.0f);
    const float second = SecondClickAt * random.Range(0.8f, 1.25f);
    AddClick(clicks, random, static_cast<size_t>(second * rate), random.Range(0.6f, 0.9f));

    std::vector<float> samples(length, 0.0f);
    for (int m = 0; m < ClickModes; ++m) {
        const float hz = ClickLowHz * std::pow(ClickHighHz / ClickLowHz, random.Value());
        Ring(clicks, samples, hz, random.Range(ClickShortRing, ClickLongRing),
             random.Range(0.5f, 1.0f) / static_cast<float>(ClickModes));
    }
    // The raw click stays audible on top, high-passed so that it snaps.
    float previous = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        samples[i] += 0.3f * (clicks[i] - previous);
        previous = clicks[i];
    }

    // The panel lands on its seal with the first click and is stopped dead: a low, damped thump.
    std::vector<float> thump(length, 0.0f);
    float phase = 0.0f;
    const float thumpHz = ThumpHz * random.Range(0.9f, 1.1f);
    for (size_t i = 0; i < length; ++i) {
        const float t = static_cast<float>(i) / rate;
        const float hz = thumpHz * (1.0f + ThumpSag * std::exp(-t / ThumpSagSeconds));
        phase += TwoPi * hz / rate;
        // A soft attack of a millisecond or two: rubber, not metal.
        const float attack = 1.0f - std::exp(-t / 0.0015f);
        thump[i] = ThumpLevel * attack * std::exp(-t / ThumpDecay) * std::sin(phase);
    }
    std::vector<float> knock(length, 0.0f);
    knock[0] = 1.0f;
    for (int m = 0; m < PanelModes; ++m) {
        const float hz = PanelLowHz * std::pow(PanelHighHz / PanelLowHz, random.Value());
        Ring(knock, thump, hz, PanelRing * random.Range(0.6f, 1.0f), 0.3f);
    }
    for (size_t i = 0; i < length; ++i) {
        samples[i] += thump[i];
    }

    float loudest = 0.0f;
    for (float s : samples) {
        loudest = std::max(loudest, std::fabs(s));
    }
    const float gain = loudest > 0.0f ? Peak / loudest : 0.0f;
    const size_t fade = std::min(length, static_cast<size_t>(FadeSeconds * rate));
    for (size_t i = 0; i < length; ++i) {
        const float f = i + fade >= length ? static_cast<float>(length - 1 - i) / static_cast<float>(fade) : 1.0f;
        samples[i] *= gain * f;
    }
    return ob::AudioClip::Create(fmt::format("Latch {}", seed), std::move(samples), 1, SampleRate);
}

std::string LatchSoundSynthesizer::ResourcePath(int index) { return fmt::format("Exit{}", index); }

void LatchSoundSynthesizer::RegisterResources() {
    for (int index = 1; index <= ClipCount; ++index) {
        const uint32_t seed = 0x1A7Cu + static_cast<uint32_t>(index);
        ob::Resources::Register<ob::AudioClip>(ResourcePath(index), [seed] { return Synthesize(seed); });
    }
}
