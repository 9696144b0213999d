/*
 * Moves the selection to the pointed item's toggle, provided it is set and interactable.
 */
#include "menus/DropdownItem.h"

#include "platform/ui/Toggle.h"

void DropdownItem::OnPointerEnter(ob::PointerEventData& eventData) {
    (void)eventData;
    if (ob::Toggle* toggle = m_Toggle.Get(); toggle != nullptr && toggle->IsInteractable()) {
        toggle->Select();
    }
}
