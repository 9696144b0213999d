#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace ob {

namespace audio_detail {
class PcmDecoder;
class MpegDecoder;
} // namespace audio_detail

enum class AudioStreamState : uint8_t {
    // Waiting for enough sound to start (or to go on after starving).
    Buffering,
    Playing,
    // Ran dry while playing; it plays on once enough data has come again.
    Starved,
    // Played to its end.
    Ended,
    // The data is not audio or the decoder failed; see Error().
    Error,
};

class AudioStream;

// An opened stream, or the reason there is none.
struct AudioStreamResult {
    std::shared_ptr<AudioStream> stream;
    std::string error;

    explicit operator bool() const { return stream != nullptr; }
};

// Sound decoded while it plays: a file read a little ahead of the play position, or MPEG audio
// (internet radio) pushed in pieces from the main thread as it arrives. Played by one AudioSource
// at a time (AudioSource::SetStream); the audio system moves its play position. Main thread only.
class AudioStream {
public:
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // A stream of MPEG audio (layers I-III) whose bytes come through Push.
    static std::shared_ptr<AudioStream> CreatePushed(std::string name);
    // A stream of a sound file (any format AudioClip::Load reads); an error for a file that is
    // missing or not audio.
    static AudioStreamResult OpenFile(const std::filesystem::path& path);

    // Hands over the next bytes of a pushed stream and decodes them. Ignored after EndOfStream,
    // after an error, and for file streams.
    void Push(const uint8_t* bytes, size_t size);
    // No more bytes will come: the stream ends once what it holds has played.
    void EndOfStream();

    const std::string& Name() const { return name; }
    AudioStreamState State() const { return state; }
    // Why the stream is in the Error state.
    const std::string& Error() const { return error; }
    // 0 until the first frame has been decoded.
    int Channels() const { return channels; }
    int Frequency() const { return frequency; }
    // Seconds played since the start (loops of a file stream count on).
    double PlayTimeSeconds() const { return playedSeconds; }
    // Decoded seconds waiting to be played.
    double BufferedSeconds() const;
    bool IsPushed() const { return pushed; }

    // Sound held before playing starts or resumes after starving (default 0.5 s).
    void SetPrebufferSeconds(double seconds);
    // A pushed stream keeps at most this much decoded sound (default 30 s); older sound is dropped.
    void SetMaxBufferedSeconds(double seconds);

    // Used by the audio system.
    size_t AvailableFrames() const { return (pcm.size() - readIndex) / static_cast<size_t>(std::max(channels, 1)); }
    // Copies up to `maxFrames` frames that lie `offsetFrames` past the play position.
    size_t Peek(size_t offsetFrames, float* out, size_t maxFrames) const;
    // Moves the play position on by `frames` (fractions carry over); only while Playing. Returns
    // the whole frames consumed.
    size_t Advance(double frames);
    // Marks `frames` as played by an OpenAL voice that was given them through Peek, whatever the
    // state; returns the frames there were.
    size_t Consume(size_t frames);
    // Decodes ahead (file streams) and updates the state.
    void Pump();
    // A file stream starts again from the beginning at its end.
    void SetLooping(bool value) { looping = value; }
    // A file stream goes back to its start (Play after it ended); a pushed one is left alone.
    void Restart();

private:
    explicit AudioStream(std::string name);
    bool Decode();
    void Append(const std::vector<float>& frames);
    void UpdateState();
    void SetError(std::string text);
    void Compact();
    bool ReadFileChunk();
    bool RewindFile();

    std::string name;
    bool pushed = false;
    bool inputEnded = false;
    bool looping = false;
    AudioStreamState state = AudioStreamState::Buffering;
    std::string error;
    int channels = 0;
    int frequency = 0;
    double playedSeconds = 0.0;
    double fraction = 0.0;
    double prebufferSeconds = 0.5;
    double maxBufferedSeconds = 30.0;

    std::vector<float> pcm;
    size_t readIndex = 0;
    std::vector<float> scratch;

    std::unique_ptr<audio_detail::PcmDecoder> decoder;
    audio_detail::MpegDecoder* mpeg = nullptr;
    // File streams of MPEG audio read the file in pieces into the feeding decoder.
    std::filesystem::path path;
    std::ifstream file;
};

} // namespace ob
