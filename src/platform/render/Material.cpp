/*
 * Works out how a material is queued and blended from its shader, its keywords and an optional
 * queue override, and digests its content into a cached checksum. Edits go through Change, which
 * raises the version and drops the cached checksum; a member changed around it would leave a stale
 * digest. Queue and blend mode are derived at each query, so a toggled keyword shows up without
 * further calls.
 */
#include "platform/render/Material.h"

#include <algorithm>

namespace ob {

namespace {
bool IsStandardFade(const Material& m) {
    return m.IsKeywordEnabled("_ALPHABLEND_ON") || m.IsKeywordEnabled("_ALPHAPREMULTIPLY_ON");
}
} // namespace

Material::Material(std::string shaderNameValue) { SetShader(std::move(shaderNameValue)); }

void Material::SetShader(std::string value) {
    Change([&] {
        shaderName = std::move(value);
        shader = Shader::Find(shaderName);
    });
}

int Material::GetRenderQueue() const {
    if (renderQueue >= 0) {
        return renderQueue;
    }
    if (shader == nullptr) {
        return RenderQueue::Geometry;
    }
    if (shader->family == ShaderFamily::Standard) {
        // Tested before the cutout keyword, so with both _ALPHABLEND_ON and _ALPHATEST_ON set the
        // queue is Transparent.
        if (IsStandardFade(*this)) {
            return RenderQueue::Transparent;
        }
        if (IsKeywordEnabled("_ALPHATEST_ON")) {
            return RenderQueue::AlphaTest;
        }
    }
    return shader->renderQueue;
}

void Material::SetRenderQueue(int queue) {
    // Stores -1 for -7 and 5000 for 6000.
    Change([&] { renderQueue = queue < 0 ? -1 : std::min(queue, 5000); });
}

BlendMode Material::GetBlendMode() const {
    if (shader == nullptr) {
        return BlendMode::Opaque;
    }
    if (shader->family == ShaderFamily::Standard) {
        // Premultiplied wins when both blend keywords are on.
        if (IsKeywordEnabled("_ALPHAPREMULTIPLY_ON")) {
            return BlendMode::Premultiplied;
        }
        if (IsKeywordEnabled("_ALPHABLEND_ON")) {
            return BlendMode::AlphaBlend;
        }
    }
    return shader->blend;
}

void Material::EnableKeyword(std::string_view keyword) {
    // Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
    // search in IsKeywordEnabled needs, and makes the checksum independent of the order of
    // enabling.
    auto it = std::lower_bound(keywords.begin(), keywords.end(), keyword);
    if (it != keywords.end() && *it == keyword) {
        return;
    }
    Change([&] { keywords.insert(it, std::string(keyword)); });
}

void Material::DisableKeyword(std::string_view keyword) {
    auto it = std::lower_bound(keywords.begin(), keywords.end(), keyword);
    if (it == keywords.end() || *it != keyword) {
        return;
    }
    Change([&] { keywords.erase(it); });
}

bool Material::IsKeywordEnabled(std::string_view keyword) const {
    return std::binary_search(keywords.begin(), keywords.end(), keyword);
}

void Material::CopyPropertiesFrom(const Material& other) {
    Change([&] {
        properties = other.properties;
        keywords = other.keywords;
    });
}

uint64_t Material::Checksum() const {
    if (checksumValid) {
        return checksum;
    }
    uint64_t h = HashBytes(shaderName.data(), shaderName.size());
    int queue = GetRenderQueue();
    h = HashBytes(&queue, sizeof queue, h);
    for (const std::string& keyword : keywords) {
        // The extra byte is the string's terminating null; without it {"AB", "C"} and {"A", "BC"}
        // would feed in the same characters.
        h = HashBytes(keyword.data(), keyword.size() + 1, h);
    }
    h = MixHash(h) ^ properties.ContentHash();
    checksum = MixHash(h);
    checksumValid = true;
    return checksum;
}

} // namespace ob
