#pragma once

#include "platform/audio/AudioReverbZone.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ob {

class AudioListener;
class AudioLowPassFilter;
class AudioHighPassFilter;
class AudioDistortionFilter;

namespace audio_detail {
class AudioDevice;
}

enum class AudioDeviceKind : uint8_t {
    // Headless: Loopback; with a window: Playback. Either falls back to Null when it cannot open.
    Automatic,
    // The system's sound output through OpenAL Soft (ALSOFT_DRIVERS=null gives its silent driver).
    Playback,
    // OpenAL Soft's loopback device: it mixes only when Render is called, so tests can listen.
    Loopback,
    // No OpenAL at all: play state and time only.
    Null,
};

struct AudioSettings {
    AudioDeviceKind device = AudioDeviceKind::Automatic;
    // Real voices shared by all sources.
    int voices = 64;
    // Real seconds between re-choices of which sources get voices (starts choose at once).
    float reselectSeconds = 0.25f;
    // Mixing rate of a loopback device, Hz.
    int loopbackFrequency = 48000;
    // OpenAL name of the playback device; empty takes the default.
    std::string playbackDevice;
};

// The listener's reverb as the zones around it make it.
struct AudioReverbState {
    AudioReverbPreset preset = AudioReverbPreset::Off;
    // 0 (none) .. 1 (inside a zone's minDistance).
    float weight = 0.0f;
};

// The audio module: once per frame (after LateUpdate) it moves every playing source on by the
// frame's real time, works out gain, pitch, direction, filters and reverb from the transforms of
// the sources and the listener, and gives the fixed set of real voices to the most audible
// sources (volume × distance attenuation × priority), re-chosen a few times a second and whenever
// something starts. Sources without a voice are virtual: they keep playing silently.
class AudioSystem final : public EngineModule {
public:
    explicit AudioSystem(AudioSettings settings = {});
    ~AudioSystem() override;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // The running engine's audio module, or null when none was added.
    static AudioSystem* Find();

    // What was opened (never Automatic).
    AudioDeviceKind DeviceKind() const { return kind; }
    // Real voices available.
    int VoiceCount() const { return static_cast<int>(voices.size()); }
    int VoicesInUse() const;
    // Sounds playing (clips, streams and one-shots), voiced or virtual.
    int PlayingCount() const { return playingCount; }
    // Output rate of the device in Hz; 0 for the null device.
    int MixFrequency() const;
    const AudioReverbState& Reverb() const { return reverb; }

    // Mixes the current scene into `interleavedStereo` (its size / 2 frames) through the loopback
    // device, EFX included. It does not move play positions on: two renders in a row give the same
    // sound. False (and silence) on any other device.
    bool Render(std::span<float> interleavedStereo);

    // The frame's audio work; the engine calls it after LateUpdate.
    void Update();

    void OnAfterLateUpdate() override { Update(); }
    void OnShutdown() override;

    // Called by the audio components.
    void SourceEnabled(AudioSource& source);
    void SourceDisabled(AudioSource& source);
    void ListenerEnabled(AudioListener& listener);
    void ListenerDisabled(AudioListener& listener);
    void ZoneEnabled(AudioReverbZone& zone);
    void ZoneDisabled(AudioReverbZone& zone);
    // Something started: choose voices in this frame's update rather than at the next round.
    void RequestReselect() { reselectRequested = true; }

private:
    struct Voice {
        Ref<AudioSource> owner;
        uint32_t serial = 0;
        bool inUse = false;
        bool stream = false;
    };
    struct Listening {
        Vector3 position{0.0f};
        Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
        Vector3 velocity{0.0f};
        float lowPass = 0.0f;
        float highPass = 0.0f;
    };
    struct Candidate {
        AudioSource* source;
        AudioSource::Playback* playback;
        float score;
    };

    void OpenDevice();
    Listening UpdateListener(float gameDelta);
    void UpdateReverb(const Listening& ears);
    void AdvanceSource(AudioSource& source, double realDelta, float gameDelta, const Listening& ears,
                       bool refreshFilters);
    bool AdvanceClip(AudioSource& source, AudioSource::Playback& playback, double realDelta, float pitch, bool loop);
    void AdvanceStream(AudioSource& source, double realDelta, float pitch);
    AudioSourceMix Mix(const AudioSource& source, float volumeScale, const Listening& ears) const;
    void Choose();
    AudioSource::Playback* PlaybackOf(const Voice& voice) const;
    void FreeVoice(int index);
    void StartVoice(int index, AudioSource& source, AudioSource::Playback& playback);
    void ApplyVoices();
    void FeedStream(int index, AudioSource& source);
    void SyncVoicesForRender(int frames);

    AudioSettings settings;
    AudioDeviceKind kind = AudioDeviceKind::Null;
    std::unique_ptr<audio_detail::AudioDevice> device;
    std::vector<Voice> voices;
    std::vector<Ref<AudioSource>> sources;
    std::vector<Ref<AudioListener>> listeners;
    std::vector<Ref<AudioReverbZone>> zones;
    std::vector<Candidate> candidates;
    Ref<AudioListener> lastListener;
    Vector3 lastListenerPosition{0.0f};
    bool hasListenerPosition = false;
    AudioReverbState reverb;
    double sinceReselect = 0.0;
    bool reselectRequested = false;
    bool lastListenerPause = false;
    bool shutDown = false;
    int playingCount = 0;
    uint64_t updates = 0;
};

namespace Audio {
// The running engine's audio module, added with default settings on first use.
AudioSystem& System();
// Registers the audio components and their fields with the ComponentRegistry, for scene files.
void RegisterComponents();
} // namespace Audio

} // namespace ob
