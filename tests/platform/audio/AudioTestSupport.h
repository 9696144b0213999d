#pragma once

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace ob::test {

inline std::vector<float> Sine(float hz, float seconds, int rate, int channels = 1, float amplitude = 0.5f) {
    size_t frames = static_cast<size_t>(seconds * static_cast<float>(rate));
    std::vector<float> samples(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        float v = amplitude * std::sin(2.0f * Mathf::Pi * hz * static_cast<float>(f) / static_cast<float>(rate));
        for (int c = 0; c < channels; ++c) {
            samples[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
        }
    }
    return samples;
}

// Writes samples through libsndfile; false when this libsndfile cannot write `format`.
inline bool WriteSound(const std::filesystem::path& path, int format, const std::vector<float>& samples, int channels,
                       int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    sf_count_t frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline float Rms(std::span<const float> samples) {
    double sum = 0.0;
    for (float s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

// Energy of the first difference of the left channel: it weights each frequency by its square,
// so it moves with the high band and hardly with the low.
inline float HighBandRms(std::span<const float> stereo) {
    std::vector<float> diff;
    for (size_t i = 2; i + 1 < stereo.size(); i += 2) {
        diff.push_back(stereo[i] - stereo[i - 2]);
    }
    return Rms(diff);
}

// The smallest world that makes sound: an engine, an audio system on the loopback device and a
// listener at the origin looking down +Z.
struct AudioWorld {
    AudioWorld() : AudioWorld(LoopbackSettings(64)) {}
    explicit AudioWorld(AudioSettings settings) {
        system = engine.AddModule(std::make_unique<AudioSystem>(settings));
        listener = GameObject::Create("Ears")->AddComponent<AudioListener>();
    }

    static AudioSettings LoopbackSettings(int voices = 64) {
        AudioSettings s;
        s.device = AudioDeviceKind::Loopback;
        s.voices = voices;
        return s;
    }

    // A source on its own object at `position`, its clip set but not playing.
    AudioSource* MakeSource(const std::shared_ptr<AudioClip>& clip, Vector3 position = Vector3(0.0f),
                            float spatialBlend = 0.0f) {
        GameObject* go = GameObject::Create("Source");
        go->GetTransform()->SetPosition(position);
        auto* source = go->AddComponent<AudioSource>();
        source->playOnAwake = false;
        source->SetClip(clip);
        source->loop = true;
        source->spatialBlend = spatialBlend;
        return source;
    }

    std::vector<float> Render(int frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        system->Render(out);
        return out;
    }

    Engine engine;
    AudioSystem* system = nullptr;
    AudioListener* listener = nullptr;
};

} // namespace ob::test
