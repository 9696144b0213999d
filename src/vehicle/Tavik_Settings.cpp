/*
 * Turns the JSON settings data into one shared Tavik_Settings object. RegisterTavikSettings() has
 * to run first: it registers the sounds and the loader that Instance() reaches through
 * ob::Resources. The loader passes the text to FromJson(), which starts from an object full of
 * defaults and lets the read functions overwrite fields the data names with usable values.
 * Unusable data is logged and leaves defaults standing, so FromJson() returns an object in every
 * case. Instance() keeps the result until ResetInstance() drops it.
 */
#include "vehicle/Tavik_Settings.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "vehicle/JsonFieldReader.h"
#include "vehicle/templates/CarSounds.h"
#include "vehicle/templates/CrashSoundSynthesizer.h"

#include <cstdint>
#include <utility>

namespace {

constexpr std::string_view LogCategory = "Tavik_Settings";

using Json = nlohmann::json;

using Reader = JsonFieldReader;
// Shortens the row type of the tables below, which give r.Enum() the text for each enum value.
template <typename E> using EnumName = JsonFieldReader::EnumName<E>;

// The data selects a type by these texts, so changing one breaks data that uses it, and a new
// enumerator needs a row here before the data can name it.
constexpr EnumName<Tavik_Settings::ControllerType> ControllerTypeNames[] = {
    {Tavik_Settings::ControllerType::Keyboard, "Keyboard"},
    {Tavik_Settings::ControllerType::Mobile, "Mobile"},
    {Tavik_Settings::ControllerType::XBox360One, "XBox360One"},
    {Tavik_Settings::ControllerType::PS4, "PS4"},
    {Tavik_Settings::ControllerType::LogitechSteeringWheel, "LogitechSteeringWheel"},
    {Tavik_Settings::ControllerType::Custom, "Custom"},
};
constexpr EnumName<Tavik_Settings::MobileController> MobileControllerNames[] = {
    {Tavik_Settings::MobileController::TouchScreen, "TouchScreen"},
    {Tavik_Settings::MobileController::Gyro, "Gyro"},
    {Tavik_Settings::MobileController::SteeringWheel, "SteeringWheel"},
    {Tavik_Settings::MobileController::Joystick, "Joystick"},
};
constexpr EnumName<Tavik_Settings::Units> UnitNames[] = {
    {Tavik_Settings::Units::KMH, "KMH"},
    {Tavik_Settings::Units::MPH, "MPH"},
};

// The settings' own field kinds, on top of the shared reader.
void Key(const Reader& r, const char* name, ob::KeyCode& field) {
    if (const Json* v = r.Find(name)) {
        // A value that is not a string and a name that gives no key both end up as None, so a
        // single test rejects them. It also means that the data cannot unbind a key by setting it
        // to None: the default stays and a complaint is made.
        ob::KeyCode key = v->is_string() ? ob::KeyCodeFromName(v->get<std::string>()) : ob::KeyCode::None;
        // Both branches have to be void for the conditional to compile, hence the cast around the
        // assignment.
        key != ob::KeyCode::None ? void(field = key) : r.Bad(name, "a key name");
    }
}

void Mask(const Reader& r, const char* name, ob::LayerMask& field) {
    if (const Json* v = r.Find(name)) {
        // The range is checked before the cast, which would silently cut off high bits: 4294967296
        // would become 0. 4294967295 is accepted and sets all 32 bits. A negative number such as
        // -1 is not stored as unsigned by the JSON library and is refused, as is a fraction.
        if (v->is_number_unsigned() && v->get<uint64_t>() <= 0xFFFFFFFFu) {
            field.value = static_cast<uint32_t>(v->get<uint64_t>());
        } else {
            r.Bad(name, "a layer bit mask (0 .. 4294967295)");
        }
    }
}

// Stores only the path; the prefab itself is loaded by the first Template::Get().
void TemplatePath(const Reader& r, const char* name, Tavik_Settings::Template& field) { r.String(name, field.path); }

std::shared_ptr<ob::AudioClip> LoadClip(const Reader& r, const char* name, const std::string& path) {
    // Asking first lets the complaint name the settings field as well as the missing path. The
    // null result tells the callers that there is no clip.
    if (!ob::Resources::Exists(path)) {
        r.Complain(name, fmt::format("names the clip '{}', which no content provides", path));
        return nullptr;
    }
    return ob::Resources::Load<ob::AudioClip>(path);
}

void Clip(const Reader& r, const char* name, std::shared_ptr<ob::AudioClip>& field) {
    if (const Json* v = r.Find(name)) {
        if (!v->is_string()) {
            // An empty path passes without a complaint and leaves the field alone. A path that no
            // content provides is different: LoadClip() complains and the field becomes null.
            r.Bad(name, "a clip resource path");
        } else if (!v->get<std::string>().empty()) {
            field = LoadClip(r, name, v->get<std::string>());
        }
    }
}

void Clips(const Reader& r, const char* name, Tavik_Settings::ClipSet& field) {
    const Json* v = r.List(name);
    if (v == nullptr) {
        return;
    }
    // Collected in a local list so that an entry of the wrong type, which ends the function early,
    // leaves the field exactly as it was.
    Tavik_Settings::ClipSet clips;
    for (const Json& item : *v) {
        if (!item.is_string()) {
            r.Bad(name, "a list of clip resource paths");
            return;
        }
        // A missing clip is skipped and the rest are kept: three paths with one missing give a set
        // of two. Positions in the set therefore need not match those in the data.
        if (auto clip = LoadClip(r, name, item.get<std::string>())) {
            clips.push_back(std::move(clip));
        }
    }
    field = std::move(clips);
}

// The bounds a car's values are clamped into: a lower bound above its upper bound would hand the
// clamp an empty range, so such a pair keeps the defaults of a new preset.
void CheckBounds(const Reader& r, Tavik_Settings::BehaviorType& b) {
    using Preset = Tavik_Settings::BehaviorType;
    // A fresh preset is the source of the defaults that bad values fall back to.
    const Preset d;
    // Pointers to members let one loop check all the pairs, and the names are there for the
    // complaint. A new minimum and maximum pair needs a row in the table to be checked.
    struct Pair {
        const char* minimum;
        const char* maximum;
        float Preset::*low;
        float Preset::*high;
    };
    static constexpr Pair Pairs[] = {
        {"highSpeedSteerAngleMinimum", "highSpeedSteerAngleMaximum", &Preset::highSpeedSteerAngleMinimum,
         &Preset::highSpeedSteerAngleMaximum},
        {"highSpeedSteerAngleAtspeedMinimum", "highSpeedSteerAngleAtspeedMaximum",
         &Preset::highSpeedSteerAngleAtspeedMinimum, &Preset::highSpeedSteerAngleAtspeedMaximum},
        {"counterSteeringMinimum", "counterSteeringMaximum", &Preset::counterSteeringMinimum,
         &Preset::counterSteeringMaximum},
        {"steerHelperAngularVelStrengthMinimum", "steerHelperAngularVelStrengthMaximum",
         &Preset::steerHelperAngularVelStrengthMinimum, &Preset::steerHelperAngularVelStrengthMaximum},
        {"steerHelperLinearVelStrengthMinimum", "steerHelperLinearVelStrengthMaximum",
         &Preset::steerHelperLinearVelStrengthMinimum, &Preset::steerHelperLinearVelStrengthMaximum},
        {"tractionHelperStrengthMinimum", "tractionHelperStrengthMaximum", &Preset::tractionHelperStrengthMinimum,
         &Preset::tractionHelperStrengthMaximum},
        {"angularDragHelperMinimum", "angularDragHelperMaximum", &Preset::angularDragHelperMinimum,
         &Preset::angularDragHelperMaximum},
    };
    for (const Pair& pair : Pairs) {
        // Equal bounds pass, since a range of one value can still be clamped into. A minimum of 40
        // with a maximum of 20 is refused.
        if (b.*pair.low > b.*pair.high) {
            // The complaint comes before the reset because it prints the refused values.
            r.Complain(pair.minimum, fmt::format("({}) exceeds '{}{}' ({}); both keep their defaults", b.*pair.low,
                                                 r.Path(), pair.maximum, b.*pair.high));
            // Both sides go back together; resetting only one could leave it on the wrong side of
            // the other.
            b.*pair.low = d.*pair.low;
            b.*pair.high = d.*pair.high;
        }
    }
    // The shift delay is clamped from 0 up and the body's angular damping up to 1.
    if (b.gearShiftingDelayMaximum < 0.0f) {
        r.Complain("gearShiftingDelayMaximum",
                   fmt::format("({}) is below 0; the default is kept", b.gearShiftingDelayMaximum));
        b.gearShiftingDelayMaximum = d.gearShiftingDelayMaximum;
    }
    // The fixed end is the upper one this time: 1.5 falls back to the default while 1 is kept.
    if (b.angularDrag > 1.0f) {
        r.Complain("angularDrag", fmt::format("({}) is above 1; the default is kept", b.angularDrag));
        b.angularDrag = d.angularDrag;
    }
}

// Fills a preset that already holds defaults, so fields the data leaves out keep them. A new
// preset field needs a line here, or its value in the data is never read.
void ReadBehavior(const Reader& r, Tavik_Settings::BehaviorType& b) {
    r.String("behaviorName", b.behaviorName);
    r.Bool("steeringHelper", b.steeringHelper);
    r.Bool("tractionHelper", b.tractionHelper);
    r.Bool("angularDragHelper", b.angularDragHelper);
    r.Bool("counterSteering", b.counterSteering);
    r.Bool("limitSteering", b.limitSteering);
    r.Bool("ABS", b.ABS);
    r.Bool("ESP", b.ESP);
    r.Bool("TCS", b.TCS);
    r.Bool("applyExternalWheelFrictions", b.applyExternalWheelFrictions);
    r.Bool("applyRelativeTorque", b.applyRelativeTorque);
    r.Float("highSpeedSteerAngleMinimum", b.highSpeedSteerAngleMinimum);
    r.Float("highSpeedSteerAngleMaximum", b.highSpeedSteerAngleMaximum);
    r.Float("highSpeedSteerAngleAtspeedMinimum", b.highSpeedSteerAngleAtspeedMinimum);
    r.Float("highSpeedSteerAngleAtspeedMaximum", b.highSpeedSteerAngleAtspeedMaximum);
    r.Float("counterSteeringMinimum", b.counterSteeringMinimum);
    r.Float("counterSteeringMaximum", b.counterSteeringMaximum);
    r.Float("steerHelperAngularVelStrengthMinimum", b.steerHelperAngularVelStrengthMinimum);
    r.Float("steerHelperAngularVelStrengthMaximum", b.steerHelperAngularVelStrengthMaximum);
    r.Float("steerHelperLinearVelStrengthMinimum", b.steerHelperLinearVelStrengthMinimum);
    r.Float("steerHelperLinearVelStrengthMaximum", b.steerHelperLinearVelStrengthMaximum);
    r.Float("tractionHelperStrengthMinimum", b.tractionHelperStrengthMinimum);
    r.Float("tractionHelperStrengthMaximum", b.tractionHelperStrengthMaximum);
    r.Float("antiRollFrontHorizontalMinimum", b.antiRollFrontHorizontalMinimum);
    r.Float("antiRollRearHorizontalMinimum", b.antiRollRearHorizontalMinimum);
    r.Float("gearShiftingDelayMaximum", b.gearShiftingDelayMaximum);
    r.Float("angularDrag", b.angularDrag);
    r.Float("angularDragHelperMinimum", b.angularDragHelperMinimum);
    r.Float("angularDragHelperMaximum", b.angularDragHelperMaximum);
    r.Float("forwardExtremumSlip", b.forwardExtremumSlip);
    r.Float("forwardExtremumValue", b.forwardExtremumValue);
    r.Float("forwardAsymptoteSlip", b.forwardAsymptoteSlip);
    r.Float("forwardAsymptoteValue", b.forwardAsymptoteValue);
    r.Float("sidewaysExtremumSlip", b.sidewaysExtremumSlip);
    r.Float("sidewaysExtremumValue", b.sidewaysExtremumValue);
    r.Float("sidewaysAsymptoteSlip", b.sidewaysAsymptoteSlip);
    r.Float("sidewaysAsymptoteValue", b.sidewaysAsymptoteValue);
    // Comes last because a pair can be half given: a minimum from the data must be compared with
    // the maximum that finally applies, even if that one is a default.
    CheckBounds(r, b);
}

void ReadBehaviors(const Reader& r, std::vector<Tavik_Settings::BehaviorType>& presets) {
    // Without the entry the presets stay as they are; an entry in the data replaces the whole list
    // instead of adding to it.
    if (!r.Has("behaviorTypes")) {
        return;
    }
    // A preset that is not an object still counts: the selection is an index into the list.
    std::vector<Tavik_Settings::BehaviorType> read;
    for (const Reader& item : r.Items("behaviorTypes")) {
        // The preset is added before it is read, so each entry takes up its place whatever it
        // contains. If the second of three entries is unusable, it stays a default preset and
        // index 2 still means the third. The returned reference is used only within this call, so
        // later growth of the vector cannot leave it dangling.
        ReadBehavior(item, read.emplace_back());
    }
    presets = std::move(read);
}

// Copies the data into the settings field by field. The names are the keys of the data file, so a
// renamed key loses its value there, and a new setting needs a line here to be read at all.
void ReadSettings(const Reader& r, Tavik_Settings& s) {
    r.Int("controllerSelectedIndex", s.controllerSelectedIndex);
    // Taken as it is, since the presets are not read yet; FromJson() compares it with their number
    // afterwards.
    r.Int("behaviorSelectedIndex", s.behaviorSelectedIndex);
    r.Bool("overrideBehavior", s.overrideBehavior);
    ReadBehaviors(r, s.behaviorTypes);

    r.Bool("overrideFPS", s.overrideFPS);
    r.Float("maxAngularVelocity", s.maxAngularVelocity);
    r.Int("maxFPS", s.maxFPS);
    r.Bool("lockAndUnlockCursor", s.lockAndUnlockCursor);

    // Enums are read by name through the tables at the top, not by number.
    r.Enum("controllerType", s.controllerType, ControllerTypeNames);
    r.Enum("mobileController", s.mobileController, MobileControllerNames);
    r.Float("UIButtonSensitivity", s.UIButtonSensitivity);
    r.Float("UIButtonGravity", s.UIButtonGravity);
    r.Float("gyroSensitivity", s.gyroSensitivity);

    r.String("verticalInput", s.verticalInput);
    r.String("horizontalInput", s.horizontalInput);
    r.String("mouseXInput", s.mouseXInput);
    r.String("mouseYInput", s.mouseYInput);

    // Keyboard bindings become key codes while reading, so a misspelled key is reported on
    // loading.
    Key(r, "handbrakeKB", s.handbrakeKB);
    Key(r, "startEngineKB", s.startEngineKB);
    Key(r, "lowBeamHeadlightsKB", s.lowBeamHeadlightsKB);
    Key(r, "highBeamHeadlightsKB", s.highBeamHeadlightsKB);
    Key(r, "rightIndicatorKB", s.rightIndicatorKB);
    Key(r, "leftIndicatorKB", s.leftIndicatorKB);
    Key(r, "hazardIndicatorKB", s.hazardIndicatorKB);
    Key(r, "shiftGearUp", s.shiftGearUp);
    Key(r, "shiftGearDown", s.shiftGearDown);
    Key(r, "NGear", s.NGear);
    Key(r, "boostKB", s.boostKB);
    Key(r, "slowMotionKB", s.slowMotionKB);
    Key(r, "stopTimeKB", s.stopTimeKB);
    Key(r, "changeCameraKB", s.changeCameraKB);
    Key(r, "recordKB", s.recordKB);
    Key(r, "playbackKB", s.playbackKB);
    Key(r, "lookBackKB", s.lookBackKB);
    Key(r, "trailerAttachDetach", s.trailerAttachDetach);

    // Pad bindings stay plain strings, to be looked up by name when the input is read, so a wrong
    // name is not noticed here.
    r.String("Xbox_verticalInput", s.Xbox_verticalInput);
    r.String("Xbox_horizontalInput", s.Xbox_horizontalInput);
    r.String("Xbox_triggerLeftInput", s.Xbox_triggerLeftInput);
    r.String("Xbox_triggerRightInput", s.Xbox_triggerRightInput);
    r.String("Xbox_mouseXInput", s.Xbox_mouseXInput);
    r.String("Xbox_mouseYInput", s.Xbox_mouseYInput);
    r.String("Xbox_handbrakeKB", s.Xbox_handbrakeKB);
    r.String("Xbox_startEngineKB", s.Xbox_startEngineKB);
    r.String("Xbox_lowBeamHeadlightsKB", s.Xbox_lowBeamHeadlightsKB);
    r.String("Xbox_highBeamHeadlightsKB", s.Xbox_highBeamHeadlightsKB);
    r.String("Xbox_indicatorKB", s.Xbox_indicatorKB);
    r.String("Xbox_hazardIndicatorKB", s.Xbox_hazardIndicatorKB);
    r.String("Xbox_shiftGearUp", s.Xbox_shiftGearUp);
    r.String("Xbox_shiftGearDown", s.Xbox_shiftGearDown);
    r.String("Xbox_boostKB", s.Xbox_boostKB);
    r.String("Xbox_changeCameraKB", s.Xbox_changeCameraKB);
    r.String("Xbox_lookBackKB", s.Xbox_lookBackKB);
    r.String("Xbox_trailerAttachDetach", s.Xbox_trailerAttachDetach);
    r.String("PS4_verticalInput", s.PS4_verticalInput);
    r.String("PS4_horizontalInput", s.PS4_horizontalInput);
    r.String("PS4_triggerLeftInput", s.PS4_triggerLeftInput);
    r.String("PS4_triggerRightInput", s.PS4_triggerRightInput);
    r.String("PS4_mouseXInput", s.PS4_mouseXInput);
    r.String("PS4_mouseYInput", s.PS4_mouseYInput);
    r.String("PS4_handbrakeKB", s.PS4_handbrakeKB);
    r.String("PS4_startEngineKB", s.PS4_startEngineKB);
    r.String("PS4_lowBeamHeadlightsKB", s.PS4_lowBeamHeadlightsKB);
    r.String("PS4_highBeamHeadlightsKB", s.PS4_highBeamHeadlightsKB);
    r.String("PS4_indicatorKB", s.PS4_indicatorKB);
    r.String("PS4_hazardIndicatorKB", s.PS4_hazardIndicatorKB);
    r.String("PS4_shiftGearUp", s.PS4_shiftGearUp);
    r.String("PS4_shiftGearDown", s.PS4_shiftGearDown);
    r.String("PS4_boostKB", s.PS4_boostKB);
    r.String("PS4_changeCameraKB", s.PS4_changeCameraKB);
    r.String("PS4_lookBackKB", s.PS4_lookBackKB);
    r.String("PS4_trailerAttachDetach", s.PS4_trailerAttachDetach);

    r.Bool("useAutomaticGear", s.useAutomaticGear);
    r.Bool("useAutomaticClutch", s.useAutomaticClutch);
    r.Bool("runEngineAtAwake", s.runEngineAtAwake);
    r.Bool("autoReverse", s.autoReverse);
    r.Bool("autoReset", s.autoReset);
    r.Enum("units", s.units, UnitNames);

    // Templates only take their path at this point, so a wrong one shows up when the prefab is
    // first asked for.
    TemplatePath(r, "contactParticles", s.contactParticles);
    TemplatePath(r, "skidmarksManager", s.skidmarksManager);
    TemplatePath(r, "projector", s.projector);
    Mask(r, "projectorIgnoreLayer", s.projectorIgnoreLayer);
    r.Bool("useLightsAsVertexLights", s.useLightsAsVertexLights);
    r.Bool("useLightProjectorForLightingEffect", s.useLightProjectorForLightingEffect);
    r.Bool("dontUseAnyParticleEffects", s.dontUseAnyParticleEffects);
    r.Bool("dontUseSkidmarks", s.dontUseSkidmarks);
    r.String("TavikLayer", s.TavikLayer);
    r.Bool("useTelemetry", s.useTelemetry);
    TemplatePath(r, "TavikTelemetry", s.TavikTelemetry);

    // Unlike the templates, clips are loaded right here. The sounds they name must be registered
    // before the settings are read.
    Clips(r, "gearShiftingClips", s.gearShiftingClips);
    Clips(r, "crashClipsHigh", s.crashClipsHigh);
    Clips(r, "crashClipsLow", s.crashClipsLow);
    Clip(r, "reversingClip", s.reversingClip);
    Clip(r, "windClip", s.windClip);
    Clips(r, "PoliceClips", s.PoliceClips);
    Clips(r, "AmbulanceClips", s.AmbulanceClips);
    Clip(r, "brakeClip", s.brakeClip);
    Clip(r, "indicatorClip", s.indicatorClip);
    Clip(r, "NOSClip", s.NOSClip);
    Clip(r, "turboClip", s.turboClip);
    // Holds a set of clips despite the singular name, so the data has to give a list.
    Clips(r, "blowoutClip", s.blowoutClip);
    Clips(r, "exhaustFlameClips", s.exhaustFlameClips);
    // The volumes are taken as given; no range is checked here.
    r.Float("maxGearShiftingSoundVolume", s.maxGearShiftingSoundVolume);
    r.Float("maxCrashSoundVolume", s.maxCrashSoundVolume);
    r.Float("maxWindSoundVolume", s.maxWindSoundVolume);
    r.Float("maxBrakeSoundVolume", s.maxBrakeSoundVolume);
}

} // namespace

std::shared_ptr<ob::Prefab> Tavik_Settings::Template::Get() const {
    // Loads once and keeps the prefab, so changing the path afterwards has no effect on a template
    // that is already loaded. An empty path loads nothing, and a load that gave null is tried
    // again on the next call.
    if (!loaded && !path.empty()) {
        loaded = ob::Resources::Load<ob::Prefab>(path);
    }
    return loaded;
}

// Gives Instance() and ResetInstance() the same slot, which is created on first use.
std::shared_ptr<Tavik_Settings>& Tavik_Settings::Cached() {
    static std::shared_ptr<Tavik_Settings> cached;
    return cached;
}

std::shared_ptr<Tavik_Settings> Tavik_Settings::Instance() {
    std::shared_ptr<Tavik_Settings>& cached = Cached();
    // Only a successful load is kept. While loading gives null, each call tries again, and callers
    // have to be ready for a null result.
    if (!cached) {
        cached = ob::Resources::Load<Tavik_Settings>(ResourcePath);
    }
    return cached;
}

// Drops only this reference: code that still holds the settings keeps the old object, and the next
// Instance() asks ob::Resources again.
void Tavik_Settings::ResetInstance() { Cached().reset(); }

// Never returns null. Text that cannot be parsed and a root that is no object, such as a list,
// both give an object with default values.
std::shared_ptr<Tavik_Settings> Tavik_Settings::FromJson(std::string_view text) {
    auto settings = std::make_shared<Tavik_Settings>();
    std::optional<Json> root = JsonFieldReader::Parse(text, LogCategory, "the settings data");
    if (!root) {
        ob::Log::Error(LogCategory, "every settings value is a default");
        return settings;
    }
    if (!root->is_object()) {
        ob::Log::Error(LogCategory, "the settings data is not a JSON object; every value is a default");
        return settings;
    }
    ReadSettings(Reader(*root, LogCategory), *settings);
    // A record without presets is a new asset, legitimately without a selection.
    bool namesPresets = root->contains("behaviorTypes") || root->contains("behaviorSelectedIndex");
    // Checked after reading, when both the index and the number of presets are known. With three
    // presets the valid indices are 0 to 2, so 3 is reported. The negative test comes before the
    // cast because size_t cannot hold a negative index.
    if (namesPresets && settings->overrideBehavior &&
        (settings->behaviorSelectedIndex < 0 ||
         static_cast<size_t>(settings->behaviorSelectedIndex) >= settings->behaviorTypes.size())) {
        // This only reports. The index keeps its value, and selectedBehaviorType() is what turns
        // it into no preset.
        ob::Log::Error(LogCategory, "behaviorSelectedIndex {} names none of the {} presets; no preset is selected",
                       settings->behaviorSelectedIndex, settings->behaviorTypes.size());
    }
    return settings;
}

// Null means that no preset applies: the override is off or the index is outside the list.
// SetBehavior() stores indices unchecked, so the range is tested on each call. The pointer leads
// into behaviorTypes and is good only while the settings object lives and that list is unchanged.
const Tavik_Settings::BehaviorType* Tavik_Settings::selectedBehaviorType() const {
    if (!overrideBehavior || behaviorSelectedIndex < 0 ||
        static_cast<size_t>(behaviorSelectedIndex) >= behaviorTypes.size()) {
        return nullptr;
    }
    return &behaviorTypes[static_cast<size_t>(behaviorSelectedIndex)];
}

void RegisterTavikSettings(std::string_view assetPath) {
    // Both sound sources are registered ahead of the settings, because reading the settings looks
    // up each named clip and would complain about those not yet known.
    CarSounds::RegisterSharedSounds();
    CrashSoundSynthesizer::RegisterResources();
    ob::Resources::Register<Tavik_Settings>(
        std::string(Tavik_Settings::ResourcePath), [path = std::string(assetPath)]() {
            std::optional<std::string_view> text = ob::EmbeddedAssets::Find(path);
            if (!text) {
                ob::Log::Error(LogCategory, "the settings data file '{}' is missing; every value is a default", path);
            }
            // A missing file still gives a usable object, so Instance() does not fail because of
            // it.
            std::shared_ptr<Tavik_Settings> settings =
                text ? Tavik_Settings::FromJson(*text) : std::make_shared<Tavik_Settings>();
            // The mixer group comes from code and not from the data, so it is set for read and
            // default settings alike.
            settings->audioMixer = CarSounds::VehicleMixerGroup();
            return settings;
        });
}
