#pragma once

#include "platform/core/Math.h"
#include "platform/render/Texture.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

enum class MaterialPropertyType : uint8_t { Float, Int, Color, Vector, Texture };

// One named value of a material or property block. Colours and vectors share `value`; a float or an
// int is value.x. A texture property also carries its tiling (scale) and offset.
struct MaterialProperty {
    int id = -1;
    MaterialPropertyType type = MaterialPropertyType::Float;
    Vector4 value{0.0f};
    std::shared_ptr<Texture> texture;
    Vector2 scale{1.0f, 1.0f};
    Vector2 offset{0.0f, 0.0f};
};

// Named values by property id (Shader::PropertyToID), kept sorted by id for quick look-ups during
// drawing. Setting a name with another type replaces the old value. The base of Material and
// MaterialPropertyBlock.
class MaterialPropertySheet {
public:
    void SetFloat(int id, float value) { Put(id, MaterialPropertyType::Float).value = Vector4(value, 0, 0, 0); }
    void SetInt(int id, int value) {
        Put(id, MaterialPropertyType::Int).value = Vector4(static_cast<float>(value), 0, 0, 0);
    }
    void SetColor(int id, const Color& c) { Put(id, MaterialPropertyType::Color).value = Vector4(c.r, c.g, c.b, c.a); }
    void SetVector(int id, const Vector4& v) { Put(id, MaterialPropertyType::Vector).value = v; }
    void SetTexture(int id, std::shared_ptr<Texture> texture) {
        Put(id, MaterialPropertyType::Texture).texture = std::move(texture);
    }
    void SetTextureScale(int id, const Vector2& scale) { Put(id, MaterialPropertyType::Texture).scale = scale; }
    void SetTextureOffset(int id, const Vector2& offset) { Put(id, MaterialPropertyType::Texture).offset = offset; }

    // Null when absent.
    const MaterialProperty* Find(int id) const;
    bool Has(int id) const { return Find(id) != nullptr; }
    // The value, or `fallback` when absent or of another type.
    float GetFloat(int id, float fallback = 0.0f) const;
    int GetInt(int id, int fallback = 0) const;
    Color GetColor(int id, const Color& fallback = Color::White()) const;
    Vector4 GetVector(int id, const Vector4& fallback = Vector4(0.0f)) const;
    std::shared_ptr<Texture> GetTexture(int id) const;
    Vector2 GetTextureScale(int id) const;
    Vector2 GetTextureOffset(int id) const;

    bool Remove(int id);
    void Clear();
    bool Empty() const { return entries.empty(); }
    const std::vector<MaterialProperty>& Entries() const { return entries; }
    // Depends only on the names, types and values (texture identity, tiling and offset included),
    // not on the order they were set in; the same content gives the same hash on every run.
    uint64_t ContentHash() const;
    // Increases on every change.
    uint64_t Version() const { return version; }

private:
    MaterialProperty& Put(int id, MaterialPropertyType type);

    std::vector<MaterialProperty> entries;
    uint64_t version = 1;
};

// How a texture counts in checksums: by name and size when it has a name (the same asset on every run),
// else by its process-unique id.
uint64_t TextureIdentityHash(const Texture* texture);

} // namespace ob
