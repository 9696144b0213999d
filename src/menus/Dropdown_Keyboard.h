#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/core/Routine.h"

class CustomDropdown;

// The keyboard entry (id "Keyboard") of the controls dropdown, beside that dropdown. On the other
// mobile platform the entry is removed. Elsewhere, every CheckSeconds of real time and whenever the
// list opens, the open list's entry is greyed out and cannot be chosen while no keyboard is
// connected, and a keyboard choice falls back to option 0 (the touch buttons).
class Dropdown_Keyboard final : public ob::Behaviour {
    OB_COMPONENT(Dropdown_Keyboard)

    ob::Ref<CustomDropdown> dropdown; // its own object's dropdown, taken at the first frame

    static constexpr float CheckSeconds = 2.0f; // real time between checks
    static constexpr const char* KeyboardRu = "Клавиатура";
    static constexpr const char* KeyboardEn = "Keyboard";
    static constexpr const char* GreyOpen = "<color=#575757>";
    static constexpr const char* GreyClose = "</color>";

    // Refreshes the open list's keyboard entry and leaves a keyboard choice without a keyboard.
    void UpdateUIAvailable();

    void Start() override;

private:
    ob::Routine CheckPeriodically();
};
