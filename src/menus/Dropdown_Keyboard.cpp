/*
 * Ties the keyboard entry of a CustomDropdown to the state of the hardware. Start decides once: on
 * iOS it edits the option list and destroys this component, elsewhere it starts a routine that
 * repeats UpdateUIAvailable. That method handles two things apart from each other: the visible
 * items, touched only while the list is expanded, and the stored value, corrected whether the list
 * is open or closed.
 */
#include "menus/Dropdown_Keyboard.h"

#include "core/GameState.h"
#include "menus/CustomDropdown.h"
#include "platform/core/GameObject.h"
#include "platform/input/DevicePlatform.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "vehicle/input/InputManager.h"

#include <algorithm>
#include <string>

void Dropdown_Keyboard::Start() {
    dropdown = GetGameObject()->GetComponent<CustomDropdown>();
    if (ob::DevicePlatform::Current().IsIOS()) {
        if (CustomDropdown* own = dropdown.Get()) {
            auto& options = own->m_Options;
            auto keyboard = std::find_if(options.begin(), options.end(), [](const OptionData& option) {
                return option.m_IndividualName == CustomDropdown::KeyboardId;
            });
            if (keyboard != options.end()) {
                options.erase(keyboard);
            }
            own->RefreshShownValue();
        }
        // The return keeps the routine from being started on a component that is being destroyed.
        ob::Destroy(this);
        return;
    }
    StartRoutine(CheckPeriodically());
}

ob::Routine Dropdown_Keyboard::CheckPeriodically() {
    while (true) {
        // Checking comes before waiting, so the first result does not take CheckSeconds to appear.
        UpdateUIAvailable();
        co_await ob::WaitRealSeconds{CheckSeconds};
    }
}

void Dropdown_Keyboard::UpdateUIAvailable() {
    CustomDropdown* own = dropdown.Get();
    if (own == nullptr) {
        return;
    }
    const bool connected = InputManager::IsKeyboardConnected();
    if (own->IsExpanded()) {
        const std::string name = GameState::Settings().Language == "RU" ? KeyboardRu : KeyboardEn;
        for (const ob::Ref<DropdownItem>& item : own->m_Items) {
            if (!item || item->m_IndividualName != CustomDropdown::KeyboardId) {
                continue;
            }
            if (ob::Text* label = item->m_Text.Get()) {
                // The caption is rebuilt from the plain name on each pass, so colour tags never
                // pile up.
                label->SetText(connected ? name : std::string(GreyOpen) + name + GreyClose);
            }
            if (ob::Toggle* toggle = item->m_Toggle.Get()) {
                toggle->SetInteractable(connected);
            }
        }
    }
    const int chosen = own->m_Value;
    if (!connected && chosen >= 0 && chosen < static_cast<int>(own->m_Options.size()) &&
        own->m_Options[static_cast<size_t>(chosen)].m_IndividualName == CustomDropdown::KeyboardId) {
        own->SetValue(0, true, true);
    }
}
