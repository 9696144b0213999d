/*
 * Returns the version text that the build supplies as a macro.
 */
#include "platform/core/BuildInfo.h"

namespace ob::BuildInfo {

std::string_view Version() { return OBLIMAR_VERSION; }

} // namespace ob::BuildInfo
