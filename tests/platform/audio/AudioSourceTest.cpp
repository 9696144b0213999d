/*
 * Tests how sources keep time, compete for voices and work out gain and pitch. Calls on a source
 * set its state, engine ticks advance its clock and refresh LastMix(), and the checks read both
 * back without rendering sound. The tick in which a sound starts adds no time, so many tests spend
 * one tick on it before they measure. The time scale and the listener pause are global, so a test
 * that changes them has to put them back for the tests that follow.
 */
#include "AudioTestSupport.h"

#include "platform/audio/AudioMixer.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace ob::test {
namespace {

// One second of tone at 1 kHz: one sample a millisecond makes positions easy to read.
std::shared_ptr<AudioClip> Tone(float seconds = 1.0f) {
    return AudioClip::Create("tone", Sine(440.0f, seconds, 1000), 1, 1000);
}

TEST(AudioSourceTest, PlayStateFollowsRealTime) {
    AudioWorld world;
    AudioSource* source = world.MakeSource(Tone());
    source->loop = false;
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    world.engine.Tick(0.1); // the frame it started in
    EXPECT_FLOAT_EQ(source->GetTime(), 0.0f);
    // Time scale slows the game, not its sounds.
    Time::SetTimeScale(0.5f);
    // The clock gains the full 0.25 s although the time scale is 0.5; scaled time would give 0.125
    // s.
    world.engine.Tick(0.25);
    EXPECT_NEAR(source->GetTime(), 0.25f, 1e-4f);
    Time::SetTimeScale(1.0f);

    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    world.engine.Tick(0.25);
    EXPECT_NEAR(source->GetTime(), 0.25f, 1e-4f);
    source->UnPause();
    world.engine.Tick(0.25);
    EXPECT_NEAR(source->GetTime(), 0.5f, 1e-4f);

    // Sample 900 is 0.9 s into the clip, so 0.2 s more runs past its 1 s end. The source stops and
    // its position goes back to 0.
    source->SetTimeSamples(900);
    world.engine.Tick(0.2);
    EXPECT_FALSE(source->IsPlaying()) << "a clip without loop ends";
    EXPECT_EQ(source->GetTimeSamples(), 0);

    source->loop = true;
    source->SetTime(0.9f); // while stopped: where the next Play starts
    source->Play();
    EXPECT_NEAR(source->GetTime(), 0.9f, 1e-4f);
    // A tick of zero length uses up the start frame, so the next one counts in full: 0.9 + 0.3 =
    // 1.2 s, which wraps to 0.2 s in a 1 s clip.
    world.engine.Tick(0.0);
    world.engine.Tick(0.3);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_NEAR(source->GetTime(), 0.2f, 1e-3f) << "a looping clip wraps";
    source->Stop();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FLOAT_EQ(source->GetTime(), 0.0f);
}

TEST(AudioSourceTest, DelaysOneShotsAndListenerPause) {
    AudioWorld world;
    AudioSource* delayed = world.MakeSource(Tone());
    delayed->PlayDelayed(0.5f);
    AudioSource* menu = world.MakeSource(Tone());
    menu->ignoreListenerPause = true;
    menu->Play();
    AudioSource* shots = world.MakeSource(Tone());
    shots->PlayOneShot(Tone(0.2f), 0.5f);
    shots->PlayOneShot(Tone(0.4f));
    world.engine.Tick(0.1);

    world.engine.Tick(0.3);
    EXPECT_TRUE(delayed->IsPlaying());
    EXPECT_FLOAT_EQ(delayed->GetTime(), 0.0f) << "still waiting";
    EXPECT_FALSE(delayed->HasVoice());
    EXPECT_EQ(shots->OneShotCount(), 1) << "the 0.2 s shot is over";
    EXPECT_TRUE(shots->IsPlaying());

    AudioListener::pause = true;
    world.engine.Tick(0.3);
    EXPECT_FLOAT_EQ(delayed->GetTime(), 0.0f) << "the delay waits while the listener is paused";
    EXPECT_NEAR(menu->GetTime(), 0.6f, 1e-3f);
    // A paused source gives up its place in the mix.
    EXPECT_FALSE(shots->LastMix().voiced);
    EXPECT_TRUE(menu->HasVoice());
    AudioListener::pause = false;

    world.engine.Tick(0.3);
    EXPECT_NEAR(delayed->GetTime(), 0.1f, 1e-3f);
    EXPECT_TRUE(delayed->HasVoice());
    EXPECT_EQ(shots->OneShotCount(), 0);
    EXPECT_FALSE(shots->IsPlaying());
}

TEST(AudioSourceTest, PlayOnAwakeOnFirstEnableAndDisableStops) {
    AudioWorld world;
    GameObject* go = GameObject::Create("Horn");
    // The object is inactive while the component is added, so the clip can be set before the first
    // enable, which is the one that starts playback.
    go->SetActive(false);
    auto* source = go->AddComponent<AudioSource>();
    source->SetClip(Tone());
    EXPECT_FALSE(source->IsPlaying());
    go->SetActive(true);
    EXPECT_TRUE(source->IsPlaying());
    go->SetActive(false);
    EXPECT_FALSE(source->IsPlaying());
    go->SetActive(true);
    EXPECT_FALSE(source->IsPlaying()) << "only the first enable plays";
}

TEST(AudioSourceTest, DistanceAttenuation) {
    AudioWorld world;
    struct Case {
        AudioRolloffMode mode;
        float distance;
        float blend;
        float gain;
    };
    // With minDistance 2, logarithmic gain is 2 / distance: 2 / 8 = 0.25. Closer than 2 m it stays
    // 1, and past maxDistance it stops falling: 900 m counts as 160 m, 2 / 160 = 0.0125. Linear
    // gain is 1 - (51 - 2) / (100 - 2) = 0.5 and reaches 0 at maxDistance. The blend moves between
    // full gain and the attenuated one: at 0.5, halfway from 1 to 0.25 is 0.625.
    const Case cases[] = {
        {AudioRolloffMode::Logarithmic, 0.5f, 1.0f, 1.0f},      {AudioRolloffMode::Logarithmic, 8.0f, 1.0f, 0.25f},
        {AudioRolloffMode::Logarithmic, 900.0f, 1.0f, 0.0125f}, {AudioRolloffMode::Logarithmic, 8.0f, 0.5f, 0.625f},
        {AudioRolloffMode::Logarithmic, 8.0f, 0.0f, 1.0f},      {AudioRolloffMode::Linear, 2.0f, 1.0f, 1.0f},
        {AudioRolloffMode::Linear, 51.0f, 1.0f, 0.5f},          {AudioRolloffMode::Linear, 150.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        AudioSource* s = world.MakeSource(Tone(), Vector3(0.0f, 0.0f, c.distance), c.blend);
        s->rolloffMode = c.mode;
        s->minDistance = 2.0f;
        s->maxDistance = c.mode == AudioRolloffMode::Linear ? 100.0f : 160.0f;
        s->volume = 0.8f;
    }
    world.engine.Tick(0.02);
    // The results are matched to the cases by index, so this relies on the sources being returned
    // in the order they were created.
    auto sources = FindObjectsOfType<AudioSource>();
    ASSERT_EQ(sources.size(), std::size(cases));
    for (size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(sources[i]->LastMix().attenuation, cases[i].gain, 1e-4f);
        EXPECT_NEAR(sources[i]->LastMix().gain, 0.8f * cases[i].gain, 1e-4f);
    }
}

// Five playing sources share two voices. Priority ranks before loudness, with 0 the most
// important, and sources of equal priority are ranked by how audible they are. A source without a
// voice still counts as playing and keeps its clock.
TEST(AudioSourceTest, MostAudibleSourcesGetTheVoices) {
    AudioWorld world(AudioWorld::LoopbackSettings(2));
    ASSERT_EQ(world.system->VoiceCount(), 2);
    std::vector<AudioSource*> sources;
    for (float distance : {40.0f, 5.0f, 80.0f, 10.0f}) {
        AudioSource* s = world.MakeSource(Tone(), Vector3(distance, 0.0f, 0.0f), 1.0f);
        s->Play();
        sources.push_back(s);
    }
    // A quiet source that matters more than its volume says.
    AudioSource* siren = world.MakeSource(Tone(), Vector3(60.0f, 0.0f, 0.0f), 1.0f);
    siren->priority = 0;
    siren->Play();
    world.engine.Tick(0.05);
    EXPECT_TRUE(sources[1]->HasVoice());
    EXPECT_FALSE(sources[3]->HasVoice()) << "10 m at priority 128 ranks below 60 m at priority 0";
    EXPECT_TRUE(siren->HasVoice());
    EXPECT_EQ(world.system->VoicesInUse(), 2);
    EXPECT_EQ(world.system->PlayingCount(), 5);

    world.engine.Tick(0.1);
    EXPECT_NEAR(sources[0]->GetTime(), 0.1f, 1e-3f) << "a virtual source plays on silently";

    // The far one comes close: it takes a voice at the next round, not at once.
    sources[2]->GetTransform()->SetPosition(Vector3(1.0f, 0.0f, 0.0f));
    world.engine.Tick(0.05);
    EXPECT_FALSE(sources[2]->HasVoice());
    // This tick reaches the next round. At 1 m the moved source now outranks the one at 5 m, which
    // loses its voice, while the siren keeps its own through priority. The clock reads 0.1 + 0.05
    // + 0.2 = 0.35 s, so the time spent without a voice was not lost.
    world.engine.Tick(0.2);
    EXPECT_TRUE(sources[2]->HasVoice());
    EXPECT_TRUE(siren->HasVoice());
    EXPECT_FALSE(sources[1]->HasVoice());
    EXPECT_NEAR(sources[2]->GetTime(), 0.35f, 1e-3f);

    // A voice freed by a stop goes to a waiting source in the same frame.
    siren->Stop();
    world.engine.Tick(0.01);
    EXPECT_TRUE(sources[1]->HasVoice());
}

TEST(AudioSourceTest, MixerGroupPitchScalesPlaybackRate) {
    AudioWorld world;
    auto mixer = AudioMixer::Create("Main");
    auto sfx = mixer->AddGroup("SFX");
    // Cars is a child of SFX, and the source plays into Cars while the parameters are set on SFX.
    // The effects below therefore have to pass down from parent to child.
    auto cars = mixer->AddGroup("Cars", sfx);
    ASSERT_TRUE(mixer->ExposeParameter("pitch", sfx, AudioMixerParameter::Pitch));
    ASSERT_TRUE(mixer->ExposeParameter("SFXVolume", sfx, AudioMixerParameter::Volume));
    EXPECT_FALSE(mixer->ExposeParameter("pitch", cars, AudioMixerParameter::Pitch)) << "names are unique";

    // The clip is 10 s long so that the 3.75 s played in this test never wrap.
    AudioSource* engineSound = world.MakeSource(Tone(10.0f));
    engineSound->outputAudioMixerGroup = cars;
    engineSound->pitch = 1.5f;
    engineSound->Play();
    world.engine.Tick(0.0);

    ASSERT_TRUE(mixer->SetFloat("pitch", 0.5f));
    // Volume is in decibels: 10^(-6.0206 / 20) is 0.5, the gain expected below. Pitch is a plain
    // factor, so 1.5 * 0.5 = 0.75.
    ASSERT_TRUE(mixer->SetFloat("SFXVolume", -6.0206f));
    world.engine.Tick(1.0);
    EXPECT_NEAR(engineSound->GetTime(), 0.75f, 1e-3f) << "the parent group's pitch reaches the child's sources";
    EXPECT_NEAR(engineSound->LastMix().pitch, 0.75f, 1e-5f);
    EXPECT_NEAR(engineSound->LastMix().gain, 0.5f, 1e-3f);
    float value = 0.0f;
    EXPECT_TRUE(mixer->GetFloat("pitch", value));
    EXPECT_FLOAT_EQ(value, 0.5f);

    // A value given by SetFloat overrides the group's own field until it is cleared. After that
    // the rate is 1.5 * 2.0 = 3, so one second adds 3 s to the clock.
    ASSERT_TRUE(mixer->ClearFloat("pitch"));
    sfx->pitch = 2.0f; // the authored value applies again
    world.engine.Tick(1.0);
    EXPECT_NEAR(engineSound->GetTime(), 0.75f + 3.0f, 1e-3f);
    EXPECT_FALSE(mixer->SetFloat("nope", 1.0f));
    EXPECT_FALSE(mixer->GetFloat("nope", value));
}

TEST(AudioSourceTest, DopplerRaisesPitchOfApproachingSource) {
    AudioWorld world;
    AudioSource* car = world.MakeSource(Tone(), Vector3(0.0f, 0.0f, 100.0f), 1.0f);
    car->Play();
    world.engine.Tick(0.015);
    // The speed comes from the step and the tick together: 0.45 m in 0.015 s is 30 m/s. Change one
    // without the other and the expected pitch, 343.3 / 313.3 or about 1.096, no longer fits.
    for (int i = 0; i < 4; ++i) {
        // 30 m/s towards the listener.
        car->GetTransform()->SetPosition(car->GetTransform()->GetPosition() - Vector3(0.0f, 0.0f, 0.45f));
        world.engine.Tick(0.015);
    }
    EXPECT_NEAR(car->LastMix().pitch, 343.3f / (343.3f - 30.0f), 1e-3f);
    car->dopplerLevel = 0.0f;
    world.engine.Tick(0.015);
    EXPECT_FLOAT_EQ(car->LastMix().pitch, 1.0f);
}

// The engine lives in an inner scope, so it is torn down before the log is read and messages from
// shutdown are checked too.
TEST(AudioSourceTest, HeadlessEngineRunsQuietly) {
    LogCapture log;
    {
        Engine engine; // headless by default: the system comes up on first use
        GameObject::Create("Camera")->AddComponent<AudioListener>();
        std::vector<AudioSource*> sources;
        // The 80 sources outnumber the 64 voices checked below. Even ones loop, odd ones end after
        // 0.5 s.
        for (int i = 0; i < 80; ++i) {
            GameObject* go = GameObject::Create("Car");
            go->GetTransform()->SetPosition(Vector3(static_cast<float>(i), 0.0f, 0.0f));
            auto* source = go->AddComponent<AudioSource>();
            source->spatialBlend = 1.0f;
            source->loop = i % 2 == 0;
            source->SetClip(Tone(0.5f));
            source->Play();
            sources.push_back(source);
        }
        AudioSystem* system = AudioSystem::Find();
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->DeviceKind(), AudioDeviceKind::Loopback);
        for (int frame = 0; frame < 120; ++frame) {
            engine.Tick(1.0 / 60.0);
            // About one second in, the short clips are over. A looping source is destroyed, and a
            // one-shot starts on a source whose clip has ended. The one-shot lasts 0.1 s, so it is
            // gone by the final count of 40 - 1 = 39. sources[0] must not be used from here on.
            if (frame == 60) {
                Destroy(sources[0]->GetGameObject());
                sources[1]->PlayOneShot(Tone(0.1f));
            }
        }
        EXPECT_EQ(system->PlayingCount(), 39) << "the looping ones, less the destroyed one";
        EXPECT_LE(system->VoicesInUse(), 64);
    }
    for (const auto& line : log.Lines()) {
        EXPECT_LT(line.level, LogLevel::Warning) << line.category << ": " << line.message;
    }
    // With 120 frames run, this small limit catches a message logged on every frame.
    EXPECT_LE(log.Lines().size(), 2u);
}

} // namespace
} // namespace ob::test
