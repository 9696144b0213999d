/*
 * Registers the flare with the render system on enabling and removes it on disabling or
 * destruction.
 */
#include "platform/render/LensFlare.h"

#include "platform/render/RenderSystem.h"

namespace ob {

// The copy starts unregistered and fully faded out.
LensFlare::LensFlare(const LensFlare& other)
    : Component(other), color(other.color), brightness(other.brightness), fadeSpeed(other.fadeSpeed), size(other.size),
      texture(other.texture) {}

LensFlare::~LensFlare() {
    if (system != nullptr) {
        system->Remove(*this);
    }
}

void LensFlare::OnEnable() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        rs->Add(*this);
    }
}

void LensFlare::OnDisable() {
    if (system != nullptr) {
        system->Remove(*this);
    }
    // A flare enabled again fades in from nothing.
    fade = 0.0f;
}

} // namespace ob
