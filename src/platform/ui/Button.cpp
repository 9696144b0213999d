/*
 * Filters pointer clicks: only a left click on an interactable button emits onClick.
 */
#include "platform/ui/Button.h"

#include "platform/ui/EventData.h"

namespace ob {

void Button::OnPointerClick(PointerEventData& eventData) {
    if (eventData.button != PointerButton::Left || !IsInteractable()) {
        return;
    }
    onClick.Emit();
}

} // namespace ob
