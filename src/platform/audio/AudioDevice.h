#pragma once

#include "platform/audio/AudioReverbZone.h"
#include "platform/core/Math.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ob {
class AudioClip;
}

// The OpenAL Soft side of the audio system; not for game code.
namespace ob::audio_detail {

// Everything a voice is told each frame, already in OpenAL's terms.
struct VoiceParams {
    float gain = 1.0f;
    // Gain of the direct path alone (the effect sends keep the full gain).
    float dryGain = 1.0f;
    float pitch = 1.0f;
    // Listener-relative, OpenAL's right-handed frame (-Z ahead); zero plays unpanned.
    Vector3 position{0.0f};
    // 0 is a point, larger spreads the sound around the listener (0 .. 1 at unit distance).
    float radius = 0.0f;
    bool loop = false;
    // EFX shelf gains of the direct path: 1 leaves the band alone.
    float gainHF = 1.0f;
    float gainLF = 1.0f;
    float reverbSend = 0.0f;
    // 0 .. 1, quantised onto a few shared effect slots.
    float distortion = 0.0f;

    bool operator==(const VoiceParams&) const = default;
};

// An OpenAL Soft device and context with a fixed set of sources (the voices), EFX filters and
// effect slots, and buffers of the clips the voices play.
class AudioDevice {
public:
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The default output (or the named one); null with `error` when none opens.
    static std::unique_ptr<AudioDevice> OpenPlayback(const std::string& name, int voices, std::string& error);
    // A loopback device: it mixes only when Render is called, at `frequency`, in stereo float.
    static std::unique_ptr<AudioDevice> OpenLoopback(int frequency, int voices, std::string& error);

    bool IsLoopback() const { return loopback; }
    int Frequency() const { return frequency; }
    int VoiceCount() const { return static_cast<int>(voices.size()); }
    bool HasEfx() const { return efx; }

    // Starts voice `v` on a clip from `frames` into it.
    void PlayClip(int v, const std::shared_ptr<AudioClip>& clip, double frames);
    // Current position of a clip voice in frames, and whether OpenAL still plays it.
    double ClipOffset(int v) const;
    bool IsPlaying(int v) const;
    // Moves a clip voice to `frames`, restarting it if it stopped.
    void SeekClip(int v, double frames);

    // Prepares voice `v` for queued stream buffers, dropping anything queued.
    void StartStream(int v);
    // Frames of the stream buffers OpenAL finished since the last call (they are unqueued).
    size_t TakeProcessedStreamFrames(int v);
    // Frames queued and not yet played.
    size_t QueuedStreamFrames(int v) const;
    void QueueStream(int v, const float* samples, size_t frames, int channels, int frequency);
    // Plays a stream voice that stopped for want of buffers, when it has some again.
    void ResumeStream(int v);

    void StopVoice(int v);
    void SetParams(int v, const VoiceParams& params);
    void SetReverb(AudioReverbPreset preset, float weight);

    // Mixes `frames` stereo frames into `out` (loopback only).
    bool Render(float* out, int frames);
    // Drops buffers of clips nobody holds any more.
    void SweepBuffers();

private:
    struct Voice {
        unsigned source = 0;
        unsigned directFilter = 0;
        unsigned reverbFilter = 0;
        bool streaming = false;
        int clipFrequency = 0;
        // Stream buffers in OpenAL's queue, oldest first, and their frame counts.
        std::deque<std::pair<unsigned, size_t>> queued;
        std::vector<unsigned> spareBuffers;
        VoiceParams applied;
        bool appliedValid = false;
        int appliedDistortionSlot = -1;
    };
    struct ClipBuffer {
        std::weak_ptr<AudioClip> clip;
        unsigned buffer = 0;
    };

    AudioDevice() = default;
    bool Init(int voiceCount, std::string& error);
    unsigned BufferOf(const std::shared_ptr<AudioClip>& clip);
    int DistortionSlot(float level);
    void ClearQueue(Voice& voice);
    void Upload(unsigned buffer, const float* samples, size_t frames, int channels, int frequency);

    void* device = nullptr;
    void* context = nullptr;
    bool loopback = false;
    bool efx = false;
    bool floatFormat = false;
    int frequency = 0;
    std::vector<Voice> voices;
    std::unordered_map<uint64_t, ClipBuffer> buffers;
    unsigned reverbSlot = 0;
    unsigned reverbEffect = 0;
    AudioReverbPreset reverbPreset = AudioReverbPreset::Off;
    float reverbWeight = -1.0f;
    // One slot per distortion step, made when first needed.
    std::vector<unsigned> distortionSlots;
    std::vector<unsigned> distortionEffects;
    std::vector<int16_t> convertScratch;
};

} // namespace ob::audio_detail
