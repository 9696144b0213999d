// The car's own sound sources and the work that drives them: engine layers with their off-throttle
// twins and idle, reverse, wind, brake, siren, and the turbo and nitrous sources the drivetrain plays.
#include "vehicle/Tavik_CarControllerV3.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>
#include <cmath>

namespace {

// Off-throttle layers lose their highs: an engine on the overrun is muffled.
constexpr float OffThrottleCutoffHz = 3000.0f;
// The turbo's whistle is its highs alone; the resonance keeps the whine sharp.
constexpr float TurboHighPassHz = 10000.0f;
constexpr float TurboHighPassResonance = 10.0f;
// Wind is full at this speed (km/h); its pitch wanders this much below 1 every frame.
constexpr float WindFullSpeedKmh = 300.0f;
constexpr float WindPitchLow = 0.9f;
// Brake squeal is full once the front-left wheel turns this fast (rpm) under a full pedal.
constexpr float BrakeSquealFullRPM = 50.0f;
// Siren: damage past which it gives up, and the pitch it sags to past each lower damage.
constexpr float SirenSilencingDamage = 350.0f;
// The siren takes this pitch once allDamage is strictly greater than the damage beside it.
struct SirenSag {
    float damage;
    float pitch;
};
// Kept in order from the highest damage down, because Siren stops at the first entry exceeded.
// Damage 200 passes over 280, matches 175 and gives pitch 0.45. At 85 or less no entry matches and
// the pitch is left as it is.
constexpr SirenSag SirenSags[] = {{280.0f, 0.2f}, {175.0f, 0.45f}, {140.0f, 0.6f}, {85.0f, 0.85f}};
// Distances (m) and volumes of the sources made at wake.
constexpr float EngineNear = 5.0f, EngineFar = 50.0f, EngineLowFar = 25.0f;
constexpr float ReverseNear = 10.0f, ReverseFar = 50.0f;
constexpr float WindNear = 1.0f, WindFar = 10.0f;
constexpr float BrakeNear = 1.0f, BrakeFar = 10.0f, BrakeDoppler = 0.5f;
constexpr float SirenNear = 5.0f, PoliceSirenFar = 160.0f, AmbulanceSirenFar = 140.0f;
constexpr float PoliceSirenVolume = 0.255f, AmbulanceSirenVolume = 0.2f;
constexpr float NitrousNear = 5.0f, NitrousFar = 10.0f, NitrousVolume = 0.5f;
constexpr float BlowNear = 1.0f, BlowFar = 10.0f, BlowVolume = 0.5f;
constexpr float TurboNear = 0.1f, TurboFar = 0.5f;
// A source's pitch range, which the layer pitches are kept in.
constexpr float MaxSourcePitch = 3.0f;

// One generator for every car, built on first use from a fixed seed. Each draw advances the shared
// sequence, so the value one car gets depends on how many draws came before it.
ob::Random& WindRandom() {
    static ob::Random random(0x3e1du);
    return random;
}

// Null is accepted because a layer that the current audioType does not use is an empty reference.
// The playing check makes this fit to call on every step.
void StartIfStopped(ob::AudioSource* source) {
    if (source != nullptr && !source->IsPlaying()) {
        source->Play();
    }
}

// Skips a null source, so EngineSounds can set the layers of a mode without testing each one
// first.
void SetLayer(ob::AudioSource* source, float volume, float pitch) {
    if (source != nullptr) {
        source->volume = volume;
        source->pitch = pitch;
    }
}

} // namespace

// Writes corrected values back into the members, so the sound code that runs later can use them
// without its own range checks. The minimum pitch is settled before the maximum, since the maximum
// is finally raised to it.
void Tavik_CarControllerV3::ClampSoundValues() {
    const std::string& car = GetGameObject()->GetName();
    auto atLeastZero = [&](const char* name, float& value) {
        // The negated comparison also catches NaN, which fails every ordered comparison. A plain
        // test for below 0 would let it through.
        if (!(value >= 0.0f)) {
            ob::Log::Warning("vehicle", "car '{}': {} {} is below 0; 0 is used", car, name, value);
            value = 0.0f;
        }
    };
    auto atMost = [&](const char* name, float& value, float limit) {
        if (value > limit) {
            ob::Log::Warning("vehicle", "car '{}': {} {} is above {}; {} is used", car, name, value, limit, limit);
            value = limit;
        }
    };
    // The pairs carry pointers to the members, so the lambdas change the car's own values and not
    // copies. Volumes end up within 0 to 1.
    for (auto [name, value] : {std::pair{"maxEngineSoundVolume", &maxEngineSoundVolume},
                               std::pair{"idleEngineSoundVolume", &idleEngineSoundVolume},
                               std::pair{"minEngineSoundVolume", &minEngineSoundVolume}}) {
        atLeastZero(name, *value);
        atMost(name, *value, 1.0f);
    }
    atLeastZero("minEngineSoundPitch", minEngineSoundPitch);
    atMost("minEngineSoundPitch", minEngineSoundPitch, MaxSourcePitch);
    atMost("maxEngineSoundPitch", maxEngineSoundPitch, MaxSourcePitch);
    // This also covers a negative or NaN maximum, which has no lower check of its own. With a
    // minimum of 0.75, a maximum of -1 becomes 0.75. A pair of 4 and 5 has already been cut to 3
    // and 3 and passes.
    if (!(maxEngineSoundPitch >= minEngineSoundPitch)) {
        ob::Log::Warning("vehicle", "car '{}': maxEngineSoundPitch {} is below minEngineSoundPitch {}; {} is used", car,
                         maxEngineSoundPitch, minEngineSoundPitch, minEngineSoundPitch);
        maxEngineSoundPitch = minEngineSoundPitch;
    }
}

// Clamping comes first, so the values are in range even when there are no settings and no source
// gets made. Engine layers start at volume 0 and wait for EngineSounds to raise them.
void Tavik_CarControllerV3::CreateSounds() {
    ClampSoundValues();
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr) {
        return;
    }
    const std::shared_ptr<ob::AudioMixerGroup>& mixer = settings->audioMixer;
    ob::GameObject& go = *GetGameObject();
    // The high layer serves every mode but Off. TwoSource adds the low one, and ThreeSource adds
    // both low and medium, so the on and off twins of a layer exist together or not at all.
    const bool high = audioType != AudioType::Off;
    const bool low = audioType == AudioType::TwoSource || audioType == AudioType::ThreeSource;
    const bool medium = audioType == AudioType::ThreeSource;
    // An unwanted layer comes back as an empty reference, which is then assigned to its member.
    // The later null checks rely on that.
    auto layer = [&](bool wanted, const char* name, float far, const std::shared_ptr<ob::AudioClip>& clip) {
        return wanted ? ob::Ref<ob::AudioSource>(NewAudioSource(mixer, go, engineSoundPosition, name, EngineNear, far,
                                                                0.0f, clip, true, true, false))
                      : ob::Ref<ob::AudioSource>();
    };
    engineSoundHigh = layer(high, "Engine Sound High AudioSource", EngineFar, engineClipHigh);
    engineSoundMed = layer(medium, "Engine Sound Medium AudioSource", EngineFar, engineClipMed);
    engineSoundLow = layer(low, "Engine Sound Low AudioSource", EngineLowFar, engineClipLow);
    // When set, each off-throttle twin plays the same clip as its on-throttle layer and gets its
    // different tone from the low-pass filter below. Otherwise it has its own clip and no filter
    // is added.
    const bool derived = autoCreateEngineOffSounds;
    engineSoundHighOff =
        layer(high, "Engine Sound High Off AudioSource", EngineFar, derived ? engineClipHigh : engineClipHighOff);
    engineSoundMedOff =
        layer(medium, "Engine Sound Medium Off AudioSource", EngineFar, derived ? engineClipMed : engineClipMedOff);
    engineSoundLowOff =
        layer(low, "Engine Sound Low Off AudioSource", EngineLowFar, derived ? engineClipLow : engineClipLowOff);
    if (derived) {
        for (const ob::Ref<ob::AudioSource>& off : {engineSoundHighOff, engineSoundMedOff, engineSoundLowOff}) {
            NewLowPassFilter(off.Get(), OffThrottleCutoffHz);
        }
    }
    // Made whatever the audioType is. Under Off, EngineSounds returns before it reaches this
    // source.
    engineSoundIdle = layer(true, "Engine Sound Idle AudioSource", EngineLowFar, engineClipIdle);

    // Starts at volume 0. ReverseSound in the drivetrain starts it and sets its volume and pitch
    // while the car is in reverse.
    reversingSound = NewAudioSource(mixer, go, gearSoundPosition, "Reverse Sound AudioSource", ReverseNear, ReverseFar,
                                    0.0f, settings->reversingClip, true, false, false);
    windSound = NewAudioSource(mixer, go, windSoundPosition, "Wind Sound AudioSource", WindNear, WindFar, 0.0f,
                               settings->windClip, true, true, false);
    brakeSound = NewAudioSource(mixer, go, "Brake Sound AudioSource", BrakeNear, BrakeFar, 0.0f, settings->brakeClip,
                                true, true, false, BrakeDoppler);
    // Only a car with policeSounds gets a siren. isAmbulance picks the clip set, the range and the
    // volume, and an empty set leaves the source with no clip.
    if (policeSounds) {
        const Tavik_Settings::ClipSet& clips = isAmbulance ? settings->AmbulanceClips : settings->PoliceClips;
        PoliceSound = NewAudioSource(mixer, go, "Police Sound AudioSource", SirenNear,
                                     isAmbulance ? AmbulanceSirenFar : PoliceSirenFar,
                                     isAmbulance ? AmbulanceSirenVolume : PoliceSirenVolume,
                                     clips.empty() ? nullptr : clips.front(), true, false, false, 0.0f);
        PoliceSound->rolloffMode = ob::AudioRolloffMode::Linear;
    }
    EnsureBoostSources();
}

// Can be called again and again: a source is made only when its feature is on and its reference is
// empty. Turbo and NOS call it on each step, so a feature switched on after the car was created
// still gets its sources.
void Tavik_CarControllerV3::EnsureBoostSources() {
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr) {
        return;
    }
    if (useTurbo && !turboSound) {
        turboSound =
            NewAudioSource(settings->audioMixer, *GetGameObject(), turboSoundPosition, "Turbo Sound AudioSource",
                           TurboNear, TurboFar, 0.0f, settings->turboClip, true, true, false);
        // Added inside the guard, so the filter goes on once with the new source and repeated
        // calls do not stack more.
        NewHighPassFilter(turboSound.Get(), TurboHighPassHz, TurboHighPassResonance);
    }
    if (useNOS && !NOSSound) {
        NOSSound = NewAudioSource(settings->audioMixer, *GetGameObject(), exhaustSoundPosition, "NOS Sound AudioSource",
                                  NitrousNear, NitrousFar, NitrousVolume, settings->NOSClip, true, false, false);
    }
    // Turbo and nitrous share this one source. It starts with no clip because both pick a blow-off
    // clip just before they play it.
    if ((useNOS || useTurbo) && !blowSound) {
        blowSound = NewAudioSource(settings->audioMixer, *GetGameObject(), exhaustSoundPosition, "NOS Blow", BlowNear,
                                   BlowFar, BlowVolume, nullptr, false, false, false);
    }
}

// Crossfades the layers by engine speed R and splits each one between its on and off twin by
// throttle T. The twins' volumes add up to the layer's share, so the throttle changes the tone and
// not the total. With V 1, a gain of 0.5 and T 0.8, they get 0.4 and 0.1.
void Tavik_CarControllerV3::EngineSounds() {
    // A template without a rev range has nothing to divide by: the layers sit at the bottom of it.
    const float R = maxEngineRPM > 0.0f ? ob::Mathf::Clamp01(engineRPM / maxEngineRPM) : 0.0f;
    const float T = ob::Mathf::Clamp01(throttleInput);
    const float V = maxEngineSoundVolume;
    // A stopped engine is expressed through pitch 0. Apart from the idle layer, the volumes below
    // do not look at engineRunning.
    const float P = engineRunning ? ob::Mathf::Lerp(minEngineSoundPitch, maxEngineSoundPitch, R) : 0.0f;
    float lowGain = 0.0f, mediumGain = 0.0f;
    // At R 0.25, t is 0.5, so low is 0.5 and medium is 0.25. At R 0.75 low is 0.4375 and medium is
    // 0.625.
    if (R < 0.5f) {
        const float t = ob::Mathf::Clamp01(2.0f * R);
        lowGain = t;
        mediumGain = ob::Mathf::Clamp01(-0.5f + 1.5f * t);
    } else {
        lowGain = ob::Mathf::Lerp(1.0f, 0.25f, R);
        mediumGain = ob::Mathf::Lerp(1.0f, 0.5f, R);
    }
    // Stays 0 up to half revs, then climbs to 1 at the limit: R 0.75 gives 0.5.
    const float highGain = ob::Mathf::Clamp01(2.0f * R - 1.0f);
    switch (audioType) {
    case AudioType::Off:
        return;
    // A single layer has to cover the whole rev range, so it takes no gain. With highGain it would
    // be silent below half revs.
    case AudioType::OneSource:
        SetLayer(engineSoundHigh.Get(), V * T, P);
        SetLayer(engineSoundHighOff.Get(), V * (1.0f - T), P);
        break;
    case AudioType::TwoSource:
        SetLayer(engineSoundHigh.Get(), highGain * V * T, P);
        SetLayer(engineSoundHighOff.Get(), highGain * V * (1.0f - T), P);
        SetLayer(engineSoundLow.Get(), lowGain * V * T, P);
        SetLayer(engineSoundLowOff.Get(), lowGain * V * (1.0f - T), P);
        break;
    case AudioType::ThreeSource:
        SetLayer(engineSoundHigh.Get(), highGain * V * T, P);
        SetLayer(engineSoundHighOff.Get(), highGain * V * (1.0f - T), P);
        SetLayer(engineSoundMed.Get(), mediumGain * V * T, P);
        SetLayer(engineSoundMedOff.Get(), mediumGain * V * (1.0f - T), P);
        SetLayer(engineSoundLow.Get(), lowGain * V * T, P);
        SetLayer(engineSoundLowOff.Get(), lowGain * V * (1.0f - T), P);
        break;
    }
    // Idle fades as the revs rise: an idle volume of 0.5 at R 0.4 gives 0.3, and at the limit it
    // is 0.
    SetLayer(engineSoundIdle.Get(), ob::Mathf::Lerp(engineRunning ? idleEngineSoundVolume : 0.0f, 0.0f, R), P);
    StartIfStopped(engineSoundHigh.Get());
    StartIfStopped(engineSoundIdle.Get());
    if (audioType != AudioType::OneSource) {
        StartIfStopped(engineSoundLow.Get());
    }
    if (audioType == AudioType::ThreeSource) {
        StartIfStopped(engineSoundMed.Get());
    }
}

// Follows the PoliceSoundActive switch and lowers the pitch as damage grows. It does nothing on a
// car that has no siren source.
void Tavik_CarControllerV3::Siren() {
    ob::AudioSource* siren = PoliceSound.Get();
    if (!policeSounds || siren == nullptr) {
        return;
    }
    if (!PoliceSoundActive) {
        if (siren->IsPlaying()) {
            siren->Stop();
        }
        return;
    }
    if (!siren->IsPlaying()) {
        siren->loop = true;
        siren->Play();
    }
    // Tested after the start above, so switching on a wrecked siren starts and stops it within the
    // same call and clears the switch. Damage of exactly 350 still sounds.
    if (allDamage > SirenSilencingDamage) {
        // Wrecked: off until something switches it on again.
        PoliceSoundActive = false;
        siren->Stop();
        return;
    }
    for (const SirenSag& sag : SirenSags) {
        if (allDamage > sag.damage) {
            siren->pitch = sag.pitch;
            break;
        }
    }
}

// Sets wind from speed alone and brake squeal from pedal share times wheel speed. Wind is done
// first, so a missing brake source does not stop it.
void Tavik_CarControllerV3::WindAndBrakeSounds() {
    Tavik_Settings* settings = TavikSettings();
    if (settings == nullptr) {
        return;
    }
    if (ob::AudioSource* wind = windSound.Get()) {
        // Linear in speed: 150 km/h gives half of maxWindSoundVolume, and beyond 300 km/h it stays
        // at the full value.
        wind->volume = settings->maxWindSoundVolume * ob::Mathf::Clamp01(speed / WindFullSpeedKmh);
        wind->pitch = WindRandom().Range(WindPitchLow, 1.0f);
    }
    ob::AudioSource* brake = brakeSound.Get();
    if (brake == nullptr) {
        return;
    }
    // Either the wheel reference or its collider may be absent, and both cases end as null here.
    const Plorin::Rotal::RotalCollider* frontLeft =
        FrontLeftWheelCollider ? FrontLeftWheelCollider->wheelCollider() : nullptr;
    const Plorin::Rotal::RotalCollider* frontRight =
        FrontRightWheelCollider ? FrontRightWheelCollider->wheelCollider() : nullptr;
    // Without brakes there is no pedal share to squeal with (and nothing to divide by).
    if (direction != 1 || brakeTorque <= 0.0f || frontLeft == nullptr) {
        brake->volume = 0.0f;
        return;
    }
    // A missing right wheel counts as 0, while the divisor still allows for two. With brakeTorque
    // 3000 and 1500 on each front wheel, pedal is 3000 / 6000, or 0.5.
    const float applied = frontLeft->brakeTorque() + (frontRight != nullptr ? frontRight->brakeTorque() : 0.0f);
    const float pedal = ob::Mathf::Clamp01(applied / (2.0f * brakeTorque));
    // At pedal 0.5 and 25 rpm the volume is a quarter of the maximum. A wheel turning backwards
    // has a negative rpm, which clamps to 0 and gives silence.
    brake->volume = settings->maxBrakeSoundVolume *
                    ob::Mathf::Clamp01(pedal * ob::Mathf::Clamp01(frontLeft->rpm() / BrakeSquealFullRPM));
}

// Returns plain pointers that own nothing, in a fixed order with empty references left out. An
// index therefore does not identify a layer: without a medium source, low moves up to second
// place.
std::vector<ob::AudioSource*> Tavik_CarControllerV3::EngineLayerSources() const {
    std::vector<ob::AudioSource*> layers;
    for (const ob::Ref<ob::AudioSource>* source :
         {&engineSoundHigh, &engineSoundMed, &engineSoundLow, &engineSoundHighOff, &engineSoundMedOff,
          &engineSoundLowOff, &engineSoundIdle}) {
        if (ob::AudioSource* alive = source->Get()) {
            layers.push_back(alive);
        }
    }
    return layers;
}

int Tavik_CarControllerV3::AudibleEngineLayerCount() const {
    int count = 0;
    for (const ob::AudioSource* layer : EngineLayerSources()) {
        // Playing is not enough to count: the layer must also hold a voice and have a gain above 0
        // in its last mix, so one faded to silence is left out.
        count += layer->IsPlaying() && layer->HasVoice() && layer->LastMix().gain > 0.0f ? 1 : 0;
    }
    return count;
}
