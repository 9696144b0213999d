// The menu's settings: gravity, damage strength, behaviour, controls and quality.
#include "menus/MenuInGame.h"

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/physics/Physics.h"
#include "platform/render/QualitySettings.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/dashboard/Tavik_UIDashboardButton.h"
#include "vehicle/input/Tavik_MobileButtons.h"
#include "vehicle/tuning/CarSettingsManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The limits are written out in these texts, so they have to be changed together with MaxGravity,
// MinGravity, MaxDamage and MinDamage.
constexpr const char* GravityMaxRu = "Максимальное число 2. Попробуйте еще раз.";
constexpr const char* GravityMaxEn = "The maximum number is 2. Please try again.";
constexpr const char* GravityMinRu = "Минимальное число -30. Попробуйте еще раз.";
constexpr const char* GravityMinEn = "The minimum number is -30. Try again.";
constexpr const char* DamageMaxRu = "Максимальное число 30. Попробуйте еще раз.";
constexpr const char* DamageMaxEn = "The maximum number is 30. Please try again.";
constexpr const char* DamageMinRu = "Минимальное число -30. Попробуйте еще раз.";
constexpr const char* DamageMinEn = "The minimum number is -30. Try again.";
constexpr const char* DriftRearRu =
    "Автоматически выбран задний привод. Режим дрифта работает только на заднем приводе.";
constexpr const char* DriftRearEn =
    "Rear wheel drive is automatically selected. Drift mode only works on rear wheel drive.";
constexpr int TouchControlCount = 4;

// The text without surrounding white space and one leading "+", which the number readers refuse.
std::string_view NumberText(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    // A plus followed by a minus is kept, so "+-5" is refused by the number reader instead of
    // passing as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    return text;
}

} // namespace

// Accepts a comma or a point as the decimal mark: " +1,5 " is trimmed to "1,5" and read as 1.5.
// The whole text must be used up, so "9.8m" gives no value.
std::optional<float> MenuInGame::ParseGravity(std::string_view text) {
    std::string number(NumberText(text));
    std::replace(number.begin(), number.end(), ',', '.');
    float value = 0.0f;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    // from_chars also accepts words such as "inf" and "nan", which must not reach the physics;
    // isfinite turns them away.
    if (number.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Reads whole numbers only. "2.5" stops at the point and is refused, and a number too large for
// int comes back as an error, so both give no value.
std::optional<int> MenuInGame::ParseDamage(std::string_view text) {
    const std::string_view number = NumberText(text);
    int value = 0;
    const char* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value);
    if (number.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

void MenuInGame::WriteGravityText(float value) {
    if (inputGravity) {
        // The default format writes the shortest text that reads back as the same float, so no
        // stray digits appear. Setting it without notification keeps the field from reporting this
        // write as a new entry.
        inputGravity->SetTextWithoutNotify(fmt::format("{}", value));
    }
}

// Applies the gravity, rewrites the field and marks the button at the given index; -1 matches no
// button and leaves them all unselected. The loop runs over Buttons, so textsButtons needs at
// least as many entries.
void MenuInGame::ButtonGravity(float value, int index) {
    ob::Physics::SetGravity({0.0f, value, 0.0f});
    WriteGravityText(value);
    for (int i = 0; i < static_cast<int>(Buttons.size()); ++i) {
        const bool selected = i == index;
        if (ob::Image* button = Buttons[static_cast<size_t>(i)].Get()) {
            button->SetColor(selected ? SelectedButton : UnselectedButton);
        }
        if (ob::Text* label = textsButtons[static_cast<size_t>(i)].Get()) {
            label->SetColor(selected ? SelectedText : UnselectedText);
        }
    }
}

// Passes the current vertical gravity back in, so only the selection is cleared.
void MenuInGame::ResetAllButtons() { ButtonGravity(ob::Physics::GetGravity().y, -1); }

// Text that cannot be read falls back to Earth gravity without a notice. A number out of range is
// clamped with one: with an upper limit of 2, "5" becomes 2, and the field shows 2. The return
// value is the gravity actually applied.
float MenuInGame::GravityChange(const std::string& text) {
    const std::optional<float> parsed = ParseGravity(text);
    if (!parsed) {
        Earth();
        return EarthGravity;
    }
    float value = *parsed;
    if (value > MaxGravity) {
        Notice(GravityMaxRu, GravityMaxEn);
        value = MaxGravity;
    } else if (value < MinGravity) {
        Notice(GravityMinRu, GravityMinEn);
        value = MinGravity;
    }
    // The position in this list is passed on as the button index, so its order must match Buttons.
    // The comparison is exact; any other value selects no button.
    constexpr std::array<float, 4> Presets{EarthGravity, MoonGravity, JupiterGravity, SpaceGravity};
    const auto preset = std::find(Presets.begin(), Presets.end(), value);
    ButtonGravity(value, preset != Presets.end() ? static_cast<int>(preset - Presets.begin()) : -1);
    return value;
}

// Unreadable text counts as 0, without a notice. Otherwise the number is clamped, so with an upper
// limit of 30 an entry of "45" is shown, stored and returned as 30.
int MenuInGame::DamageChange(const std::string& text) {
    int value = ParseDamage(text).value_or(0);
    if (value > MaxDamage) {
        Notice(DamageMaxRu, DamageMaxEn);
        value = MaxDamage;
    } else if (value < MinDamage) {
        Notice(DamageMinRu, DamageMinEn);
        value = MinDamage;
    }
    if (inputDamage) {
        inputDamage->SetTextWithoutNotify(std::to_string(value));
    }
    GameState::Settings().DamageMultiplier = value;
    return value;
}

void MenuInGame::SetBehavior(int index) {
    ob::Prefs::SetInt(LastBehaviorKey, index);
    Tavik::SetBehavior(index, false);
}

// Drift needs rear-wheel drive, so a player car with another drive is switched over. The helper
// buttons are checked again after any change of behaviour, whether or not the drive was altered.
void MenuInGame::BehaviorChanged() {
    Tavik_CarControllerV3* car = PlayerCar();
    if (CarSettingsManager::DriftSelected() && car != nullptr &&
        car->wheelTypeChoise != Tavik_CarControllerV3::WheelType::RWD && settingsManager) {
        // Rear goes on before front goes off, so the two toggles are not both off in between.
        settingsManager->RearToggleFromScript(true);
        settingsManager->FrontToggleFromScript(false);
        settingsManager->FastApplyRide();
        // The count is kept in the preferences, so the limit spans sessions. It rises only when
        // the notice is really shown, which requires AllSettCar to be open; with a limit of 3 the
        // notice appears three times.
        const int shown = ob::Prefs::GetInt(DriftHelperKey, 0);
        if (Shown(AllSettCar) && shown != DriftNoticeLimit) {
            ob::Prefs::SetInt(DriftHelperKey, shown + 1);
            Notice(DriftRearRu, DriftRearEn);
        }
    }
    for (const ob::Ref<Tavik_UIDashboardButton>& button : buttonsHelpers) {
        if (button) {
            button->Check();
        }
    }
}

void MenuInGame::SetController(int index) {
    Tavik::SetController(index);
    // The buttons are refreshed after the controller is set, so that their update works from the
    // new choice.
    for (Tavik_MobileButtons* buttons : ob::FindObjectsOfType<Tavik_MobileButtons>()) {
        buttons->ButtonsStateUpdate();
    }
}

void MenuInGame::SetMobileController(int index) {
    // Tested before the cast, which would otherwise turn any number into a MobileController value.
    if (index < 0 || index >= TouchControlCount) {
        return;
    }
    Tavik::SetMobileController(static_cast<Tavik_Settings::MobileController>(index));
}

void MenuInGame::SetQuality(int index) { ob::QualitySettings::SetQualityLevel(index); }

void MenuInGame::Quit() { ob::Engine::Instance().RequestQuit(); }
