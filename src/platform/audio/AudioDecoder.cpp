/*
 * Decodes audio into interleaved float frames through two libraries: mpg123 for MPEG bytes that
 * the caller pushes in, and libsndfile for files or memory that it reads by itself. The MPEG path
 * is Feed, then Read until it asks for more, with MarkInputEnded turning that request into the
 * end. The libsndfile path checks the format once on opening, and each Read folds wider files down
 * to stereo. Both append to the caller's vector and reuse a scratch buffer between calls.
 */
#include "platform/audio/AudioDecoder.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ob::audio_detail {

namespace {

mpg123_handle* Mpg(void* handle) { return static_cast<mpg123_handle*>(handle); }

void InitMpg123Once() {
    // A no-op since mpg123 1.27, but older builds need it before the first handle.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<SndfileDecoder::Memory*>(user)->bytes.size());
}

// The target is clamped to 0..size, so position stays valid for MemoryRead. With 100 bytes,
// SEEK_END with -20 lands on 80, and SEEK_CUR with 50 from there lands on 100.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<SndfileDecoder::Memory*>(user);
    int64_t size = static_cast<int64_t>(m->bytes.size());
    int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->position + offset : size + offset;
    m->position = std::clamp<int64_t>(target, 0, size);
    return m->position;
}

// Gives fewer bytes than asked near the end and 0 at the end: at position 80 of 100, a request for
// 50 returns 20.
sf_count_t MemoryRead(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<SndfileDecoder::Memory*>(user);
    int64_t available = static_cast<int64_t>(m->bytes.size()) - m->position;
    int64_t n = std::clamp<int64_t>(count, 0, available);
    if (n > 0) {
        std::memcpy(out, m->bytes.data() + m->position, static_cast<size_t>(n));
    }
    m->position += n;
    return n;
}

// Fills the write entry of the I/O table; the data is opened for reading only.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemoryTell(void* user) { return static_cast<SndfileDecoder::Memory*>(user)->position; }

} // namespace

bool LooksLikeMpeg(std::span<const uint8_t> head) {
    if (head.size() >= 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        return true;
    }
    if (head.size() < 4 || head[0] != 0xFF || (head[1] & 0xE0) != 0xE0) {
        return false;
    }
    // The bytes FF FB 90 00 give version 3, layer 1, bitrate 9 and rate 0, and pass.
    int version = (head[1] >> 3) & 3;
    int layer = (head[1] >> 1) & 3;
    int bitrate = head[2] >> 4;
    int rate = (head[2] >> 2) & 3;
    // These four values are reserved or invalid in a frame header. Testing them keeps other data
    // that happens to start with the sync bits from being taken for MPEG.
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

void FoldChannels(const float* in, size_t frames, int sourceChannels, int targetChannels, std::vector<float>& out) {
    if (sourceChannels == targetChannels) {
        out.insert(out.end(), in, in + frames * static_cast<size_t>(sourceChannels));
        return;
    }
    // Even channels (front left, centre, rear left, ...) go left, odd ones right; mono takes all.
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = in + f * static_cast<size_t>(sourceChannels);
        if (targetChannels == 1) {
            float sum = 0.0f;
            for (int c = 0; c < sourceChannels; ++c) {
                sum += frame[c];
            }
            out.push_back(sum / static_cast<float>(sourceChannels));
            continue;
        }
        float left = 0.0f;
        float right = 0.0f;
        int leftCount = 0;
        int rightCount = 0;
        for (int c = 0; c < sourceChannels; ++c) {
            if (c % 2 == 0) {
                left += frame[c];
                ++leftCount;
            } else {
                right += frame[c];
                ++rightCount;
            }
        }
        // Averaging keeps each side within the input's range: six channels put three on each side,
        // each sum divided by 3. A mono source has no odd channel, so right repeats left.
        left /= static_cast<float>(std::max(leftCount, 1));
        right = rightCount > 0 ? right / static_cast<float>(rightCount) : left;
        out.push_back(left);
        out.push_back(right);
    }
}

MpegDecoder::MpegDecoder(bool forceStereoOutput) : forceStereo(forceStereoOutput) { Open(); }

MpegDecoder::~MpegDecoder() {
    if (handle != nullptr) {
        mpg123_delete(Mpg(handle));
    }
}

// Builds a fresh mpg123 handle and resets the stream state, for the constructor and for Rewind. On
// failure the handle stays null, which makes later Feed and Read calls fail, and the reason is
// left in error.
bool MpegDecoder::Open() {
    InitMpg123Once();
    if (handle != nullptr) {
        mpg123_delete(Mpg(handle));
        handle = nullptr;
    }
    int code = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &code);
    if (h == nullptr) {
        error = std::string("the MPEG decoder could not start: ") + mpg123_plain_strerror(code);
        return false;
    }
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | (forceStereo ? MPG123_FORCE_STEREO : 0), 0.0);
    // Clearing the format table first leaves only the entries added next: 32-bit float at any
    // supported rate. Read relies on this when it treats the output bytes as floats.
    mpg123_format_none(h);
    mpg123_format2(h, 0, forceStereo ? MPG123_STEREO : (MPG123_MONO | MPG123_STEREO), MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(h) != MPG123_OK) {
        error = std::string("the MPEG decoder could not start: ") + mpg123_strerror(h);
        mpg123_delete(h);
        return false;
    }
    // Stored only after the feed has opened, so a non-null handle is ready for Feed and Read.
    handle = h;
    channels = 0;
    frequency = 0;
    fed = 0;
    inputEnded = false;
    return true;
}

bool MpegDecoder::Feed(const uint8_t* bytes, size_t size) {
    if (handle == nullptr) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    if (mpg123_feed(Mpg(handle), bytes, size) != MPG123_OK) {
        error = std::string("the MPEG decoder refused data: ") + mpg123_strerror(Mpg(handle));
        return false;
    }
    fed += size;
    return true;
}

// Frames decoded before the input gives out are already in `out` when NeedMore, End or Error comes
// back, so `out` may have grown whatever the status.
DecodeStatus MpegDecoder::Read(std::vector<float>& out, int maxFrames) {
    if (handle == nullptr) {
        return DecodeStatus::Error;
    }
    int produced = 0;
    while (produced < maxFrames) {
        // The channel count is unknown before the first header, so room for stereo is taken: 16384
        // frames ask for 32768 floats.
        int frameChannels = channels > 0 ? channels : 2;
        size_t want = static_cast<size_t>(maxFrames - produced) * static_cast<size_t>(frameChannels);
        scratch.resize(want);
        size_t done = 0;
        int code =
            mpg123_read(Mpg(handle), reinterpret_cast<unsigned char*>(scratch.data()), want * sizeof(float), &done);
        // mpg123 announces a format before giving samples in it, so the format is noted and the
        // read repeated. A later change of channel count is an error, because the samples already
        // handed out are interleaved for the old count.
        if (code == MPG123_NEW_FORMAT) {
            long rate = 0;
            int ch = 0;
            int encoding = 0;
            mpg123_getformat(Mpg(handle), &rate, &ch, &encoding);
            if (channels != 0 && ch != channels) {
                error = "the MPEG stream changed its channel count";
                return DecodeStatus::Error;
            }
            channels = ch;
            frequency = static_cast<int>(rate);
            continue;
        }
        if (done > 0 && channels > 0) {
            // `done` counts bytes: 4608 bytes are 1152 floats, which in stereo are 576 frames.
            size_t frames = done / sizeof(float) / static_cast<size_t>(channels);
            out.insert(out.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(frames * channels));
            produced += static_cast<int>(frames);
        }
        if (code == MPG123_NEED_MORE) {
            return inputEnded ? DecodeStatus::End : DecodeStatus::NeedMore;
        }
        if (code == MPG123_DONE) {
            return DecodeStatus::End;
        }
        if (code != MPG123_OK) {
            error = std::string("the MPEG data could not be decoded: ") + mpg123_strerror(Mpg(handle));
            return DecodeStatus::Error;
        }
        // Without this, a success that brings no bytes would repeat for ever.
        if (done == 0) {
            break;
        }
    }
    return DecodeStatus::Ok;
}

// The bytes fed earlier are not kept: the caller must feed them again from the start and call
// MarkInputEnded again.
bool MpegDecoder::Rewind() { return Open(); }

SndfileDecoder::~SndfileDecoder() {
    if (file != nullptr) {
        sf_close(static_cast<SNDFILE*>(file));
    }
}

std::unique_ptr<SndfileDecoder> SndfileDecoder::OpenFile(const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder());
    SF_INFO info{};
    // The decoder owns the file from here, so when Init fails the destructor closes it.
    decoder->file = sf_open(path.c_str(), SFM_READ, &info);
    if (decoder->file == nullptr) {
        error = std::string("not an audio file libsndfile reads: ") + sf_strerror(nullptr);
        return nullptr;
    }
    decoder->fileChannels = info.channels;
    decoder->frequency = info.samplerate;
    decoder->announced = info.frames;
    if (!decoder->Init(error)) {
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<SndfileDecoder> SndfileDecoder::OpenMemory(std::vector<uint8_t> bytes, std::string& error) {
    static SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder());
    // Held on the heap at a fixed address, because libsndfile passes this pointer to the callbacks
    // until the file is closed. The destructor closes the file before the members, and so this
    // memory, are released.
    decoder->memory = std::make_unique<Memory>();
    decoder->memory->bytes = std::move(bytes);
    SF_INFO info{};
    decoder->file = sf_open_virtual(&io, SFM_READ, &info, decoder->memory.get());
    if (decoder->file == nullptr) {
        error = std::string("not audio data libsndfile reads: ") + sf_strerror(nullptr);
        return nullptr;
    }
    decoder->fileChannels = info.channels;
    decoder->frequency = info.samplerate;
    decoder->announced = info.frames;
    if (!decoder->Init(error)) {
        return nullptr;
    }
    return decoder;
}

// Bounds what a header may claim before Read sizes its scratch buffer by it: at 64 channels, 16384
// frames already take 1048576 floats.
bool SndfileDecoder::Init(std::string& errorText) {
    if (fileChannels <= 0 || fileChannels > 64) {
        errorText = "the audio data has an unusable channel count";
        return false;
    }
    if (frequency <= 0 || frequency > 768000) {
        errorText = "the audio data has an unusable sample rate";
        return false;
    }
    channels = std::min(fileChannels, 2);
    // Float reads of integer data come out in [-1, 1] only with normalisation on (the default),
    // and float files must not be clipped on the way.
    sf_command(static_cast<SNDFILE*>(file), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return true;
}

DecodeStatus SndfileDecoder::Read(std::vector<float>& out, int maxFrames) {
    if (file == nullptr) {
        return DecodeStatus::Error;
    }
    // Sized by the file's own channels, not the folded count, because libsndfile writes all of
    // them before FoldChannels runs.
    scratch.resize(static_cast<size_t>(maxFrames) * static_cast<size_t>(fileChannels));
    sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file), scratch.data(), maxFrames);
    if (got < 0) {
        error = std::string("the audio data could not be read: ") + sf_strerror(static_cast<SNDFILE*>(file));
        return DecodeStatus::Error;
    }
    FoldChannels(scratch.data(), static_cast<size_t>(got), fileChannels, channels, out);
    // No frames can mean the end or a failed read, and only sf_error tells them apart. A short
    // read still returns Ok, and the end shows on the next call.
    if (got == 0) {
        int code = sf_error(static_cast<SNDFILE*>(file));
        if (code != SF_ERR_NO_ERROR) {
            error = std::string("the audio data could not be read: ") + sf_error_number(code);
            return DecodeStatus::Error;
        }
        return DecodeStatus::End;
    }
    return DecodeStatus::Ok;
}

bool SndfileDecoder::Rewind() { return file != nullptr && sf_seek(static_cast<SNDFILE*>(file), 0, SEEK_SET) == 0; }

} // namespace ob::audio_detail
