#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/render/Texture2D.h"

#include <memory>

namespace ob {

class RenderSystem;

// A glow sprite drawn over the view where its light (a Light on the same object: directional lights sit
// at infinity against their direction) appears on screen. It fades in and out at fadeSpeed when the
// point leaves the view or the render system's occlusion test (RenderSystem::SetFlareOcclusionTest,
// e.g. a physics ray cast) reports it hidden.
class LensFlare final : public Component {
    OB_COMPONENT(LensFlare)

    LensFlare() = default;
    LensFlare(const LensFlare& other);
    ~LensFlare() override;

    Color color = Color::White();
    float brightness = 1.0f;
    // Brightness units per second.
    float fadeSpeed = 3.0f;
    // Sprite size as a fraction of the view's height at brightness 1.
    float size = 0.25f;
    // Null: a built-in soft disc.
    std::shared_ptr<Texture2D> texture;

    // The fade factor reached so far, 0..1.
    float CurrentFade() const { return fade; }

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class RenderSystem;
    float fade = 0.0f;
    uint64_t fadeFrame = 0;
    RenderSystem* system = nullptr;
    uint32_t registryIndex = 0;
};

} // namespace ob
