#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ob {
class AudioClip;
}

// The cars' sounds, synthesized rather than recorded: engine layers built from the firing harmonics
// of an engine's cylinders with intake and exhaust noise, its starter, and the sounds every car shares
// (reverse whine, wind, brake squeal, sirens, indicator tick, gear shifts, turbo, blow-off, nitrous,
// exhaust pops). Every clip is mono at SampleRate with its peak below 1; loops wrap onto their own
// start, one-shots end in silence. The same arguments give the same samples.
namespace CarSoundSynthesizer {

inline constexpr int SampleRate = 44100;

// What an engine sounds like, apart from how fast it turns.
struct EngineCharacter {
    int cylinders = 4;                 // firings per four-stroke cycle (two turns of the crank), 1..16
    float tilt = 1.2f;                 // fall of the firing harmonics, amplitude 1/k^tilt; higher is darker
    float unevenness = 0.15f;          // level of the partials between firing harmonics (burble, lumpiness), 0..1
    float exhaustResonanceHz = 160.0f; // the pipe's formant at pitch 1, Hz
    float exhaustNoise = 0.12f;        // breath of the exhaust pulses, 0..1
    float intakeNoise = 0.08f;         // intake roar, 0..1
    float rasp = 1.0f;                 // overdrive of the high layer, 1 (clean) .. 4
    bool diesel = false;               // a knock of combustion clatter at every firing
    uint32_t seed = 1;                 // phases and noise
};

// The layers a car plays: low, medium and high revs (crossfaded by the car) and idle.
enum class EngineLayer { Low, Medium, High, Idle };

// A seamless loop of the layer for an engine turning at `pitchOneRPM` (what the car plays at pitch 1).
// The low layer is darker, the high one raspier, idle softer and lumpier.
std::shared_ptr<ob::AudioClip> EngineLoop(const EngineCharacter& engine, EngineLayer layer, float pitchOneRPM,
                                          std::string name);
// The starter cranking, the engine catching, flaring and settling at `idleRPM`; about 1.6 s.
std::shared_ptr<ob::AudioClip> Starter(const EngineCharacter& engine, float idleRPM, std::string name);

// Shared sounds; loops unless said otherwise.
std::shared_ptr<ob::AudioClip> ReverseWhine();
std::shared_ptr<ob::AudioClip> Wind();
std::shared_ptr<ob::AudioClip> BrakeSqueal();
std::shared_ptr<ob::AudioClip> PoliceWail();
std::shared_ptr<ob::AudioClip> PoliceYelp();
std::shared_ptr<ob::AudioClip> AmbulanceTwoTone();
std::shared_ptr<ob::AudioClip> TurboWhistle();
std::shared_ptr<ob::AudioClip> NitrousHiss();
// Skid loops, one per ground: a tyre squealing on asphalt, crunching through sand, swishing through
// grass and hissing over ice.
std::shared_ptr<ob::AudioClip> TyreSqueal();
std::shared_ptr<ob::AudioClip> SandCrunch();
std::shared_ptr<ob::AudioClip> GrassSwish();
std::shared_ptr<ob::AudioClip> IceHiss();
// One-shots.
std::shared_ptr<ob::AudioClip> IndicatorTick();
std::shared_ptr<ob::AudioClip> GearShift(uint32_t seed);
std::shared_ptr<ob::AudioClip> BlowOff(uint32_t seed);
std::shared_ptr<ob::AudioClip> ExhaustPop(uint32_t seed);

} // namespace CarSoundSynthesizer
