#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"

#include <memory>
#include <string>

namespace ob {
class AudioClip;
class AudioMixerGroup;
class AudioSource;
class GameObject;
} // namespace ob

class Tavik_CarControllerV3;

// Base of the car, its wheel adapters and its accessories: sound objects hung under the car's
// "All Audio Sources" and the application of behaviour presets.
class Tavik_Core : public ob::Behaviour {
public:
    // The stored behaviour choice was read since the main menu last started.
    static bool fromSave;

    // A new sound object `audioName` under `go`'s "All Audio Sources" (made when missing), at
    // `localPosition`, with the given distances, volume, clip and Doppler level 0.5; fully 3D unless
    // both distances are 0. `destroyAfterFinished` ends the object after the clip (at once without).
    static ob::AudioSource* NewAudioSource(const std::shared_ptr<ob::AudioMixerGroup>& audioMixer, ob::GameObject& go,
                                           const ob::Vector3& localPosition, const std::string& audioName,
                                           float minDistance, float maxDistance, float volume,
                                           const std::shared_ptr<ob::AudioClip>& audioClip, bool loop, bool playNow,
                                           bool destroyAfterFinished);
    // The same at `go`'s origin with the given Doppler level, following listener pause and volume.
    static ob::AudioSource* NewAudioSource(const std::shared_ptr<ob::AudioMixerGroup>& audioMixer, ob::GameObject& go,
                                           const std::string& audioName, float minDistance, float maxDistance,
                                           float volume, const std::shared_ptr<ob::AudioClip>& audioClip, bool loop,
                                           bool playNow, bool destroyAfterFinished, float dopplerLevel);
    // A high-pass filter on the source's object; nothing for a missing source.
    static void NewHighPassFilter(ob::AudioSource* source, float freq, float level);
    // A low-pass filter on the source's object; nothing for a missing source.
    static void NewLowPassFilter(ob::AudioSource* source, float freq);

    // Reads the stored choice "LastBeh" at most once between two visits of the main menu and
    // selects it through the scene manager (preset 0 while the key is missing). Re-entry from the
    // change it raises does nothing, and a choice that is already selected raises no change.
    static void SetBehaviorFromSaves();
    // Applies the selected preset of the settings asset to the car (assists, bounds, drive layout).
    static void SetBehavior(Tavik_CarControllerV3& car);
    // Authoring: builds a wheel collider and adapter for each wheel model under "Wheel Colliders".
    static void CreateWheelColliders(Tavik_CarControllerV3& car);

protected:
    Tavik_Core() = default;
    Tavik_Core(const Tavik_Core&) = default;
};
