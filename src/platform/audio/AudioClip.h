#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ob {

class AudioClip;

// A decoded clip, or the reason there is none (a text for the player's message).
struct AudioClipResult {
    std::shared_ptr<AudioClip> clip;
    std::string error;

    explicit operator bool() const { return clip != nullptr; }
};

// Sound data held in memory as interleaved float samples in [-1, 1], mono or stereo (files with
// more channels are folded into stereo). Clips are shared assets (std::shared_ptr), immutable once
// made; many sources may play one clip at once.
class AudioClip {
public:
    // Decoded size above which a file is refused.
    static constexpr size_t MaxDecodedBytes = size_t(512) << 20;
    // Length above which a file is refused.
    static constexpr double MaxSeconds = 3600.0;

    // Decodes a WAV, AIFF, OGG Vorbis, FLAC (libsndfile), MP3 or MP2 (libmpg123) file. A file that
    // is not audio, is cut short before any sound, is too long, or needs more memory than is left
    // gives an error, never a throw. The length a header announces is not trusted for memory: what
    // is reserved ahead is bounded by the file's size, and the samples grow as they decode.
    static AudioClipResult Load(const std::filesystem::path& path);
    // The same for encoded bytes already in memory.
    static AudioClipResult Decode(std::span<const uint8_t> bytes, std::string name);
    // A clip of synthesized samples: `samples` interleaved, `channels` 1 or 2, `frequency` in Hz
    // (1 .. 768000). Null, with a log line, for arguments that make no clip.
    static std::shared_ptr<AudioClip> Create(std::string name, std::vector<float> samples, int channels, int frequency);

    const std::string& Name() const { return name; }
    // Length in seconds.
    float Length() const { return static_cast<float>(frames) / static_cast<float>(frequency); }
    // Sample frames per channel.
    int Samples() const { return static_cast<int>(frames); }
    int Channels() const { return channels; }
    // Samples per second per channel.
    int Frequency() const { return frequency; }
    // Interleaved samples, Samples() × Channels() of them.
    const std::vector<float>& Data() const { return data; }
    // Unique for the process; the audio device keys its buffers by it.
    uint64_t Id() const { return id; }

    AudioClip(std::string name, std::vector<float> samples, int channels, int frequency);

private:
    std::string name;
    std::vector<float> data;
    size_t frames = 0;
    int channels = 1;
    int frequency = 44100;
    uint64_t id = 0;
};

} // namespace ob
