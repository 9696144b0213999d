/*
 * Keeps pointer and selection flags set by event handlers and derives one visual state from them.
 * Update polls that state and starts a tint only when it differs from the one last shown, so the
 * handlers need not touch the graphic. Enabling and disabling apply their tint at once, without a
 * fade.
 */
#include "platform/ui/Selectable.h"

#include "platform/core/GameObject.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/EventData.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"

namespace ob {

// The pointer, press and selection flags keep their defaults, so a copy made during a press does
// not start out pressed.
Selectable::Selectable(const Selectable& other)
    : Behaviour(other), transition(other.transition), colors(other.colors), targetGraphic(other.targetGraphic),
      interactable(other.interactable) {}

Selectable::~Selectable() = default;

bool Selectable::IsInteractable() const {
    return interactable && IsActiveAndEnabled() && CanvasGroup::AllowsInteraction(GetGameObject());
}

// The order of the tests sets the priority. A control that was clicked and released with the
// pointer still over it has both hasSelection and pointerInside set, and reads Selected, not
// Highlighted.
Selectable::SelectionState Selectable::CurrentSelectionState() const {
    if (!IsInteractable()) {
        return SelectionState::Disabled;
    }
    if (pointerDown) {
        return SelectionState::Pressed;
    }
    if (hasSelection) {
        return SelectionState::Selected;
    }
    if (pointerInside) {
        return SelectionState::Highlighted;
    }
    return SelectionState::Normal;
}

void Selectable::Select() {
    if (EventSystem* events = EventSystem::Current()) {
        events->SetSelectedGameObject(GetGameObject());
    }
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left) {
        return;
    }
    if (IsInteractable()) {
        Select();
    }
    // Set even while not interactable: the state reads Disabled for now, and turns to Pressed if
    // the control becomes interactable before the release.
    pointerDown = true;
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
    // Interactability is not checked here, so a control switched off in mid-press still drops its
    // pressed flag.
    if (eventData.button == PointerButton::Left) {
        pointerDown = false;
    }
}

void Selectable::OnPointerEnter(PointerEventData&) { pointerInside = true; }

void Selectable::OnPointerExit(PointerEventData&) { pointerInside = false; }

void Selectable::OnSelect(BaseEventData&) { hasSelection = true; }

void Selectable::OnDeselect(BaseEventData&) { hasSelection = false; }

void Selectable::Awake() {
    // A graphic that was already assigned wins over the one on this object.
    if (!targetGraphic) {
        targetGraphic = GetGameObject()->GetComponent<Graphic>();
    }
}

void Selectable::OnEnable() {
    DoStateTransition(CurrentSelectionState(), true);
    // Remembering the state just shown keeps the next Update from starting the same tint again.
    shownState = CurrentSelectionState();
    stateShown = true;
}

void Selectable::OnDisable() {
    // Hover, press and selection must not carry over to the next time the control is enabled.
    pointerInside = false;
    pointerDown = false;
    hasSelection = false;
    DoStateTransition(SelectionState::Normal, true);
    stateShown = false;
}

void Selectable::Update() {
    // Polling also catches changes that come without an event, such as SetInteractable or a canvas
    // group above.
    SelectionState state = CurrentSelectionState();
    if (!stateShown || state != shownState) {
        DoStateTransition(state, !stateShown);
        shownState = state;
        stateShown = true;
    }
}

void Selectable::DoStateTransition(SelectionState state, bool instant) {
    Graphic* graphic = targetGraphic.Get();
    if (transition != Transition::ColorTint || graphic == nullptr) {
        return;
    }
    Color c;
    switch (state) {
    case SelectionState::Normal:
        c = colors.normalColor;
        break;
    case SelectionState::Highlighted:
        c = colors.highlightedColor;
        break;
    case SelectionState::Pressed:
        c = colors.pressedColor;
        break;
    case SelectionState::Selected:
        c = colors.selectedColor;
        break;
    case SelectionState::Disabled:
        c = colors.disabledColor;
        break;
    }
    // The multiplier scales alpha too: a disabled alpha of 0.502 with multiplier 0.5 fades to
    // 0.251.
    float m = colors.colorMultiplier;
    c = {c.r * m, c.g * m, c.b * m, c.a * m};
    graphic->CrossFadeColor(c, instant ? 0.0f : colors.fadeDuration, true, true);
}

} // namespace ob
