#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Signal.h"
#include "platform/ui/EventData.h"
#include "platform/ui/EventInterfaces.h"

#include <functional>
#include <memory>
#include <vector>

namespace ob {

enum class EventTriggerType {
    PointerEnter,
    PointerExit,
    PointerDown,
    PointerUp,
    PointerClick,
    Drag,
    Drop,
    Scroll,
    UpdateSelected,
    Select,
    Deselect,
    InitializePotentialDrag,
    BeginDrag,
    EndDrag,
};

// Raises the callbacks of its entries for the events its object receives; entries may be added at
// any time. It answers every kind of event, so it takes drags and scrolls that would otherwise go
// to a scroll rect above it. Pointer events carry a PointerEventData (pointer id, position, ...):
// cast the argument, or use AddListener with a PointerEventData handler. Entries are not copied by
// Instantiate.
class EventTrigger final : public Behaviour,
                           public IPointerEnterHandler,
                           public IPointerExitHandler,
                           public IPointerDownHandler,
                           public IPointerUpHandler,
                           public IPointerClickHandler,
                           public IInitializePotentialDragHandler,
                           public IBeginDragHandler,
                           public IDragHandler,
                           public IEndDragHandler,
                           public IDropHandler,
                           public IScrollHandler,
                           public ISelectHandler,
                           public IDeselectHandler,
                           public IUpdateSelectedHandler {
    OB_COMPONENT(EventTrigger)

    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        Signal<BaseEventData&> callback;
    };

    EventTrigger() = default;
    EventTrigger(const EventTrigger& other) : Behaviour(other) {}

    std::vector<std::unique_ptr<Entry>> triggers;

    // A new entry for the event type.
    Entry& AddEntry(EventTriggerType type);
    // Adds a handler for a pointer event to a new entry.
    SignalConnection AddListener(EventTriggerType type, std::function<void(PointerEventData&)> handler);

    void OnPointerEnter(PointerEventData& eventData) override { Raise(EventTriggerType::PointerEnter, eventData); }
    void OnPointerExit(PointerEventData& eventData) override { Raise(EventTriggerType::PointerExit, eventData); }
    void OnPointerDown(PointerEventData& eventData) override { Raise(EventTriggerType::PointerDown, eventData); }
    void OnPointerUp(PointerEventData& eventData) override { Raise(EventTriggerType::PointerUp, eventData); }
    void OnPointerClick(PointerEventData& eventData) override { Raise(EventTriggerType::PointerClick, eventData); }
    void OnInitializePotentialDrag(PointerEventData& eventData) override {
        Raise(EventTriggerType::InitializePotentialDrag, eventData);
    }
    void OnBeginDrag(PointerEventData& eventData) override { Raise(EventTriggerType::BeginDrag, eventData); }
    void OnDrag(PointerEventData& eventData) override { Raise(EventTriggerType::Drag, eventData); }
    void OnEndDrag(PointerEventData& eventData) override { Raise(EventTriggerType::EndDrag, eventData); }
    void OnDrop(PointerEventData& eventData) override { Raise(EventTriggerType::Drop, eventData); }
    void OnScroll(PointerEventData& eventData) override { Raise(EventTriggerType::Scroll, eventData); }
    void OnSelect(BaseEventData& eventData) override { Raise(EventTriggerType::Select, eventData); }
    void OnDeselect(BaseEventData& eventData) override { Raise(EventTriggerType::Deselect, eventData); }
    void OnUpdateSelected(BaseEventData& eventData) override { Raise(EventTriggerType::UpdateSelected, eventData); }

private:
    void Raise(EventTriggerType type, BaseEventData& eventData);
};

} // namespace ob
