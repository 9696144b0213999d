#pragma once

#include "vehicle/JsonFieldReader.h"
#include "vehicle/templates/CarSoundSynthesizer.h"

#include <memory>
#include <string>
#include <string_view>

namespace ob {
class AudioMixerGroup;
}

class Tavik_CarControllerV3;

// The cars' sound content. Shared clips are resources under "Car Sounds/" that the settings asset
// names; every car template gets its own engine layers and starter, synthesized for its engine's kind
// and rev range and registered under "Car Sounds/<car>/".
//
// A car data file's "sound" block: "engine" (a kind of EngineKind; default "inline-four"),
// "audioType" ("OneSource", "TwoSource", "ThreeSource", "Off"), "policeSounds" (a siren; the
// controller block may also say so), "autoCreateEngineOffSounds", the
// pitch and volume fields of the car's sound, the source positions ("engineSoundPosition",
// "gearSoundPosition", "turboSoundPosition", "exhaustSoundPosition", "windSoundPosition"; by default
// they follow the car: engine over the front axle, exhaust at the "exhaust" outlet), and clip resource
// paths in place of the synthesized ones ("engineClipHigh", "engineClipMed", "engineClipLow",
// "engineClipIdle", their "...Off" twins, "engineStartClip"). A clip no content provides is logged
// and left empty: its source plays silence.
namespace CarSounds {

// Resource paths of the shared clips.
inline constexpr const char* ReverseClip = "Car Sounds/Reverse Whine";
inline constexpr const char* WindClip = "Car Sounds/Wind";
inline constexpr const char* BrakeClip = "Car Sounds/Brake Squeal";
inline constexpr const char* PoliceWailClip = "Car Sounds/Police Wail";
inline constexpr const char* PoliceYelpClip = "Car Sounds/Police Yelp";
inline constexpr const char* AmbulanceClip = "Car Sounds/Ambulance Two-Tone";
inline constexpr const char* IndicatorClip = "Car Sounds/Indicator Tick";
inline constexpr const char* TurboClip = "Car Sounds/Turbo Whistle";
inline constexpr const char* NitrousClip = "Car Sounds/Nitrous Hiss";
// Numbered one-shots: "Car Sounds/Gear Shift 1" .. GearShiftCount, and so on.
inline constexpr int GearShiftCount = 3;
inline constexpr int BlowOffCount = 2;
inline constexpr int ExhaustPopCount = 3;
std::string GearShiftClip(int index);
std::string BlowOffClip(int index);
std::string ExhaustPopClip(int index);

// The resource path of a car's engine layer or starter: "Car Sounds/<car>/Engine High", ".../Starter".
std::string EngineClip(std::string_view car, CarSoundSynthesizer::EngineLayer layer);
std::string StarterClip(std::string_view car);

// The engine of a kind ("inline-four", "inline-four-utility", "inline-six", "flat-six",
// "v8-interceptor", "v8-pickup", "v6-diesel", "inline-six-diesel-bus"); null for another name.
const CarSoundSynthesizer::EngineCharacter* EngineKind(std::string_view kind);

// The resource path of the vehicles' mixer asset "Tavik Audio": a group "Vehicles" under its master,
// whose pitch is exposed as "pitch" (slow motion and the menus set it).
inline constexpr const char* MixerPath = "Tavik Assets/Tavik_AudioMixer";
inline constexpr const char* VehicleGroup = "Vehicles";
// The group every car sound is routed to; null when the mixer is not registered.
std::shared_ptr<ob::AudioMixerGroup> VehicleMixerGroup();

// Registers the shared clips and the mixer that are not registered yet; each is made on first load.
void RegisterSharedSounds();

// Gives `car` (its controller values already read) the sound of the data file's "sound" block,
// registering the car's own clips under `carName` when they are not yet registered. Out-of-range
// values are left for the car to clamp when it wakes.
void Add(Tavik_CarControllerV3& car, const JsonFieldReader& data, std::string_view carName);

} // namespace CarSounds
