#include "vehicle/templates/CarSoundSynthesizer.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/Random.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace CarSoundSynthesizer {
namespace {

constexpr double Rate = SampleRate;
constexpr double TwoPi = 6.283185307179586;
// Loops are about this long: long enough that the noise in them does not sound repeated.
constexpr double EngineLoopSeconds = 1.0;
// Partials of an engine layer above this count add nothing one can hear but cost time.
constexpr int MaxEnginePartials = 800;
// Loudest sample of a finished clip; the mix of several layers has headroom below 1.
constexpr float EnginePeak = 0.8f;
// A one-shot fades out over this long (s) so it ends in silence.
constexpr double OneShotFadeSeconds = 0.01;

using Samples = std::vector<float>;

size_t Frames(double seconds) { return std::max<size_t>(1, static_cast<size_t>(std::lround(seconds * Rate))); }

Samples WhiteNoise(size_t length, uint32_t seed) {
    ob::Random random(seed);
    Samples noise(length);
    for (float& s : noise) {
        s = random.Range(-1.0f, 1.0f);
    }
    return noise;
}

// Filters for loops: each runs over the loop twice and keeps the second pass, so that its state at
// the loop's start is the state at its end and the filtered loop still wraps onto itself.
template <typename Filter> void RunLooped(Samples& x, Filter filter) {
    Samples out(x.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < x.size(); ++i) {
            out[i] = filter(x[i]);
        }
    }
    x = std::move(out);
}

struct OnePole {
    explicit OnePole(double hz) : a(1.0 - std::exp(-TwoPi * hz / Rate)) {}
    float operator()(float x) {
        y += a * (x - y);
        return static_cast<float>(y);
    }
    double a;
    double y = 0.0;
};

// A band-pass of unit peak gain at `hz`.
struct BandPass {
    BandPass(double hz, double q) { Tune(hz, q); }
    void Tune(double hz, double q) {
        const double w = TwoPi * std::clamp(hz, 10.0, Rate * 0.45) / Rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    float operator()(float x) {
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
    double b0 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

void LoopLowPass(Samples& x, double hz) { RunLooped(x, OnePole(hz)); }
void LoopHighPass(Samples& x, double hz) {
    RunLooped(x, [low = OnePole(hz)](float v) mutable { return v - low(v); });
}
void LoopBandPass(Samples& x, double hz, double q) { RunLooped(x, BandPass(hz, q)); }

float Peak(const Samples& x) {
    float peak = 0.0f;
    for (float s : x) {
        peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

float RmsOf(const Samples& x) {
    double sum = 0.0;
    for (float s : x) {
        sum += static_cast<double>(s) * s;
    }
    return x.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

void Scale(Samples& x, float gain) {
    for (float& s : x) {
        s *= gain;
    }
}

void Normalise(Samples& x, float peak) {
    const float loudest = Peak(x);
    Scale(x, loudest > 0.0f ? peak / loudest : 0.0f);
}

// Adds `noise` scaled to an RMS of `level` relative to a unit-peak signal.
void AddNoise(Samples& into, const Samples& noise, float level) {
    const float rms = RmsOf(noise);
    if (rms <= 0.0f) {
        return;
    }
    for (size_t i = 0; i < into.size() && i < noise.size(); ++i) {
        into[i] += level * noise[i] / rms;
    }
}

std::shared_ptr<ob::AudioClip> Loop(std::string name, Samples samples, float peak) {
    Normalise(samples, peak);
    return ob::AudioClip::Create(std::move(name), std::move(samples), 1, SampleRate);
}

std::shared_ptr<ob::AudioClip> OneShot(std::string name, Samples samples, float peak) {
    Normalise(samples, peak);
    const size_t fade = std::min(samples.size(), Frames(OneShotFadeSeconds));
    for (size_t i = 0; i < fade; ++i) {
        samples[samples.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    }
    return ob::AudioClip::Create(std::move(name), std::move(samples), 1, SampleRate);
}

// The phase (in turns) of a tone whose frequency follows `hz` over a loop of `length` samples,
// stretched a hair so that the loop holds whole turns and the tone closes on itself.
std::vector<double> WholeTurnPhase(size_t length, const std::function<double(double)>& hz) {
    std::vector<double> phase(length);
    double turns = 0.0;
    for (size_t i = 0; i < length; ++i) {
        phase[i] = turns;
        turns += hz(static_cast<double>(i) / Rate) / Rate;
    }
    const double whole = std::max(1.0, std::round(turns));
    for (double& p : phase) {
        p *= whole / turns;
    }
    return phase;
}

// A tone of harmonics (`partials[k]` is the amplitude of harmonic k + 1) on a phase in turns.
Samples Harmonics(const std::vector<double>& phase, std::initializer_list<float> partials) {
    Samples out(phase.size(), 0.0f);
    for (size_t i = 0; i < phase.size(); ++i) {
        double v = 0.0;
        int k = 1;
        for (float a : partials) {
            v += a * std::sin(TwoPi * k * phase[i]);
            ++k;
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

// A slow swell that repeats `cycles` times over a loop: keeps long loops from sounding static.
float Swell(size_t i, size_t length, double cycles, double phase) {
    return static_cast<float>(std::sin(TwoPi * cycles * static_cast<double>(i) / static_cast<double>(length) + phase));
}

// A damped ring at `hz` excited at `start`: the resonance of a struck part.
void AddRing(Samples& into, size_t start, double hz, double decaySeconds, float level) {
    for (size_t i = start; i < into.size(); ++i) {
        const double t = static_cast<double>(i - start) / Rate;
        const double envelope = std::exp(-t / decaySeconds);
        if (envelope < 1e-4) {
            break;
        }
        into[i] += level * static_cast<float>(envelope * std::sin(TwoPi * hz * t));
    }
}

void AddBurst(Samples& into, ob::Random& random, size_t start, double seconds, float level) {
    const size_t length = Frames(seconds);
    for (size_t i = 0; i < length && start + i < into.size(); ++i) {
        const float envelope = std::exp(-5.0f * static_cast<float>(i) / static_cast<float>(length));
        into[start + i] += level * envelope * random.Range(-1.0f, 1.0f);
    }
}

struct LayerShape {
    float tiltChange; // added to the engine's tilt
    float maxHz;      // highest partial
    float unevenness; // factor on the engine's unevenness
    float noise;      // factor on the engine's noises
    float swell;      // depth of the slow swell between cycles
    bool rasp;        // overdriven by the engine's rasp
};

LayerShape ShapeOf(EngineLayer layer) {
    switch (layer) {
    case EngineLayer::Low:
        return {0.5f, 2500.0f, 0.8f, 0.6f, 0.05f, false};
    case EngineLayer::Medium:
        return {0.0f, 5000.0f, 1.0f, 1.0f, 0.05f, false};
    case EngineLayer::High:
        return {-0.35f, 9000.0f, 1.3f, 1.5f, 0.04f, true};
    case EngineLayer::Idle:
        return {0.3f, 3000.0f, 1.6f, 0.7f, 0.12f, false};
    }
    return {};
}

// One four-stroke cycle of the engine's tone, `period` samples long: the firing harmonics (every
// cylinders-th partial of the cycle frequency) falling with the tilt and lifted around the exhaust's
// formant, the partials between them at the unevenness, the firing fundamental always the strongest.
Samples EngineCycle(const EngineCharacter& engine, const LayerShape& shape, size_t period, uint32_t seed) {
    const int cylinders = std::clamp(engine.cylinders, 1, 16);
    const double cycleHz = Rate / static_cast<double>(period);
    const int count = std::clamp(static_cast<int>(shape.maxHz / cycleHz), cylinders, MaxEnginePartials);
    const double tilt = std::max(0.3, static_cast<double>(engine.tilt + shape.tiltChange));
    const double formant = std::max(20.0, static_cast<double>(engine.exhaustResonanceHz));
    ob::Random random(seed);
    std::vector<double> amplitude(static_cast<size_t>(count) + 1, 0.0), phase(amplitude.size(), 0.0);
    double strongestOther = 0.0;
    for (int n = 1; n <= count; ++n) {
        const double order = std::max(1.0, static_cast<double>(n) / cylinders);
        double a = std::pow(order, -tilt);
        if (n % cylinders != 0) {
            a *= std::clamp(static_cast<double>(engine.unevenness * shape.unevenness), 0.0, 1.0) * 0.5 *
                 random.Range(0.4f, 1.0f);
        }
        const double off = (n * cycleHz - formant) / (0.6 * formant);
        a *= 1.0 + 1.2 * std::exp(-off * off);
        amplitude[static_cast<size_t>(n)] = a;
        phase[static_cast<size_t>(n)] = random.Range(0.0f, 1.0f);
        if (n != cylinders) {
            strongestOther = std::max(strongestOther, a);
        }
    }
    amplitude[static_cast<size_t>(cylinders)] =
        std::max(amplitude[static_cast<size_t>(cylinders)], 1.4 * strongestOther);
    std::vector<double> cycle(period, 0.0);
    for (int n = 1; n <= count; ++n) {
        const double a = amplitude[static_cast<size_t>(n)];
        if (a < 1e-4) {
            continue;
        }
        // A rotating phasor: one multiply per sample in place of a sine.
        const std::complex<double> step = std::polar(1.0, TwoPi * n / static_cast<double>(period));
        std::complex<double> z = std::polar(a, TwoPi * phase[static_cast<size_t>(n)]);
        for (size_t i = 0; i < period; ++i) {
            cycle[i] += z.imag();
            z *= step;
        }
    }
    return Samples(cycle.begin(), cycle.end());
}

} // namespace

std::shared_ptr<ob::AudioClip> EngineLoop(const EngineCharacter& engine, EngineLayer layer, float pitchOneRPM,
                                          std::string name) {
    const LayerShape shape = ShapeOf(layer);
    const int cylinders = std::clamp(engine.cylinders, 1, 16);
    // A four-stroke cycle takes two turns of the crank. The cycle is a whole number of samples and
    // the loop a whole number of cycles, so the tone closes exactly.
    const double cycleHz = std::max(1.0, static_cast<double>(pitchOneRPM) / 120.0);
    const size_t period = std::max<size_t>(16, static_cast<size_t>(std::lround(Rate / cycleHz)));
    const size_t cycles = std::max<size_t>(1, static_cast<size_t>(std::lround(EngineLoopSeconds * Rate / period)));
    const size_t length = period * cycles;
    const uint32_t seed = engine.seed * 7919u + static_cast<uint32_t>(layer) * 104729u;

    Samples cycle = EngineCycle(engine, shape, period, seed);
    Normalise(cycle, 1.0f);
    // Each firing is a pulse of gas: the noises breathe with it, swelling smoothly (a hard edge at
    // every firing would tick).
    auto firing = [&](size_t i, double shift) {
        const double at = static_cast<double>(i) * cylinders / static_cast<double>(period) + shift;
        const double pulse = 0.5 + 0.5 * std::cos(TwoPi * at);
        return static_cast<float>(pulse * pulse * pulse);
    };
    ob::Random random(seed ^ 0x5bd1e995u);
    const double swellPhaseA = random.Range(0.0f, 6.28f), swellPhaseB = random.Range(0.0f, 6.28f);
    Samples out(length);
    for (size_t i = 0; i < length; ++i) {
        const float swell = 0.6f * Swell(i, length, 3.0, swellPhaseA) + 0.4f * Swell(i, length, 7.0, swellPhaseB);
        out[i] = cycle[i % period] * (1.0f + shape.swell * swell);
    }

    const float noise = shape.noise;
    Samples exhaust = WhiteNoise(length, seed + 1u);
    LoopBandPass(exhaust, 2.5 * engine.exhaustResonanceHz, 0.9);
    for (size_t i = 0; i < length; ++i) {
        exhaust[i] *= firing(i, 0.0);
    }
    AddNoise(out, exhaust, 0.3f * engine.exhaustNoise * noise);
    Samples intake = WhiteNoise(length, seed + 2u);
    LoopLowPass(intake, 1200.0);
    LoopHighPass(intake, 200.0);
    for (size_t i = 0; i < length; ++i) {
        intake[i] *= firing(i, 0.5);
    }
    AddNoise(out, intake, 0.3f * engine.intakeNoise * noise);
    if (engine.diesel) {
        Samples clatter = WhiteNoise(length, seed + 3u);
        LoopBandPass(clatter, 2500.0, 1.5);
        for (size_t i = 0; i < length; ++i) {
            const float f = firing(i, 0.0);
            clatter[i] *= f * f * f;
        }
        AddNoise(out, clatter, 0.12f * noise);
    }
    if (shape.rasp && engine.rasp > 1.0f) {
        // Overdrive folds the tone into upper harmonics: the rasp of an engine near its limit.
        Normalise(out, 1.0f);
        const float drive = std::min(engine.rasp, 4.0f);
        const float norm = std::tanh(drive);
        for (float& s : out) {
            s = std::tanh(drive * s) / norm;
        }
    }
    return Loop(std::move(name), std::move(out), EnginePeak);
}

std::shared_ptr<ob::AudioClip> Starter(const EngineCharacter& engine, float idleRPM, std::string name) {
    constexpr double Seconds = 1.6, CatchAt = 0.65, FlareAt = 0.95, SettledAt = 1.35;
    constexpr double CrankRPM = 220.0, MotorHz = 180.0, FadeSeconds = 0.25;
    const int cylinders = std::clamp(engine.cylinders, 1, 16);
    const double idle = std::max(200.0, static_cast<double>(idleRPM));
    const size_t length = Frames(Seconds);
    ob::Random random(engine.seed * 31u + 17u);
    Samples out(length, 0.0f);
    double motorPhase = 0.0, enginePhase = 0.0;
    const double tilt = std::max(0.3, static_cast<double>(engine.tilt));
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / Rate;
        // The starter motor whines, slowing at each compression it pushes through.
        const double compression = 0.5 + 0.5 * std::cos(TwoPi * cylinders * CrankRPM / 120.0 * t);
        const double motorLevel = t < CatchAt ? 1.0 : std::max(0.0, 1.0 - (t - CatchAt) / 0.15);
        motorPhase += MotorHz * (0.85 + 0.15 * compression) / Rate;
        double motor = 0.0;
        for (int k = 1; k <= 5; ++k) {
            motor += std::sin(TwoPi * k * motorPhase) / k;
        }
        out[i] += static_cast<float>(0.35 * motorLevel * (0.5 + 0.5 * compression) * motor);
        // Caught: the revs flare past idle and settle.
        double rpm = CrankRPM;
        double level = 0.0;
        if (t >= CatchAt) {
            const double flare = 1.8 * idle;
            if (t < FlareAt) {
                const double u = (t - CatchAt) / (FlareAt - CatchAt);
                rpm = CrankRPM + (flare - CrankRPM) * u;
                level = u;
            } else {
                const double u = std::min(1.0, (t - FlareAt) / (SettledAt - FlareAt));
                rpm = flare + (idle - flare) * (1.0 - std::exp(-4.0 * u));
                level = 1.0 - 0.3 * u;
            }
        }
        enginePhase += cylinders * rpm / 120.0 / Rate;
        double firing = 0.0;
        for (int k = 1; k <= 12; ++k) {
            firing += std::pow(static_cast<double>(k), -tilt) * std::sin(TwoPi * k * enginePhase + k);
        }
        out[i] += static_cast<float>(0.6 * level * firing);
        out[i] += static_cast<float>(0.05 * (motorLevel + level)) * random.Range(-1.0f, 1.0f);
        if (t > Seconds - FadeSeconds) {
            out[i] *= static_cast<float>((Seconds - t) / FadeSeconds);
        }
    }
    return OneShot(std::move(name), std::move(out), EnginePeak);
}

std::shared_ptr<ob::AudioClip> ReverseWhine() {
    const size_t length = Frames(1.0);
    Samples out = Harmonics(WholeTurnPhase(length, [](double) { return 1100.0; }), {1.0f, 0.35f, 0.12f});
    Samples hiss = WhiteNoise(length, 0x2e7u);
    LoopBandPass(hiss, 1100.0, 4.0);
    AddNoise(out, hiss, 0.08f);
    return Loop("Reverse Whine", std::move(out), 0.6f);
}

std::shared_ptr<ob::AudioClip> Wind() {
    const size_t length = Frames(4.0);
    Samples out = WhiteNoise(length, 0x817du);
    LoopLowPass(out, 700.0);
    LoopHighPass(out, 60.0);
    Normalise(out, 1.0f);
    Samples whistle = WhiteNoise(length, 0x817eu);
    LoopBandPass(whistle, 1500.0, 2.0);
    AddNoise(out, whistle, 0.08f);
    for (size_t i = 0; i < length; ++i) {
        out[i] *= 0.7f + 0.2f * Swell(i, length, 2.0, 0.0) + 0.1f * Swell(i, length, 5.0, 1.3);
    }
    return Loop("Wind", std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> BrakeSqueal() {
    const size_t length = Frames(2.0);
    Samples out = Harmonics(WholeTurnPhase(length, [](double t) { return 2900.0 + 60.0 * std::sin(TwoPi * 6.0 * t); }),
                            {1.0f, 0.2f});
    for (size_t i = 0; i < length; ++i) {
        out[i] *= 0.8f + 0.2f * Swell(i, length, 3.0, 0.0);
    }
    Samples grind = WhiteNoise(length, 0xb7a4u);
    LoopLowPass(grind, 400.0);
    AddNoise(out, grind, 0.15f);
    return Loop("Brake Squeal", std::move(out), 0.5f);
}

std::shared_ptr<ob::AudioClip> PoliceWail() {
    constexpr double Seconds = 4.0;
    Samples out =
        Harmonics(WholeTurnPhase(Frames(Seconds),
                                 [](double t) { return 650.0 + 850.0 * (0.5 - 0.5 * std::cos(TwoPi * t / Seconds)); }),
                  {1.0f, 0.0f, 0.33f, 0.0f, 0.15f});
    return Loop("Police Wail", std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> PoliceYelp() {
    constexpr double SweepsPerSecond = 4.0;
    Samples out = Harmonics(
        WholeTurnPhase(Frames(1.0),
                       [](double t) { return 650.0 + 850.0 * (0.5 - 0.5 * std::cos(TwoPi * SweepsPerSecond * t)); }),
        {1.0f, 0.0f, 0.33f, 0.0f, 0.15f});
    return Loop("Police Yelp", std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> AmbulanceTwoTone() {
    constexpr double Seconds = 2.0, HighHz = 960.0, LowHz = 770.0, Glide = 0.01;
    // Hi for the first half, lo for the second, gliding between over a few milliseconds.
    auto hz = [](double t) {
        const double half = Seconds / 2.0;
        auto blend = [](double u) { return 0.5 - 0.5 * std::cos(3.141592653589793 * std::clamp(u, 0.0, 1.0)); };
        const double toLow = blend((t - half) / Glide);
        const double toHigh = blend((t - (Seconds - Glide)) / Glide);
        return HighHz + (LowHz - HighHz) * toLow * (1.0 - toHigh);
    };
    Samples out = Harmonics(WholeTurnPhase(Frames(Seconds), hz), {1.0f, 0.3f, 0.2f});
    return Loop("Ambulance Two-Tone", std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> TurboWhistle() {
    const size_t length = Frames(1.0);
    Samples out =
        Harmonics(WholeTurnPhase(length, [](double t) { return 5200.0 + 80.0 * std::sin(TwoPi * 5.0 * t); }), {1.0f});
    Samples hiss = WhiteNoise(length, 0x7b0u);
    LoopHighPass(hiss, 3000.0);
    AddNoise(out, hiss, 0.2f);
    return Loop("Turbo Whistle", std::move(out), 0.5f);
}

std::shared_ptr<ob::AudioClip> NitrousHiss() {
    const size_t length = Frames(2.0);
    Samples out = WhiteNoise(length, 0x2a05u);
    LoopHighPass(out, 1800.0);
    LoopLowPass(out, 9000.0);
    for (size_t i = 0; i < length; ++i) {
        out[i] *= 0.9f + 0.1f * Swell(i, length, 10.0, 0.0);
    }
    return Loop("Nitrous Hiss", std::move(out), 0.6f);
}

std::shared_ptr<ob::AudioClip> TyreSqueal() {
    const size_t length = Frames(2.0);
    // The rubber's stick-slip: a wavering tone with a rough upper partial over road roar.
    Samples out = Harmonics(WholeTurnPhase(length,
                                           [](double t) {
                                               return 1150.0 + 70.0 * std::sin(TwoPi * 4.0 * t) +
                                                      25.0 * std::sin(TwoPi * 11.0 * t);
                                           }),
                            {1.0f, 0.45f, 0.2f, 0.08f});
    for (size_t i = 0; i < length; ++i) {
        out[i] *= 0.75f + 0.25f * Swell(i, length, 6.0, 0.4);
    }
    Samples roar = WhiteNoise(length, 0x5e11u);
    LoopBandPass(roar, 900.0, 1.5);
    AddNoise(out, roar, 0.25f);
    return Loop("Tyre Squeal", std::move(out), 0.6f);
}

std::shared_ptr<ob::AudioClip> SandCrunch() {
    const size_t length = Frames(2.0);
    Samples out = WhiteNoise(length, 0x5a4du);
    LoopLowPass(out, 1800.0);
    LoopHighPass(out, 120.0);
    Normalise(out, 0.5f);
    // Grains giving way: short dull bursts at an uneven pace.
    ob::Random random(0x5a4eu);
    for (size_t at = 0; at + Frames(0.02) < length; at += Frames(random.Range(0.01f, 0.04f))) {
        AddBurst(out, random, at, 0.012, random.Range(0.3f, 0.9f));
    }
    LoopLowPass(out, 2500.0);
    return Loop("Sand Crunch", std::move(out), 0.6f);
}

std::shared_ptr<ob::AudioClip> GrassSwish() {
    const size_t length = Frames(2.0);
    Samples out = WhiteNoise(length, 0x6a55u);
    LoopBandPass(out, 2200.0, 0.8);
    Normalise(out, 1.0f);
    // Blades brushing past the tread in waves.
    for (size_t i = 0; i < length; ++i) {
        const float wave = 0.5f + 0.5f * Swell(i, length, 8.0, 0.0);
        out[i] *= 0.35f + 0.65f * wave * wave;
    }
    Samples thud = WhiteNoise(length, 0x6a56u);
    LoopLowPass(thud, 250.0);
    AddNoise(out, thud, 0.2f);
    return Loop("Grass Swish", std::move(out), 0.5f);
}

std::shared_ptr<ob::AudioClip> IceHiss() {
    const size_t length = Frames(2.0);
    Samples out = WhiteNoise(length, 0x1ce5u);
    LoopHighPass(out, 3500.0);
    LoopLowPass(out, 11000.0);
    Normalise(out, 1.0f);
    for (size_t i = 0; i < length; ++i) {
        out[i] *= 0.85f + 0.15f * Swell(i, length, 3.0, 0.7);
    }
    // A faint scrape of the tread over the ice's crust.
    Samples scrape = Harmonics(WholeTurnPhase(length, [](double) { return 420.0; }), {0.5f, 0.25f});
    AddNoise(out, scrape, 0.1f);
    return Loop("Ice Hiss", std::move(out), 0.45f);
}

std::shared_ptr<ob::AudioClip> IndicatorTick() {
    Samples out(Frames(0.08), 0.0f);
    ob::Random random(0x71c4u);
    AddBurst(out, random, 0, 0.003, 0.6f);
    AddRing(out, 0, 2400.0, 0.012, 0.8f);
    AddRing(out, 0, 5200.0, 0.004, 0.3f);
    return OneShot("Indicator Tick", std::move(out), 0.5f);
}

std::shared_ptr<ob::AudioClip> GearShift(uint32_t seed) {
    ob::Random random(seed);
    Samples out(Frames(0.3), 0.0f);
    AddBurst(out, random, 0, 0.003, 0.8f);
    AddRing(out, 0, random.Range(180.0f, 260.0f), random.Range(0.04f, 0.09f), 1.0f);
    AddRing(out, 0, random.Range(650.0f, 900.0f), random.Range(0.02f, 0.05f), 0.5f);
    AddRing(out, 0, random.Range(1500.0f, 2200.0f), 0.012, 0.3f);
    // The gear engaging a moment after the lever leaves the old one.
    const size_t engage = Frames(random.Range(0.08f, 0.12f));
    AddBurst(out, random, engage, 0.002, 0.4f);
    AddRing(out, engage, random.Range(900.0f, 1300.0f), 0.015, 0.35f);
    return OneShot("Gear Shift " + std::to_string(seed), std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> BlowOff(uint32_t seed) {
    constexpr double Seconds = 0.7;
    ob::Random random(seed);
    const size_t length = Frames(Seconds);
    const double startHz = random.Range(3200.0f, 4200.0f), endHz = random.Range(1000.0f, 1600.0f);
    // Some valves flutter: the compressor surging against a shut throttle.
    const double flutterHz = random.Range(16.0f, 24.0f), flutter = random.Value() < 0.5f ? 0.0 : 0.5;
    Samples out(length);
    BandPass band(startHz, 1.2);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / Rate;
        band.Tune(startHz + (endHz - startHz) * (t / Seconds), 1.2);
        const double envelope = std::min(1.0, t / 0.015) * std::exp(-t / 0.22) *
                                (1.0 - flutter + flutter * (0.5 + 0.5 * std::cos(TwoPi * flutterHz * t)));
        out[i] = static_cast<float>(envelope) * band(random.Range(-1.0f, 1.0f));
    }
    return OneShot("Blow Off " + std::to_string(seed), std::move(out), 0.7f);
}

std::shared_ptr<ob::AudioClip> ExhaustPop(uint32_t seed) {
    ob::Random random(seed);
    Samples out(Frames(0.25), 0.0f);
    AddBurst(out, random, 0, 0.005, 1.0f);
    AddRing(out, 0, random.Range(70.0f, 110.0f), 0.05, 1.2f);
    for (int crackle = 0; crackle < 3; ++crackle) {
        AddBurst(out, random, Frames(random.Range(0.02f, 0.15f)), 0.0015, random.Range(0.15f, 0.4f));
    }
    return OneShot("Exhaust Pop " + std::to_string(seed), std::move(out), 0.8f);
}

} // namespace CarSoundSynthesizer
