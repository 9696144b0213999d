/*
 * Turns what the player types and toggles on the tuning panel into the current car's values, and
 * adjusts the forward grip in the ground table to the motor force. OpenMenu first fills the
 * current values from the store or from the car's factory data, then writes them into the widgets.
 * Edits go the other way: they are parsed, held to a range, written back without firing the
 * handler again and kept; suspension edits also reach the wheels at once. Awake has to run first,
 * since it picks the ground table and completes the standard stiffness list that the ground
 * methods depend on.
 */
#include "vehicle/tuning/CarSettingsManager.h"

#include "core/GameState.h"
#include "core/InGameMenu.h"
#include "core/UnscaledTimeAnimationController.h"
#include "platform/core/AnimationClip.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Prefs.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/tuning/DataSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view LogCategory = "CarSettingsManager";

// The result is a view into the caller's text, so that text must outlive it.
std::string_view Trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A stored "True"/"False"; anything else keeps the fallback.
bool ParseBool(const std::string& text, bool fallback) {
    if (text == "True") {
        return true;
    }
    if (text == "False") {
        return false;
    }
    return fallback;
}

// The shortest text that reads back as the same float, with a point whatever the locale: 2.0 gives
// "2" and 0.1 gives "0.1". ResetWheels relies on this when it sends numbers through the text
// handlers.
std::string FormatSuspension(float value) { return fmt::format("{}", value); }

} // namespace

// ---- parsing ----

int CarSettingsManager::ParseWholeNumber(std::string_view text) {
    text = Trim(text);
    // from_chars accepts a minus but no plus, so a leading plus is dropped by hand: " +250 " reads
    // as 250.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    // The end pointer shows whether the whole text was used: "12.5" stops at the point and so
    // counts as 0, not as 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overlong text is as unreadable as letters: both count as 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

std::optional<float> CarSettingsManager::ParseSuspension(std::string_view text) {
    // Works on a copy because the separators are replaced in place. "1,5" becomes 1.5, while
    // "1,234.5" turns into "1.234.5", stops at the second point and is refused.
    std::string normal(Trim(text));
    // Both separators are the decimal point.
    std::replace(normal.begin(), normal.end(), ',', '.');
    std::string_view view = normal;
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // "nan" and "inf" read as numbers but are none a wheel can take.
    if (view.empty() || error != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Maps a changed motor force to a factor that is 1 at the factory value. Above it the factor
// climbs in a straight line to 3 at MaxMotorForce; below it is the plain ratio. With a top of 2000
// and a factory force of 1000, 1500 gives 1 + 2 * 0.5 = 2 and 500 gives 0.5.
float CarSettingsManager::GetScaleFactor(float originalValue, float modifiedValue) {
    const float o = originalValue, m = modifiedValue;
    if (o <= m) {
        // A factory force at or above the panel's top leaves no room to raise it: unchanged is 1,
        // where the plain formula divides 0 by 0 and makes every gear ratio NaN.
        const float room = static_cast<float>(MaxMotorForce) - o;
        if (room <= 0.0f) {
            return 1.0f;
        }
        return 1.0f + 2.0f * ob::Mathf::Clamp01(std::fabs(m - o) / room);
    }
    // Only a modified force below the original gets here; the test keeps a zero or negative
    // original from being the divisor.
    return o > 0.0f ? ob::Mathf::Clamp01(m / o) : 1.0f;
}

bool CarSettingsManager::DriftSelected() {
    // Missing settings or no selected behaviour count as not drifting.
    const std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    const Tavik_Settings::BehaviorType* behaviour = settings ? settings->selectedBehaviorType() : nullptr;
    return behaviour != nullptr && behaviour->behaviorName == "Drift";
}

// Saved values are kept apart per car by appending its name, so renaming a car orphans what was
// stored for it. With no car chosen the key is the bare word.
std::string CarSettingsManager::Key(std::string_view word) const {
    const DataSettings* data = nowCarSettings.Get();
    return std::string(word) + (data != nullptr ? data->carName : std::string());
}

bool CarSettingsManager::Russian() const { return GameState::Settings().Language == "RU"; }

// ---- notice ----

void CarSettingsManager::Message(const std::string& messageRU, const std::string& messageEN) {
    if (ob::GameObject* notice = MassageObj.Get()) {
        notice->SetActive(true);
    }
    if (ob::Text* text = MessageText.Get()) {
        text->SetText(Russian() ? messageRU : messageEN);
    }
    ob::Animation* animation = AnimationMassage.Get();
    UnscaledTimeAnimationController* controller = AnimationControllerProvider::AnimationController();
    if (animation == nullptr || controller == nullptr) {
        return;
    }
    // Stopping and setting the time to 0 makes a notice that arrives during another one play from
    // its beginning.
    controller->Stop(animation);
    if (ob::AnimationState* state = animation->GetState(NoticeClip)) {
        state->time = 0.0f;
    }
    controller->Play(animation, NoticeClip, 1.0f);
}

// Takes the clip back to its start before hiding the notice. Without a shared controller the
// animation is rewound directly.
void CarSettingsManager::ExitMassage() {
    if (ob::Animation* animation = AnimationMassage.Get()) {
        if (UnscaledTimeAnimationController* controller = AnimationControllerProvider::AnimationController()) {
            controller->StopAndRewind(animation);
        } else {
            animation->Rewind();
        }
    }
    if (ob::GameObject* notice = MassageObj.Get()) {
        notice->SetActive(false);
    }
}

// ---- wake ----

void CarSettingsManager::Awake() {
    // A table that was already assigned is kept; the shared one is only the fallback.
    if (!groundMaterials) {
        groundMaterials = Tavik_GroundMaterials::instance();
    }
    const size_t count = groundMaterials->frictions.size();
    if (ListStandartForward.size() < count) {
        ob::Log::Warning(LogCategory,
                         "{} standard forward stiffness values for {} grounds; the rest are the table's own",
                         ListStandartForward.size(), count);
        // With three listed values and five grounds, entries 3 and 4 are copied from the table.
        // This has to happen before SetGroundValues raises any stiffness, or the raised figures
        // would be recorded as standard.
        for (size_t i = ListStandartForward.size(); i < count; ++i) {
            ListStandartForward.push_back(groundMaterials->frictions[i].forwardStiffness);
        }
    }
    // Needed because the table outlasts a single panel and may still hold raised values.
    ForwardSetDefualt();
    ResetHaveCars();
}

// Only the record of which cars have values is cleared. The numbers in Prefs are not touched here,
// but GetValues ignores them until the car is marked again.
void CarSettingsManager::ResetHaveCars() { GameState::Vehicles().Clear(); }

bool CarSettingsManager::CheckHaveCarOnData() const {
    const DataSettings* data = nowCarSettings.Get();
    return data != nullptr && GameState::Vehicles().HasValues(data->carName);
}

void CarSettingsManager::ChangeHaveCarOnData(bool value) {
    if (const DataSettings* data = nowCarSettings.Get()) {
        GameState::Vehicles().SetHasValues(data->carName, value);
    }
}

// ---- panel ----

void CarSettingsManager::OpenMenu() {
    // The values are read before the texts are updated, because UpdateAllText shows whatever the
    // fields hold at that moment.
    if (nowCarSettings && nowCar) {
        GetValues();
        UpdateAllText();
    }
}

// Fills the current values from one of two sources: the store when the car is marked as having
// values, otherwise its factory data. Without a car everything stays as it was.
void CarSettingsManager::GetValues() {
    const DataSettings* data = nowCarSettings.Get();
    if (data == nullptr) {
        return;
    }
    const bool drift = DriftSelected();
    if (CheckHaveCarOnData()) {
        // The store may be damaged or edited by hand: what it gives is held to the panel's ranges,
        // so no car ever gets 99999 N·m or a NaN ride height from it.
        NowMotorForce =
            std::clamp(ob::Prefs::GetInt(Key("NowMotorForce"), data->defualtMotorForce), MinMotorForce, MaxMotorForce);
        NowMaxSpeed =
            std::clamp(ob::Prefs::GetInt(Key("NowMaxSpeed"), data->defualtMaxSpeed), MinTopSpeed, MaxTopSpeed);
        NowBrakeForce =
            std::clamp(ob::Prefs::GetInt(Key("NowBrakeForce"), data->defualtBrakeForce), MinBrakeForce, MaxBrakeForce);
        const bool custom = data->wheelsSupsensionCustom.customSuspension;
        // A car with its own suspension replaces both ends of the common range. SuspensionChange
        // picks its range the same way, and the two must agree or a value accepted there would
        // change on reading.
        const float low = custom ? static_cast<float>(data->wheelsSupsensionCustom.minValue) : MinSuspension;
        const float high = custom ? static_cast<float>(data->wheelsSupsensionCustom.maxValue) : MaxSuspension;
        auto suspension = [&](std::string_view word, float factory) {
            const float stored = ob::Prefs::GetFloat(Key(word), factory);
            // NaN compares false with both bounds and would pass through clamp, so it is caught
            // first and the factory height used. The min and max put the bounds in order, as clamp
            // requires: a custom range written as 6 to 2 works as 2 to 6.
            return std::isfinite(stored) ? std::clamp(stored, std::min(low, high), std::max(low, high)) : factory;
        };
        NowFrontSuspension = suspension("NowFrontSuspension", data->defualtFrontSuspension);
        NowBackSuspension = suspension("NowBackSuspension", data->defualtBackSuspension);
        // Drift mode is rear drive only, so the stored axles are not read.
        if (drift) {
            Rear = true;
            Front = false;
        } else {
            // Text that is neither of the two stored words falls back to the car's own drive.
            Rear = ParseBool(ob::Prefs::GetString(Key("Rear")), data->Rear);
            Front = ParseBool(ob::Prefs::GetString(Key("Front")), data->Front);
        }
        // Comes after NowMotorForce has been set, since the extra grip is computed from it.
        SetGroundValues();
        return;
    }
    NowMotorForce = data->defualtMotorForce;
    NowMaxSpeed = data->defualtMaxSpeed;
    NowBrakeForce = data->defualtBrakeForce;
    NowFrontSuspension = data->defualtFrontSuspension;
    NowBackSuspension = data->defualtBackSuspension;
    Rear = drift ? true : data->Rear;
    Front = drift ? false : data->Front;
    // The factory force earns no extra grip, so any left by a previous car is taken away.
    ForwardSetDefualt();
}

// Copies the current values into the widgets, each of which may be absent. Fields are set without
// notification, as otherwise showing a value would run its edit handler.
void CarSettingsManager::UpdateAllText() {
    const bool ru = Russian();
    // The limits in these tips are fixed text and have to be changed together with the Min and Max
    // constants.
    if (ob::Text* t = tipMotor.Get()) {
        t->SetText(ru ? "(от 100 до 2000)" : "(100 to 2000)");
    }
    if (ob::Text* t = tipMaxSpeed.Get()) {
        t->SetText(ru ? "(от 1 до 400)" : "(1 to 400)");
    }
    if (ob::Text* t = tipBrakingForce.Get()) {
        t->SetText(ru ? "(от 100 до 6000)" : "(100 to 6000)");
    }
    if (ob::InputField* f = supsensionFront.Get()) {
        f->SetTextWithoutNotify(FormatSuspension(NowFrontSuspension));
    }
    if (ob::InputField* f = supsensionBack.Get()) {
        f->SetTextWithoutNotify(FormatSuspension(NowBackSuspension));
    }
    // Passing the current value back in leaves it unchanged, but also refreshes the toggle and the
    // menu's flag for a car with no driven axle.
    FrontToggleFromScript(Front);
    RearToggleFromScript(Rear);
    if (ob::InputField* f = forceMotorText.Get()) {
        f->SetTextWithoutNotify(std::to_string(NowMotorForce));
    }
    if (ob::InputField* f = forceBrakeText.Get()) {
        f->SetTextWithoutNotify(std::to_string(NowBrakeForce));
    }
    if (ob::InputField* f = maxSpeedText.Get()) {
        f->SetTextWithoutNotify(std::to_string(NowMaxSpeed));
    }
    std::string hint = ru ? "от 0 до 6" : "0 to 6";
    if (const DataSettings* data = nowCarSettings.Get();
        data != nullptr && data->wheelsSupsensionCustom.customSuspension) {
        const std::string min = std::to_string(data->wheelsSupsensionCustom.minValue);
        const std::string max = std::to_string(data->wheelsSupsensionCustom.maxValue);
        hint = ru ? "от " + min + " до " + max : min + " to " + max;
    }
    for (ob::Text* t : {tipSuspensionFront.Get(), tipSuspensionBack.Get()}) {
        if (t != nullptr) {
            t->SetText(hint);
        }
    }
}

namespace {

// The limits and messages of one number field. The two pointers refer to flags in the panel
// itself, so a notice already given is remembered between edits.
struct NumberField {
    int min, max;
    bool *maxShown, *minShown;
    const char *maxRu, *maxEn, *minRu, *minEn;
};

} // namespace

// The three number fields share one rule: clamp, show, notice once per limit.
static int ApplyNumberField(CarSettingsManager& panel, const NumberField& field, const std::string& text,
                            ob::InputField* input) {
    // Unreadable text arrives here as 0 and so ends at the minimum: "abc" in the motor field
    // becomes 100, with the notice for the lower limit.
    const int typed = CarSettingsManager::ParseWholeNumber(text);
    int value = typed;
    // A number exactly on a limit is accepted without a notice.
    if (typed > field.max) {
        value = field.max;
        if (!*field.maxShown) {
            *field.maxShown = true;
            panel.Message(field.maxRu, field.maxEn);
        }
    } else if (typed < field.min) {
        value = field.min;
        if (!*field.minShown) {
            *field.minShown = true;
            panel.Message(field.minRu, field.minEn);
        }
    }
    if (input != nullptr) {
        input->SetTextWithoutNotify(std::to_string(value));
    }
    return value;
}

// Stores the force only; the ground table follows when SetGroundValues runs.
void CarSettingsManager::MotorChange(const std::string& text) {
    NowMotorForce = ApplyNumberField(
        *this,
        {MinMotorForce, MaxMotorForce, &MaxMotor, &MinMotor, "Максимальное число 2 000. Попробуйте еще раз.",
         "The maximum number is 2 000. Please try again.", "Минимальное число 100. Попробуйте еще раз.",
         "The minimum number is 100. Try again."},
        text, forceMotorText.Get());
}

void CarSettingsManager::maxSpeed(const std::string& text) {
    NowMaxSpeed =
        ApplyNumberField(*this,
                         {MinTopSpeed, MaxTopSpeed, &MaxSpeed, &MinSpeed, "Максимальное число 400. Попробуйте еще раз.",
                          "The maximum number is 400. Please try again.", "Минимальное число 1. Попробуйте еще раз.",
                          "The minimum number is 1. Try again."},
                         text, maxSpeedText.Get());
    // The text is parsed again to tell an accepted number from a clamped one. Typing 500 stores
    // 400, the two differ, and the arcade hint does not replace the limit notice.
    const int typed = ParseWholeNumber(text);
    const DataSettings* data = nowCarSettings.Get();
    if (data != nullptr && typed == NowMaxSpeed && NowMaxSpeed > data->defualtMaxSpeed &&
        ob::Prefs::GetInt(HelperArkadaKey) != 1) {
        // The mark goes into Prefs under a key without the car's name, so the hint is given once
        // for all cars.
        ob::Prefs::SetInt(HelperArkadaKey, 1);
        Message("Если вы хотите добиться <color=#FF3434>мега</color> высокой скорости, включите дополнительно "
                "<color=#FF3434>аркадный режим</color> в общих настройках.",
                "If you want to achieve <color=#FF3434>mega</color> high speed, enable optional "
                "<color=#FF3434>arcade mode</color> in the general settings.");
    }
}

void CarSettingsManager::brakeForce(const std::string& text) {
    NowBrakeForce = ApplyNumberField(
        *this,
        {MinBrakeForce, MaxBrakeForce, &MaxBrake, &MinBrake, "Максимальное число 6 000. Попробуйте еще раз.",
         "The maximum number is 6 000. Please try again.", "Минимальное число 100. Попробуйте еще раз.",
         "The minimum number is 100. Try again."},
        text, forceBrakeText.Get());
}

void CarSettingsManager::FrontChange(const std::string& text) { SuspensionChange(text, true); }
void CarSettingsManager::BackChange(const std::string& text) { SuspensionChange(text, false); }

// Handles both axles; the reference below selects the value that is read, shown and finally
// overwritten.
void CarSettingsManager::SuspensionChange(const std::string& text, bool front) {
    float& current = front ? NowFrontSuspension : NowBackSuspension;
    ob::InputField* field = (front ? supsensionFront : supsensionBack).Get();
    // An emptied field stands for the present value and takes the same path as typed text, so the
    // field is filled again and the wheels are applied.
    const std::string typed = Trim(text).empty() ? FormatSuspension(current) : text;
    const std::optional<float> parsed = ParseSuspension(typed);
    // Unreadable text puts the old number back and leaves the wheels alone, unlike the
    // whole-number fields, which fall to their minimum.
    if (!parsed) {
        if (field != nullptr) {
            field->SetTextWithoutNotify(FormatSuspension(current));
        }
        return;
    }
    const DataSettings* data = nowCarSettings.Get();
    const bool custom = data != nullptr && data->wheelsSupsensionCustom.customSuspension;
    const float low = custom ? static_cast<float>(data->wheelsSupsensionCustom.minValue) : MinSuspension;
    const float high = custom ? static_cast<float>(data->wheelsSupsensionCustom.maxValue) : MaxSuspension;
    const std::string lowText = custom ? std::to_string(data->wheelsSupsensionCustom.minValue) : "0";
    const std::string highText = custom ? std::to_string(data->wheelsSupsensionCustom.maxValue) : "6";
    float value = *parsed;
    // With a custom range of 2 to 5, "7,5" is read as 7.5 and held to 5. The notice flags are
    // shared by both axles, so reaching the upper limit at the front also uses up the notice for
    // the back.
    if (value > high) {
        value = high;
        if (!MaxNumberWheel) {
            MaxNumberWheel = true;
            Message("Максимальное число " + highText + ". Попробуйте еще раз.",
                    "The maximum number is " + highText + ". Please try again.");
        }
    } else if (value < low) {
        value = low;
        if (!MinNumberWheel) {
            MinNumberWheel = true;
            Message("Минимальное число " + lowText + ". Попробуйте еще раз.",
                    "The minimum number is " + lowText + ". Please try again.");
        }
    }
    if (field != nullptr) {
        field->SetTextWithoutNotify(FormatSuspension(value));
    }
    // Stored before ApplyWheels, which is given no argument and so cannot receive the new height
    // directly.
    current = value;
    ApplyWheels();
}

// ---- axles ----

void CarSettingsManager::PressFrontToggle(bool value) {
    // Drift mode refuses the change and puts the toggle back to off. Doing so without notification
    // keeps this handler from being entered again.
    if (DriftSelected()) {
        Message("Нельзя изменить привод в дрифт режиме. Смените режим в общих настройках.",
                "You cannot change the drive in drift mode. Change the mode in the general settings.");
        if (ob::Toggle* t = FrontToggle.Get()) {
            t->SetIsOnWithoutNotify(false);
        }
        return;
    }
    Front = value;
    if (InGameMenu* menu = menuManager.Get()) {
        // Both handlers recompute this from the two axles together, so the order in which they are
        // switched does not matter.
        menu->noRearAndNoFront = !Front && !Rear;
    }
}

void CarSettingsManager::PressRearToggle(bool value) {
    if (DriftSelected()) {
        Message("Нельзя изменить привод в дрифт режиме. Смените режим в общих настройках.",
                "You cannot change the drive in drift mode. Change the mode in the general settings.");
        if (ob::Toggle* t = BackToggle.Get()) {
            // The rear axle is the driven one in drift mode, so here the toggle returns to on.
            t->SetIsOnWithoutNotify(true);
        }
        return;
    }
    Rear = value;
    if (InGameMenu* menu = menuManager.Get()) {
        menu->noRearAndNoFront = !Front && !Rear;
    }
}

// Sets the axle from code: unlike PressFrontToggle it has no drift check and shows no message, so
// the caller must pass a value that suits the mode.
void CarSettingsManager::FrontToggleFromScript(bool value) {
    if (ob::Toggle* t = FrontToggle.Get()) {
        t->SetIsOnWithoutNotify(value);
    }
    Front = value;
    if (InGameMenu* menu = menuManager.Get()) {
        menu->noRearAndNoFront = !Front && !Rear;
    }
}

void CarSettingsManager::RearToggleFromScript(bool value) {
    if (ob::Toggle* t = BackToggle.Get()) {
        t->SetIsOnWithoutNotify(value);
    }
    Rear = value;
    if (InGameMenu* menu = menuManager.Get()) {
        menu->noRearAndNoFront = !Front && !Rear;
    }
}

// Returns both axles to the car's own drive through the same handlers a press uses, so in drift
// mode the change is refused with the usual message.
void CarSettingsManager::ResetRideWheel() {
    const DataSettings* data = nowCarSettings.Get();
    if (data == nullptr) {
        return;
    }
    // A toggle that already shows the value fires nothing, so its handler is called directly.
    const bool front = data->Front, rear = data->Rear;
    if (ob::Toggle* t = FrontToggle.Get(); t != nullptr && t->GetIsOn() != front) {
        t->SetIsOn(front);
    } else {
        PressFrontToggle(front);
    }
    if (ob::Toggle* t = BackToggle.Get(); t != nullptr && t->GetIsOn() != rear) {
        t->SetIsOn(rear);
    } else {
        PressRearToggle(rear);
    }
}

// Resets the drive and the three whole numbers, then redraws the panel. Suspension is left to
// ResetWheels.
void CarSettingsManager::ResetRideAndValues() {
    ResetRideWheel();
    if (const DataSettings* data = nowCarSettings.Get()) {
        NowMotorForce = data->defualtMotorForce;
        NowMaxSpeed = data->defualtMaxSpeed;
        NowBrakeForce = data->defualtBrakeForce;
    }
    UpdateAllText();
}

// The factory heights are sent as text through the edit handlers, so they are clamped, shown and
// applied to the wheels just like typed ones.
void CarSettingsManager::ResetWheels() {
    if (const DataSettings* data = nowCarSettings.Get()) {
        FrontChange(FormatSuspension(data->defualtFrontSuspension));
        BackChange(FormatSuspension(data->defualtBackSuspension));
    }
}

// ---- grounds ----

void CarSettingsManager::SetStandartGrounds() { ForwardSetDefualt(); }

// Writes the standard values back into the table. The loop ends at the shorter of the two lists,
// so a ground without a standard value keeps what it has.
void CarSettingsManager::ForwardSetDefualt() {
    if (!groundMaterials) {
        return;
    }
    auto& frictions = groundMaterials->frictions;
    for (size_t i = 0; i < frictions.size() && i < ListStandartForward.size(); ++i) {
        frictions[i].forwardStiffness = ListStandartForward[i];
    }
}

void CarSettingsManager::SetGroundValues() {
    const DataSettings* data = nowCarSettings.Get();
    // Without a car or a ground table, or with a force no higher than the factory one, no grip is
    // added.
    if (data == nullptr || !groundMaterials || NowMotorForce <= data->defualtMotorForce) {
        ForwardSetDefualt();
        return;
    }
    // Up to 1500 N·m above the factory force, every 900 N·m add one to the tyres' forward grip.
    constexpr int MaxExtraForce = 1500;
    constexpr float ExtraForcePerStiffness = 900.0f;
    // With a factory force of 400, a setting of 1300 gives 900 / 900 = 1, and 2000 is held to 1500
    // / 900, about 1.67. The cast comes before the division, because whole-number division would
    // drop the fraction.
    const float g = static_cast<float>(std::min(std::max(NowMotorForce - data->defualtMotorForce, 1), MaxExtraForce)) /
                    ExtraForcePerStiffness;
    auto& frictions = groundMaterials->frictions;
    for (size_t i = 0; i < frictions.size() && i < ListStandartForward.size(); ++i) {
        // Added to the standard value and not to the present one, so repeated calls do not pile
        // up.
        frictions[i].forwardStiffness = ListStandartForward[i] + g;
    }
}
