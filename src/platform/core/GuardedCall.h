#pragma once

#include <exception>
#include <utility>

namespace ob {

class Component;

namespace detail {
// Writes the error line of a hook that threw; `what` is null for an exception of no std type.
void LogScriptFailure(const Component& component, const char* hook, const char* what);
} // namespace detail

// Runs `call`, one of `component`'s game hooks ("Update", "OnCollisionEnter", ...). An exception that
// escapes it ends that hook only: it is logged as an error under "Script" ("<hook> of <type> on
// '<name>' failed: <what>") and goes no further, so one broken script cannot stop the frame loop, a
// physics callback or an object's activation.
template <typename F> void GuardedCall(const Component& component, const char* hook, F&& call) {
    try {
        std::forward<F>(call)();
    } catch (const std::exception& e) {
        detail::LogScriptFailure(component, hook, e.what());
    } catch (...) {
        detail::LogScriptFailure(component, hook, nullptr);
    }
}

} // namespace ob
