/*
 * Writes the error line for an exception that the Execute template caught, naming the component
 * and the reason.
 */
#include "platform/ui/ExecuteEvents.h"

#include "platform/core/Log.h"

namespace ob::detail {

void ReportHandlerFailure(const Component& component, const char* what) {
    Log::Error("UI", "event handler of {} on '{}' failed: {}", component.TypeName(), component.GetName(), what);
}

} // namespace ob::detail
