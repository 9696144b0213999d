#include "AudioTestSupport.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace ob::test {
namespace {

struct FormatCase {
    const char* file;
    int format;
    int channels;
    int rate;
    // Lossy encoders pad the start and end.
    float lengthTolerance;
};

class AudioClipDecodeTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioClipDecodeTest, DecodesGeneratedFile) {
    const FormatCase& c = GetParam();
    TempDir dir;
    auto path = dir / c.file;
    ASSERT_TRUE(WriteSound(path, c.format, Sine(440.0f, 0.5f, c.rate, c.channels), c.channels, c.rate))
        << "this libsndfile cannot write " << c.file;

    AudioClipResult fromFile = AudioClip::Load(path);
    ASSERT_TRUE(fromFile) << fromFile.error;
    const AudioClip& clip = *fromFile.clip;
    EXPECT_EQ(clip.Channels(), c.channels);
    EXPECT_EQ(clip.Frequency(), c.rate);
    EXPECT_NEAR(clip.Length(), 0.5f, c.lengthTolerance);
    EXPECT_EQ(clip.Data().size(), static_cast<size_t>(clip.Samples()) * static_cast<size_t>(c.channels));
    // A 0.5-amplitude sine has an RMS of 0.35; silence or garbage would not.
    EXPECT_NEAR(Rms(clip.Data()), 0.354f, 0.06f);

    AudioClipResult fromMemory = AudioClip::Decode(ReadBytes(path), "memory");
    ASSERT_TRUE(fromMemory) << fromMemory.error;
    EXPECT_EQ(fromMemory.clip->Samples(), clip.Samples());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioClipDecodeTest,
    ::testing::Values(FormatCase{"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 0.001f},
                      FormatCase{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 0.001f},
                      FormatCase{"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 22050, 0.001f},
                      FormatCase{"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 0.01f},
                      FormatCase{"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100, 0.06f}),
    [](const auto& info) {
        std::string name = info.param.file;
        return name.replace(name.find('.'), 1, "_");
    });

TEST(AudioClipTest, DecodesMp2Fixture) {
    // libsndfile writes no layer II, so this one was made once with twolame: 0.25 s of 440 Hz.
    auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "tone_440hz_mono.mp2";
    AudioClipResult result = AudioClip::Load(path);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(result.clip->Channels(), 1);
    EXPECT_EQ(result.clip->Frequency(), 32000);
    EXPECT_NEAR(result.clip->Length(), 0.25f, 0.05f);
    EXPECT_GT(Rms(result.clip->Data()), 0.1f);
}

TEST(AudioClipTest, BrokenFilesGiveErrors) {
    TempDir dir;
    auto wav = dir / "good.wav";
    ASSERT_TRUE(WriteSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, Sine(440.0f, 0.1f, 8000), 1, 8000));
    std::vector<uint8_t> good = ReadBytes(wav);
    // 100 Hz makes an hour and a bit out of a small file.
    auto tooLong = dir / "long.wav";
    ASSERT_TRUE(WriteSound(tooLong, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, std::vector<float>(100 * 3601, 0.1f), 1, 100));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* errorPart;
    };
    std::string text = "This is not a sound.\nJust some words in a file.\n";
    std::vector<Case> cases = {
        {"text", std::vector<uint8_t>(text.begin(), text.end()), "not"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 20), "not"},
        {"empty", {}, "empty"},
        {"mpeg sync then junk", {0xFF, 0xFB, 0x90, 0x44, 1, 2, 3, 4, 5, 6, 7, 8}, "no"},
        {"too long", ReadBytes(tooLong), "too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / (std::string(c.name) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        AudioClipResult loaded = AudioClip::Load(path);
        EXPECT_FALSE(loaded);
        EXPECT_NE(loaded.error.find(c.errorPart), std::string::npos) << loaded.error;
        EXPECT_FALSE(AudioClip::Decode(c.bytes, c.name));
    }
    AudioClipResult missing = AudioClip::Load(dir / "nowhere.wav");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error.find("nowhere"), std::string::npos);
}

// Crafted files: real encodings whose headers were edited afterwards, as a damaged or hostile file
// would arrive.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Offset of the first occurrence of `tag`, or npos.
size_t Find(const std::vector<uint8_t>& bytes, std::string_view tag, size_t from = 0) {
    auto it = std::search(bytes.begin() + static_cast<ptrdiff_t>(from), bytes.end(), tag.begin(), tag.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// An Ogg page's checksum (CRC-32, polynomial 0x04c11db7, not reflected), over the page with its
// checksum field zeroed.
void FixOggPageCrc(std::vector<uint8_t>& bytes, size_t page) {
    size_t segments = bytes[page + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
        length += bytes[page + 27 + i];
    }
    PutLe32(bytes, page + 22, 0);
    uint32_t crc = 0;
    for (size_t i = page; i < page + length; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    PutLe32(bytes, page + 22, crc);
}

size_t LastOggPage(const std::vector<uint8_t>& bytes) {
    size_t last = std::string::npos;
    for (size_t at = Find(bytes, "OggS"); at != std::string::npos; at = Find(bytes, "OggS", at + 4)) {
        last = at;
    }
    return last;
}

std::vector<uint8_t> Encoded(const TempDir& dir, const char* file, int format, float seconds, int rate) {
    auto path = dir / file;
    EXPECT_TRUE(WriteSound(path, format, Sine(440.0f, seconds, rate), 1, rate)) << file;
    return ReadBytes(path);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

// Just under the hour and the 512 MiB of floats a clip may have, so that only the reservation could
// hurt: 130 M mono frames at 48 kHz would reserve 520 MB.
constexpr uint32_t ClaimedFrames = 130'000'000;

TEST(AudioClipTest, LyingOrCutHeadersGiveAnErrorOrAShortClipWithBoundedMemory) {
    TempDir dir;
    const std::vector<uint8_t> wav = Encoded(dir, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2f, 48000);
    const std::vector<uint8_t> flac = Encoded(dir, "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5f, 48000);
    const std::vector<uint8_t> ogg = Encoded(dir, "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5f, 48000);
    const std::vector<uint8_t> mp3 = Encoded(dir, "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5f, 48000);
    ASSERT_FALSE(wav.empty() || flac.empty() || ogg.empty() || mp3.empty());

    std::vector<uint8_t> wavHugeData = wav;
    const size_t wavData = Find(wav, "data");
    ASSERT_NE(wavData, std::string::npos);
    PutLe32(wavHugeData, 4, 0xFFFFFFF0u);
    PutLe32(wavHugeData, wavData + 4, 0xFFFFFFD0u);
    std::vector<uint8_t> wavNoChannels = wav;
    const size_t fmt = Find(wav, "fmt ");
    ASSERT_NE(fmt, std::string::npos);
    wavNoChannels[fmt + 10] = 0;
    wavNoChannels[fmt + 11] = 0;

    // STREAMINFO follows "fLaC" and its 4-byte block header; the total sample count is its last
    // 36 bits before the MD5 (bytes 13..17 of the block).
    std::vector<uint8_t> flacHuge = flac;
    const size_t info = 8;
    flacHuge[info + 13] = static_cast<uint8_t>((flacHuge[info + 13] & 0xF0) | ((uint64_t{ClaimedFrames} >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) {
        flacHuge[info + 14 + static_cast<size_t>(i)] = static_cast<uint8_t>(ClaimedFrames >> (8 * (3 - i)));
    }
    // No MD5, or libFLAC would check the short audio against it.
    std::fill(flacHuge.begin() + info + 18, flacHuge.begin() + info + 34, 0);
    std::vector<uint8_t> flacHugeCut = Cut(flacHuge, 1900);

    // The length of an Ogg Vorbis file is its last page's granule position.
    std::vector<uint8_t> oggHuge = ogg;
    const size_t lastPage = LastOggPage(ogg);
    ASSERT_NE(lastPage, std::string::npos);
    PutLe32(oggHuge, lastPage + 6, ClaimedFrames);
    PutLe32(oggHuge, lastPage + 10, 0);
    FixOggPageCrc(oggHuge, lastPage);
    // The identification header: "\x01vorbis", a 4-byte version, then the channel count.
    std::vector<uint8_t> oggNoChannels = ogg;
    const size_t idHeader = Find(ogg, "\x01vorbis");
    ASSERT_NE(idHeader, std::string::npos);
    oggNoChannels[idHeader + 11] = 0;
    FixOggPageCrc(oggNoChannels, 0);

    // The encoder's Xing/Info frame gives the length in frames (big-endian, after the flags).
    std::vector<uint8_t> mp3Huge = mp3;
    size_t xing = Find(mp3, "Info");
    if (xing == std::string::npos) {
        xing = Find(mp3, "Xing");
    }
    ASSERT_NE(xing, std::string::npos) << "the encoder wrote no Info frame";
    // 100,000 MPEG frames of 1,152 samples: 115 M frames.
    constexpr uint32_t ClaimedMpegFrames = 100'000;
    mp3Huge[xing + 7] |= 1;
    for (int i = 0; i < 4; ++i) {
        mp3Huge[xing + 8 + static_cast<size_t>(i)] = static_cast<uint8_t>(ClaimedMpegFrames >> (8 * (3 - i)));
    }
    // Bytes ahead of the first frame hide it from the MPEG sniffing, so libsndfile's MPEG reader
    // takes it, which believes the Info frame.
    std::vector<uint8_t> mp3HugeBehindJunk(7, 0);
    mp3HugeBehindJunk.insert(mp3HugeBehindJunk.end(), mp3Huge.begin(), mp3Huge.end());

    struct Case {
        const char* name;
        // libsndfile tells headerless formats (MPEG behind junk) by the file's extension.
        const char* extension;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {"wav claiming 4 GB of data", ".wav", wavHugeData},
        {"wav with no channels", ".wav", wavNoChannels},
        {"wav cut inside its data", ".wav", Cut(wav, wavData + 8 + 1001)},
        {"wav cut inside its header", ".wav", Cut(wav, fmt + 12)},
        {"flac claiming 130 M frames", ".flac", flacHuge},
        {"flac claiming 130 M frames, cut to 1.9 KB", ".flac", flacHugeCut},
        {"flac cut after its header", ".flac", Cut(flac, 42)},
        {"ogg claiming 130 M frames", ".ogg", oggHuge},
        {"ogg with no channels", ".ogg", oggNoChannels},
        {"ogg cut inside its audio", ".ogg", Cut(ogg, ogg.size() / 2)},
        {"mp3 claiming 115 M frames", ".mp3", mp3Huge},
        {"mp3 behind junk bytes, claiming 115 M frames", ".mp3", mp3HugeBehindJunk},
        {"mp3 cut inside its audio", ".mp3", Cut(mp3, mp3.size() / 2)},
        {"mp3 cut inside its first frame", ".mp3", Cut(mp3, xing + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = dir / (std::string("crafted") + c.extension);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        for (const AudioClipResult& result : {AudioClip::Load(path), AudioClip::Decode(c.bytes, c.name)}) {
            if (!result) {
                EXPECT_FALSE(result.error.empty());
                continue;
            }
            // Every file here holds at most half a second; the clip's memory is about that.
            EXPECT_LE(result.clip->Length(), 0.6f);
            EXPECT_LE(result.clip->Data().capacity(), size_t(64) << 10) << result.clip->Data().size() << " samples";
        }
    }
}

TEST(AudioClipTest, FileThatCompressesFarBetterThanTheReservationDecodesInFullWithoutSlack) {
    // Silence packs hundreds of frames into a byte of FLAC, far past what is reserved up front
    // from the file's size, so the samples grow as they decode.
    TempDir dir;
    auto path = dir / "silence.flac";
    constexpr int Rate = 48000;
    ASSERT_TRUE(WriteSound(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, std::vector<float>(Rate * 6 * 2, 0.0f), 2, Rate));
    ASSERT_LT(std::filesystem::file_size(path), Rate * 6 * 2 / 16);
    for (const AudioClipResult& result : {AudioClip::Load(path), AudioClip::Decode(ReadBytes(path), "silence")}) {
        ASSERT_TRUE(result) << result.error;
        EXPECT_EQ(result.clip->Samples(), Rate * 6);
        EXPECT_EQ(result.clip->Data().capacity(), result.clip->Data().size());
    }
}

TEST(AudioClipTest, CreateChecksItsArguments) {
    auto clip = AudioClip::Create("beep", Sine(1000.0f, 0.5f, 22050, 2), 2, 22050);
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->Name(), "beep");
    EXPECT_EQ(clip->Samples(), 11025);
    EXPECT_FLOAT_EQ(clip->Length(), 0.5f);

    LogCapture log;
    EXPECT_FALSE(AudioClip::Create("odd", std::vector<float>(3), 2, 22050));
    EXPECT_FALSE(AudioClip::Create("no channels", std::vector<float>(4), 0, 22050));
    EXPECT_FALSE(AudioClip::Create("no rate", std::vector<float>(4), 1, 0));
    EXPECT_TRUE(log.Contains("odd", LogLevel::Error));
}

} // namespace
} // namespace ob::test
