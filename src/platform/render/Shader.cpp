/*
 * Holds two process-wide tables: the fixed list of built-in shaders, and a growing one that turns
 * property names into small integers. Both are built on first use, and the shader list registers
 * the property names it needs while it is being built, so neither depends on the order in which
 * static objects start. The shader list does not change afterwards and is read without a lock,
 * while each access to the name table takes its mutex.
 */
#include "platform/render/Shader.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace ob {

namespace {

// Car glass with no tint of its own: a light grey-blue that lets most of the view through.
constexpr Vector4 GlassTint{0.78f, 0.84f, 0.9f, 0.35f};

// The rows fill ShaderInfo by position, so a new field belongs at the end of the struct, or each
// row that reaches past it must change. Trailing fields left out keep their defaults;
// "Custom/Skidmarks" spells out false and {} only to reach vertexAlphaOnly.
const std::vector<ShaderInfo>& BuiltIns() {
    static const std::vector<ShaderInfo> shaders = {
        {"Standard", ShaderFamily::Standard, BlendMode::Opaque, RenderQueue::Geometry, PostEffect::None},
        {"Unlit/Color", ShaderFamily::Unlit, BlendMode::Opaque, RenderQueue::Geometry, PostEffect::None},
        {"Unlit/Texture", ShaderFamily::Unlit, BlendMode::Opaque, RenderQueue::Geometry, PostEffect::None},
        {"Unlit/Transparent", ShaderFamily::Unlit, BlendMode::AlphaBlend, RenderQueue::Transparent, PostEffect::None},
        {"Particles/Additive", ShaderFamily::Particles, BlendMode::Additive, RenderQueue::Transparent,
         PostEffect::None},
        {"Particles/Alpha Blended", ShaderFamily::Particles, BlendMode::AlphaBlend, RenderQueue::Transparent,
         PostEffect::None},
        {"PostProcess/Copy", ShaderFamily::PostProcess, BlendMode::Opaque, RenderQueue::Overlay, PostEffect::Copy},
        {"PostProcess/Tint", ShaderFamily::PostProcess, BlendMode::Opaque, RenderQueue::Overlay, PostEffect::Tint},
        {"PostProcess/Blur", ShaderFamily::PostProcess, BlendMode::Opaque, RenderQueue::Overlay, PostEffect::Blur},
        {"PostProcess/Distortion", ShaderFamily::PostProcess, BlendMode::Opaque, RenderQueue::Overlay,
         PostEffect::Distortion},
        {"Custom/CarGlassShader",
         ShaderFamily::Standard,
         BlendMode::AlphaBlend,
         RenderQueue::Transparent,
         PostEffect::None,
         true,
         {{ShaderProperty::BackgroundColor(), GlassTint}, {ShaderProperty::IsInMaterial(), Vector4(0.0f)}}},
        {"Custom/Skidmarks",
         ShaderFamily::Unlit,
         BlendMode::AlphaBlend,
         RenderQueue::Transparent,
         PostEffect::None,
         false,
         {},
         true},
        // The defaults are RenderSettings' own sky colours, so a bare sky material draws the usual sky.
        {"Skybox/Gradient",
         ShaderFamily::Skybox,
         BlendMode::Opaque,
         RenderQueue::Background,
         PostEffect::None,
         false,
         {{ShaderProperty::SkyTopColor(), Vector4(0.25f, 0.45f, 0.80f, 1.0f)},
          {ShaderProperty::SkyHorizonColor(), Vector4(0.75f, 0.82f, 0.90f, 1.0f)},
          {ShaderProperty::SkyBottomColor(), Vector4(0.35f, 0.33f, 0.30f, 1.0f)}}},
    };
    return shaders;
}

// An id is an index into both names and hashes, so the two must grow together and entries must not
// be removed or reordered. The map gives the way back from name to id.
struct PropertyTable {
    std::mutex mutex;
    std::unordered_map<std::string, int> ids;
    // A deque keeps names at fixed addresses while the table grows.
    std::deque<std::string> names;
    // The hash of each name, worked out once at registration so that a lookup by id does not read
    // the string again.
    std::deque<uint64_t> hashes;
};

// A local static, so the table exists by the time the first caller needs it, even one running
// during static initialisation.
PropertyTable& Table() {
    static PropertyTable table;
    return table;
}

} // namespace

// Each byte is XORed in before the multiplication, so the order of the bytes matters. Passing an
// earlier result as the seed continues that hash as if the two inputs were joined; empty input
// returns the seed unchanged.
uint64_t HashBytes(const void* data, size_t size, uint64_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = seed;
    for (size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Compares names exactly, case included, in a linear search. The pointer refers into the static
// list, so callers may keep it and must not free it.
const ShaderInfo* Shader::Find(std::string_view name) {
    for (const ShaderInfo& info : BuiltIns()) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

std::vector<std::string> Shader::BuiltInNames() {
    std::vector<std::string> names;
    for (const ShaderInfo& info : BuiltIns()) {
        names.push_back(info.name);
    }
    return names;
}

// Lookup and insertion happen under one lock, so two threads asking for the same new name get the
// same id. Ids follow the order of first request: the first name gets 0, the next new one 1, so an
// id must not be stored between runs. Each call builds a string for the search, which is why
// frequent callers should keep the id.
int Shader::PropertyToID(std::string_view name) {
    PropertyTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.ids.find(std::string(name));
    if (it != table.ids.end()) {
        return it->second;
    }
    int id = static_cast<int>(table.names.size());
    table.names.emplace_back(name);
    // Hashes by explicit length, since a string_view need not end in a zero byte.
    table.hashes.push_back(HashBytes(name.data(), name.size()));
    table.ids.emplace(std::string(name), id);
    return id;
}

// The reference is used after the lock is released. That holds because deque elements stay put
// when more are appended and a registered name is not changed; the empty result is static for the
// same reason.
const std::string& Shader::PropertyName(int id) {
    static const std::string none;
    PropertyTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (id < 0 || static_cast<size_t>(id) >= table.names.size()) {
        return none;
    }
    return table.names[static_cast<size_t>(id)];
}

uint64_t Shader::PropertyNameHash(int id) {
    PropertyTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Ids come from callers, so negative and not yet registered ones are caught here and give 0.
    if (id < 0 || static_cast<size_t>(id) >= table.hashes.size()) {
        return 0;
    }
    return table.hashes[static_cast<size_t>(id)];
}

namespace ShaderProperty {
// Each generated function keeps its id in a local static, so the name table is locked and searched
// only on the first call.
#define OB_SHADER_PROPERTY(Function, Name)                                                                             \
    int Function() {                                                                                                   \
        static const int id = Shader::PropertyToID(Name);                                                              \
        return id;                                                                                                     \
    }
OB_SHADER_PROPERTY(Color, "_Color")
OB_SHADER_PROPERTY(MainTex, "_MainTex")
OB_SHADER_PROPERTY(Metallic, "_Metallic")
OB_SHADER_PROPERTY(Glossiness, "_Glossiness")
OB_SHADER_PROPERTY(EmissionColor, "_EmissionColor")
OB_SHADER_PROPERTY(BumpMap, "_BumpMap")
OB_SHADER_PROPERTY(BumpScale, "_BumpScale")
OB_SHADER_PROPERTY(Cutoff, "_Cutoff")
OB_SHADER_PROPERTY(TintColor, "_TintColor")
OB_SHADER_PROPERTY(Strength, "_Strength")
OB_SHADER_PROPERTY(Radius, "_Radius")
OB_SHADER_PROPERTY(Amplitude, "_Amplitude")
OB_SHADER_PROPERTY(Frequency, "_Frequency")
OB_SHADER_PROPERTY(Speed, "_Speed")
OB_SHADER_PROPERTY(BackgroundColor, "_BackgroundColor")
OB_SHADER_PROPERTY(IsInMaterial, "_IsInMaterial")
OB_SHADER_PROPERTY(SkyTopColor, "_SkyTopColor")
OB_SHADER_PROPERTY(SkyHorizonColor, "_SkyHorizonColor")
OB_SHADER_PROPERTY(SkyBottomColor, "_SkyBottomColor")
#undef OB_SHADER_PROPERTY
} // namespace ShaderProperty

} // namespace ob
