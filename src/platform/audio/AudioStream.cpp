/*
 * Decodes sound into a buffer of interleaved floats and tracks how much of it has been played.
 * Bytes enter through Push or, for files, through Pump, which reads ahead; Decode moves them
 * through the decoder into pcm. The player looks at frames with Peek and releases them with
 * Consume or Advance, which in turn refill a file stream. UpdateState derives the state from the
 * frames held and from whether input has ended, so it has to run after either changes.
 */
#include "platform/audio/AudioStream.h"

#include "platform/audio/AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ob {

namespace {
constexpr int DecodeChunkFrames = 4096;
constexpr size_t FileChunkBytes = 16384;
// A file stream keeps this much decoded ahead of the play position.
constexpr double FileLookaheadSeconds = 1.0;
// Pushed bytes in which no MPEG frame turned up: the station sends something else (a web page).
constexpr uint64_t MaxBytesWithoutFormat = 256 * 1024;
} // namespace

AudioStream::AudioStream(std::string streamName) : name(std::move(streamName)) {}

AudioStream::~AudioStream() = default;

std::shared_ptr<AudioStream> AudioStream::CreatePushed(std::string name) {
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<AudioStream> stream(new AudioStream(std::move(name)));
    stream->pushed = true;
    auto decoder = std::make_unique<audio_detail::MpegDecoder>(true);
    // mpeg is a plain view of the object that decoder owns, kept for the feeding calls PcmDecoder
    // is not used for; it stays null for other formats.
    stream->mpeg = decoder.get();
    stream->decoder = std::move(decoder);
    if (!stream->decoder->Error().empty()) {
        // The caller still gets a stream, already in the Error state, whereas OpenFile returns
        // null with a message.
        stream->SetError(stream->decoder->Error());
    }
    return stream;
}

AudioStreamResult AudioStream::OpenFile(const std::filesystem::path& path) {
    std::shared_ptr<AudioStream> stream(new AudioStream(path.stem().string()));
    std::string prefix = "'" + stream->name + "': ";
    std::error_code ec;
    // The error_code overloads report failure without throwing.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0) {
        return {nullptr, prefix + "the file is missing or empty"};
    }
    std::ifstream probe(path, std::ios::binary);
    uint8_t head[4] = {};
    probe.read(reinterpret_cast<char*>(head), sizeof(head));
    // gcount limits the test to bytes really read, as a file may be shorter than four.
    if (audio_detail::LooksLikeMpeg(std::span<const uint8_t>(head, static_cast<size_t>(probe.gcount())))) {
        stream->path = path;
        stream->file.open(path, std::ios::binary);
        auto decoder = std::make_unique<audio_detail::MpegDecoder>(true);
        stream->mpeg = decoder.get();
        stream->decoder = std::move(decoder);
    } else {
        std::string error;
        auto decoder = audio_detail::SndfileDecoder::OpenFile(path, error);
        if (!decoder) {
            return {nullptr, prefix + error};
        }
        // The format is known as soon as this decoder opens; for MPEG, Decode fills it in after
        // the first frames.
        stream->channels = decoder->Channels();
        stream->frequency = decoder->Frequency();
        stream->decoder = std::move(decoder);
    }
    // Decoding the first stretch now lets a broken file fail here with a message instead of during
    // play.
    stream->Pump();
    if (stream->state == AudioStreamState::Error) {
        return {nullptr, prefix + stream->error};
    }
    return {stream, {}};
}

void AudioStream::Push(const uint8_t* bytes, size_t size) {
    if (!pushed || inputEnded || state == AudioStreamState::Error || bytes == nullptr || size == 0) {
        return;
    }
    if (!mpeg->Feed(bytes, size)) {
        SetError(mpeg->Error());
        return;
    }
    Decode();
    // Tested after Decode, so a format found in this very push counts. The limit is 262144 bytes,
    // and it no longer matters once a format is known.
    if (state != AudioStreamState::Error && !mpeg->FoundFormat() && mpeg->FedBytes() > MaxBytesWithoutFormat) {
        SetError("the stream sends no MPEG audio");
    }
    UpdateState();
}

void AudioStream::EndOfStream() {
    if (!pushed || inputEnded) {
        return;
    }
    inputEnded = true;
    // The decoder must know that input is over before this last Decode, which collects what it
    // still holds.
    mpeg->MarkInputEnded();
    Decode();
    UpdateState();
}

double AudioStream::BufferedSeconds() const {
    return frequency > 0 ? static_cast<double>(AvailableFrames()) / frequency : 0.0;
}

void AudioStream::SetPrebufferSeconds(double seconds) {
    // NaN and infinity would pass badly through the clamp and later casts, so they fall back to
    // the default.
    prebufferSeconds = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 10.0) : 0.5;
}

void AudioStream::SetMaxBufferedSeconds(double seconds) {
    maxBufferedSeconds = std::isfinite(seconds) ? std::clamp(seconds, 1.0, 600.0) : 30.0;
}

// Returns false at the end of the sound or on an error, and true when more may follow. A pushed
// stream is decoded until the decoder has nothing more to give; a file stops once its lookahead is
// filled.
bool AudioStream::Decode() {
    for (;;) {
        scratch.clear();
        audio_detail::DecodeStatus status = decoder->Read(scratch, DecodeChunkFrames);
        // The channel count is fixed by the first format seen, because the layout of pcm and
        // readIndex depends on it. The frequency may change.
        if (decoder->Channels() > 0 && channels == 0) {
            channels = decoder->Channels();
        }
        if (decoder->Frequency() > 0) {
            // A station may change its rate between songs; the buffered tail plays slightly off.
            frequency = decoder->Frequency();
        }
        // Appended before the status is checked, so samples delivered together with End or Error
        // are not lost.
        Append(scratch);
        if (status == audio_detail::DecodeStatus::Error) {
            SetError(decoder->Error());
            return false;
        }
        if (status != audio_detail::DecodeStatus::Ok || scratch.empty()) {
            return status != audio_detail::DecodeStatus::End;
        }
        if (!pushed && BufferedSeconds() >= FileLookaheadSeconds) {
            return true;
        }
    }
}

void AudioStream::Append(const std::vector<float>& samples) {
    if (samples.empty() || channels <= 0) {
        return;
    }
    pcm.insert(pcm.end(), samples.begin(), samples.end());
    if (pushed && frequency > 0) {
        // Counted in floats, not frames: 30 s at 44100 Hz in stereo is 2646000.
        size_t cap = static_cast<size_t>(maxBufferedSeconds * frequency) * static_cast<size_t>(channels);
        size_t held = pcm.size() - readIndex;
        if (held > cap) {
            // Dividing and multiplying by the channel count drops whole frames, so left and right
            // cannot swap. Skipped sound does not count towards playedSeconds.
            readIndex += (held - cap) / static_cast<size_t>(channels) * static_cast<size_t>(channels);
        }
    }
    Compact();
}

void AudioStream::Compact() {
    // Erasing moves the whole remainder, so it waits until the played part is large and exceeds
    // half the buffer. With readIndex at 70000, a buffer of 130000 is compacted and one of 150000
    // is not.
    if (readIndex > 65536 && readIndex * 2 > pcm.size()) {
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(readIndex));
        readIndex = 0;
    }
}

bool AudioStream::ReadFileChunk() {
    uint8_t bytes[FileChunkBytes];
    file.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    size_t got = static_cast<size_t>(file.gcount());
    if (got > 0 && !mpeg->Feed(bytes, got)) {
        SetError(mpeg->Error());
        return false;
    }
    // A short read means the end of the file. If the size is an exact multiple of the chunk, the
    // next call reads 0 bytes and marks the end then.
    if (got < sizeof(bytes)) {
        mpeg->MarkInputEnded();
    }
    return true;
}

// Each round feeds one chunk (MPEG only) and decodes it, until a second of sound is held or the
// input ends. Pushed streams and finished ones only have their state refreshed.
void AudioStream::Pump() {
    if (pushed || state == AudioStreamState::Error || state == AudioStreamState::Ended) {
        UpdateState();
        return;
    }
    // The end may have been read before the player asked for a loop (decoding runs ahead).
    if (inputEnded && looping && RewindFile()) {
        inputEnded = false;
    }
    // Bounded so that a file of silence-only frames cannot spin a frame away.
    for (int round = 0; round < 256 && !inputEnded && BufferedSeconds() < FileLookaheadSeconds; ++round) {
        // A failed read has already set the Error state.
        if (mpeg != nullptr && !ReadFileChunk()) {
            break;
        }
        bool more = Decode();
        if (state == AudioStreamState::Error) {
            break;
        }
        if (!more) {
            // The sum is 0 when the file has yielded no sound at all; rewinding it would only
            // repeat the same empty pass, so it ends instead.
            if (looping && playedSeconds + BufferedSeconds() > 0.0 && RewindFile()) {
                continue;
            }
            inputEnded = true;
        }
    }
    UpdateState();
}

// Moves only the input back. Samples already in pcm stay, so in a loop the tail plays before the
// new pass; Restart clears them itself.
bool AudioStream::RewindFile() {
    if (!decoder->Rewind()) {
        return false;
    }
    if (mpeg != nullptr) {
        // The short read at the end left the fail bit set, and seekg does nothing until it is
        // cleared.
        file.clear();
        file.seekg(0);
    }
    return true;
}

void AudioStream::Restart() {
    if (pushed || state == AudioStreamState::Error) {
        return;
    }
    if (!RewindFile()) {
        SetError("the file cannot go back to its start");
        return;
    }
    pcm.clear();
    readIndex = 0;
    fraction = 0.0;
    playedSeconds = 0.0;
    inputEnded = false;
    // Has to be set before Pump, which returns early while the state is still Ended.
    state = AudioStreamState::Buffering;
    Pump();
}

void AudioStream::UpdateState() {
    // Error is final: neither new data nor Restart leads out of it.
    if (state == AudioStreamState::Error) {
        return;
    }
    size_t available = AvailableFrames();
    if (state == AudioStreamState::Buffering || state == AudioStreamState::Starved) {
        // At the default 0.5 s and 44100 Hz this asks for 22050 frames.
        bool enough = frequency > 0 && static_cast<double>(available) >= prebufferSeconds * frequency;
        // After the input has ended no more can arrive, so a sound shorter than the prebuffer
        // plays anyway.
        if (enough || (inputEnded && available > 0)) {
            state = AudioStreamState::Playing;
        } else if (inputEnded) {
            state = AudioStreamState::Ended;
        }
    } else if (state == AudioStreamState::Playing && available == 0 && inputEnded) {
        state = AudioStreamState::Ended;
    }
}

void AudioStream::SetError(std::string text) {
    error = std::move(text);
    state = AudioStreamState::Error;
}

// Leaves the play position alone, so the same frames can be read again until Consume releases
// them. The caller's buffer needs room for maxFrames times the channel count.
size_t AudioStream::Peek(size_t offsetFrames, float* out, size_t maxFrames) const {
    size_t available = AvailableFrames();
    if (channels <= 0 || offsetFrames >= available) {
        return 0;
    }
    size_t frames = std::min(maxFrames, available - offsetFrames);
    std::memcpy(out, pcm.data() + readIndex + offsetFrames * static_cast<size_t>(channels),
                frames * static_cast<size_t>(channels) * sizeof(float));
    return frames;
}

size_t AudioStream::Advance(double frames) {
    // Written as a negated comparison so that NaN is rejected too.
    if (state != AudioStreamState::Playing || !(frames > 0.0) || channels <= 0) {
        return 0;
    }
    // Carries the part of a frame between calls: two steps of 735.5 consume 735 and then 736
    // frames.
    fraction += frames;
    size_t whole = static_cast<size_t>(fraction);
    fraction -= static_cast<double>(whole);
    size_t taken = Consume(whole);
    if (taken < whole) {
        // After running dry the leftover fraction belongs to sound that was not there, so it is
        // dropped.
        fraction = 0.0;
    }
    return taken;
}

size_t AudioStream::Consume(size_t frames) {
    if (channels <= 0 || state == AudioStreamState::Error) {
        return 0;
    }
    size_t taken = std::min(frames, AvailableFrames());
    readIndex += taken * static_cast<size_t>(channels);
    if (frequency > 0) {
        playedSeconds += static_cast<double>(taken) / frequency;
    }
    // With 100 frames held and input still open, asking for 120 returns 100 and starves the
    // stream, while asking for exactly 100 leaves it Playing.
    if (AvailableFrames() == 0) {
        if (inputEnded) {
            state = AudioStreamState::Ended;
        } else if (taken < frames) {
            state = AudioStreamState::Starved;
        }
    }
    Compact();
    // Pump refills the buffer and updates the state, so a file stream that just starved can be
    // Playing again before this returns.
    if (!pushed && state != AudioStreamState::Ended) {
        Pump();
    } else {
        UpdateState();
    }
    return taken;
}

} // namespace ob
