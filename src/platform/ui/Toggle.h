#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

namespace ob {

class ToggleGroup;

// An on/off switch flipped by a left click; its graphic (the check mark) shows while on, faded in
// and out in 0.1 s with toggleTransition Fade. In a group, turning one toggle on turns the others
// off, and unless the group allows switching off, clicking the one that is on leaves it on.
// onValueChanged is raised with the new value when it changes (not copied by Instantiate).
class Toggle final : public Selectable, public IPointerClickHandler {
    OB_COMPONENT(Toggle)

    enum class ToggleTransition { None, Fade };

    Toggle() = default;
    Toggle(const Toggle& other);

    ToggleTransition toggleTransition = ToggleTransition::Fade;
    Ref<Graphic> graphic;
    Signal<bool> onValueChanged;

    bool GetIsOn() const { return isOn; }
    void SetIsOn(bool value) { Set(value, true); }
    void SetIsOnWithoutNotify(bool value) { Set(value, false); }
    ToggleGroup* GetGroup() const;
    void SetGroup(ToggleGroup* value);

    void OnPointerClick(PointerEventData& eventData) override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class ToggleGroup;
    void Set(bool value, bool notify);
    void PlayEffect(bool instant);

    bool isOn = true;
    Ref<ToggleGroup> group;
};

} // namespace ob
