/*
 * Keeps a value and an option list of its own and mirrors them into a toolkit dropdown. A choice
 * made there arrives through the connected signal and goes to SetValue, which clamps and stores
 * it, rebuilds the toolkit's options and only then tells the listeners. Without a toolkit dropdown
 * the value and the option texts are still kept up to date.
 */
#include "core/CustomDropdown.h"

#include "core/GameState.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Dropdown.h"

#include <algorithm>

namespace {

constexpr const char* CustomRu = "Пользоват.";
constexpr const char* CustomEn = "Custom";

} // namespace

void CustomDropdown::Awake() {
    if (!dropdown) {
        dropdown = GetGameObject()->GetComponent<ob::Dropdown>();
    }
    Connect();
    RefreshShownValue();
}

void CustomDropdown::OnDestroy() {
    if (dropdown) {
        dropdown->onValueChanged.Disconnect(picked);
    }
    picked = {};
}

void CustomDropdown::Connect() {
    // A second connection would handle one choice twice.
    if (!dropdown || picked.IsValid()) {
        return;
    }
    ob::Ref<CustomDropdown> self(this);
    picked = dropdown->onValueChanged.Connect([self](int index) {
        if (self) {
            self->SetValue(index, true, false);
        }
    });
}

void CustomDropdown::SetValue(int newValue, bool sendCallback, bool forceupdate) {
    if (!forceupdate && (newValue == m_Value || m_Options.empty())) {
        return;
    }
    const int last = static_cast<int>(m_Options.size()) - 1;
    // With 3 options `last` is 2, so 7 becomes 2 and -5 becomes -1; a forced call without options
    // gives -1.
    m_Value = std::clamp(newValue, -1, std::max(last, -1));
    RefreshShownValue();
    if (sendCallback) {
        m_OnValueChanged.Emit(m_Value);
    }
}

void CustomDropdown::RefreshShownValue() {
    const bool russian = GameState::Settings().Language == "RU";
    // A stored value beyond the list, say 5 with 3 options, shows index 2 while m_Value stays 5.
    const int shown = m_Options.empty() || m_Value < 0 ? -1 : std::min<int>(m_Value, int(m_Options.size()) - 1);
    for (size_t i = 0; i < m_Options.size(); ++i) {
        OptionData& option = m_Options[i];
        if (russian) {
            option.m_Text = option.m_RussianName;
        } else if (!option.m_EnglishName.empty()) {
            option.m_Text = option.m_EnglishName;
        }
        option.m_Selected = static_cast<int>(i) == shown;
    }
    if (!dropdown) {
        return;
    }
    dropdown->options.clear();
    for (const OptionData& option : m_Options) {
        dropdown->options.push_back({option.m_Text, nullptr});
    }
    // Appended after the real options so that their indices still match m_Options; the next
    // refresh drops it once a real option is shown.
    if (shown < 0) {
        // The custom entry reads as a name of its own in the caption.
        dropdown->options.push_back({russian ? CustomRu : CustomEn, nullptr});
        dropdown->SetValueWithoutNotify(static_cast<int>(dropdown->options.size()) - 1);
    } else {
        dropdown->SetValueWithoutNotify(shown);
    }
    dropdown->RefreshShownValue();
}

bool CustomDropdown::IsExpanded() const { return dropdown && dropdown->IsExpanded(); }

void CustomDropdown::Hide() {
    if (dropdown && dropdown->IsExpanded()) {
        dropdown->Hide();
    }
}
