#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Signal.h"

#include <string>
#include <vector>

namespace ob {
class Dropdown;
}

// The game's dropdown in its least form: the toolkit's dropdown beneath, with the game's options
// (a Russian and an English name, a catalogue id and an advert flag per option), the custom entry
// at index -1 and the value rules of the full control. The full control (own list, marks, fades)
// replaces it with the same calls.
class CustomDropdown final : public ob::Behaviour {
    OB_COMPONENT(CustomDropdown)

    struct OptionData {
        std::string m_Text;
        // This is the option the caption shows.
        bool m_Selected = false;
        // A car unlocked by a rewarded advert.
        bool m_NeedAd = false;
        std::string m_RussianName;
        std::string m_EnglishName;
        // The catalogue id of a car, or another id.
        std::string m_IndividualName;
    };

    CustomDropdown() = default;
    // A copy (Instantiate) has no listeners and is connected to its own dropdown when it wakes.
    CustomDropdown(const CustomDropdown& other)
        : ob::Behaviour(other), dropdown(other.dropdown), m_Value(other.m_Value), m_Options(other.m_Options) {}

    // The toolkit dropdown that shows the list; taken from its own object when it wakes, if unset.
    ob::Ref<ob::Dropdown> dropdown;
    // -1 is the custom entry.
    int m_Value = 0;
    std::vector<OptionData> m_Options;
    // Raised with the new value by SetValue with the callback and by a choice in the open list.
    ob::Signal<int> m_OnValueChanged;

    std::vector<OptionData>& options() { return m_Options; }
    int value() const { return m_Value; }
    // Setting notifies.
    void value(int newValue) { SetValue(newValue, true, false); }
    // Clamps to -1..count-1 (-1 without options); the same value, or no options, changes nothing
    // unless forced.
    void SetValue(int newValue, bool sendCallback, bool forceupdate);
    void SetValueWithoutNotify(int newValue) { SetValue(newValue, false, false); }
    // The options' texts in the language setting, the shown option marked, the caption refreshed.
    void RefreshShownValue();
    // Closes the open option list, if there is one.
    void Hide();
    bool IsExpanded() const;

    void Awake() override;
    void OnDestroy() override;

private:
    void Connect();
    ob::SignalConnection picked;
};
