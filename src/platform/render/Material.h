#pragma once

#include "platform/core/Math.h"
#include "platform/render/MaterialProperties.h"
#include "platform/render/Shader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

// A shader name plus named properties and keywords. Materials are shared assets (std::shared_ptr):
// renderers share them unless a renderer asks for its own copy (Renderer::GetMaterial).
class Material {
public:
    explicit Material(std::string shaderName = "Standard");
    // A copy with the same shader, properties, keywords and queue.
    Material(const Material& other) = default;
    Material& operator=(const Material& other) = default;

    std::string name;

    const std::string& GetShaderName() const { return shaderName; }
    // Unknown names are kept (and drawn as "Standard" with a log line at draw time).
    void SetShader(std::string value);
    // Null for a shader name that is not built in.
    const ShaderInfo* GetShaderInfo() const { return shader; }

    // The queue the material draws in: the value set, else the shader's (a transparent Standard mode
    // moves it to Transparent).
    int GetRenderQueue() const;
    // -1 goes back to the shader's queue.
    void SetRenderQueue(int queue);
    BlendMode GetBlendMode() const;
    // Drawn back to front after the opaque queues, without writing depth.
    bool IsTransparent() const { return GetRenderQueue() >= RenderQueue::FirstTransparent; }

    void SetFloat(std::string_view property, float value) { SetFloat(Shader::PropertyToID(property), value); }
    void SetFloat(int id, float value) {
        Change([&] { properties.SetFloat(id, value); });
    }
    void SetInt(std::string_view property, int value) { SetInt(Shader::PropertyToID(property), value); }
    void SetInt(int id, int value) {
        Change([&] { properties.SetInt(id, value); });
    }
    void SetColor(std::string_view property, const Color& value) { SetColor(Shader::PropertyToID(property), value); }
    void SetColor(int id, const Color& value) {
        Change([&] { properties.SetColor(id, value); });
    }
    void SetVector(std::string_view property, const Vector4& value) {
        SetVector(Shader::PropertyToID(property), value);
    }
    void SetVector(int id, const Vector4& value) {
        Change([&] { properties.SetVector(id, value); });
    }
    void SetTexture(std::string_view property, std::shared_ptr<Texture> value) {
        SetTexture(Shader::PropertyToID(property), std::move(value));
    }
    void SetTexture(int id, std::shared_ptr<Texture> value) {
        Change([&] { properties.SetTexture(id, std::move(value)); });
    }
    void SetTextureScale(std::string_view property, const Vector2& value) {
        SetTextureScale(Shader::PropertyToID(property), value);
    }
    void SetTextureScale(int id, const Vector2& value) {
        Change([&] { properties.SetTextureScale(id, value); });
    }
    void SetTextureOffset(std::string_view property, const Vector2& value) {
        SetTextureOffset(Shader::PropertyToID(property), value);
    }
    void SetTextureOffset(int id, const Vector2& value) {
        Change([&] { properties.SetTextureOffset(id, value); });
    }

    bool HasProperty(std::string_view property) const { return properties.Has(Shader::PropertyToID(property)); }
    bool HasProperty(int id) const { return properties.Has(id); }
    // Absent or mistyped properties answer the shader's defaults (its own value for the property
    // where it has one, else white, 0, no texture, tiling 1).
    float GetFloat(std::string_view property) const { return GetFloat(Shader::PropertyToID(property)); }
    float GetFloat(int id) const {
        const ShaderPropertyDefault* d = shader != nullptr ? shader->FindDefault(id) : nullptr;
        return properties.GetFloat(id, d != nullptr ? d->value.x : 0.0f);
    }
    int GetInt(std::string_view property) const { return properties.GetInt(Shader::PropertyToID(property), 0); }
    Color GetColor(std::string_view property) const { return GetColor(Shader::PropertyToID(property)); }
    Color GetColor(int id) const {
        const ShaderPropertyDefault* d = shader != nullptr ? shader->FindDefault(id) : nullptr;
        return properties.GetColor(id, d != nullptr ? Color{d->value.x, d->value.y, d->value.z, d->value.w}
                                                    : Color::White());
    }
    Vector4 GetVector(std::string_view property) const { return properties.GetVector(Shader::PropertyToID(property)); }
    std::shared_ptr<Texture> GetTexture(std::string_view property) const {
        return properties.GetTexture(Shader::PropertyToID(property));
    }
    std::shared_ptr<Texture> GetTexture(int id) const { return properties.GetTexture(id); }
    Vector2 GetTextureScale(std::string_view property) const {
        return properties.GetTextureScale(Shader::PropertyToID(property));
    }
    Vector2 GetTextureOffset(std::string_view property) const {
        return properties.GetTextureOffset(Shader::PropertyToID(property));
    }

    // "_Color" and "_MainTex" (with its tiling and offset), the names most code uses.
    Color GetMainColor() const { return GetColor(ShaderProperty::Color()); }
    void SetMainColor(const Color& value) { SetColor(ShaderProperty::Color(), value); }
    std::shared_ptr<Texture> GetMainTexture() const { return GetTexture(ShaderProperty::MainTex()); }
    void SetMainTexture(std::shared_ptr<Texture> value) { SetTexture(ShaderProperty::MainTex(), std::move(value)); }
    void SetMainTextureScale(const Vector2& value) { SetTextureScale(ShaderProperty::MainTex(), value); }
    void SetMainTextureOffset(const Vector2& value) { SetTextureOffset(ShaderProperty::MainTex(), value); }

    void EnableKeyword(std::string_view keyword);
    void DisableKeyword(std::string_view keyword);
    bool IsKeywordEnabled(std::string_view keyword) const;
    // Sorted.
    const std::vector<std::string>& Keywords() const { return keywords; }

    // Copies every property and keyword of `other` (shader and queue stay).
    void CopyPropertiesFrom(const Material& other);
    const MaterialPropertySheet& Properties() const { return properties; }

    // A digest of the content: shader name, render queue, keywords and every property (values, texture
    // identities, tiling and offsets). Equal content gives an equal checksum on every run; any change
    // gives another (a replay notices a repaint by it).
    uint64_t Checksum() const;
    // Increases on every change.
    uint64_t Version() const { return version; }

private:
    template <typename F> void Change(F&& change) {
        change();
        ++version;
        checksumValid = false;
    }

    std::string shaderName;
    const ShaderInfo* shader = nullptr;
    int renderQueue = -1;
    std::vector<std::string> keywords;
    MaterialPropertySheet properties;
    uint64_t version = 1;
    mutable uint64_t checksum = 0;
    mutable bool checksumValid = false;
};

} // namespace ob
