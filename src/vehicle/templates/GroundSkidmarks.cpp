#include "vehicle/templates/GroundSkidmarks.h"

#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Texture2D.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace GroundSkidmarks {

namespace {

// Texture size: across the strip and along it (one tread repeat).
constexpr int TreadWidth = 64;
constexpr int TreadLength = 64;

struct Palette {
    uint8_t r, g, b;
    int blocks;        // tread blocks across the strip (0: none)
    float grooveAlpha; // opacity left in the grooves between blocks, 0..1
    float streaks;     // strength of fine streaks along the strip, 0..1
};

Palette PaletteOf(Look look) {
    switch (look) {
    case Look::Rubber:
        return {18, 18, 18, 5, 0.55f, 0.15f};
    case Look::Ruts:
        return {38, 30, 16, 3, 0.7f, 0.35f};
    case Look::SandRuts:
        return {92, 70, 42, 4, 0.6f, 0.3f};
    case Look::Scratches:
        return {228, 238, 248, 0, 0.0f, 1.0f};
    }
    return {0, 0, 0, 0, 1.0f, 0.0f};
}

// A fixed hash, so the streaks look alike on every machine.
float Noise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

} // namespace

std::shared_ptr<ob::Texture2D> TreadTexture(Look look) {
    const Palette p = PaletteOf(look);
    auto texture = std::make_shared<ob::Texture2D>(TreadWidth, TreadLength);
    texture->wrapMode = ob::TextureWrapMode::Repeat;
    for (int x = 0; x < TreadWidth; ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / TreadWidth;
        // Edges of the strip fade out, so a mark has no hard rim.
        const float edge = std::clamp(std::min(u, 1.0f - u) * 8.0f, 0.0f, 1.0f);
        // Streaks run along the strip: one value per column, a little varied along it.
        const float column = Noise(x, 0);
        for (int y = 0; y < TreadLength; ++y) {
            float alpha = 1.0f;
            if (p.blocks > 0) {
                // Blocks across the strip, their grooves slanted so a turning strip looks rolled.
                const float v = (static_cast<float>(y) + 0.5f) / TreadLength;
                const float across = std::fmod(u * static_cast<float>(p.blocks) + v * 0.5f, 1.0f);
                alpha = across < 0.18f ? p.grooveAlpha : 1.0f;
            }
            if (look == Look::Scratches) {
                // Thin pale lines where the tyre's edge scraped, most of the strip clear.
                alpha = column > 0.7f ? 0.6f + 0.4f * Noise(x, y / 8) : 0.12f * Noise(x, y);
            } else {
                alpha *= 1.0f - p.streaks * 0.5f * column;
            }
            alpha *= edge;
            texture->SetPixel(x, y, p.r, p.g, p.b,
                              static_cast<uint8_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)));
        }
    }
    texture->Apply();
    return texture;
}

std::shared_ptr<ob::Prefab> BuildLayer(Look look) {
    auto prefab = std::make_shared<ob::Prefab>("Skidmarks");
    ob::GameObject* root = prefab->Root();
    root->AddComponent<ob::MeshFilter>();
    auto* renderer = root->AddComponent<ob::MeshRenderer>();
    renderer->shadowCastingMode = ob::ShadowCastingMode::Off;
    renderer->receiveShadows = false;
    auto material = std::make_shared<ob::Material>("Custom/Skidmarks");
    static constexpr const char* Names[] = {"Skidmarks Rubber", "Skidmarks Ruts", "Skidmarks Sand Ruts",
                                            "Skidmarks Scratches"};
    material->name = Names[static_cast<int>(look)];
    material->SetTexture("_MainTex", TreadTexture(look));
    renderer->SetSharedMaterial(std::move(material));
    root->AddComponent<Tavik_Skidmarks>();
    return prefab;
}

void Register() {
    const std::pair<std::string_view, Look> layers[] = {
        {AsphaltPath, Look::Rubber}, {GrassPath, Look::Ruts}, {SandPath, Look::SandRuts}, {IcePath, Look::Scratches}};
    for (const auto& [path, look] : layers) {
        if (!ob::Resources::Exists(path)) {
            ob::Resources::Register<ob::Prefab>(std::string(path), [look] { return BuildLayer(look); });
        }
    }
    if (!ob::Resources::Exists(ManagerPath)) {
        ob::Resources::Register<ob::Prefab>(std::string(ManagerPath), [] {
            auto prefab = std::make_shared<ob::Prefab>("Tavik_SkidmarksManager");
            prefab->Root()->AddComponent<Tavik_SkidmarksManager>();
            return prefab;
        });
    }
}

} // namespace GroundSkidmarks
