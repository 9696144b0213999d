/*
 * Turns a left click into a HandleButtonClick call on the shared time controller, which Instance
 * finds or creates; other mouse buttons and a missing controller do nothing.
 */
#include "vehicle/TimeControlButton.h"

#include "platform/core/GameObject.h"
#include "platform/ui/EventData.h"
#include "platform/ui/Image.h"
#include "vehicle/TimeControllerBase.h"

void TimeControlButton::Awake() { buttonImage = GetGameObject()->GetComponent<ob::Image>(); }

void TimeControlButton::OnPointerClick(ob::PointerEventData& eventData) {
    if (eventData.button != ob::PointerButton::Left) {
        return;
    }
    if (TimeControllerBase* controller = TimeControllerBase::Instance()) {
        controller->HandleButtonClick(*this);
    }
}
