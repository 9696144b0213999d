/*
 * Turns synthesized audio into named resources and connects a car to them. Shared clips and the
 * mixer are registered as factories that run on first load; each car adds four engine loops and a
 * starter under its own name. `Add` picks an engine character from the kind table, registers the
 * car's clips, then resolves every clip field to a path and loads it. Registration has to come
 * before that lookup, because a path that is not registered is reported and left silent. The car's
 * rev limits must already be set, since they are baked into the factories.
 */
#include "vehicle/templates/CarSounds.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioMixer.h"
#include "platform/core/Resources.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace {

using CarSoundSynthesizer::EngineCharacter;
using CarSoundSynthesizer::EngineLayer;
using Reader = JsonFieldReader;

// `EngineKind` hands out pointers into the table of these, so entries must stay in static storage
// and unchanged.
struct Kind {
    std::string_view name;
    EngineCharacter engine;
};

// The engines of the car set, each of its kind:                cyl tilt  uneven formant exh  intake rasp diesel seed
const Kind Kinds[] = {
    {"inline-four", {4, 1.1f, 0.12f, 150.0f, 0.12f, 0.10f, 1.8f, false, 11}},         // hatchback: buzzy, revvy
    {"inline-four-utility", {4, 1.4f, 0.30f, 110.0f, 0.18f, 0.06f, 1.5f, false, 12}}, // old van: rough, low
    {"inline-six", {6, 1.2f, 0.06f, 180.0f, 0.08f, 0.10f, 1.5f, false, 13}},          // saloon: smooth
    {"flat-six", {6, 0.9f, 0.10f, 220.0f, 0.12f, 0.15f, 2.8f, false, 14}},            // coupe: bright, raspy
    {"v8-interceptor", {8, 1.0f, 0.35f, 120.0f, 0.15f, 0.10f, 2.2f, false, 15}},      // police: burbling
    {"v8-pickup", {8, 1.25f, 0.40f, 95.0f, 0.18f, 0.08f, 1.8f, false, 16}},           // truck: deep, lumpy
    {"v6-diesel", {6, 1.3f, 0.12f, 130.0f, 0.10f, 0.12f, 1.4f, true, 17}},            // SUV: clattery
    {"inline-six-diesel-bus", {6, 1.5f, 0.15f, 85.0f, 0.15f, 0.05f, 1.3f, true, 18}}, // bus: slow, heavy
};
// Must match a name in `Kinds`: `Add` dereferences the result of looking it up without a null
// check.
constexpr std::string_view DefaultKind = "inline-four";
constexpr std::string_view LogCategory = "CarTemplates";

// The car plays its layers at pitch 1 at this share of its limit revs.
constexpr float PitchOneShareOfMaxRPM = 0.25f;

constexpr Reader::EnumName<Tavik_CarControllerV3::AudioType> AudioTypeNames[] = {
    {Tavik_CarControllerV3::AudioType::OneSource, "OneSource"},
    {Tavik_CarControllerV3::AudioType::TwoSource, "TwoSource"},
    {Tavik_CarControllerV3::AudioType::ThreeSource, "ThreeSource"},
    {Tavik_CarControllerV3::AudioType::Off, "Off"},
};

// The returned text becomes part of the clip's resource path, so changing a name here also changes
// the path that other content must use.
std::string_view LayerName(EngineLayer layer) {
    switch (layer) {
    case EngineLayer::Low:
        return "Low";
    case EngineLayer::Medium:
        return "Medium";
    case EngineLayer::High:
        return "High";
    case EngineLayer::Idle:
        return "Idle";
    }
    // Reached only by a value outside the enumerators handled above.
    return "";
}

// The first registration of a path wins. Content registered earlier under the same path replaces
// the synthesized clip, and building a car again under the same name keeps the clip made from the
// first build's values.
void RegisterOnce(const std::string& path, std::function<std::shared_ptr<ob::AudioClip>()> make) {
    if (!ob::Resources::Exists(path)) {
        ob::Resources::Register<ob::AudioClip>(path, std::move(make));
    }
}

// The clip the sound block names in place of `fallback`; empty, after a line naming the field, when
// no content provides it.
std::shared_ptr<ob::AudioClip> ClipOf(const Reader& sound, const char* field, const std::string& fallback) {
    std::string path = fallback;
    // Overwrites the fallback only when the block gives the field.
    sound.String(field, path);
    if (!ob::Resources::Exists(path)) {
        sound.Complain(field, fmt::format("names the clip '{}', which no content provides; it plays silence", path));
        return nullptr;
    }
    // Loading here runs the clip's factory if it has not run yet, so synthesis happens while the
    // car is being built, not when the sound first plays.
    return ob::Resources::Load<ob::AudioClip>(path);
}

// The largest y of a body profile, or `fallback` when the profile is missing or has no points.
float HighestPoint(const Reader& body, const char* profile, float fallback) {
    std::vector<ob::Vector2> points;
    if (!body.Points(profile, points) || points.empty()) {
        return fallback;
    }
    // Starts from a real point, not zero, so a profile lying wholly below the origin still gives
    // its own top: heights -0.4 and -0.1 give -0.1.
    float top = points.front().y;
    for (const ob::Vector2& p : points) {
        top = std::max(top, p.y);
    }
    return top;
}

} // namespace

namespace CarSounds {

// Indices count from 1, as in the registration loops: 2 gives "Car Sounds/Gear Shift 2". An index
// beyond the count names a path nothing here registers.
std::string GearShiftClip(int index) { return fmt::format("Car Sounds/Gear Shift {}", index); }
std::string BlowOffClip(int index) { return fmt::format("Car Sounds/Blow Off {}", index); }
std::string ExhaustPopClip(int index) { return fmt::format("Car Sounds/Exhaust Pop {}", index); }

std::string EngineClip(std::string_view car, EngineLayer layer) {
    return fmt::format("Car Sounds/{}/Engine {}", car, LayerName(layer));
}

std::string StarterClip(std::string_view car) { return fmt::format("Car Sounds/{}/Starter", car); }

// Exact, case-sensitive match. The pointer refers to the static table, so the caller does not own
// it and it stays valid.
const EngineCharacter* EngineKind(std::string_view kind) {
    for (const Kind& entry : Kinds) {
        if (entry.name == kind) {
            return &entry.engine;
        }
    }
    return nullptr;
}

std::shared_ptr<ob::AudioMixerGroup> VehicleMixerGroup() {
    if (!ob::Resources::Exists(MixerPath)) {
        return nullptr;
    }
    std::shared_ptr<ob::AudioMixer> mixer = ob::Resources::Load<ob::AudioMixer>(MixerPath);
    return mixer ? mixer->FindGroup(VehicleGroup) : nullptr;
}

void RegisterSharedSounds() {
    // The mixer needs its own check because `RegisterOnce` handles only audio clips.
    if (!ob::Resources::Exists(MixerPath)) {
        ob::Resources::Register<ob::AudioMixer>(MixerPath, [] {
            std::shared_ptr<ob::AudioMixer> mixer = ob::AudioMixer::Create("Tavik Audio");
            mixer->ExposeParameter("pitch", mixer->Master(), ob::AudioMixerParameter::Pitch);
            // `VehicleMixerGroup` finds the group by this same constant.
            mixer->AddGroup(VehicleGroup);
            return mixer;
        });
    }
    namespace Synth = CarSoundSynthesizer;
    RegisterOnce(ReverseClip, Synth::ReverseWhine);
    RegisterOnce(WindClip, Synth::Wind);
    RegisterOnce(BrakeClip, Synth::BrakeSqueal);
    RegisterOnce(PoliceWailClip, Synth::PoliceWail);
    RegisterOnce(PoliceYelpClip, Synth::PoliceYelp);
    RegisterOnce(AmbulanceClip, Synth::AmbulanceTwoTone);
    RegisterOnce(IndicatorClip, Synth::IndicatorTick);
    RegisterOnce(TurboClip, Synth::TurboWhistle);
    RegisterOnce(NitrousClip, Synth::NitrousHiss);
    // Each numbered one-shot has a fixed seed of its own, so every run sounds the same.
    for (int i = 1; i <= GearShiftCount; ++i) {
        // `i` is captured by value because the factory runs after the loop has ended. Indices 1 to
        // 3 give seeds 0x6e41 to 0x6e43.
        RegisterOnce(GearShiftClip(i), [i] { return Synth::GearShift(0x6e40u + static_cast<uint32_t>(i)); });
    }
    for (int i = 1; i <= BlowOffCount; ++i) {
        RegisterOnce(BlowOffClip(i), [i] { return Synth::BlowOff(0xb10u + static_cast<uint32_t>(i)); });
    }
    for (int i = 1; i <= ExhaustPopCount; ++i) {
        RegisterOnce(ExhaustPopClip(i), [i] { return Synth::ExhaustPop(0x909u + static_cast<uint32_t>(i)); });
    }
}

// Reads `maxEngineRPM` and `minEngineRPM` from the car, so `ApplyController` has to run first.
void Add(Tavik_CarControllerV3& car, const Reader& data, std::string_view carName) {
    const Reader sound = data.Object("sound");
    std::string kind(DefaultKind);
    sound.String("engine", kind);
    const EngineCharacter* engine = EngineKind(kind);
    // An unknown kind is reported but does not stop the build; the car gets the default engine.
    if (engine == nullptr) {
        sound.Complain("engine",
                       fmt::format("names the engine kind '{}', which is not known; '{}' is used", kind, DefaultKind));
        engine = EngineKind(DefaultKind);
    }
    // A car limited to 8000 rpm has its loops made for 2000 rpm at pitch 1.
    const float pitchOneRPM = car.maxEngineRPM * PitchOneShareOfMaxRPM;
    for (EngineLayer layer : {EngineLayer::Low, EngineLayer::Medium, EngineLayer::High, EngineLayer::Idle}) {
        std::string path = EngineClip(carName, layer);
        // Everything is captured by value, the engine character included, because the factory is
        // stored with the resource and must not refer to this call's locals or to the car.
        RegisterOnce(path, [engine = *engine, layer, pitchOneRPM, path] {
            return CarSoundSynthesizer::EngineLoop(engine, layer, pitchOneRPM, path);
        });
    }
    const std::string starter = StarterClip(carName);
    RegisterOnce(starter, [engine = *engine, idle = car.minEngineRPM, starter] {
        return CarSoundSynthesizer::Starter(engine, idle, starter);
    });

    sound.Enum("audioType", car.audioType, AudioTypeNames);
    // The controller block has already set this field; a value in the sound block replaces it.
    sound.Bool("policeSounds", car.policeSounds);
    sound.Bool("autoCreateEngineOffSounds", car.autoCreateEngineOffSounds);
    sound.Float("minEngineSoundPitch", car.minEngineSoundPitch);
    sound.Float("maxEngineSoundPitch", car.maxEngineSoundPitch);
    sound.Float("minEngineSoundVolume", car.minEngineSoundVolume);
    sound.Float("maxEngineSoundVolume", car.maxEngineSoundVolume);
    sound.Float("idleEngineSoundVolume", car.idleEngineSoundVolume);

    // The fallback paths are those registered above, so these lookups must stay below the
    // registrations.
    car.engineClipHigh = ClipOf(sound, "engineClipHigh", EngineClip(carName, EngineLayer::High));
    car.engineClipMed = ClipOf(sound, "engineClipMed", EngineClip(carName, EngineLayer::Medium));
    car.engineClipLow = ClipOf(sound, "engineClipLow", EngineClip(carName, EngineLayer::Low));
    car.engineClipIdle = ClipOf(sound, "engineClipIdle", EngineClip(carName, EngineLayer::Idle));
    car.engineStartClip = ClipOf(sound, "engineStartClip", starter);
    // Separate off-throttle clips only when the data file asks for them.
    car.engineClipHighOff = car.engineClipHigh;
    car.engineClipMedOff = car.engineClipMed;
    car.engineClipLowOff = car.engineClipLow;
    // The off-throttle fields already share the on-throttle clips, including any replacement the
    // data file named for those.
    for (auto [field, clip] :
         {std::pair{"engineClipHighOff", &car.engineClipHighOff}, std::pair{"engineClipMedOff", &car.engineClipMedOff},
          std::pair{"engineClipLowOff", &car.engineClipLowOff}}) {
        // Without this check an omitted field would lose its shared clip. A field that is present
        // but names an unknown clip does end up empty, and so silent.
        if (sound.Has(field)) {
            *clip = ClipOf(sound, field, "");
        }
    }

    // Where the sounds come from follows the car: the engine over the front axle, the gearbox behind
    // it, the wind at the top of the windscreen, the exhaust at its outlet.
    const Reader wheels = data.Object("wheels");
    // The same defaults `CarTemplates::Build` uses to place the wheels; if they differ, the sounds
    // of a car that omits these fields drift off its axles.
    float frontZ = 1.35f, rearZ = -1.35f, mountY = 0.0f;
    wheels.Float("frontZ", frontZ);
    wheels.Float("rearZ", rearZ);
    wheels.Float("mountY", mountY);
    const Reader body = data.Object("body");
    const float roof = HighestPoint(body, "cabinProfile", 1.0f);
    // With the default wheels the engine sits at z 1.35 and height 0.3, the gearbox at z 0.35, the
    // wind at z 0.675 and the exhaust at z -2.15.
    car.engineSoundPosition = {0.0f, mountY + 0.3f, frontZ};
    // Copied before the overrides below, so a data file that moves only the engine sound leaves
    // the turbo at the derived position.
    car.turboSoundPosition = car.engineSoundPosition;
    car.gearSoundPosition = {0.0f, mountY, frontZ - 1.0f};
    car.windSoundPosition = {0.0f, roof, 0.5f * frontZ};
    car.exhaustSoundPosition = {0.0f, mountY, rearZ - 0.8f};
    // The exhaust position is settled in three steps, later ones winning: derived from the rear
    // axle, then the car's "exhaust" outlet, then the sound block's own field.
    data.Vector3("exhaust", car.exhaustSoundPosition);
    sound.Vector3("engineSoundPosition", car.engineSoundPosition);
    sound.Vector3("gearSoundPosition", car.gearSoundPosition);
    sound.Vector3("turboSoundPosition", car.turboSoundPosition);
    sound.Vector3("exhaustSoundPosition", car.exhaustSoundPosition);
    sound.Vector3("windSoundPosition", car.windSoundPosition);
}

} // namespace CarSounds
