/*
 * Tests streamed sound from two origins: bytes pushed in by the caller and files opened from disk.
 * Test sounds are encoded into a temporary directory, handed to a stream, and played by a source
 * in a StreamWorld. Pushing data and ticking the engine together drive the stream's state, so the
 * checks follow how much sound has been supplied against how much has been played.
 */
#include "AudioTestSupport.h"

#include "platform/audio/AudioStream.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ob::test {
namespace {

// The bytes are read before the temporary directory goes out of scope, so the result does not
// depend on the file. EXPECT_TRUE is used because the ASSERT macros return without a value and
// cannot be used in a function that returns one.
std::vector<uint8_t> Mp3Bytes(float seconds) {
    TempDir dir;
    auto path = dir / "radio.mp3";
    EXPECT_TRUE(WriteSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Sine(440.0f, seconds, 44100), 1, 44100));
    return ReadBytes(path);
}

// Pushes the half-open range from..to, with a shorter last piece: 1200 bytes in chunks of 500 go
// as 500, 500 and 200. The cuts ignore MP3 frame boundaries, so the stream must join frames
// itself. The chunk size must not be 0, or the loop would not end.
void PushInChunks(AudioStream& stream, const std::vector<uint8_t>& bytes, size_t from, size_t to, size_t chunk) {
    for (size_t at = from; at < to; at += chunk) {
        stream.Push(bytes.data() + at, std::min(chunk, to - at));
    }
}

// Adds a helper that starts a stream on a source with no clip. Looping is switched off so that the
// end of a stream shows; a test that wants a loop sets it again afterwards.
struct StreamWorld : AudioWorld {
    AudioSource* Radio(std::shared_ptr<AudioStream> stream) {
        AudioSource* source = MakeSource(nullptr);
        source->loop = false;
        source->SetStream(std::move(stream));
        source->Play();
        return source;
    }
};

TEST(AudioStreamTest, PushedMp3PlaysBuffersStarvesAndEnds) {
    StreamWorld world;
    std::vector<uint8_t> bytes = Mp3Bytes(2.0f);
    auto stream = AudioStream::CreatePushed("Radio 1");
    stream->SetPrebufferSeconds(0.5);
    AudioSource* radio = world.Radio(stream);

    // An eighth of 2 s is about 0.25 s, below the 0.5 s prebuffer. The source counts as playing,
    // yet its clock stays at 0.
    PushInChunks(*stream, bytes, 0, bytes.size() / 8, 500);
    world.engine.Tick(0.1);
    world.engine.Tick(0.1);
    EXPECT_EQ(stream->State(), AudioStreamState::Buffering);
    EXPECT_TRUE(radio->IsPlaying());
    EXPECT_FLOAT_EQ(radio->GetTime(), 0.0f);

    // This brings the total to about 1 s, past the prebuffer. The state changes during the push,
    // with no tick in between.
    PushInChunks(*stream, bytes, bytes.size() / 8, bytes.size() / 2, 500);
    EXPECT_EQ(stream->State(), AudioStreamState::Playing);
    EXPECT_EQ(stream->Channels(), 2) << "streams always come out in stereo";
    EXPECT_EQ(stream->Frequency(), 44100);
    world.engine.Tick(0.25);
    EXPECT_NEAR(radio->GetTime(), 0.25f, 1e-3f);
    EXPECT_TRUE(radio->HasVoice());
    EXPECT_GT(Rms(world.Render(4800)), 0.1f);

    // Half the bytes are about one second of sound: running past it starves the stream.
    world.engine.Tick(1.0);
    EXPECT_EQ(stream->State(), AudioStreamState::Starved);
    EXPECT_FALSE(radio->HasVoice());
    EXPECT_TRUE(radio->IsPlaying()) << "a starved stream waits for more";
    // The exact point depends on how many whole MP3 frames were decoded, so it is recorded instead
    // of written as a number.
    float starvedAt = radio->GetTime();
    world.engine.Tick(0.5);
    EXPECT_FLOAT_EQ(radio->GetTime(), starvedAt);

    PushInChunks(*stream, bytes, bytes.size() / 2, bytes.size(), 500);
    // Tells the stream that no more bytes will come. Without it, running out of sound means
    // Starved, not Ended.
    stream->EndOfStream();
    EXPECT_EQ(stream->State(), AudioStreamState::Playing);
    world.engine.Tick(0.5);
    EXPECT_NEAR(radio->GetTime(), starvedAt + 0.5f, 1e-3f);
    world.engine.Tick(2.0);
    EXPECT_EQ(stream->State(), AudioStreamState::Ended);
    EXPECT_FALSE(radio->IsPlaying());
    EXPECT_NEAR(stream->PlayTimeSeconds(), 2.0, 0.06);
}

TEST(AudioStreamTest, StreamOfNoAudioFails) {
    StreamWorld world;
    auto stream = AudioStream::CreatePushed("Not a station");
    AudioSource* radio = world.Radio(stream);
    std::string page = "<html><body>Station offline</body></html>\n";
    // One page is 42 bytes, so at most 336,000 bytes are pushed before the test gives up. The
    // stream has to reject the data within that limit.
    for (int i = 0; i < 8000 && stream->State() != AudioStreamState::Error; ++i) {
        stream->Push(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    }
    EXPECT_EQ(stream->State(), AudioStreamState::Error);
    EXPECT_FALSE(stream->Error().empty());
    world.engine.Tick(0.1);
    world.engine.Tick(0.1);
    EXPECT_FALSE(radio->IsPlaying());
}

TEST(AudioStreamTest, FileStreamLoops) {
    TempDir dir;
    auto ogg = dir / "music.ogg";
    ASSERT_TRUE(WriteSound(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, Sine(440.0f, 0.5f, 44100, 2), 2, 44100));
    auto mp3 = dir / "music.mp3";
    ASSERT_TRUE(WriteSound(mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Sine(440.0f, 0.5f, 44100), 1, 44100));
    for (const auto& path : {ogg, mp3}) {
        SCOPED_TRACE(path.filename().string());
        StreamWorld world;
        AudioStreamResult opened = AudioStream::OpenFile(path);
        ASSERT_TRUE(opened) << opened.error;
        AudioSource* music = world.Radio(opened.stream);
        music->loop = true;
        world.engine.Tick(0.1);
        // After the start tick, 12 * 0.1 = 1.2 s pass, which takes the 0.5 s file past its end
        // twice. The clock of a looping stream runs on to 1.2 s, unlike that of a looping clip,
        // which wraps.
        for (int i = 0; i < 12; ++i) {
            world.engine.Tick(0.1);
        }
        EXPECT_TRUE(music->IsPlaying());
        EXPECT_NEAR(music->GetTime(), 1.2f, 1e-3f);
        EXPECT_TRUE(music->HasVoice());
        EXPECT_GT(Rms(world.Render(4800)), 0.1f);
    }
    // The temporary ofstream is closed at the end of this statement, so the text is on disk before
    // OpenFile reads it.
    std::ofstream(dir / "notes.txt") << "not music";
    EXPECT_FALSE(AudioStream::OpenFile(dir / "notes.txt"));
    EXPECT_FALSE(AudioStream::OpenFile(dir / "missing.ogg"));
}

} // namespace
} // namespace ob::test
