#include "platform/audio/AudioClip.h"

#include "platform/audio/AudioDecoder.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>
#include <system_error>

namespace ob {

namespace {

std::atomic<uint64_t> nextClipId{1};

// Encoded files above this are refused before reading: no clip the game plays comes near it.
constexpr uintmax_t MaxEncodedBytes = uintmax_t(1) << 30;
constexpr int ChunkFrames = 16384;
// The length a header announces is only a claim (a 2 KB file may announce hours), so what is
// reserved up front is also bounded by the encoded size: 16 samples for each byte covers PCM,
// FLAC and lossy files down to ~44 kbit/s stereo at 44.1 kHz. Files that compress better still
// decode in full; their memory grows as they decode.
constexpr size_t ReservedSamplesPerEncodedByte = 16;
// And by a fixed cap (64 MiB of floats), so that no header alone makes a large reservation.
constexpr size_t MaxReservedSamples = size_t(16) << 20;
const char* OutOfMemoryText = "there is not enough memory to decode the sound";

AudioClipResult Fail(const std::string& name, std::string why) { return {nullptr, "'" + name + "': " + why}; }

// Room for the next chunk: doubling, but landing on the announced length when it is still ahead, so
// that an honest file longer than the first reservation ends with no slack.
void GrowForChunk(std::vector<float>& samples, size_t chunkSamples, size_t announcedSamples) {
    if (samples.capacity() - samples.size() >= chunkSamples) {
        return;
    }
    size_t next = std::max(samples.capacity() * 2, samples.size() + chunkSamples);
    if (announcedSamples >= samples.size() + chunkSamples && announcedSamples < next) {
        next = announcedSamples;
    }
    samples.reserve(next);
}

AudioClipResult DecodeAll(audio_detail::PcmDecoder& decoder, const std::string& name, uintmax_t encodedBytes) {
    auto tooLong = [&](int64_t frames) {
        if (decoder.Frequency() <= 0 || decoder.Channels() <= 0) {
            return false;
        }
        double seconds = static_cast<double>(frames) / decoder.Frequency();
        double bytes = static_cast<double>(frames) * decoder.Channels() * sizeof(float);
        return seconds > AudioClip::MaxSeconds || bytes > static_cast<double>(AudioClip::MaxDecodedBytes);
    };
    const char* tooLongText = "the sound is too long (more than an hour or 512 MiB decoded)";
    if (decoder.AnnouncedFrames() > 0 && tooLong(decoder.AnnouncedFrames())) {
        return Fail(name, tooLongText);
    }
    std::vector<float> samples;
    size_t announcedSamples = 0;
    if (decoder.AnnouncedFrames() > 0 && decoder.Channels() > 0) {
        announcedSamples = static_cast<size_t>(decoder.AnnouncedFrames()) * static_cast<size_t>(decoder.Channels());
        const uintmax_t byBytes = encodedBytes * ReservedSamplesPerEncodedByte;
        samples.reserve(static_cast<size_t>(
            std::min<uintmax_t>({announcedSamples, byBytes, static_cast<uintmax_t>(MaxReservedSamples)})));
    }
    for (;;) {
        if (decoder.Channels() > 0) {
            GrowForChunk(samples, static_cast<size_t>(ChunkFrames) * static_cast<size_t>(decoder.Channels()),
                         announcedSamples);
        }
        audio_detail::DecodeStatus status = decoder.Read(samples, ChunkFrames);
        if (status == audio_detail::DecodeStatus::Error) {
            return Fail(name, decoder.Error());
        }
        if (decoder.Channels() > 0 && tooLong(static_cast<int64_t>(samples.size() / decoder.Channels()))) {
            return Fail(name, tooLongText);
        }
        if (status != audio_detail::DecodeStatus::Ok) {
            break;
        }
    }
    if (decoder.Channels() <= 0 || decoder.Frequency() <= 0 || samples.empty()) {
        return Fail(name, "it holds no sound");
    }
    int channels = decoder.Channels();
    samples.resize(samples.size() - samples.size() % static_cast<size_t>(channels));
    // A header that over-announced, or the doubling, leaves slack; a clip lives long, so drop it.
    if (samples.capacity() - samples.size() > samples.size() / 8) {
        samples.shrink_to_fit();
    }
    return {std::make_shared<AudioClip>(name, std::move(samples), channels, decoder.Frequency()), {}};
}

AudioClipResult DecodeMpeg(std::span<const uint8_t> bytes, const std::string& name) {
    audio_detail::MpegDecoder decoder(false);
    if (!decoder.Feed(bytes.data(), bytes.size())) {
        return Fail(name, decoder.Error());
    }
    decoder.MarkInputEnded();
    AudioClipResult result = DecodeAll(decoder, name, bytes.size());
    if (!result && !decoder.FoundFormat()) {
        return Fail(name, "not an audio file (no MPEG audio frame in it)");
    }
    return result;
}

} // namespace

AudioClip::AudioClip(std::string clipName, std::vector<float> samples, int channelCount, int sampleRate)
    : name(std::move(clipName)), data(std::move(samples)), channels(channelCount), frequency(sampleRate),
      id(nextClipId.fetch_add(1)) {
    frames = channels > 0 ? data.size() / static_cast<size_t>(channels) : 0;
}

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, std::vector<float> samples, int channels,
                                             int frequency) {
    if (channels < 1 || channels > 2 || frequency < 1 || frequency > 768000) {
        Log::Error("Audio", "clip '{}' not made: {} channels at {} Hz", name, channels, frequency);
        return nullptr;
    }
    if (samples.size() % static_cast<size_t>(channels) != 0) {
        Log::Error("Audio", "clip '{}' not made: {} samples do not split into {} channels", name, samples.size(),
                   channels);
        return nullptr;
    }
    if (samples.size() * sizeof(float) > MaxDecodedBytes) {
        Log::Error("Audio", "clip '{}' not made: {} samples is too many", name, samples.size());
        return nullptr;
    }
    return std::make_shared<AudioClip>(std::move(name), std::move(samples), channels, frequency);
}

namespace {

AudioClipResult LoadFile(const std::filesystem::path& path, const std::string& name) {
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        return Fail(name, "the file cannot be read: " + ec.message());
    }
    if (size == 0) {
        return Fail(name, "the file is empty");
    }
    if (size > MaxEncodedBytes) {
        return Fail(name, "the file is too large for a sound");
    }
    std::ifstream in(path, std::ios::binary);
    uint8_t head[4] = {};
    in.read(reinterpret_cast<char*>(head), sizeof(head));
    if (!audio_detail::LooksLikeMpeg(std::span<const uint8_t>(head, static_cast<size_t>(in.gcount())))) {
        std::string error;
        auto decoder = audio_detail::SndfileDecoder::OpenFile(path, error);
        if (!decoder) {
            return Fail(name, error);
        }
        return DecodeAll(*decoder, name, size);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return DecodeMpeg(bytes, name);
}

AudioClipResult DecodeBytes(std::span<const uint8_t> bytes, const std::string& name) {
    if (bytes.empty()) {
        return Fail(name, "the data is empty");
    }
    if (bytes.size() > MaxEncodedBytes) {
        return Fail(name, "the data is too large for a sound");
    }
    if (audio_detail::LooksLikeMpeg(bytes.first(std::min<size_t>(bytes.size(), 4)))) {
        return DecodeMpeg(bytes, name);
    }
    std::string error;
    auto decoder = audio_detail::SndfileDecoder::OpenMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()), error);
    if (!decoder) {
        return Fail(name, error);
    }
    return DecodeAll(*decoder, name, bytes.size());
}

} // namespace

// A sound too large for the memory left is a file the game cannot play, not a reason to stop it.
AudioClipResult AudioClip::Load(const std::filesystem::path& path) {
    std::string name = path.stem().string();
    try {
        return LoadFile(path, name);
    } catch (const std::bad_alloc&) {
        return Fail(name, OutOfMemoryText);
    }
}

AudioClipResult AudioClip::Decode(std::span<const uint8_t> bytes, std::string name) {
    try {
        return DecodeBytes(bytes, name);
    } catch (const std::bad_alloc&) {
        return Fail(name, OutOfMemoryText);
    }
}

} // namespace ob
