#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"

#include <vector>

namespace ob {

class Toggle;

// Keeps at most one of its toggles on (exactly one unless allowSwitchOff).
class ToggleGroup final : public Behaviour {
    OB_COMPONENT(ToggleGroup)

    ToggleGroup() = default;
    ToggleGroup(const ToggleGroup& other) : Behaviour(other), allowSwitchOff(other.allowSwitchOff) {}

    bool allowSwitchOff = false;

    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    Toggle* GetFirstActiveToggle() const;
    void SetAllTogglesOff(bool sendCallback = true);
    // Turns the first toggle on when none is and switching off is not allowed; turns extra ones off.
    void EnsureValidState();

    // Called by toggles.
    void RegisterToggle(Toggle* toggle);
    void UnregisterToggle(Toggle* toggle);
    void NotifyToggleOn(Toggle* toggle, bool sendCallback);

    void Start() override;

private:
    std::vector<Ref<Toggle>> toggles;
};

} // namespace ob
