#include "vehicle/Tavik_Settings.h"

#include "platform/audio/AudioClip.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr std::string_view LogCategory = "Tavik_Settings";

using Json = nlohmann::json;

template <typename E> struct EnumName {
    E value;
    std::string_view name;
};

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

// Reads the fields of one JSON object into a record; every field that is present but unusable is
// reported with its full name and keeps the value the record already holds.
class FieldReader {
public:
    FieldReader(const Json& object, std::string prefix) : object(object), prefix(std::move(prefix)) {}

    void Bool(const char* name, bool& field) {
        if (const Json* v = Find(name)) {
            v->is_boolean() ? void(field = v->get<bool>()) : Bad(name, "a boolean");
        }
    }
    void Int(const char* name, int& field) {
        if (const Json* v = Find(name)) {
            if (v->is_number_integer() && v->get<int64_t>() >= std::numeric_limits<int>::min() &&
                v->get<int64_t>() <= std::numeric_limits<int>::max()) {
                field = static_cast<int>(v->get<int64_t>());
            } else {
                Bad(name, "an integer");
            }
        }
    }
    void Float(const char* name, float& field) {
        if (const Json* v = Find(name)) {
            double d = v->is_number() ? v->get<double>() : NAN;
            if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max()) {
                field = static_cast<float>(d);
            } else {
                Bad(name, "a finite number");
            }
        }
    }
    void String(const char* name, std::string& field) {
        if (const Json* v = Find(name)) {
            v->is_string() ? void(field = v->get<std::string>()) : Bad(name, "a string");
        }
    }
    void Key(const char* name, ob::KeyCode& field) {
        if (const Json* v = Find(name)) {
            ob::KeyCode key = v->is_string() ? ob::KeyCodeFromName(v->get<std::string>()) : ob::KeyCode::None;
            key != ob::KeyCode::None ? void(field = key) : Bad(name, "a key name");
        }
    }
    template <typename E, size_t N> void Enum(const char* name, E& field, const EnumName<E> (&names)[N]) {
        if (const Json* v = Find(name)) {
            if (v->is_string()) {
                for (const auto& entry : names) {
                    if (entry.name == v->get<std::string>()) {
                        field = entry.value;
                        return;
                    }
                }
            }
            Bad(name, "one of the type's names");
        }
    }
    void Mask(const char* name, ob::LayerMask& field) {
        if (const Json* v = Find(name)) {
            if (v->is_number_unsigned() && v->get<uint64_t>() <= 0xFFFFFFFFu) {
                field.value = static_cast<uint32_t>(v->get<uint64_t>());
            } else {
                Bad(name, "a layer bit mask (0 .. 4294967295)");
            }
        }
    }
    void TemplatePath(const char* name, Tavik_Settings::Template& field) { String(name, field.path); }
    void Clip(const char* name, std::shared_ptr<ob::AudioClip>& field) {
        if (const Json* v = Find(name)) {
            if (!v->is_string()) {
                Bad(name, "a clip resource path");
            } else if (!v->get<std::string>().empty()) {
                field = LoadClip(name, v->get<std::string>());
            }
        }
    }
    void Clips(const char* name, Tavik_Settings::ClipSet& field) {
        const Json* v = Find(name);
        if (v == nullptr) {
            return;
        }
        if (!v->is_array()) {
            Bad(name, "a list of clip resource paths");
            return;
        }
        Tavik_Settings::ClipSet clips;
        for (const Json& item : *v) {
            if (!item.is_string()) {
                Bad(name, "a list of clip resource paths");
                return;
            }
            if (auto clip = LoadClip(name, item.get<std::string>())) {
                clips.push_back(std::move(clip));
            }
        }
        field = std::move(clips);
    }

    const Json* Find(const char* name) const {
        auto found = object.find(name);
        return found != object.end() ? &*found : nullptr;
    }
    void Bad(const char* name, std::string_view expected) const {
        ob::Log::Error(LogCategory, "field '{}{}' is not {}; the default is kept", prefix, name, expected);
    }

private:
    std::shared_ptr<ob::AudioClip> LoadClip(const char* name, const std::string& path) const {
        if (!ob::Resources::Exists(path)) {
            ob::Log::Error(LogCategory, "field '{}{}' names the clip '{}', which no content provides", prefix, name,
                           path);
            return nullptr;
        }
        return ob::Resources::Load<ob::AudioClip>(path);
    }

    const Json& object;
    std::string prefix;
};

void ReadBehavior(FieldReader& r, Tavik_Settings::BehaviorType& b) {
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
}

void ReadBehaviors(FieldReader& r, std::vector<Tavik_Settings::BehaviorType>& presets) {
    const Json* list = r.Find("behaviorTypes");
    if (list == nullptr) {
        return;
    }
    if (!list->is_array()) {
        r.Bad("behaviorTypes", "a list of presets");
        return;
    }
    std::vector<Tavik_Settings::BehaviorType> read;
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& item = (*list)[i];
        Tavik_Settings::BehaviorType preset;
        if (!item.is_object()) {
            ob::Log::Error(LogCategory, "field 'behaviorTypes[{}]' is not a preset object; it gets the defaults", i);
        } else {
            FieldReader pr(item, fmt::format("behaviorTypes[{}].", i));
            ReadBehavior(pr, preset);
        }
        read.push_back(std::move(preset));
    }
    presets = std::move(read);
}

void ReadSettings(FieldReader& r, Tavik_Settings& s) {
    r.Int("controllerSelectedIndex", s.controllerSelectedIndex);
    r.Int("behaviorSelectedIndex", s.behaviorSelectedIndex);
    r.Bool("overrideBehavior", s.overrideBehavior);
    ReadBehaviors(r, s.behaviorTypes);

    r.Bool("overrideFPS", s.overrideFPS);
    r.Float("maxAngularVelocity", s.maxAngularVelocity);
    r.Int("maxFPS", s.maxFPS);
    r.Bool("lockAndUnlockCursor", s.lockAndUnlockCursor);

    r.Enum("controllerType", s.controllerType, ControllerTypeNames);
    r.Enum("mobileController", s.mobileController, MobileControllerNames);
    r.Float("UIButtonSensitivity", s.UIButtonSensitivity);
    r.Float("UIButtonGravity", s.UIButtonGravity);
    r.Float("gyroSensitivity", s.gyroSensitivity);

    r.String("verticalInput", s.verticalInput);
    r.String("horizontalInput", s.horizontalInput);
    r.String("mouseXInput", s.mouseXInput);
    r.String("mouseYInput", s.mouseYInput);

    r.Key("handbrakeKB", s.handbrakeKB);
    r.Key("startEngineKB", s.startEngineKB);
    r.Key("lowBeamHeadlightsKB", s.lowBeamHeadlightsKB);
    r.Key("highBeamHeadlightsKB", s.highBeamHeadlightsKB);
    r.Key("rightIndicatorKB", s.rightIndicatorKB);
    r.Key("leftIndicatorKB", s.leftIndicatorKB);
    r.Key("hazardIndicatorKB", s.hazardIndicatorKB);
    r.Key("shiftGearUp", s.shiftGearUp);
    r.Key("shiftGearDown", s.shiftGearDown);
    r.Key("NGear", s.NGear);
    r.Key("boostKB", s.boostKB);
    r.Key("slowMotionKB", s.slowMotionKB);
    r.Key("stopTimeKB", s.stopTimeKB);
    r.Key("changeCameraKB", s.changeCameraKB);
    r.Key("recordKB", s.recordKB);
    r.Key("playbackKB", s.playbackKB);
    r.Key("lookBackKB", s.lookBackKB);
    r.Key("trailerAttachDetach", s.trailerAttachDetach);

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

    r.TemplatePath("contactParticles", s.contactParticles);
    r.TemplatePath("skidmarksManager", s.skidmarksManager);
    r.TemplatePath("projector", s.projector);
    r.Mask("projectorIgnoreLayer", s.projectorIgnoreLayer);
    r.Bool("useLightsAsVertexLights", s.useLightsAsVertexLights);
    r.Bool("useLightProjectorForLightingEffect", s.useLightProjectorForLightingEffect);
    r.Bool("dontUseAnyParticleEffects", s.dontUseAnyParticleEffects);
    r.Bool("dontUseSkidmarks", s.dontUseSkidmarks);
    r.String("TavikLayer", s.TavikLayer);
    r.Bool("useTelemetry", s.useTelemetry);
    r.TemplatePath("TavikTelemetry", s.TavikTelemetry);

    r.Clips("gearShiftingClips", s.gearShiftingClips);
    r.Clips("crashClipsHigh", s.crashClipsHigh);
    r.Clips("crashClipsLow", s.crashClipsLow);
    r.Clip("reversingClip", s.reversingClip);
    r.Clip("windClip", s.windClip);
    r.Clips("PoliceClips", s.PoliceClips);
    r.Clips("AmbulanceClips", s.AmbulanceClips);
    r.Clip("brakeClip", s.brakeClip);
    r.Clip("indicatorClip", s.indicatorClip);
    r.Clip("NOSClip", s.NOSClip);
    r.Clip("turboClip", s.turboClip);
    r.Clip("blowoutClip", s.blowoutClip);
    r.Clips("exhaustFlameClips", s.exhaustFlameClips);
    r.Float("maxGearShiftingSoundVolume", s.maxGearShiftingSoundVolume);
    r.Float("maxCrashSoundVolume", s.maxCrashSoundVolume);
    r.Float("maxWindSoundVolume", s.maxWindSoundVolume);
    r.Float("maxBrakeSoundVolume", s.maxBrakeSoundVolume);
}

} // namespace

std::shared_ptr<ob::Prefab> Tavik_Settings::Template::Get() const {
    if (!loaded && !path.empty()) {
        loaded = ob::Resources::Load<ob::Prefab>(path);
    }
    return loaded;
}

std::shared_ptr<Tavik_Settings>& Tavik_Settings::Cached() {
    static std::shared_ptr<Tavik_Settings> cached;
    return cached;
}

std::shared_ptr<Tavik_Settings> Tavik_Settings::Instance() {
    std::shared_ptr<Tavik_Settings>& cached = Cached();
    if (!cached) {
        cached = ob::Resources::Load<Tavik_Settings>(ResourcePath);
    }
    return cached;
}

void Tavik_Settings::ResetInstance() { Cached().reset(); }

std::shared_ptr<Tavik_Settings> Tavik_Settings::FromJson(std::string_view text) {
    auto settings = std::make_shared<Tavik_Settings>();
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        ob::Log::Error(LogCategory, "the settings data is not valid JSON ({}); every value is a default", e.what());
        return settings;
    }
    if (!root.is_object()) {
        ob::Log::Error(LogCategory, "the settings data is not a JSON object; every value is a default");
        return settings;
    }
    FieldReader reader(root, "");
    ReadSettings(reader, *settings);
    // A record without presets is a new asset, legitimately without a selection.
    bool namesPresets = root.contains("behaviorTypes") || root.contains("behaviorSelectedIndex");
    if (namesPresets && settings->overrideBehavior &&
        (settings->behaviorSelectedIndex < 0 ||
         static_cast<size_t>(settings->behaviorSelectedIndex) >= settings->behaviorTypes.size())) {
        ob::Log::Error(LogCategory, "behaviorSelectedIndex {} names none of the {} presets; no preset is selected",
                       settings->behaviorSelectedIndex, settings->behaviorTypes.size());
    }
    return settings;
}

const Tavik_Settings::BehaviorType* Tavik_Settings::selectedBehaviorType() const {
    if (!overrideBehavior || behaviorSelectedIndex < 0 ||
        static_cast<size_t>(behaviorSelectedIndex) >= behaviorTypes.size()) {
        return nullptr;
    }
    return &behaviorTypes[static_cast<size_t>(behaviorSelectedIndex)];
}

void RegisterTavikSettings(std::string_view assetPath) {
    ob::Resources::Register<Tavik_Settings>(
        std::string(Tavik_Settings::ResourcePath), [path = std::string(assetPath)]() {
            std::optional<std::string_view> text = ob::EmbeddedAssets::Find(path);
            if (!text) {
                ob::Log::Error(LogCategory, "the settings data file '{}' is missing; every value is a default", path);
                return std::make_shared<Tavik_Settings>();
            }
            return Tavik_Settings::FromJson(*text);
        });
}
