/*
 * Runs the audio system on the two device kinds that do not render on demand: a playback device
 * and the null device. Each test fills an AudioSettings, builds an AudioWorld from it, starts
 * sources and moves them on with engine ticks. Sound output is not measured here; the tests look
 * at voices, play state, clocks and, for playback, the captured log.
 */
#include "AudioTestSupport.h"

#include "platform/audio/AudioStream.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ob::test {
namespace {

// OpenAL Soft reads its driver list once per process: set before any test opens a device, it keeps
// every test off a real sound card and gives the playback tests the silent driver.
const bool silentDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

TEST(AudioPlaybackDeviceTest, ClipsAndStreamsRunOnAPlaybackDevice) {
    // setenv is called with overwrite 0, so a driver list already in the environment stays in
    // force and the call still returns 0.
    ASSERT_TRUE(silentDriver);
    LogCapture log;
    AudioSettings settings;
    settings.device = AudioDeviceKind::Playback;
    settings.voices = 8;
    AudioWorld world(settings);
    ASSERT_EQ(world.system->DeviceKind(), AudioDeviceKind::Playback);
    EXPECT_GT(world.system->MixFrequency(), 0);

    AudioSource* hum = world.MakeSource(AudioClip::Create("hum", Sine(220.0f, 0.5f, 22050), 1, 22050),
                                        Vector3(3.0f, 0.0f, 0.0f), 1.0f);
    hum->Play();
    TempDir dir;
    ASSERT_TRUE(
        WriteSound(dir / "r.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Sine(440.0f, 1.0f, 44100), 1, 44100));
    std::vector<uint8_t> bytes = ReadBytes(dir / "r.mp3");
    auto stream = AudioStream::CreatePushed("radio");
    stream->Push(bytes.data(), bytes.size());
    AudioSource* radio = world.MakeSource(nullptr);
    radio->SetStream(stream);
    radio->Play();

    // The loop lasts 30 / 60 = 0.5 s and brings the hum from 3.0 m to 3.0 - 0.1 * 29 = 0.1 m, so
    // its position changes while the device is running.
    for (int frame = 0; frame < 30; ++frame) {
        world.engine.Tick(1.0 / 60.0);
        hum->GetTransform()->SetPosition(Vector3(3.0f - 0.1f * static_cast<float>(frame), 0.0f, 0.0f));
    }
    EXPECT_TRUE(hum->HasVoice());
    EXPECT_TRUE(radio->HasVoice());
    EXPECT_TRUE(hum->IsPlaying());
    std::vector<float> out(64);
    EXPECT_FALSE(world.system->Render(out)) << "only a loopback device renders on demand";
    for (const auto& line : log.Lines()) {
        EXPECT_LT(line.level, LogLevel::Warning) << line.message;
    }
}

TEST(AudioPlaybackDeviceTest, NullDeviceKeepsStateWithoutOpenAl) {
    AudioSettings settings;
    settings.device = AudioDeviceKind::Null;
    settings.voices = 1;
    AudioWorld world(settings);
    EXPECT_EQ(world.system->DeviceKind(), AudioDeviceKind::Null);
    auto clip = AudioClip::Create("tick", Sine(1000.0f, 1.0f, 8000), 1, 8000);
    AudioSource* near = world.MakeSource(clip, Vector3(1.0f, 0.0f, 0.0f), 1.0f);
    AudioSource* far = world.MakeSource(clip, Vector3(30.0f, 0.0f, 0.0f), 1.0f);
    near->Play();
    far->Play();
    // The first tick is the frame the sounds start in and adds no time, so far->GetTime() shows
    // just the 0.4 s of the second. The single voice goes to the source at 1 m; the one at 30 m
    // goes without but keeps its clock.
    world.engine.Tick(0.1);
    world.engine.Tick(0.4);
    EXPECT_TRUE(near->HasVoice());
    EXPECT_FALSE(far->HasVoice());
    EXPECT_NEAR(far->GetTime(), 0.4f, 1e-3f);
    EXPECT_EQ(world.system->MixFrequency(), 0);
}

} // namespace
} // namespace ob::test
