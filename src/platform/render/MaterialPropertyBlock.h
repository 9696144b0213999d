/*
 * Wraps a MaterialPropertySheet so that properties can be set and read by name, and floats and
 * colours also set by id. The name overloads turn the string into an id through
 * Shader::PropertyToID and pass it on to the sheet, which does the storing, type checks and
 * hashing. Reads see only what was set in the block; no shader defaults are consulted, unlike
 * Material's GetFloat and GetColor.
 */
#pragma once

#include "platform/render/MaterialProperties.h"
#include "platform/render/Shader.h"

#include <string_view>

namespace ob {

// Values that override a material's for one renderer (or one of its material slots) without making a
// material copy: Renderer::SetPropertyBlock copies the block in.
class MaterialPropertyBlock {
public:
    void SetFloat(std::string_view property, float value) { sheet.SetFloat(Shader::PropertyToID(property), value); }
    // Skips the name look-up, for callers that already hold the id.
    void SetFloat(int id, float value) { sheet.SetFloat(id, value); }
    void SetInt(std::string_view property, int value) { sheet.SetInt(Shader::PropertyToID(property), value); }
    void SetColor(std::string_view property, const Color& value) {
        sheet.SetColor(Shader::PropertyToID(property), value);
    }
    void SetColor(int id, const Color& value) { sheet.SetColor(id, value); }
    void SetVector(std::string_view property, const Vector4& value) {
        sheet.SetVector(Shader::PropertyToID(property), value);
    }
    void SetTexture(std::string_view property, std::shared_ptr<Texture> value) {
        sheet.SetTexture(Shader::PropertyToID(property), std::move(value));
    }
    // Works before SetTexture too: the entry then holds a null texture, and HasProperty reports it
    // as present.
    void SetTextureScale(std::string_view property, const Vector2& value) {
        sheet.SetTextureScale(Shader::PropertyToID(property), value);
    }
    void SetTextureOffset(std::string_view property, const Vector2& value) {
        sheet.SetTextureOffset(Shader::PropertyToID(property), value);
    }

    bool HasProperty(std::string_view property) const { return sheet.Has(Shader::PropertyToID(property)); }
    // An unset name reads as 0, the same as a stored 0; HasProperty tells them apart.
    float GetFloat(std::string_view property) const { return sheet.GetFloat(Shader::PropertyToID(property)); }
    Color GetColor(std::string_view property) const { return sheet.GetColor(Shader::PropertyToID(property)); }
    Vector4 GetVector(std::string_view property) const { return sheet.GetVector(Shader::PropertyToID(property)); }
    std::shared_ptr<Texture> GetTexture(std::string_view property) const {
        return sheet.GetTexture(Shader::PropertyToID(property));
    }

    void Clear() { sheet.Clear(); }
    bool IsEmpty() const { return sheet.Empty(); }
    const MaterialPropertySheet& Sheet() const { return sheet; }
    // As for materials: equal content, equal value, on every run.
    uint64_t Checksum() const { return sheet.ContentHash(); }

private:
    // Held by value, so a copy of the block has its own entries, while the textures in them stay
    // shared.
    MaterialPropertySheet sheet;
};

} // namespace ob
