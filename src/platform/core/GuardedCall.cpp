/*
 * Builds the error line for a hook that threw; a null `what` takes its own branch, because a null
 * C string cannot be formatted.
 */
#include "platform/core/GuardedCall.h"

#include "platform/core/Component.h"
#include "platform/core/Log.h"

namespace ob::detail {

void LogScriptFailure(const Component& component, const char* hook, const char* what) {
    if (what != nullptr) {
        Log::Error("Script", "{} of {} on '{}' failed: {}", hook, component.TypeName(), component.GetName(), what);
    } else {
        Log::Error("Script", "{} of {} on '{}' failed", hook, component.TypeName(), component.GetName());
    }
}

} // namespace ob::detail
