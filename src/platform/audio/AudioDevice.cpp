/*
 * Plays clips and streams through OpenAL on a set of voices, each owning one source. Opening for
 * playback and for loopback both end in Init, which makes the context current and creates the
 * voices. A clip voice points its source at a buffer shared by clip id, while a stream voice moves
 * its own buffers between a queue and a spare list. SetParams sends a voice only what changed, and
 * SetReverb drives the one reverb slot that the voices share. The OpenAL calls act on the current
 * context, and voice indices are not range-checked.
 */
#include "platform/audio/AudioDevice.h"

#include "platform/audio/AudioClip.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ob::audio_detail {

namespace {

ALCdevice* Dev(void* d) { return static_cast<ALCdevice*>(d); }

// Distortion levels share this many effect slots (EFX has a handful of slots, not one per source).
constexpr int DistortionSteps = 4;

EFXEAXREVERBPROPERTIES PresetProperties(AudioReverbPreset preset) {
    switch (preset) {
    // Off has an entry only to complete the switch: SetReverb forces its weight to 0 and then
    // loads no preset.
    case AudioReverbPreset::Off:
    case AudioReverbPreset::Generic:
        return EFX_REVERB_PRESET_GENERIC;
    case AudioReverbPreset::PaddedCell:
        return EFX_REVERB_PRESET_PADDEDCELL;
    case AudioReverbPreset::Room:
        return EFX_REVERB_PRESET_ROOM;
    case AudioReverbPreset::Bathroom:
        return EFX_REVERB_PRESET_BATHROOM;
    case AudioReverbPreset::Livingroom:
        return EFX_REVERB_PRESET_LIVINGROOM;
    case AudioReverbPreset::Stoneroom:
        return EFX_REVERB_PRESET_STONEROOM;
    case AudioReverbPreset::Auditorium:
        return EFX_REVERB_PRESET_AUDITORIUM;
    case AudioReverbPreset::Concerthall:
        return EFX_REVERB_PRESET_CONCERTHALL;
    case AudioReverbPreset::Cave:
        return EFX_REVERB_PRESET_CAVE;
    case AudioReverbPreset::Arena:
        return EFX_REVERB_PRESET_ARENA;
    case AudioReverbPreset::Hangar:
        return EFX_REVERB_PRESET_HANGAR;
    case AudioReverbPreset::CarpetedHallway:
        return EFX_REVERB_PRESET_CARPETEDHALLWAY;
    case AudioReverbPreset::Hallway:
        return EFX_REVERB_PRESET_HALLWAY;
    case AudioReverbPreset::StoneCorridor:
        return EFX_REVERB_PRESET_STONECORRIDOR;
    case AudioReverbPreset::Alley:
        return EFX_REVERB_PRESET_ALLEY;
    case AudioReverbPreset::Forest:
        return EFX_REVERB_PRESET_FOREST;
    case AudioReverbPreset::City:
        return EFX_REVERB_PRESET_CITY;
    case AudioReverbPreset::Mountains:
        return EFX_REVERB_PRESET_MOUNTAINS;
    case AudioReverbPreset::Quarry:
        return EFX_REVERB_PRESET_QUARRY;
    case AudioReverbPreset::Plain:
        return EFX_REVERB_PRESET_PLAIN;
    case AudioReverbPreset::ParkingLot:
        return EFX_REVERB_PRESET_PARKINGLOT;
    case AudioReverbPreset::SewerPipe:
        return EFX_REVERB_PRESET_SEWERPIPE;
    case AudioReverbPreset::Underwater:
        return EFX_REVERB_PRESET_UNDERWATER;
    case AudioReverbPreset::Drugged:
        return EFX_REVERB_PRESET_DRUGGED;
    case AudioReverbPreset::Dizzy:
        return EFX_REVERB_PRESET_DIZZY;
    case AudioReverbPreset::Psychotic:
        return EFX_REVERB_PRESET_PSYCHOTIC;
    }
    return EFX_REVERB_PRESET_GENERIC;
}

// Fills the effect object only. A slot takes its own copy when an effect is attached, so SetReverb
// must attach it again for new values to be heard. The type is set first because the parameters
// below belong to that type.
void LoadReverb(ALuint effect, const EFXEAXREVERBPROPERTIES& r) {
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    alEffectf(effect, AL_EAXREVERB_DENSITY, r.flDensity);
    alEffectf(effect, AL_EAXREVERB_DIFFUSION, r.flDiffusion);
    alEffectf(effect, AL_EAXREVERB_GAIN, r.flGain);
    alEffectf(effect, AL_EAXREVERB_GAINHF, r.flGainHF);
    alEffectf(effect, AL_EAXREVERB_GAINLF, r.flGainLF);
    alEffectf(effect, AL_EAXREVERB_DECAY_TIME, r.flDecayTime);
    alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, r.flDecayHFRatio);
    alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, r.flDecayLFRatio);
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
    alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
    alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, r.flReflectionsPan);
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
    alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
    alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, r.flLateReverbPan);
    alEffectf(effect, AL_EAXREVERB_ECHO_TIME, r.flEchoTime);
    alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, r.flEchoDepth);
    alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, r.flModulationTime);
    alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, r.flModulationDepth);
    alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
    alEffectf(effect, AL_EAXREVERB_HFREFERENCE, r.flHFReference);
    alEffectf(effect, AL_EAXREVERB_LFREFERENCE, r.flLFReference);
    alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
    alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
}

ALenum Format(int channels, bool useFloat) {
    if (useFloat) {
        return channels == 2 ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32;
    }
    return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

} // namespace

// An empty name opens the default output. On each failure path the unique_ptr destroys the
// half-built device, and the destructor skips a context or device that was not made.
std::unique_ptr<AudioDevice> AudioDevice::OpenPlayback(const std::string& name, int voiceCount, std::string& error) {
    std::unique_ptr<AudioDevice> d(new AudioDevice());
    d->device = alcOpenDevice(name.empty() ? nullptr : name.c_str());
    if (d->device == nullptr) {
        error = name.empty() ? "no audio output device opens" : "the audio output '" + name + "' does not open";
        return nullptr;
    }
    // The source counts are requests; Init finds out how many sources really come. Two sends per
    // source are asked for because SetParams uses send 0 for reverb and send 1 for distortion. The
    // closing 0 ends the list.
    ALCint attributes[] = {ALC_MONO_SOURCES, voiceCount, ALC_STEREO_SOURCES, voiceCount, ALC_MAX_AUXILIARY_SENDS, 2, 0};
    d->context = alcCreateContext(Dev(d->device), attributes);
    ALCint rate = 0;
    alcGetIntegerv(Dev(d->device), ALC_FREQUENCY, 1, &rate);
    // A query that gives no rate leaves 0, and 44100 stands in for it.
    d->frequency = rate > 0 ? rate : 44100;
    if (!d->Init(voiceCount, error)) {
        return nullptr;
    }
    return d;
}

// Makes a device that mixes into memory: nothing is heard, and playback advances only as Render
// asks for frames.
std::unique_ptr<AudioDevice> AudioDevice::OpenLoopback(int rate, int voiceCount, std::string& error) {
    std::unique_ptr<AudioDevice> d(new AudioDevice());
    // Tested before the first loopback call, since those functions belong to this extension.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
        error = "OpenAL has no loopback device";
        return nullptr;
    }
    d->device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (d->device == nullptr) {
        error = "the OpenAL loopback device does not open";
        return nullptr;
    }
    d->loopback = true;
    d->frequency = rate;
    if (!alcIsRenderFormatSupportedSOFT(Dev(d->device), rate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        error = "the OpenAL loopback device does not mix stereo float";
        return nullptr;
    }
    // No HRTF: renders must not depend on a user's OpenAL configuration.
    ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                           ALC_STEREO_SOFT,
                           ALC_FORMAT_TYPE_SOFT,
                           ALC_FLOAT_SOFT,
                           ALC_FREQUENCY,
                           rate,
                           ALC_HRTF_SOFT,
                           ALC_FALSE,
                           ALC_MONO_SOURCES,
                           voiceCount,
                           ALC_STEREO_SOURCES,
                           voiceCount,
                           ALC_MAX_AUXILIARY_SENDS,
                           2,
                           0};
    d->context = alcCreateContext(Dev(d->device), attributes);
    if (!d->Init(voiceCount, error)) {
        return nullptr;
    }
    return d;
}

// Expects the device to be open, and reports a context that could not be created. Success means at
// least one voice, possibly fewer than voiceCount.
bool AudioDevice::Init(int voiceCount, std::string& error) {
    if (context == nullptr || !alcMakeContextCurrent(static_cast<ALCcontext*>(context))) {
        error = "no OpenAL context could be made";
        return false;
    }
    // Clears any earlier error, so that the first check in the loop below does not blame it on
    // alGenSources.
    alGetError();
    efx = alcIsExtensionPresent(Dev(device), "ALC_EXT_EFX") == ALC_TRUE;
    floatFormat = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
    // Distance, direction and Doppler are worked out by the audio system for virtual sources too,
    // so OpenAL gets finished values.
    alDistanceModel(AL_NONE);
    alDopplerFactor(0.0f);
    for (int i = 0; i < voiceCount; ++i) {
        ALuint source = 0;
        alGenSources(1, &source);
        // Running out of sources is not a failure: if 64 are asked for and the 33rd is refused,
        // the device works with 32 voices.
        if (alGetError() != AL_NO_ERROR) {
            break;
        }
        Voice voice;
        voice.source = source;
        // Positions count from the listener, so SetParams must be given them relative to the
        // listener.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        // One filter shapes the direct sound and the other sets the level sent to the reverb, so
        // the two change independently.
        if (efx) {
            alGenFilters(1, &voice.directFilter);
            alGenFilters(1, &voice.reverbFilter);
        }
        voices.push_back(std::move(voice));
    }
    if (voices.empty()) {
        error = "OpenAL gives no sources";
        return false;
    }
    if (efx) {
        alGenAuxiliaryEffectSlots(1, &reverbSlot);
        alGenEffects(1, &reverbEffect);
        // Playback goes on without reverb: SetReverb and SetParams both take a reverbSlot of 0 to
        // mean there is none.
        if (alGetError() != AL_NO_ERROR) {
            reverbSlot = 0;
            reverbEffect = 0;
        }
    }
    return true;
}

// The order matters. OpenAL does not delete a buffer or an effect slot that a source still uses,
// so each source is stopped, detached and deleted before its buffers, and the slots come later.
// The context is released before the device it belongs to.
AudioDevice::~AudioDevice() {
    if (context != nullptr) {
        alcMakeContextCurrent(static_cast<ALCcontext*>(context));
        for (Voice& v : voices) {
            alSourceStop(v.source);
            // Setting buffer 0 also empties a stream's queue in one step; the source has to be
            // stopped first.
            alSourcei(v.source, AL_BUFFER, 0);
            for (int send = 0; send < 2; ++send) {
                alSource3i(v.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, send, AL_FILTER_NULL);
            }
            alDeleteSources(1, &v.source);
            for (auto& [buffer, frames] : v.queued) {
                alDeleteBuffers(1, &buffer);
            }
            for (ALuint b : v.spareBuffers) {
                alDeleteBuffers(1, &b);
            }
            if (efx) {
                alDeleteFilters(1, &v.directFilter);
                alDeleteFilters(1, &v.reverbFilter);
            }
        }
        // Clip buffers can be shared by several voices, so they wait until the last source is
        // gone.
        for (auto& [id, entry] : buffers) {
            alDeleteBuffers(1, &entry.buffer);
        }
        if (efx) {
            for (ALuint slot : distortionSlots) {
                alDeleteAuxiliaryEffectSlots(1, &slot);
            }
            for (ALuint effect : distortionEffects) {
                alDeleteEffects(1, &effect);
            }
            if (reverbSlot != 0) {
                alDeleteAuxiliaryEffectSlots(1, &reverbSlot);
                alDeleteEffects(1, &reverbEffect);
            }
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(static_cast<ALCcontext*>(context));
    }
    if (device != nullptr) {
        alcCloseDevice(Dev(device));
    }
}

// alBufferData copies the samples, so the caller's array and convertScratch need to last only for
// the call.
void AudioDevice::Upload(unsigned buffer, const float* samples, size_t frames, int channels, int rate) {
    size_t count = frames * static_cast<size_t>(channels);
    if (floatFormat) {
        alBufferData(buffer, Format(channels, true), samples, static_cast<ALsizei>(count * sizeof(float)), rate);
        return;
    }
    convertScratch.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Here 0.5 becomes 16384 and 1.7 is held at 32767. Without the clamp, louder samples would
        // not fit in 16 bits.
        convertScratch[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    alBufferData(buffer, Format(channels, false), convertScratch.data(), static_cast<ALsizei>(count * sizeof(int16_t)),
                 rate);
}

// Uploads a clip on its first use and finds the buffer by the clip's id afterwards, so many voices
// share one copy of the data. The clip must not be null.
unsigned AudioDevice::BufferOf(const std::shared_ptr<AudioClip>& clip) {
    auto it = buffers.find(clip->Id());
    if (it != buffers.end()) {
        return it->second.buffer;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    Upload(buffer, clip->Data().data(), static_cast<size_t>(clip->Samples()), clip->Channels(), clip->Frequency());
    buffers.emplace(clip->Id(), ClipBuffer{clip, buffer});
    return buffer;
}

// Frees the buffers of clips that nobody holds any more. Erasing already yields the next entry, so
// the iterator is advanced only when the entry stays.
void AudioDevice::SweepBuffers() {
    for (auto it = buffers.begin(); it != buffers.end();) {
        if (it->second.clip.expired()) {
            alDeleteBuffers(1, &it->second.buffer);
            it = buffers.erase(it);
        } else {
            ++it;
        }
    }
}

// Empties a stream voice and keeps its buffers as spares for QueueStream. The stop comes first
// because OpenAL does not let AL_BUFFER change on a playing source.
void AudioDevice::ClearQueue(Voice& voice) {
    alSourceStop(voice.source);
    alSourcei(voice.source, AL_BUFFER, 0);
    for (auto& [buffer, frames] : voice.queued) {
        voice.spareBuffers.push_back(buffer);
    }
    voice.queued.clear();
}

// Starts a clip at the given frame, whatever the voice was doing before. A voice that was
// streaming gives up its queue first, so that its buffers return to the spares.
void AudioDevice::PlayClip(int v, const std::shared_ptr<AudioClip>& clip, double frames) {
    Voice& voice = voices[static_cast<size_t>(v)];
    if (voice.streaming) {
        ClearQueue(voice);
        voice.streaming = false;
    }
    alSourceStop(voice.source);
    alSourcei(voice.source, AL_BUFFER, static_cast<ALint>(BufferOf(clip)));
    voice.clipFrequency = clip->Frequency();
    // Set after the buffer, since the offset refers to the attached buffer, and before the play
    // call, which starts from it. The fraction is dropped: 100.9 starts at frame 100.
    alSourcei(voice.source, AL_SAMPLE_OFFSET, static_cast<ALint>(frames));
    alSourcePlay(voice.source);
}

double AudioDevice::ClipOffset(int v) const {
    ALint offset = 0;
    alGetSourcei(voices[static_cast<size_t>(v)].source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

bool AudioDevice::IsPlaying(int v) const {
    ALint state = AL_STOPPED;
    alGetSourcei(voices[static_cast<size_t>(v)].source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void AudioDevice::SeekClip(int v, double frames) {
    Voice& voice = voices[static_cast<size_t>(v)];
    // A stopped source keeps the offset for its next play.
    bool wasPlaying = IsPlaying(v);
    alSourcei(voice.source, AL_SAMPLE_OFFSET, static_cast<ALint>(frames));
    // A seek therefore also restarts a voice whose clip had run to its end.
    if (!wasPlaying) {
        alSourcePlay(voice.source);
    }
}

// Leaves the voice silent with an empty queue. The caller then fills it with QueueStream, starts
// it with ResumeStream, and collects played buffers with TakeProcessedStreamFrames as it goes.
void AudioDevice::StartStream(int v) {
    Voice& voice = voices[static_cast<size_t>(v)];
    ClearQueue(voice);
    voice.streaming = true;
    // A looping source does not report its buffers as processed, so the queue would never drain.
    // SetParams leaves looping alone while the voice is streaming.
    alSourcei(voice.source, AL_LOOPING, AL_FALSE);
}

// Takes back the buffers that have finished, oldest first as OpenAL releases them, and returns how
// many frames they held. With 4096, 4096 and 2048 frames queued and two buffers finished, it
// returns 8192 and leaves 2048.
size_t AudioDevice::TakeProcessedStreamFrames(int v) {
    Voice& voice = voices[static_cast<size_t>(v)];
    ALint processed = 0;
    alGetSourcei(voice.source, AL_BUFFERS_PROCESSED, &processed);
    size_t frames = 0;
    for (ALint i = 0; i < processed && !voice.queued.empty(); ++i) {
        ALuint buffer = voice.queued.front().first;
        alSourceUnqueueBuffers(voice.source, 1, &buffer);
        frames += voice.queued.front().second;
        // `queued` mirrors OpenAL's own queue, so both must lose their front entry together.
        voice.queued.pop_front();
        voice.spareBuffers.push_back(buffer);
    }
    return frames;
}

// Counts whole buffers, including the one now playing and finished ones not yet taken back, so the
// sound still to come may be shorter.
size_t AudioDevice::QueuedStreamFrames(int v) const {
    size_t frames = 0;
    for (const auto& [buffer, count] : voices[static_cast<size_t>(v)].queued) {
        frames += count;
    }
    return frames;
}

// Adds one block to the end of the queue without starting the source. Empty or unusable input is
// ignored.
void AudioDevice::QueueStream(int v, const float* samples, size_t frames, int channels, int rate) {
    if (frames == 0 || rate <= 0 || channels < 1 || channels > 2) {
        return;
    }
    Voice& voice = voices[static_cast<size_t>(v)];
    ALuint buffer = 0;
    // Reusing spares means new buffers are made only when the queue grows beyond its earlier size.
    if (!voice.spareBuffers.empty()) {
        buffer = voice.spareBuffers.back();
        voice.spareBuffers.pop_back();
    } else {
        alGenBuffers(1, &buffer);
    }
    Upload(buffer, samples, frames, channels, rate);
    alSourceQueueBuffers(voice.source, 1, &buffer);
    voice.queued.emplace_back(buffer, frames);
}

// A source that runs out of data stops by itself and stays stopped when more is queued, so it has
// to be started again. OpenAL then plays from the front of the queue, so finished buffers should
// be taken back first or they are heard again.
void AudioDevice::ResumeStream(int v) {
    if (!IsPlaying(v) && !voices[static_cast<size_t>(v)].queued.empty()) {
        alSourcePlay(voices[static_cast<size_t>(v)].source);
    }
}

void AudioDevice::StopVoice(int v) {
    Voice& voice = voices[static_cast<size_t>(v)];
    if (voice.streaming) {
        ClearQueue(voice);
        voice.streaming = false;
    } else {
        alSourceStop(voice.source);
        alSourcei(voice.source, AL_BUFFER, 0);
    }
    // Makes the next SetParams send every value, whatever this voice had before.
    voice.appliedValid = false;
}

// Rounds the level to quarters so that the voices share at most four slots, each made on first
// use; -1 means no distortion. A level of 0.3 gives 1.2, so step 1 and index 0 with an edge of
// 0.25, while 0.1 rounds to step 0 and returns -1.
int AudioDevice::DistortionSlot(float level) {
    int step = std::clamp(static_cast<int>(std::lround(level * DistortionSteps)), 0, DistortionSteps);
    if (step == 0 || !efx) {
        return -1;
    }
    if (distortionSlots.empty()) {
        distortionSlots.assign(DistortionSteps, 0);
        distortionEffects.assign(DistortionSteps, 0);
    }
    size_t index = static_cast<size_t>(step - 1);
    // 0 marks a step not made yet. A failed attempt leaves it at 0, so a later call tries again.
    if (distortionSlots[index] == 0) {
        ALuint slot = 0;
        ALuint effect = 0;
        alGenAuxiliaryEffectSlots(1, &slot);
        alGenEffects(1, &effect);
        if (alGetError() != AL_NO_ERROR) {
            return -1;
        }
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_DISTORTION);
        alEffectf(effect, AL_DISTORTION_EDGE, static_cast<float>(step) / DistortionSteps);
        alEffectf(effect, AL_DISTORTION_GAIN, 0.5f);
        alEffectf(effect, AL_DISTORTION_LOWPASS_CUTOFF, 8000.0f);
        alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        distortionSlots[index] = slot;
        distortionEffects[index] = effect;
    }
    return static_cast<int>(index);
}

// Compares with the values applied last and sends OpenAL only the differences, or everything after
// StopVoice or on the first call. Values are clamped as they are sent, while the comparison uses
// them as given.
void AudioDevice::SetParams(int v, const VoiceParams& p) {
    Voice& voice = voices[static_cast<size_t>(v)];
    if (voice.appliedValid && voice.applied == p) {
        return;
    }
    const VoiceParams& old = voice.applied;
    bool all = !voice.appliedValid;
    ALuint s = voice.source;
    if (all || old.gain != p.gain) {
        alSourcef(s, AL_GAIN, std::max(p.gain, 0.0f));
    }
    if (all || old.pitch != p.pitch) {
        alSourcef(s, AL_PITCH, std::clamp(p.pitch, 0.0f, 10.0f));
    }
    if (all || old.position != p.position) {
        alSource3f(s, AL_POSITION, p.position.x, p.position.y, p.position.z);
    }
    if (all || old.radius != p.radius) {
        alSourcef(s, AL_SOURCE_RADIUS, std::max(p.radius, 0.0f));
    }
    if (!voice.streaming && (all || old.loop != p.loop)) {
        alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    }
    if (efx && (all || old.gainHF != p.gainHF || old.gainLF != p.gainLF || old.dryGain != p.dryGain)) {
        ALuint f = voice.directFilter;
        // Gains from 0.999 up count as uncut. The filter type follows from which bands are cut: a
        // gainHF of 0.5 with a gainLF of 1 gives a low-pass, and 0.5 for both gives a band-pass.
        bool hf = p.gainHF < 0.999f;
        bool lf = p.gainLF < 0.999f;
        if (hf && lf) {
            // The type goes before the gains, because each type accepts only its own parameters.
            alFilteri(f, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
            alFilterf(f, AL_BANDPASS_GAIN, 1.0f);
            alFilterf(f, AL_BANDPASS_GAINHF, std::clamp(p.gainHF, 0.0f, 1.0f));
            alFilterf(f, AL_BANDPASS_GAINLF, std::clamp(p.gainLF, 0.0f, 1.0f));
        } else if (hf) {
            alFilteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alFilterf(f, AL_LOWPASS_GAIN, 1.0f);
            alFilterf(f, AL_LOWPASS_GAINHF, std::clamp(p.gainHF, 0.0f, 1.0f));
        } else if (lf) {
            alFilteri(f, AL_FILTER_TYPE, AL_FILTER_HIGHPASS);
            alFilterf(f, AL_HIGHPASS_GAIN, 1.0f);
            alFilterf(f, AL_HIGHPASS_GAINLF, std::clamp(p.gainLF, 0.0f, 1.0f));
        } else {
            // With nothing to cut, a low-pass with full high-frequency gain passes the sound
            // unchanged and still carries the dry gain set below.
            alFilteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alFilterf(f, AL_LOWPASS_GAINHF, 1.0f);
        }
        // Each filter type has its own gain property, so the same tests pick the one to write,
        // replacing the 1.0 set above. The dry gain touches only the direct sound; the reverb send
        // has its own filter.
        float dry = std::clamp(p.dryGain, 0.0f, 1.0f);
        if (hf && lf) {
            alFilterf(f, AL_BANDPASS_GAIN, dry);
        } else if (lf) {
            alFilterf(f, AL_HIGHPASS_GAIN, dry);
        } else {
            alFilterf(f, AL_LOWPASS_GAIN, dry);
        }
        // OpenAL copies the filter's settings when it is attached, so it is attached again.
        alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(f));
    }
    // The filter's gain sets how much of the voice reaches the reverb. At 0 the slot is detached
    // from send 0 as well.
    if (efx && reverbSlot != 0 && (all || old.reverbSend != p.reverbSend)) {
        ALuint f = voice.reverbFilter;
        alFilteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilterf(f, AL_LOWPASS_GAIN, std::clamp(p.reverbSend, 0.0f, 1.0f));
        alFilterf(f, AL_LOWPASS_GAINHF, 1.0f);
        alSource3i(s, AL_AUXILIARY_SEND_FILTER, p.reverbSend > 0.0f ? static_cast<ALint>(reverbSlot) : 0, 0,
                   static_cast<ALint>(f));
    }
    if (efx && (all || old.distortion != p.distortion)) {
        int slot = DistortionSlot(p.distortion);
        // Levels that round to the same step leave the send alone: 0.45 and 0.55 both give step 2,
        // so moving between them changes nothing.
        if (all || slot != voice.appliedDistortionSlot) {
            alSource3i(s, AL_AUXILIARY_SEND_FILTER, slot >= 0 ? static_cast<ALint>(distortionSlots[slot]) : 0, 1,
                       AL_FILTER_NULL);
            voice.appliedDistortionSlot = slot;
        }
    }
    // `old` refers to this same struct, so it may be overwritten only after the last comparison.
    voice.applied = p;
    voice.appliedValid = true;
}

// Sets the room and its strength for the whole device. Off mutes the slot but keeps the loaded
// preset, so going from Cave to Off and back to Cave changes only the gain.
void AudioDevice::SetReverb(AudioReverbPreset preset, float weight) {
    if (!efx || reverbSlot == 0) {
        return;
    }
    if (preset == AudioReverbPreset::Off) {
        weight = 0.0f;
    }
    // A preset that arrives with weight 0 is not loaded. As reverbPreset then keeps its old value,
    // the load happens on the first call with a weight above 0.
    if (preset != reverbPreset && weight > 0.0f) {
        LoadReverb(reverbEffect, PresetProperties(preset));
        alAuxiliaryEffectSloti(reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverbEffect));
        reverbPreset = preset;
    }
    if (weight != reverbWeight) {
        alAuxiliaryEffectSlotf(reverbSlot, AL_EFFECTSLOT_GAIN, std::clamp(weight, 0.0f, 1.0f));
        reverbWeight = weight;
    }
}

// `out` needs room for two floats per frame, because the loopback context mixes stereo: 512 frames
// fill 1024 floats. On a playback device, or for no frames, it returns false and leaves `out`
// untouched.
bool AudioDevice::Render(float* out, int frames) {
    if (!loopback || frames <= 0) {
        return false;
    }
    alcRenderSamplesSOFT(Dev(device), out, frames);
    return true;
}

} // namespace ob::audio_detail
