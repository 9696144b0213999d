#pragma once

#include "platform/render/GpuResource.h"

#include <cstdint>
#include <string>

namespace ob {

enum class FilterMode : uint8_t { Point, Bilinear, Trilinear };
enum class TextureWrapMode : uint8_t { Repeat, Clamp };

// What materials refer to: a CPU image (Texture2D) or a render target (RenderTexture). Textures are
// shared assets held by std::shared_ptr, not scene objects. Texture coordinates have (0, 0) at the
// image's top-left corner, as in glTF and in the interface's draw lists.
class Texture {
public:
    Texture();
    Texture(const Texture& other);
    Texture& operator=(const Texture& other);
    virtual ~Texture() = default;

    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // Process-unique, never reused; a copy gets a new one.
    uint64_t TextureId() const { return id; }

    std::string name;
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;

    // The backend's copy; for backends only.
    mutable GpuHandle gpu;

private:
    uint64_t id;
};

} // namespace ob
