#include "platform/render/RenderSettings.h"

#include "platform/render/Light.h"

namespace ob {

RenderSettings& RenderSettings::Current() {
    static RenderSettings settings;
    return settings;
}

void RenderSettings::Reset() { Current() = RenderSettings{}; }

} // namespace ob
