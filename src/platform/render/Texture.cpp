/*
 * Gives each texture object its own id from an atomic counter; copying takes the name and sampling
 * settings, but neither the id nor the GPU copy.
 */
#include "platform/render/Texture.h"

#include <atomic>

namespace ob {

namespace {
uint64_t NextTextureId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

Texture::Texture() : id(NextTextureId()) {}

Texture::Texture(const Texture& other)
    : name(other.name), filterMode(other.filterMode), wrapMode(other.wrapMode), id(NextTextureId()) {}

Texture& Texture::operator=(const Texture& other) {
    name = other.name;
    filterMode = other.filterMode;
    wrapMode = other.wrapMode;
    // The GPU copy belonged to the former contents.
    gpu.Reset();
    return *this;
}

} // namespace ob
