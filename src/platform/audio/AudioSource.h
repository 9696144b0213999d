#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class AudioClip;
class AudioDistortionFilter;
class AudioHighPassFilter;
class AudioLowPassFilter;
class AudioMixerGroup;
class AudioStream;
class AudioSystem;

enum class AudioRolloffMode : uint8_t {
    // gain = minDistance / distance, the distance clamped to [minDistance, maxDistance].
    Logarithmic,
    // Full gain up to minDistance, falling in a straight line to silence at maxDistance.
    Linear,
};

// What the audio system made of a source in the last frame: the values it gave (or would give)
// an OpenAL voice. Kept for every source, voiced or virtual, so headless runs can inspect them.
struct AudioSourceMix {
    // Dry gain: volume, mute, mixer groups, listener volume and distance together.
    float gain = 0.0f;
    // 0 (2D) .. 1 (3D), as clamped.
    float spatialBlend = 0.0f;
    // Distance attenuation alone (1 for 2D sound).
    float attenuation = 1.0f;
    // Playback-rate factor: pitch, mixer groups and Doppler together.
    float pitch = 1.0f;
    // From the listener in its own frame (x right, y up, z forward), metres; zero for 2D sound.
    Vector3 relativePosition{0.0f};
    // Low-pass and high-pass cutoffs in Hz from the filters on the source and the listener
    // (0 when there is none).
    float lowPassCutoff = 0.0f;
    float highPassCutoff = 0.0f;
    float distortion = 0.0f;
    // Send to the reverb of the reverb zones around the listener.
    float reverbSend = 0.0f;
    // What the voice choice ranks by.
    float audibility = 0.0f;
    bool voiced = false;
};

// A sound emitter on a game object. Every source is virtual: it keeps its whole state and play
// position whether or not it has one of the audio system's real voices, which go to the most
// audible sources. Settings are plain fields read every frame (clamped to their ranges when read);
// play state changes through the methods. Disabling the component stops it.
class AudioSource final : public Behaviour {
    OB_COMPONENT(AudioSource)

    AudioSource() = default;
    // Copies the settings; the copy is not playing.
    AudioSource(const AudioSource& other);
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& GetClip() const { return clip; }
    // A different clip stops what the source plays.
    void SetClip(std::shared_ptr<AudioClip> value);
    // A stream played instead of the clip while set (internet radio, music files).
    const std::shared_ptr<AudioStream>& GetStream() const { return stream; }
    void SetStream(std::shared_ptr<AudioStream> value);

    // Plays the clip (or stream) from the position set with SetTime while stopped, else from the
    // start. Starts counting from the next audio update.
    void Play();
    // Plays after `delaySeconds` of real time (the delay waits while the listener is paused).
    void PlayDelayed(float delaySeconds);
    // Stops the clip and every one-shot; the position goes back to the start.
    void Stop();
    void Pause();
    void UnPause();
    // Plays `shot` once over whatever else the source plays, with the source's settings and
    // volume × volumeScale. Stop ends it; it ignores loop.
    void PlayOneShot(std::shared_ptr<AudioClip> shot, float volumeScale = 1.0f);

    // True while the clip or stream plays (also paused by the listener, also during a PlayDelayed
    // wait) or a one-shot does.
    bool IsPlaying() const;
    bool IsPaused() const { return paused; }
    // Position of the clip in seconds; of a stream, the seconds it has played.
    float GetTime() const;
    // Moves the clip's position (clamped into the clip); ignored for streams.
    void SetTime(float seconds);
    int GetTimeSamples() const;
    void SetTimeSamples(int samples);

    // The last frame's mix of the clip (or stream).
    const AudioSourceMix& LastMix() const { return main.mix; }
    // True when the clip (or stream) has a real voice.
    bool HasVoice() const { return main.voice >= 0; }
    // One-shots still playing.
    int OneShotCount() const { return static_cast<int>(oneShots.size()); }

    bool loop = false;
    // 0 .. 1.
    float volume = 1.0f;
    // Playback-rate factor, 0 .. 3.
    float pitch = 1.0f;
    bool mute = false;
    // Plays when the component is enabled the first time.
    bool playOnAwake = true;
    // 0 plays as 2D (no distance or direction), 1 fully 3D; in between blends the two.
    float spatialBlend = 0.0f;
    // Metres: full volume inside minDistance; the rolloff stops at maxDistance.
    float minDistance = 1.0f;
    float maxDistance = 500.0f;
    AudioRolloffMode rolloffMode = AudioRolloffMode::Logarithmic;
    // Doppler shift scale, 0 .. 5.
    float dopplerLevel = 1.0f;
    // 0 most important .. 256 least; ranks the source when voices are short (32 steps weigh as
    // much as a factor of two in loudness).
    int priority = 128;
    bool ignoreListenerPause = false;
    bool ignoreListenerVolume = false;
    // How much goes to the reverb of reverb zones, 0 .. 1.1.
    float reverbZoneMix = 1.0f;
    // Null plays straight to the output.
    std::shared_ptr<AudioMixerGroup> outputAudioMixerGroup;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class AudioSystem;

    // One sound the source makes: its clip (or stream) or a one-shot.
    struct Playback {
        std::shared_ptr<AudioClip> clip;
        // Sample frames into the clip; fractional because pitch resamples.
        double position = 0.0;
        float volumeScale = 1.0f;
        // Index of the system's voice, -1 while virtual.
        int voice = -1;
        // Started this frame: it begins moving at the next update.
        bool fresh = true;
        // Tells a voice whether it still plays this very sound (a restart makes a new one).
        uint32_t serial = 0;
        // Chosen as a candidate for a voice in this frame's update.
        bool wantsVoice = false;
        AudioSourceMix mix;
    };

    void StartMain(double delaySeconds);
    AudioSystem* System() const;

    std::shared_ptr<AudioClip> clip;
    std::shared_ptr<AudioStream> stream;
    Playback main;
    std::vector<Playback> oneShots;
    bool playing = false;
    bool paused = false;
    double delaySeconds = 0.0;
    double startPosition = 0.0;
    bool everEnabled = false;
    bool registered = false;
    Vector3 lastPosition{0.0f};
    Vector3 velocity{0.0f};
    bool hasLastPosition = false;
    uint32_t nextSerial = 1;
    // Filters on the object, looked up again at each voice round.
    Ref<AudioLowPassFilter> lowPassFilter;
    Ref<AudioHighPassFilter> highPassFilter;
    Ref<AudioDistortionFilter> distortionFilter;
    bool filtersScanned = false;
};

} // namespace ob
