#include "AudioTestSupport.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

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
