/*
 * Holds an on/off state, flips it on a left click and fades the check graphic to match. Changes
 * pass through Set, where an active group can refuse switching off and turns the other toggles off
 * before this one plays its effect and raises its callback. The toggle registers with its group on
 * enable and unregisters on disable.
 */
#include "platform/ui/Toggle.h"

#include "platform/ui/EventData.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/ToggleGroup.h"

#include <algorithm>

namespace ob {

Toggle::Toggle(const Toggle& other)
    : Selectable(other), toggleTransition(other.toggleTransition), graphic(other.graphic), isOn(other.isOn),
      group(other.group) {}

ToggleGroup* Toggle::GetGroup() const { return group.Get(); }

void Toggle::SetGroup(ToggleGroup* value) {
    if (ToggleGroup* old = group.Get()) {
        old->UnregisterToggle(this);
    }
    group = value;
    if (value != nullptr && IsActiveAndEnabled()) {
        value->RegisterToggle(this);
        if (isOn) {
            value->NotifyToggleOn(this, true);
        }
    }
}

void Toggle::Set(bool value, bool notify) {
    bool was = isOn;
    isOn = value;
    ToggleGroup* g = group.Get();
    if (g != nullptr && g->IsActiveAndEnabled() && IsActiveAndEnabled()) {
        // isOn already holds the new value, so AnyTogglesOn no longer counts this toggle. If it
        // was the last one on, it is forced back to true, equals was, and returns below without
        // effect or callback.
        if (isOn || (!g->AnyTogglesOn() && !g->allowSwitchOff)) {
            isOn = true;
            g->NotifyToggleOn(this, notify);
        }
    }
    if (isOn == was) {
        return;
    }
    PlayEffect(toggleTransition == ToggleTransition::None);
    if (notify) {
        onValueChanged.Emit(isOn);
    }
}

void Toggle::PlayEffect(bool instant) {
    if (Graphic* check = graphic.Get()) {
        check->CrossFadeAlpha(isOn ? 1.0f : 0.0f, instant ? 0.0f : 0.1f, true);
    }
}

void Toggle::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    SetIsOn(!isOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = group.Get()) {
        g->RegisterToggle(this);
        if (isOn && g->IsActiveAndEnabled()) {
            g->NotifyToggleOn(this, true);
        }
    }
    // Instant, so the graphic matches isOn at once instead of fading in on enable.
    PlayEffect(true);
}

void Toggle::OnDisable() {
    if (ToggleGroup* g = group.Get()) {
        g->UnregisterToggle(this);
    }
    Selectable::OnDisable();
}

} // namespace ob
