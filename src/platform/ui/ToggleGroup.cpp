/*
 * Coordinates a set of toggles so that turning one on turns the others off. Toggles add and remove
 * themselves and report when they go on; the group then changes the others directly. The start-up
 * check repairs a set with none or several on, relying on registration order to choose which
 * stays.
 */
#include "platform/ui/ToggleGroup.h"

#include "platform/ui/Toggle.h"

#include <algorithm>

namespace ob {

void ToggleGroup::RegisterToggle(Toggle* toggle) {
    if (std::find(toggles.begin(), toggles.end(), toggle) == toggles.end()) {
        toggles.emplace_back(toggle);
    }
}

void ToggleGroup::UnregisterToggle(Toggle* toggle) {
    // Also drops references whose toggle is gone.
    std::erase_if(toggles, [&](const Ref<Toggle>& t) { return !t || t.Get() == toggle; });
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool sendCallback) {
    // Callbacks may register or unregister toggles, which would invalidate iteration over the
    // member vector, so a copy is walked.
    std::vector<Ref<Toggle>> snapshot = toggles;
    for (const Ref<Toggle>& t : snapshot) {
        if (t && t.Get() != toggle && t->GetIsOn()) {
            // Off directly: going through Set would ask this group again.
            t->isOn = false;
            t->PlayEffect(t->toggleTransition == Toggle::ToggleTransition::None);
            if (sendCallback) {
                t->onValueChanged.Emit(false);
            }
        }
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(toggles.begin(), toggles.end(), [](const Ref<Toggle>& t) { return t && t->GetIsOn(); });
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> on;
    for (const Ref<Toggle>& t : toggles) {
        if (t && t->GetIsOn()) {
            on.push_back(t.Get());
        }
    }
    return on;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
    std::vector<Toggle*> on = ActiveToggles();
    return on.empty() ? nullptr : on.front();
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
    bool allowed = allowSwitchOff;
    // Lifted for the loop, because Toggle::Set would otherwise force the last toggle back on. The
    // previous setting is restored afterwards.
    allowSwitchOff = true;
    std::vector<Ref<Toggle>> snapshot = toggles;
    for (const Ref<Toggle>& t : snapshot) {
        if (t) {
            sendCallback ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
        }
    }
    allowSwitchOff = allowed;
}

void ToggleGroup::EnsureValidState() {
    std::erase_if(toggles, [](const Ref<Toggle>& t) { return !t; });
    if (!allowSwitchOff && !AnyTogglesOn() && !toggles.empty()) {
        toggles.front()->SetIsOn(true);
    }
    std::vector<Toggle*> on = ActiveToggles();
    // The earliest registered toggle that is on wins, and the others raise their callbacks.
    if (on.size() > 1) {
        NotifyToggleOn(on.front(), true);
    }
}

void ToggleGroup::Start() { EnsureValidState(); }

} // namespace ob
