#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Decoders shared by clips and streams; not for game code.
namespace ob::audio_detail {

enum class DecodeStatus : uint8_t {
    // Frames were produced (maybe none yet) and more can follow.
    Ok,
    // A feeding decoder used up its input: push more bytes.
    NeedMore,
    // The end of the encoded data.
    End,
    Error,
};

// Turns encoded audio into interleaved float frames, 1 or 2 channels (more are folded into two).
class PcmDecoder {
public:
    virtual ~PcmDecoder() = default;
    // 0 while a feeding decoder has not yet seen a frame header.
    int Channels() const { return channels; }
    int Frequency() const { return frequency; }
    // The length the container announces, or -1 when it does not.
    virtual int64_t AnnouncedFrames() const { return -1; }
    // Appends up to `maxFrames` frames to `out`.
    virtual DecodeStatus Read(std::vector<float>& out, int maxFrames) = 0;
    // Back to the first frame; false when the source cannot seek.
    virtual bool Rewind() = 0;
    const std::string& Error() const { return error; }

protected:
    int channels = 0;
    int frequency = 0;
    std::string error;
};

// MPEG audio layers I-III fed with bytes as they come (network streams, or a file read in pieces).
class MpegDecoder final : public PcmDecoder {
public:
    // With `forceStereo`, mono frames come out as two equal channels so that a stream's format
    // stays put when a station switches between mono and stereo.
    explicit MpegDecoder(bool forceStereo);
    ~MpegDecoder() override;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    bool Feed(const uint8_t* bytes, size_t size);
    DecodeStatus Read(std::vector<float>& out, int maxFrames) override;
    bool Rewind() override;
    // Bytes fed so far.
    uint64_t FedBytes() const { return fed; }
    // True once a frame header was found, so the bytes are MPEG audio.
    bool FoundFormat() const { return channels > 0; }
    // Set after the last Feed: NeedMore then means the end.
    void MarkInputEnded() { inputEnded = true; }

private:
    bool Open();
    void* handle = nullptr;
    bool forceStereo;
    bool inputEnded = false;
    uint64_t fed = 0;
    std::vector<float> scratch;
};

// Everything libsndfile reads (WAV, AIFF, OGG Vorbis, FLAC, ...), from a file or from memory.
class SndfileDecoder final : public PcmDecoder {
public:
    ~SndfileDecoder() override;
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    // Null with `error` set when the data is not something libsndfile reads.
    static std::unique_ptr<SndfileDecoder> OpenFile(const std::filesystem::path& path, std::string& error);
    static std::unique_ptr<SndfileDecoder> OpenMemory(std::vector<uint8_t> bytes, std::string& error);

    int64_t AnnouncedFrames() const override { return announced; }
    DecodeStatus Read(std::vector<float>& out, int maxFrames) override;
    bool Rewind() override;

    // libsndfile's virtual I/O reads from here.
    struct Memory {
        std::vector<uint8_t> bytes;
        int64_t position = 0;
    };

private:
    SndfileDecoder() = default;
    bool Init(std::string& error);
    void* file = nullptr;
    std::unique_ptr<Memory> memory;
    int fileChannels = 0;
    int64_t announced = -1;
    std::vector<float> scratch;
};

// True when the bytes start like MPEG audio (an ID3v2 tag or a frame header).
bool LooksLikeMpeg(std::span<const uint8_t> head);

// Folds `sourceChannels` interleaved channels into `targetChannels` (1 or 2), appending to `out`.
void FoldChannels(const float* in, size_t frames, int sourceChannels, int targetChannels, std::vector<float>& out);

} // namespace ob::audio_detail
