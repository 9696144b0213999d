#pragma once

#include "platform/core/Signal.h"
#include "platform/ui/Selectable.h"

namespace ob {

// A selectable that raises onClick on a left click (press and release on it) while interactable.
// Handlers connected to onClick are not copied by Instantiate.
class Button final : public Selectable, public IPointerClickHandler {
    OB_COMPONENT(Button)

    Button() = default;
    Button(const Button& other) : Selectable(other) {}

    Signal<> onClick;

    void OnPointerClick(PointerEventData& eventData) override;
};

} // namespace ob
