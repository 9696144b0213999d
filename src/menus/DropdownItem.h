#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Object.h"
#include "platform/ui/EventInterfaces.h"

#include <string>

namespace ob {
class Image;
class RectTransform;
class Text;
class Toggle;
} // namespace ob

// One item of an open CustomDropdown list (CustomDropdown::DropdownItem), on the item's object
// beside its toggle; the dropdown adds it to its template's item when it validates the template,
// so every item copied from it carries one. Pointing at the item selects its toggle.
class DropdownItem final : public ob::Behaviour, public ob::IPointerEnterHandler {
    OB_COMPONENT(DropdownItem)

    ob::Ref<ob::Text> m_Text;                   // the item's label
    ob::Ref<ob::Image> m_Image;                 // the item's picture, may be unset
    bool m_NeedAd = false;                      // copied from the option
    bool m_Selected = false;                    // copied from the option: it is the shown one
    ob::Ref<ob::RectTransform> m_RectTransform; // the item's own rectangle
    ob::Ref<ob::Toggle> m_Toggle;               // the item's toggle; its change chooses the item
    std::string m_IndividualName;               // copied from the option (catalogue id, "Keyboard", ...)

    void OnPointerEnter(ob::PointerEventData& eventData) override;
};
