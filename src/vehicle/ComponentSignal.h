#pragma once

#include "platform/core/Signal.h"

// A signal that a component may hold: copying the component (instantiating a template) copies no
// subscribers, because they belong to the original's listeners.
template <typename... Args> struct ComponentSignal : ob::Signal<Args...> {
    ComponentSignal() = default;
    ComponentSignal(const ComponentSignal&) : ob::Signal<Args...>() {}
    ComponentSignal& operator=(const ComponentSignal&) { return *this; }
};
