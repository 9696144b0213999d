/*
 * Holds the play state of one emitter: a main sound (clip or stream) and a list of one-shots. The
 * methods change only flags, positions and serials here, then ask the audio system to choose
 * voices again when something starts or resumes. A seek made while stopped waits in startPosition
 * until StartMain takes it over; while playing it goes straight to main.position. The component
 * callbacks register the source with the system and take it out again.
 */
#include "platform/audio/AudioSource.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioStream.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Log.h"

#include <algorithm>
#include <cmath>

namespace ob {

namespace {
// A source spammed with one-shots (a car grinding along a wall) drops its oldest beyond this.
constexpr size_t MaxOneShots = 32;
} // namespace

// The stream, one-shots, play state and everEnabled keep their defaults, so a copy with
// playOnAwake set starts by itself when it is first enabled.
AudioSource::AudioSource(const AudioSource& other)
    : Behaviour(other), loop(other.loop), volume(other.volume), pitch(other.pitch), mute(other.mute),
      playOnAwake(other.playOnAwake), spatialBlend(other.spatialBlend), minDistance(other.minDistance),
      maxDistance(other.maxDistance), rolloffMode(other.rolloffMode), dopplerLevel(other.dopplerLevel),
      priority(other.priority), ignoreListenerPause(other.ignoreListenerPause),
      ignoreListenerVolume(other.ignoreListenerVolume), reverbZoneMix(other.reverbZoneMix),
      outputAudioMixerGroup(other.outputAudioMixerGroup), clip(other.clip) {}

AudioSource::~AudioSource() = default;

AudioSystem* AudioSource::System() const { return AudioSystem::Find(); }

void AudioSource::SetClip(std::shared_ptr<AudioClip> value) {
    if (value == clip) {
        return;
    }
    clip = std::move(value);
    playing = false;
    paused = false;
    delaySeconds = 0.0;
    startPosition = 0.0;
    // A fresh Playback drops the voice index and the old position together. One-shots are not
    // touched and play on.
    main = Playback{};
}

void AudioSource::SetStream(std::shared_ptr<AudioStream> value) {
    if (value == stream) {
        return;
    }
    stream = std::move(value);
    playing = false;
    paused = false;
    delaySeconds = 0.0;
    // Unlike SetClip this leaves startPosition alone, so an offset set for the clip survives until
    // the next start.
    main = Playback{};
}

void AudioSource::StartMain(double delay) {
    if (!clip && !stream) {
        return;
    }
    // Read before playing is set: Play on a playing source goes back to 0, while a stopped one
    // begins at startPosition.
    bool restarting = playing;
    playing = true;
    paused = false;
    delaySeconds = std::isfinite(delay) ? std::max(delay, 0.0) : 0.0;
    // A stream takes precedence, and the null clip marks the main playback as having no clip of
    // its own.
    main.clip = stream ? nullptr : clip;
    main.volumeScale = 1.0f;
    main.fresh = true;
    // The new serial lets a voice still holding the previous run notice that its sound was
    // replaced.
    main.serial = nextSerial++;
    main.position = restarting ? 0.0 : startPosition;
    // The offset counts for one start only; the next Play begins at 0 unless it is set again.
    startPosition = 0.0;
    // An ended stream has nothing left to play. Restart does nothing for a pushed one.
    if (stream && stream->State() == AudioStreamState::Ended) {
        stream->Restart();
    }
    if (AudioSystem* system = System()) {
        system->RequestReselect();
    }
}

void AudioSource::Play() { StartMain(0.0); }

void AudioSource::PlayDelayed(float delay) { StartMain(delay); }

void AudioSource::Stop() {
    playing = false;
    paused = false;
    delaySeconds = 0.0;
    startPosition = 0.0;
    main.position = 0.0;
    oneShots.clear();
}

// IsPlaying is false while paused, so "|| paused" keeps a second Pause from undoing the first. A
// silent source does not become paused.
void AudioSource::Pause() { paused = IsPlaying() || paused; }

void AudioSource::UnPause() {
    if (paused) {
        paused = false;
        if (AudioSystem* system = System()) {
            system->RequestReselect();
        }
    }
}

void AudioSource::PlayOneShot(std::shared_ptr<AudioClip> shot, float volumeScale) {
    if (!shot) {
        Log::Warning("Audio", "PlayOneShot on '{}' was given no clip", GetName());
        return;
    }
    if (oneShots.size() >= MaxOneShots) {
        // New shots go to the back, so the front is the oldest.
        oneShots.erase(oneShots.begin());
    }
    Playback playback;
    playback.clip = std::move(shot);
    // A negative scale becomes 0 (silent), and NaN or infinity becomes 1.
    playback.volumeScale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.0f) : 1.0f;
    playback.serial = nextSerial++;
    oneShots.push_back(std::move(playback));
    if (AudioSystem* system = System()) {
        system->RequestReselect();
    }
}

bool AudioSource::IsPlaying() const { return (playing || !oneShots.empty()) && !paused; }

float AudioSource::GetTime() const {
    if (stream) {
        return playing ? static_cast<float>(stream->PlayTimeSeconds()) : 0.0f;
    }
    if (!clip) {
        return 0.0f;
    }
    double frames = playing ? main.position : startPosition;
    return static_cast<float>(frames / clip->Frequency());
}

void AudioSource::SetTime(float seconds) {
    if (!clip || stream || !std::isfinite(seconds)) {
        return;
    }
    // For example, 0.5 s at 44100 Hz becomes frame 22050.
    SetTimeSamples(static_cast<int>(std::lround(static_cast<double>(seconds) * clip->Frequency())));
}

int AudioSource::GetTimeSamples() const {
    if (stream) {
        return playing ? static_cast<int>(stream->PlayTimeSeconds() * stream->Frequency()) : 0;
    }
    return static_cast<int>(playing ? main.position : startPosition);
}

void AudioSource::SetTimeSamples(int samples) {
    if (!clip || stream) {
        return;
    }
    // The last valid frame is Samples() - 1: with 1000 samples, 5000 becomes 999 and -5 becomes 0.
    // The inner max keeps the upper bound at 0 for an empty clip, since std::clamp needs ordered
    // bounds.
    double frames = std::clamp<double>(samples, 0.0, std::max(clip->Samples() - 1, 0));
    if (playing) {
        main.position = frames;
    } else {
        startPosition = frames;
    }
}

void AudioSource::OnEnable() {
    // Comes before Play, so the source is registered by the time StartMain requests a new voice
    // choice.
    Audio::System().SourceEnabled(*this);
    if (!everEnabled) {
        // Later enables skip this block, so a source stopped by OnDisable stays stopped until Play
        // is called.
        everEnabled = true;
        if (playOnAwake) {
            Play();
        }
    }
}

void AudioSource::OnDisable() {
    Stop();
    if (AudioSystem* system = System()) {
        system->SourceDisabled(*this);
    }
}

void AudioSource::OnDestroy() {
    // A source disabled before its destruction gets here a second time, so SourceDisabled has to
    // accept a repeat.
    if (AudioSystem* system = System()) {
        system->SourceDisabled(*this);
    }
}

} // namespace ob
