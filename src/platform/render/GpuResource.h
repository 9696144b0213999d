#pragma once

#include <memory>

namespace ob {

// What a graphics backend keeps for one CPU-side asset (buffers, a texture). The backend frees the
// underlying objects itself when the asset dies, on its own thread and only while its context lives.
class GpuResource {
public:
    virtual ~GpuResource() = default;
};

// The slot of an asset that holds its backend resource. Copying an asset never shares the slot: a copy
// is uploaded afresh.
class GpuHandle {
public:
    GpuHandle() = default;
    GpuHandle(const GpuHandle&) {}
    GpuHandle& operator=(const GpuHandle&) {
        resource.reset();
        return *this;
    }
    GpuHandle(GpuHandle&&) noexcept = default;
    GpuHandle& operator=(GpuHandle&&) noexcept = default;

    GpuResource* Get() const { return resource.get(); }
    void Reset(std::unique_ptr<GpuResource> value = nullptr) { resource = std::move(value); }

private:
    std::unique_ptr<GpuResource> resource;
};

} // namespace ob
