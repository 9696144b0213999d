#pragma once

#include "platform/render/FramePlan.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture2D.h"

#include <memory>

namespace ob {

class Mesh;
class Window;

// Draws frame plans. The null backend keeps every piece of state (uploads are accounted, not sent);
// the OpenGL backend draws into a window.
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual bool IsNull() const = 0;
    // Whether skinned meshes can be blended on the GPU.
    virtual bool SupportsGpuSkinning() const = 0;
    // Draws the plan (every camera, then the interface) and adds what it did to `stats`.
    virtual void Execute(FramePlan& plan, RenderStats& stats) = 0;
    // The last frame's screen pixels, top row first.
    virtual bool ReadScreen(Texture2D& out) = 0;
    // A render texture's pixels, top row first.
    virtual bool ReadTarget(const RenderTexture& target, Texture2D& out) = 0;
    // Shows the frame (swaps buffers).
    virtual void Present() = 0;
};

std::unique_ptr<RenderBackend> CreateNullBackend();
// Needs the window's OpenGL 3.3 context current on this thread.
std::unique_ptr<RenderBackend> CreateGLBackend(Window& window);

// Bytes of a mesh upload plan, as the backends send them.
uint64_t MeshUploadVertexBytes(const Mesh& mesh, const MeshUploadPlan& plan);
uint64_t MeshUploadIndexBytes(const Mesh& mesh, const MeshUploadPlan& plan);

} // namespace ob
