/*
 * Emits, in list order, the callbacks of the entries whose type matches the event that one of the
 * header's handler overrides passes to Raise.
 */
#include "platform/ui/EventTrigger.h"

namespace ob {

// The returned reference stays valid as the list grows, because each entry is a heap object of its
// own.
EventTrigger::Entry& EventTrigger::AddEntry(EventTriggerType type) {
    auto entry = std::make_unique<Entry>();
    entry->eventID = type;
    triggers.push_back(std::move(entry));
    return *triggers.back();
}

SignalConnection EventTrigger::AddListener(EventTriggerType type, std::function<void(PointerEventData&)> handler) {
    return AddEntry(type).callback.Connect([handler = std::move(handler)](BaseEventData& data) {
        // Callbacks carry the base type, so data that is not a PointerEventData is dropped without
        // calling the handler.
        if (auto* pointer = dynamic_cast<PointerEventData*>(&data)) {
            handler(*pointer);
        }
    });
}

void EventTrigger::Raise(EventTriggerType type, BaseEventData& eventData) {
    // Entries added by a callback wait for the next event.
    const size_t count = triggers.size();
    for (size_t i = 0; i < count && i < triggers.size(); ++i) {
        if (triggers[i]->eventID == type) {
            triggers[i]->callback.Emit(eventData);
        }
    }
}

} // namespace ob
