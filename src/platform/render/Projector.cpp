/*
 * Switches a projector on or off through the shared component helper.
 */
#include "platform/render/Projector.h"

#include "platform/render/ComponentSwitch.h"

namespace ob {

void Projector::SetEnabled(bool value) { detail::SwitchComponent(*this, enabled, value); }

} // namespace ob
