/*
 * Keeps sounds moving in time and maps the most audible ones onto a fixed table of device voices.
 * An update works out the listener and the reverb first because Mix reads both, then AdvanceSource
 * moves positions and collects candidates, Choose hands out voices and ApplyVoices sends the
 * results to the device. The play position belongs to the source side, so a sound can lose its
 * voice and get one back further on; only a stream voiced on a playback device takes its progress
 * from the device. A voice slot and its playback refer to each other by serial and index, and
 * StartVoice and FreeVoice keep the two sides in step. Render reads the same state through the
 * loopback device.
 */
#include "platform/audio/AudioSystem.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioMixer.h"
#include "platform/audio/AudioStream.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace ob {

namespace {

constexpr float SpeedOfSound = 343.3f;
// Faster than any car: a jump this large between frames is a teleport, not motion.
constexpr float TeleportSpeed = 300.0f;
// A voiced sound keeps its voice unless another is this much more audible (no flapping).
constexpr float VoiceHysteresis = 1.25f;
// On a playback device a voice is re-seeked once it drifts this far from the source's clock.
constexpr double DriftSeconds = 0.1;
// A streaming voice is kept this far ahead of what it plays.
constexpr double StreamQueueSeconds = 0.25;
// Also bounds one feed: FeedStream loops at most 16 times, so it queues at most 65536 frames per
// call.
constexpr size_t StreamChunkFrames = 4096;
// Frames a render mixes and drops before the one it returns.
constexpr int SettleFrames = 2048;
// EFX filters are shelves at fixed corners: OpenAL Soft's low-pass corner is 5 kHz and its
// high-pass corner 250 Hz. A cutoff is turned into the gain a first-order filter would have there.
constexpr float LowPassReference = 5000.0f;
constexpr float HighPassReference = 250.0f;

// The negated test also catches a NaN delta, and a zero delta (a stopped game) gives no velocity
// instead of a division by zero. A move of 10 units in 1/60 s would be 600 units a second, above
// TeleportSpeed, so it counts as standing still. IsFinite is needed as well because a NaN
// magnitude compares false with the limit.
Vector3 MeasureVelocity(const Vector3& from, const Vector3& to, float gameDelta) {
    if (!(gameDelta > 0.0f)) {
        return Vector3(0.0f);
    }
    Vector3 v = (to - from) / gameDelta;
    return Vec3::Magnitude(v) > TeleportSpeed || !Vec3::IsFinite(v) ? Vector3(0.0f) : v;
}

// Used before the clamps on component fields: std::clamp lets a NaN through, since its comparisons
// are false.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// Gives null both for a reference that is gone and for a component that is switched off, so
// callers need one test.
template <typename T> T* Live(const Ref<T>& ref) {
    T* t = ref.Get();
    return t != nullptr && t->IsActiveAndEnabled() ? t : nullptr;
}

// Zero or less stands for no filter, so it must not win the minimum: 0 with 5000 gives 5000, while
// 3000 with 5000 gives 3000.
float CombineLowPass(float a, float b) { return a <= 0.0f ? b : b <= 0.0f ? a : std::min(a, b); }

} // namespace

// The settings are brought into range before OpenDevice, which passes them straight to the device
// and sizes the voice table from them.
AudioSystem::AudioSystem(AudioSettings audioSettings) : settings(std::move(audioSettings)) {
    AudioListener::Reset();
    settings.voices = std::clamp(settings.voices, 1, 255);
    settings.loopbackFrequency = std::clamp(settings.loopbackFrequency, 8000, 192000);
    settings.reselectSeconds = std::clamp(Finite(settings.reselectSeconds, 0.25f), 0.0f, 5.0f);
    OpenDevice();
}

// Defined here, where AudioDevice is a complete type; the header only forward-declares it, and the
// unique_ptr needs the full type to delete it.
AudioSystem::~AudioSystem() = default;

AudioSystem* AudioSystem::Find() {
    return Engine::HasInstance() ? Engine::Instance().GetModule<AudioSystem>() : nullptr;
}

// Tries just the one kind that was asked for or derived. A failed open ends as Null with a
// warning, not with another kind of device.
void AudioSystem::OpenDevice() {
    AudioDeviceKind wanted = settings.device;
    if (wanted == AudioDeviceKind::Automatic) {
        // No engine at all counts as headless, so a system built on its own gets the loopback
        // device.
        bool headless = !Engine::HasInstance() || Engine::Instance().Options().headless;
        wanted = headless ? AudioDeviceKind::Loopback : AudioDeviceKind::Playback;
    }
    std::string error;
    if (wanted == AudioDeviceKind::Playback) {
        device = audio_detail::AudioDevice::OpenPlayback(settings.playbackDevice, settings.voices, error);
    } else if (wanted == AudioDeviceKind::Loopback) {
        device = audio_detail::AudioDevice::OpenLoopback(settings.loopbackFrequency, settings.voices, error);
    }
    if (wanted != AudioDeviceKind::Null && !device) {
        Log::Warning("Audio", "{}; sounds keep their state but nothing is heard", error);
    }
    kind = device ? wanted : AudioDeviceKind::Null;
    // The size of this table is the voice limit used everywhere else. A device may report another
    // count than was requested; without one the requested count still applies, so voices are
    // chosen even though nothing sounds.
    voices.resize(static_cast<size_t>(device ? device->VoiceCount() : settings.voices));
    if (kind == AudioDeviceKind::Playback) {
        Log::Info("Audio", "sound output at {} Hz with {} voices{}", device->Frequency(), voices.size(),
                  device->HasEfx() ? "" : " (no EFX: filters and reverb are off)");
    }
}

int AudioSystem::VoicesInUse() const {
    return static_cast<int>(std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return v.inUse; }));
}

int AudioSystem::MixFrequency() const { return device ? device->Frequency() : 0; }

// Voices are freed while the device and the sources are still there, because FreeVoice stops the
// device voice and clears the index in the playback. The shutDown flag then keeps later updates
// and newly enabled components out.
void AudioSystem::OnShutdown() {
    for (size_t i = 0; i < voices.size(); ++i) {
        if (voices[i].inUse) {
            FreeVoice(static_cast<int>(i));
        }
    }
    device.reset();
    kind = AudioDeviceKind::Null;
    sources.clear();
    listeners.clear();
    zones.clear();
    shutDown = true;
}

// The registered flag keeps a source from being listed twice. Clearing hasLastPosition stops a
// move made while disabled from being read as speed, and clearing filtersScanned makes the next
// update look up the filters without waiting for a round.
void AudioSystem::SourceEnabled(AudioSource& source) {
    if (shutDown || source.registered) {
        return;
    }
    source.registered = true;
    source.hasLastPosition = false;
    source.filtersScanned = false;
    sources.emplace_back(&source);
}

// One source can hold several voices, one for its main sound and one per one-shot, so the whole
// table is searched by owner. Dead references are dropped in the same pass.
void AudioSystem::SourceDisabled(AudioSource& source) {
    if (!source.registered) {
        return;
    }
    source.registered = false;
    for (size_t i = 0; i < voices.size(); ++i) {
        if (voices[i].inUse && voices[i].owner.Get() == &source) {
            FreeVoice(static_cast<int>(i));
        }
    }
    std::erase_if(sources, [&](const Ref<AudioSource>& r) { return r.Get() == &source || !r; });
}

// Erasing before adding moves a listener that is enabled again to the end of the list, and
// UpdateListener searches from the end, so the one enabled last is heard.
void AudioSystem::ListenerEnabled(AudioListener& listener) {
    if (shutDown) {
        return;
    }
    std::erase_if(listeners, [&](const Ref<AudioListener>& r) { return r.Get() == &listener || !r; });
    listeners.emplace_back(&listener);
}

void AudioSystem::ListenerDisabled(AudioListener& listener) {
    std::erase_if(listeners, [&](const Ref<AudioListener>& r) { return r.Get() == &listener || !r; });
}

void AudioSystem::ZoneEnabled(AudioReverbZone& zone) {
    if (shutDown) {
        return;
    }
    std::erase_if(zones, [&](const Ref<AudioReverbZone>& r) { return r.Get() == &zone || !r; });
    zones.emplace_back(&zone);
}

void AudioSystem::ZoneDisabled(AudioReverbZone& zone) {
    std::erase_if(zones, [&](const Ref<AudioReverbZone>& r) { return r.Get() == &zone || !r; });
}

// The order of steps matters: reverb weight and listener state feed the mixes, the mixes feed the
// choice, and voices that are no longer wanted are freed before new ones are given out.
void AudioSystem::Update() {
    if (shutDown) {
        return;
    }
    ++updates;
    double realDelta = std::max(static_cast<double>(Time::UnscaledDeltaTime()), 0.0);
    // Playback follows real time (a slowed game does not slow its sounds); motion, and so
    // Doppler, follows game time.
    float gameDelta = Time::DeltaTime();
    Listening ears = UpdateListener(gameDelta);
    UpdateReverb(ears);
    // A change of the global pause alters which sources want a voice, so the choice is made again
    // now, not at the next round.
    if (AudioListener::pause != lastListenerPause) {
        lastListenerPause = AudioListener::pause;
        reselectRequested = true;
    }
    sinceReselect += realDelta;
    bool roundDue = sinceReselect >= settings.reselectSeconds;

    // Dead references go first because the loop below dereferences each entry without a test.
    std::erase_if(sources, [](const Ref<AudioSource>& r) { return !r; });
    // Candidates are raw pointers into the sources, so the list is rebuilt on each update.
    // AdvanceSource takes them only after it has erased finished one-shots, which could move the
    // others.
    candidates.clear();
    playingCount = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        AudioSource& source = *sources[i];
        // Component lookups are limited to rounds and newly enabled sources. A filter added to a
        // source that is already running is therefore noticed at the next round.
        AdvanceSource(source, realDelta, gameDelta, ears, roundDue || !source.filtersScanned);
    }

    bool freeVoice = false;
    for (size_t i = 0; i < voices.size(); ++i) {
        if (!voices[i].inUse) {
            freeVoice = true;
            continue;
        }
        // A null playback means the sound behind the serial is gone, for example a finished
        // one-shot that AdvanceSource has just erased.
        AudioSource::Playback* playback = PlaybackOf(voices[i]);
        if (playback == nullptr || !playback->wantsVoice) {
            FreeVoice(static_cast<int>(i));
            freeVoice = true;
        }
    }
    bool waiting =
        std::any_of(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.playback->voice < 0; });
    // Between rounds, a free voice is given out as soon as a candidate lacks one; with no free
    // voice, that candidate waits for a round or a request.
    if (roundDue || reselectRequested || (freeVoice && waiting)) {
        Choose();
        reselectRequested = false;
        // Only a due round restarts the timer. If requests did so too, frequent starts could keep
        // putting the regular round off.
        if (roundDue) {
            sinceReselect = 0.0;
        }
    }
    // The mixes were built before Choose ran, so the flag is set again from the final assignment.
    for (Candidate& c : candidates) {
        c.playback->mix.voiced = c.playback->voice >= 0;
    }
    ApplyVoices();
    if (device && updates % 300 == 0) {
        device->SweepBuffers();
    }
}

// Picks the live listener that was enabled last. With none, the defaults stand: ears at the
// origin, no rotation, no velocity and no filters, and sources are still mixed against that.
AudioSystem::Listening AudioSystem::UpdateListener(float gameDelta) {
    std::erase_if(listeners, [](const Ref<AudioListener>& r) { return !r; });
    AudioListener* listener = nullptr;
    for (auto it = listeners.rbegin(); it != listeners.rend() && listener == nullptr; ++it) {
        listener = Live(*it);
    }
    Listening ears;
    if (listener == nullptr) {
        hasListenerPosition = false;
        lastListener = nullptr;
        return ears;
    }
    Transform* t = listener->GetTransform();
    ears.position = t->GetPosition();
    ears.rotation = t->GetRotation();
    // Speed is measured only against the same listener's previous position; switching from one
    // listener to another would otherwise look like motion and bend the pitch.
    if (hasListenerPosition && lastListener.Get() == listener) {
        ears.velocity = MeasureVelocity(lastListenerPosition, ears.position, gameDelta);
    }
    lastListener = listener;
    lastListenerPosition = ears.position;
    hasListenerPosition = true;
    GameObject* go = listener->GetGameObject();
    // A filter on the listener's object ends up in the mix of each source. If there is none, the
    // cutoff stays 0, which CombineLowPass treats as no filter.
    if (auto* lp = go->GetComponent<AudioLowPassFilter>(); lp != nullptr && lp->IsActiveAndEnabled()) {
        ears.lowPass = std::clamp(Finite(lp->cutoffFrequency, 22000.0f), 10.0f, 22000.0f);
    }
    if (auto* hp = go->GetComponent<AudioHighPassFilter>(); hp != nullptr && hp->IsActiveAndEnabled()) {
        ears.highPass = std::clamp(Finite(hp->cutoffFrequency, 10.0f), 10.0f, 22000.0f);
    }
    return ears;
}

// The zone with the greatest weight wins outright and zones are not blended; on a tie the one
// earlier in the list stays. With minDistance 10 and maxDistance 30, a listener 15 away gets 1 - 5
// / 20 = 0.75. Equal distances cannot divide by zero, because one of the first two cases then
// applies.
void AudioSystem::UpdateReverb(const Listening& ears) {
    std::erase_if(zones, [](const Ref<AudioReverbZone>& r) { return !r; });
    AudioReverbState strongest;
    for (const Ref<AudioReverbZone>& ref : zones) {
        AudioReverbZone* zone = Live(ref);
        if (zone == nullptr) {
            continue;
        }
        float inner = std::max(Finite(zone->minDistance, 0.0f), 0.0f);
        float outer = std::max(Finite(zone->maxDistance, inner), inner);
        float distance = Vec3::Distance(zone->GetTransform()->GetPosition(), ears.position);
        float weight = distance <= inner   ? 1.0f
                       : distance >= outer ? 0.0f
                                           : 1.0f - (distance - inner) / (outer - inner);
        if (weight > strongest.weight) {
            strongest = {zone->reverbPreset, weight};
        }
    }
    // A zone with the Off preset competes like the others, so when it wins it mutes the reverb of
    // weaker zones around it.
    if (strongest.preset == AudioReverbPreset::Off) {
        strongest.weight = 0.0f;
    }
    reverb = strongest;
    if (device) {
        device->SetReverb(reverb.preset, reverb.weight);
    }
}

// Velocity and lastPosition are updated before Mix, which reads both. The main mix is made even
// when the main sound is stopped, because one-shots are derived from it.
void AudioSystem::AdvanceSource(AudioSource& source, double realDelta, float gameDelta, const Listening& ears,
                                bool refreshFilters) {
    Vector3 position = source.GetTransform()->GetPosition();
    source.velocity =
        source.hasLastPosition ? MeasureVelocity(source.lastPosition, position, gameDelta) : Vector3(0.0f);
    source.lastPosition = position;
    source.hasLastPosition = true;
    if (refreshFilters) {
        GameObject* go = source.GetGameObject();
        source.lowPassFilter = go->GetComponent<AudioLowPassFilter>();
        source.highPassFilter = go->GetComponent<AudioHighPassFilter>();
        source.distortionFilter = go->GetComponent<AudioDistortionFilter>();
        source.filtersScanned = true;
    }
    bool listenerPaused = AudioListener::pause && !source.ignoreListenerPause;
    bool running = !source.paused && !listenerPaused;

    AudioSource::Playback& main = source.main;
    // Mixed before the sound is advanced, since the resulting pitch decides how far the position
    // moves in this frame.
    main.mix = Mix(source, 1.0f, ears);
    main.wantsVoice = false;
    if (source.playing && running) {
        if (source.stream) {
            // A false result means the clip has ended or there is nothing to play; the position
            // goes back to the start and, as wantsVoice stays false, Update frees the voice in the
            // same frame.
            AdvanceStream(source, realDelta, main.mix.pitch);
        } else if (!AdvanceClip(source, main, realDelta, main.mix.pitch, source.loop)) {
            source.playing = false;
            main.position = 0.0;
        }
    }
    if (source.playing) {
        ++playingCount;
        bool hasSound = source.stream ? source.stream->State() == AudioStreamState::Playing : main.clip != nullptr;
        // A delayed, paused or silent sound gives up its voice but still counts as playing. So
        // does a stream that is not in the Playing state yet.
        main.wantsVoice = running && hasSound && source.delaySeconds <= 0.0 && main.mix.gain > 0.0f;
        if (main.wantsVoice) {
            candidates.push_back({&source, &main, 0.0f});
        }
    }

    if (source.oneShots.empty()) {
        return;
    }
    if (running) {
        // One-shots never loop, and they move with the main sound's pitch. While paused they are
        // neither advanced nor erased.
        std::erase_if(source.oneShots, [&](AudioSource::Playback& shot) {
            return !AdvanceClip(source, shot, realDelta, main.mix.pitch, false);
        });
    }
    for (AudioSource::Playback& shot : source.oneShots) {
        ++playingCount;
        // Only the loudness differs from the main mix. Gain and audibility are scaled alike: with
        // volumeScale 0.5 a shot plays at half the gain and also ranks half as high.
        shot.mix = main.mix;
        shot.mix.voiced = shot.voice >= 0;
        shot.mix.gain *= shot.volumeScale;
        shot.mix.audibility *= shot.volumeScale;
        shot.wantsVoice = running && shot.mix.gain > 0.0f;
        if (shot.wantsVoice) {
            candidates.push_back({&source, &shot, 0.0f});
        }
    }
}

// Moves a clip on by real time and returns false once it is over. Positions are counted in clip
// frames: 0.02 s at pitch 1.5 and 44100 Hz adds 1323.
bool AudioSystem::AdvanceClip(AudioSource& source, AudioSource::Playback& playback, double realDelta, float pitch,
                              bool loop) {
    const AudioClip* clip = playback.clip.get();
    if (clip == nullptr || clip->Samples() <= 0) {
        return false;
    }
    // The first update after a start adds no time, since this frame's delta covers time before the
    // start. The delay is not counted down on that update either.
    if (playback.fresh) {
        playback.fresh = false;
        return true;
    }
    double delta = realDelta;
    if (&playback == &source.main && source.delaySeconds > 0.0) {
        source.delaySeconds -= delta;
        if (source.delaySeconds > 0.0) {
            return true;
        }
        // Whatever the frame ran past the delay is played: with 0.005 s left and a frame of 0.016
        // s, the clip moves on by 0.011 s. This keeps the start time independent of the frame
        // rate.
        delta = -source.delaySeconds;
        source.delaySeconds = 0.0;
        reselectRequested = true;
    }
    playback.position += delta * pitch * clip->Frequency();
    double frames = clip->Samples();
    if (playback.position >= frames) {
        if (!loop) {
            return false;
        }
        // A long frame may pass the end more than once, which one subtraction would not cover:
        // position 2500 in a clip of 1000 frames becomes 500.
        playback.position = std::fmod(playback.position, frames);
    }
    return true;
}

// The stream keeps its own place, so main.position is left alone here. Fresh starts and delays
// work as in AdvanceClip, but the stream is pumped on those paths too, so it is also served while
// it waits.
void AudioSystem::AdvanceStream(AudioSource& source, double realDelta, float pitch) {
    AudioStream& stream = *source.stream;
    AudioSource::Playback& main = source.main;
    stream.SetLooping(source.loop);
    if (main.fresh) {
        main.fresh = false;
        stream.Pump();
        return;
    }
    double delta = realDelta;
    if (source.delaySeconds > 0.0) {
        source.delaySeconds -= delta;
        if (source.delaySeconds > 0.0) {
            stream.Pump();
            return;
        }
        delta = -source.delaySeconds;
        source.delaySeconds = 0.0;
        reselectRequested = true;
    }
    if (main.voice >= 0 && kind == AudioDeviceKind::Playback) {
        // A real device plays in its own time: what it has finished is what was played.
        stream.Consume(device->TakeProcessedStreamFrames(main.voice));
    } else {
        // Without a voice on a playback device, the stream's time comes from the frame delta, so a
        // virtual or loopback stream still moves on.
        stream.Advance(delta * pitch * stream.Frequency());
    }
    stream.Pump();
    // Clearing playing here makes AdvanceSource leave wantsVoice false, so the voice is released
    // in the same update.
    if (stream.State() == AudioStreamState::Ended || stream.State() == AudioStreamState::Error) {
        source.playing = false;
    }
}

// Changes nothing in the source, but relies on lastPosition, velocity and the reverb weight having
// been set for this frame.
AudioSourceMix AudioSystem::Mix(const AudioSource& source, float volumeScale, const Listening& ears) const {
    AudioSourceMix m;
    float blend = Mathf::Clamp01(Finite(source.spatialBlend, 0.0f));
    float gain = source.mute ? 0.0f : Mathf::Clamp01(Finite(source.volume, 1.0f)) * volumeScale;
    float groupPitch = 1.0f;
    if (const auto& group = source.outputAudioMixerGroup) {
        gain *= group->EffectiveGain();
        groupPitch = group->EffectivePitch();
    }
    if (!source.ignoreListenerVolume) {
        gain *= Mathf::Clamp01(Finite(AudioListener::volume, 1.0f));
    }

    Vector3 offset = source.lastPosition - ears.position;
    float distance = Vec3::Magnitude(offset);
    // The lower bound keeps the divisor of the logarithmic curve above zero when a source sits
    // exactly on the listener.
    float inner = std::max(Finite(source.minDistance, 1.0f), 0.001f);
    float outer = std::max(Finite(source.maxDistance, 500.0f), inner);
    float attenuation3d = 1.0f;
    // The logarithmic curve stops falling at maxDistance but does not reach zero: with minDistance
    // 1 and maxDistance 500 it is 0.25 at 4 units and stays at 0.002 beyond 500. The linear one
    // does reach zero, and a fully spatial source there gives up its voice.
    if (source.rolloffMode == AudioRolloffMode::Logarithmic) {
        attenuation3d = inner / std::clamp(distance, inner, outer);
    } else if (distance >= outer) {
        attenuation3d = 0.0f;
    } else if (distance > inner) {
        attenuation3d = 1.0f - (distance - inner) / (outer - inner);
    }
    m.spatialBlend = blend;
    // A partly spatial source keeps some of its level at a distance: blend 0.5 with attenuation
    // 0.25 gives 0.625.
    m.attenuation = Mathf::LerpUnclamped(1.0f, attenuation3d, blend);
    m.gain = gain * m.attenuation;

    float doppler = 1.0f;
    // Scaled by the blend, so a purely 2D source has no Doppler shift.
    float level = std::clamp(Finite(source.dopplerLevel, 1.0f), 0.0f, 5.0f) * blend;
    if (level > 0.0f && distance > 1e-3f) {
        Vector3 towardsListener = -offset / distance;
        // Both speeds are taken along the line from source to listener, so a positive value means
        // the listener moves away or the source comes closer. A source approaching a still
        // listener at 34.33 gives 343.3 / 308.97, about 1.11. The cap at 0.9 of the speed of sound
        // keeps the divisor positive.
        float listenerSpeed = std::min(level * Vec3::Dot(towardsListener, ears.velocity), SpeedOfSound * 0.9f);
        float sourceSpeed = std::min(level * Vec3::Dot(towardsListener, source.velocity), SpeedOfSound * 0.9f);
        doppler = std::clamp((SpeedOfSound - listenerSpeed) / (SpeedOfSound - sourceSpeed), 0.25f, 4.0f);
    }
    m.pitch = std::clamp(std::clamp(Finite(source.pitch, 1.0f), 0.0f, 3.0f) * groupPitch * doppler, 0.0f, 10.0f);
    // Turning the world offset by the inverse rotation gives the direction as the listener faces
    // it. A 2D source keeps a zero vector, for which ApplyVoices sets no position.
    m.relativePosition = blend > 0.0f ? Quat::Inverse(ears.rotation) * offset : Vector3(0.0f);

    float lowPass = ears.lowPass;
    if (AudioLowPassFilter* lp = Live(source.lowPassFilter)) {
        lowPass = CombineLowPass(lowPass, std::clamp(Finite(lp->cutoffFrequency, 22000.0f), 10.0f, 22000.0f));
    }
    float highPass = ears.highPass;
    if (AudioHighPassFilter* hp = Live(source.highPassFilter)) {
        // The stricter filter wins, as with the low-pass; for a high-pass that is the higher
        // cutoff.
        highPass = std::max(highPass, std::clamp(Finite(hp->cutoffFrequency, 10.0f), 10.0f, 22000.0f));
    }
    m.lowPassCutoff = lowPass;
    m.highPassCutoff = highPass;
    if (AudioDistortionFilter* d = Live(source.distortionFilter)) {
        m.distortion = Mathf::Clamp01(Finite(d->distortionLevel, 0.0f));
    }
    m.reverbSend = reverb.weight * std::clamp(Finite(source.reverbZoneMix, 1.0f), 0.0f, 1.1f);
    // Every 32 steps of priority weigh as much as a factor of two in loudness: a siren at priority 0
    // beats a louder engine at 128 unless it is sixteen times quieter.
    float priorityWeight = std::exp2(static_cast<float>(128 - std::clamp(source.priority, 0, 256)) / 32.0f);
    // Priority affects the ranking and not the gain: 0.1 at priority 64 ranks as 0.4 but still
    // plays at 0.1.
    m.audibility = m.gain * priorityWeight;
    return m;
}

// Looks the sound up by serial and not by a stored pointer, because one-shots are erased and may
// move in their container. A serial that matches nothing means the voice has outlived its sound.
AudioSource::Playback* AudioSystem::PlaybackOf(const Voice& voice) const {
    AudioSource* source = voice.owner.Get();
    if (source == nullptr) {
        return nullptr;
    }
    if (source->main.serial == voice.serial) {
        return &source->main;
    }
    for (AudioSource::Playback& shot : source->oneShots) {
        if (shot.serial == voice.serial) {
            return &shot;
        }
    }
    return nullptr;
}

// Expects voices without a candidate to have been freed already, as Update does. The bonus for
// holding a voice means one at audibility 0.5 scores 0.625, so a newcomer at 0.6 does not displace
// it but one at 0.65 does.
void AudioSystem::Choose() {
    for (Candidate& c : candidates) {
        c.score = c.playback->mix.audibility * (c.playback->voice >= 0 ? VoiceHysteresis : 1.0f);
    }
    size_t keep = std::min(candidates.size(), voices.size());
    auto louder = [](const Candidate& a, const Candidate& b) { return a.score > b.score; };
    if (candidates.size() > keep) {
        // Only membership of the first group matters, not the order inside it, so a partial
        // partition does the job of a full sort.
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<ptrdiff_t>(keep), candidates.end(),
                         louder);
        // Losers give up their voices before the loop below looks for free slots; otherwise the
        // winners would find the table full.
        for (size_t i = keep; i < candidates.size(); ++i) {
            if (candidates[i].playback->voice >= 0) {
                FreeVoice(candidates[i].playback->voice);
            }
        }
    }
    size_t nextFree = 0;
    for (size_t i = 0; i < keep; ++i) {
        Candidate& c = candidates[i];
        if (c.playback->voice >= 0) {
            continue;
        }
        // The search need not go back: nothing is freed during this loop, and StartVoice marks the
        // slot it takes as in use.
        while (nextFree < voices.size() && voices[nextFree].inUse) {
            ++nextFree;
        }
        if (nextFree == voices.size()) {
            break;
        }
        StartVoice(static_cast<int>(nextFree), *c.source, *c.playback);
    }
}

void AudioSystem::FreeVoice(int index) {
    Voice& voice = voices[static_cast<size_t>(index)];
    // The lookup must come before the slot is reset, since it needs the owner and serial. The
    // index test leaves a playback alone if it already sits on another voice. Its position is not
    // touched, so it goes on as a virtual sound.
    if (AudioSource::Playback* playback = PlaybackOf(voice); playback != nullptr && playback->voice == index) {
        playback->voice = -1;
        playback->mix.voiced = false;
    }
    voice = Voice{};
    if (device) {
        device->StopVoice(index);
    }
}

void AudioSystem::StartVoice(int index, AudioSource& source, AudioSource::Playback& playback) {
    Voice& voice = voices[static_cast<size_t>(index)];
    voice.owner = &source;
    voice.serial = playback.serial;
    voice.inUse = true;
    // One-shots of a streaming source are ordinary clips; only the main playback can be the
    // stream.
    voice.stream = &playback == &source.main && source.stream != nullptr;
    playback.voice = index;
    // Without a device the assignment is still recorded, so voice counts and the voiced flag
    // behave as usual.
    if (!device) {
        return;
    }
    if (voice.stream) {
        device->StartStream(index);
        // On a loopback device the queue is filled by SyncVoicesForRender right before a render
        // instead.
        if (kind == AudioDeviceKind::Playback) {
            FeedStream(index, source);
        }
    } else {
        // Starting at the current position lets a sound that was virtual come in where it has got
        // to, not from its beginning.
        device->PlayClip(index, playback.clip, playback.position);
    }
}

// Tops the queue up to the target length. At 48000 Hz the target is 12000 frames, so an empty
// queue takes three chunks and ends at 12288.
void AudioSystem::FeedStream(int index, AudioSource& source) {
    AudioStream& stream = *source.stream;
    if (stream.State() != AudioStreamState::Playing || stream.Frequency() <= 0) {
        return;
    }
    size_t target = static_cast<size_t>(StreamQueueSeconds * stream.Frequency());
    std::vector<float> chunk(StreamChunkFrames * static_cast<size_t>(stream.Channels()));
    for (int guard = 0; guard < 16; ++guard) {
        size_t queued = device->QueuedStreamFrames(index);
        if (queued >= target) {
            break;
        }
        // Peek does not move the stream on; that happens in AdvanceStream when the device has
        // played the frames. What is queued still lies ahead of the stream's place, so the next
        // data starts that many frames further on.
        size_t got = stream.Peek(queued, chunk.data(), StreamChunkFrames);
        if (got == 0) {
            break;
        }
        device->QueueStream(index, chunk.data(), got, stream.Channels(), stream.Frequency());
    }
    // Reached even if nothing was added, because an OpenAL source stops by itself when its queue
    // runs dry and has to be started again.
    device->ResumeStream(index);
}

void AudioSystem::ApplyVoices() {
    if (!device) {
        return;
    }
    for (size_t i = 0; i < voices.size(); ++i) {
        Voice& voice = voices[i];
        if (!voice.inUse) {
            continue;
        }
        AudioSource::Playback* playback = PlaybackOf(voice);
        AudioSource* source = voice.owner.Get();
        if (playback == nullptr || source == nullptr) {
            continue;
        }
        const AudioSourceMix& m = playback->mix;
        audio_detail::VoiceParams p;
        p.gain = m.gain;
        // Distortion works as an insert: the dry path gives way to the distorted send.
        p.dryGain = 1.0f - m.distortion;
        p.distortion = m.distortion;
        // The mix may hold pitch 0, but OpenAL accepts only positive values. The source's own
        // clock still uses the 0, so the position stands still.
        p.pitch = std::max(m.pitch, 0.001f);
        float distance = Vec3::Magnitude(m.relativePosition);
        if (m.spatialBlend > 0.0f && distance > 1e-4f) {
            // Only the direction is passed on, because the loss over distance is already part of
            // the gain.
            Vector3 direction = m.relativePosition / distance;
            // Our frame looks down +Z, OpenAL's down -Z.
            p.position = Vector3(direction.x, direction.y, -direction.z);
            // A less spatial sound becomes wider: blend 1 gives radius 0, blend 0.25 gives 0.75.
            p.radius = 1.0f - m.spatialBlend;
        }
        p.loop = playback == &source->main && source->loop;
        // 0 and 22000 both mean no low-pass. A cutoff of 5000 gives a ratio of 1 and a gain of
        // about 0.71, and 1000 gives about 0.2.
        if (m.lowPassCutoff > 0.0f && m.lowPassCutoff < 22000.0f) {
            float ratio = LowPassReference / m.lowPassCutoff;
            p.gainHF = 1.0f / std::sqrt(1.0f + ratio * ratio);
        }
        // The ratio is the other way up, as a high-pass cuts more the higher its cutoff: 500 gives
        // a ratio of 2 and a gain of about 0.45.
        if (m.highPassCutoff > 10.0f) {
            float ratio = m.highPassCutoff / HighPassReference;
            p.gainLF = 1.0f / std::sqrt(1.0f + ratio * ratio);
        }
        p.reverbSend = m.reverbSend;
        int index = static_cast<int>(i);
        device->SetParams(index, p);
        // A loopback device is positioned by SyncVoicesForRender at each render, so correcting
        // drift here is only for a device that runs on its own clock.
        if (kind != AudioDeviceKind::Playback) {
            continue;
        }
        if (voice.stream) {
            FeedStream(index, *source);
            continue;
        }
        const AudioClip& clip = *playback->clip;
        double frames = clip.Samples();
        double expected = playback->position;
        double drift = std::fabs(device->ClipOffset(index) - expected);
        // On a loop the short way may lead across the seam: in a clip of 48000 frames, offset
        // 47900 against an expected 100 is 200 frames apart, not 47800.
        if (p.loop) {
            drift = std::min(drift, frames - drift);
        }
        bool playing = device->IsPlaying(index);
        double tolerance = DriftSeconds * clip.Frequency();
        // A stopped clip is started again only if more than the tolerance is left, 4410 frames at
        // 44100 Hz. Closer to the end, the device has merely finished a little before the source's
        // clock.
        if ((!playing && frames - expected > tolerance) || (playing && drift > tolerance)) {
            device->SeekClip(index, expected);
        }
    }
}

bool AudioSystem::Render(std::span<float> out) {
    int frames = static_cast<int>(out.size() / 2);
    // The buffer is silenced before any early return, so a caller that ignores the result still
    // gets defined samples. An odd last sample also stays zero.
    std::fill(out.begin(), out.end(), 0.0f);
    if (!device || !device->IsLoopback() || frames <= 0) {
        return false;
    }
    // OpenAL Soft ramps gains and fades new voices in over its first mixes, so a render right
    // after a change would hear the ramp: a short render that is thrown away settles them first.
    std::vector<float> settle(static_cast<size_t>(SettleFrames) * 2);
    SyncVoicesForRender(SettleFrames);
    device->Render(settle.data(), SettleFrames);
    // The settling render has moved the voices on, so they are set back; the returned sound then
    // starts exactly at the sources' positions.
    SyncVoicesForRender(frames);
    return device->Render(out.data(), frames);
}

// Puts voices at their source's place without changing that place: clips are seeked, and streams
// are queued afresh from a Peek at offset 0. This is what makes renders repeatable.
void AudioSystem::SyncVoicesForRender(int frames) {
    // The loopback device has not played anything since the last render: every voice starts at
    // its source's position.
    std::vector<float> chunk;
    for (size_t i = 0; i < voices.size(); ++i) {
        Voice& voice = voices[i];
        AudioSource::Playback* playback = voice.inUse ? PlaybackOf(voice) : nullptr;
        if (playback == nullptr) {
            continue;
        }
        int index = static_cast<int>(i);
        if (!voice.stream) {
            device->SeekClip(index, playback->position);
            continue;
        }
        AudioStream& stream = *voice.owner->stream;
        device->StartStream(index);
        if (stream.Frequency() <= 0) {
            continue;
        }
        // Converts output frames to stream frames and adds a margin of 256. For 2048 frames at
        // 48000 Hz, a 24000 Hz stream at pitch 1 needs 1024 + 256 = 1280.
        double needed = static_cast<double>(frames) * std::max(playback->mix.pitch, 0.001f) * stream.Frequency() /
                            device->Frequency() +
                        256.0;
        size_t want = static_cast<size_t>(needed);
        chunk.resize(want * static_cast<size_t>(stream.Channels()));
        size_t got = stream.Peek(0, chunk.data(), want);
        device->QueueStream(index, chunk.data(), got, stream.Channels(), stream.Frequency());
        device->ResumeStream(index);
    }
}

// Looks the module up on each call and keeps no pointer, so the result follows the engine that is
// running now.
AudioSystem& Audio::System() {
    if (AudioSystem* system = AudioSystem::Find()) {
        return *system;
    }
    return *Engine::Instance().AddModule(std::make_unique<AudioSystem>());
}

// The strings are the names scene files use, so changing one breaks scenes that hold the old name.
// The source's mixer group has no entry here and must be set in code.
void Audio::RegisterComponents() {
    ComponentRegistry::Register<AudioSource>("AudioSource")
        .Field("loop", &AudioSource::loop)
        .Field("volume", &AudioSource::volume)
        .Field("pitch", &AudioSource::pitch)
        .Field("mute", &AudioSource::mute)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Field("spatialBlend", &AudioSource::spatialBlend)
        .Field("minDistance", &AudioSource::minDistance)
        .Field("maxDistance", &AudioSource::maxDistance)
        .Field("rolloffMode", &AudioSource::rolloffMode)
        .Field("dopplerLevel", &AudioSource::dopplerLevel)
        .Field("priority", &AudioSource::priority)
        .Field("ignoreListenerPause", &AudioSource::ignoreListenerPause)
        .Field("ignoreListenerVolume", &AudioSource::ignoreListenerVolume)
        .Field("reverbZoneMix", &AudioSource::reverbZoneMix);
    ComponentRegistry::Register<AudioListener>("AudioListener");
    ComponentRegistry::Register<AudioLowPassFilter>("AudioLowPassFilter")
        .Field("cutoffFrequency", &AudioLowPassFilter::cutoffFrequency)
        .Field("lowpassResonanceQ", &AudioLowPassFilter::lowpassResonanceQ);
    ComponentRegistry::Register<AudioHighPassFilter>("AudioHighPassFilter")
        .Field("cutoffFrequency", &AudioHighPassFilter::cutoffFrequency)
        .Field("highpassResonanceQ", &AudioHighPassFilter::highpassResonanceQ);
    ComponentRegistry::Register<AudioDistortionFilter>("AudioDistortionFilter")
        .Field("distortionLevel", &AudioDistortionFilter::distortionLevel);
    ComponentRegistry::Register<AudioReverbZone>("AudioReverbZone")
        .Field("minDistance", &AudioReverbZone::minDistance)
        .Field("maxDistance", &AudioReverbZone::maxDistance)
        .Field("reverbPreset", &AudioReverbZone::reverbPreset);
}

} // namespace ob
