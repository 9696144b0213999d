// The sound sources the car's own work plays. The engine layers, wind, brake and siren come with the
// car sounds; until then their sources stay unmade and the code that plays them skips them.
#include "vehicle/Tavik_CarControllerV3.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "vehicle/Tavik_Settings.h"

void Tavik_CarControllerV3::CreateSounds() {
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr) {
        return;
    }
    reversingSound =
        NewAudioSource(settings->audioMixer, *GetGameObject(), gearSoundPosition, "Reverse Sound AudioSource", 1.0f,
                       10.0f, 0.0f, settings->reversingClip, true, false, false);
    EnsureBoostSources();
}

void Tavik_CarControllerV3::EnsureBoostSources() {
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr) {
        return;
    }
    if (useTurbo && !turboSound) {
        turboSound =
            NewAudioSource(settings->audioMixer, *GetGameObject(), turboSoundPosition, "Turbo Sound AudioSource", 0.1f,
                           1.5f, 0.0f, settings->turboClip, true, true, false);
        NewHighPassFilter(turboSound.Get(), 10000.0f, 10.0f);
    }
    if (useNOS && !NOSSound) {
        NOSSound = NewAudioSource(settings->audioMixer, *GetGameObject(), exhaustSoundPosition, "NOS Sound AudioSource",
                                  5.0f, 10.0f, 1.0f, settings->NOSClip, true, false, false);
    }
    if ((useNOS || useTurbo) && !blowSound) {
        blowSound = NewAudioSource(settings->audioMixer, *GetGameObject(), exhaustSoundPosition, "NOS Blow", 1.0f,
                                   10.0f, 1.0f, nullptr, false, false, false);
    }
}
