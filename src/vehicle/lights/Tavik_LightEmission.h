#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <memory>

namespace ob {
class Light;
class Material;
class Renderer;
} // namespace ob

// The glass of a lamp: glows with its lamp's light. At start it gives its renderer its own copy of
// the materials and reports them to the recording store; every frame it writes the glow (and, with
// applyAlpha, the opacity) only when it changed, reporting each write, so that a running recording
// stores the glass as it looks.
class Tavik_LightEmission : public ob::Behaviour {
    OB_COMPONENT(Tavik_LightEmission)

    Tavik_LightEmission() = default;

    // Authored.
    ob::Ref<ob::Light> sharedLight;      // the lamp's light
    ob::Ref<ob::Renderer> lightRenderer; // the glass (this object's renderer when unset)
    int materialIndex = 0;               // the slot that glows
    bool noTexture = false;              // glow in the light's colour rather than white
    bool applyAlpha = false;             // also drive the material's opacity
    float multiplier = 1.0f;             // glow per unit of light intensity

    // Running.
    int emissionColorID = -1;                   // "_EmissionColor"
    int colorID = -1;                           // "_Color"
    std::shared_ptr<ob::Material> material;     // this renderer's own copy of the lamp material
    ob::Color targetColor = ob::Color::Black(); // the glow asked for this frame

    void Start() override;
    void Update() override;
};
