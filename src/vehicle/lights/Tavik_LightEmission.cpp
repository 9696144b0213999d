/*
 * Turns the state of a light into an emission colour on one slot of a renderer. Start looks up the
 * shader property ids and swaps the renderer's shared materials for private copies, so later
 * writes don't reach other objects using the same material. Update then computes a target colour
 * each frame and compares it with what the material holds before writing. Without a usable
 * renderer, slot or emission property, Start disables the component.
 */
#include "vehicle/lights/Tavik_LightEmission.h"

#include "platform/core/GameObject.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"
#include "vehicle/Tavik_ReplayHooks.h"

#include <vector>

namespace {

// Closer than this (squared, per channel) the glow is left as it is: no write, no notice.
constexpr float SameGlow = 1e-10f;

// Lit materials take an emission colour whether or not they set one yet.
bool HasEmission(const ob::Material& material, int id) {
    const ob::ShaderInfo* shader = material.GetShaderInfo();
    return material.HasProperty(id) || (shader != nullptr && shader->family == ob::ShaderFamily::Standard);
}

float SqrDistance(const ob::Color& a, const ob::Color& b) {
    const float r = a.r - b.r, g = a.g - b.g, bl = a.b - b.b, al = a.a - b.a;
    return r * r + g * g + bl * bl + al * al;
}

} // namespace

void Tavik_LightEmission::Start() {
    emissionColorID = ob::Shader::PropertyToID("_EmissionColor");
    colorID = ob::Shader::PropertyToID("_Color");
    if (!lightRenderer) {
        lightRenderer = GetGameObject()->GetComponent<ob::Renderer>();
    }
    ob::Renderer* renderer = lightRenderer.Get();
    if (renderer == nullptr || materialIndex < 0 || materialIndex >= renderer->MaterialCount()) {
        SetEnabled(false);
        return;
    }
    std::vector<std::shared_ptr<ob::Material>> copies;
    for (const std::shared_ptr<ob::Material>& shared : renderer->GetSharedMaterials()) {
        // Empty slots stay null so the copies keep the original slot order, which materialIndex
        // relies on.
        copies.push_back(shared ? std::make_shared<ob::Material>(*shared) : nullptr);
    }
    renderer->SetSharedMaterials(copies);
    material = copies[static_cast<size_t>(materialIndex)];
    if (material) {
        material->EnableKeyword("_EMISSION");
    }
    // Reported before the emission check, because the renderer already holds the copies even if
    // the component is disabled next.
    Tavik_ReplayHooks::MaterialsChanged(renderer, copies);
    if (!material || !HasEmission(*material, emissionColorID)) {
        SetEnabled(false);
    }
}

void Tavik_LightEmission::Update() {
    ob::Light* light = sharedLight.Get();
    if (!material) {
        return;
    }
    const bool lit = light != nullptr && light->IsActiveAndEnabled();
    const float intensity = lit ? light->intensity : 0.0f;
    if (!lit) {
        targetColor = ob::Color::Black();
    } else {
        const ob::Color base = noTexture ? light->color : ob::Color::White();
        const float k = intensity * multiplier;
        // Intensity 2 with multiplier 1.5 gives k = 3, so white becomes (3, 3, 3, 3): alpha is
        // scaled as well.
        targetColor = {base.r * k, base.g * k, base.b * k, base.a * k};
    }
    if (applyAlpha) {
        // A missing or disabled light has intensity 0, so the material's alpha goes to 0 with it.
        const ob::Color opacity{1.0f, 1.0f, 1.0f, intensity * multiplier};
        if (material->GetColor(colorID) != opacity) {
            material->SetColor(colorID, opacity);
            Tavik_ReplayHooks::MaterialChanged(material);
        }
    }
    if (SqrDistance(material->GetColor(emissionColorID), targetColor) >= SameGlow) {
        material->SetColor(emissionColorID, targetColor);
        Tavik_ReplayHooks::MaterialChanged(material);
    }
}
