#pragma once

// The OpenGL backend's own types, shared by its source files (not for use outside them):
// GLBackend.cpp (frames, screen reads, freeing dead assets' names), GLBackend_Resources.cpp (meshes,
// textures, render targets, the shadow map), GLBackend_Drawing.cpp (programs and the cameras' draws),
// GLBackend_Interface.cpp (interface quads, lens flares, post-processing).

#include "platform/core/Math.h"
#include "platform/render/FramePlan.h"
#include "platform/render/GpuResource.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderBackend.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"
#include "platform/render/Texture.h"
#include "platform/render/Texture2D.h"
#include "platform/render/Window.h"
#include "platform/ui/UIDrawList.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ob {

struct MaterialProperty;
struct RenderSettings;

namespace glbackend {

enum Attribute : GLuint {
    AttrPosition = 0,
    AttrNormal = 1,
    AttrTangent = 2,
    AttrUV = 3,
    AttrUV2 = 4,
    AttrColor = 5,
    AttrWeights = 6,
    AttrBones = 7
};

enum TextureUnit : GLint { UnitMain = 0, UnitBump = 1, UnitShadow = 2 };

// Names of GL objects whose assets died; freed on the backend's thread at the next frame.
struct Garbage {
    std::mutex mutex;
    std::vector<GLuint> buffers, arrays, textures, framebuffers, renderbuffers;
};

struct GLResource : GpuResource {
    std::weak_ptr<Garbage> garbage;
    // The backend that made it; an id, not an address, since a later backend may reuse the address.
    uint64_t owner = 0;
};

// A fresh id per backend made.
uint64_t NextBackendId();

struct GLMesh final : GLResource {
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
    uint32_t streamMask = 0;
    std::array<size_t, 7> offsets{};
    std::vector<uint32_t> submeshOffsets;
    // Explicit buffers: one interleaved stream of this stride (0 = per-attribute streams) and
    // indices of this width in bytes.
    uint32_t stride = 0;
    uint32_t indexWidth = 4;
    ~GLMesh() override {
        if (auto g = garbage.lock()) {
            std::lock_guard lock(g->mutex);
            g->arrays.push_back(vao);
            g->buffers.push_back(vbo);
            g->buffers.push_back(ibo);
        }
    }
};

struct GLTexture final : GLResource {
    GLuint texture = 0;
    uint64_t version = 0;
    int width = 0, height = 0;
    FilterMode filter = FilterMode::Bilinear;
    TextureWrapMode wrap = TextureWrapMode::Repeat;
    bool mipmapped = false;
    ~GLTexture() override {
        if (auto g = garbage.lock()) {
            std::lock_guard lock(g->mutex);
            g->textures.push_back(texture);
        }
    }
};

struct GLTarget final : GLResource {
    GLuint framebuffer = 0, color = 0, depth = 0;
    uint64_t version = 0;
    int width = 0, height = 0;
    ~GLTarget() override {
        if (auto g = garbage.lock()) {
            std::lock_guard lock(g->mutex);
            g->framebuffers.push_back(framebuffer);
            g->textures.push_back(color);
            g->renderbuffers.push_back(depth);
        }
    }
};

// An off-screen colour and depth buffer the backend owns (post-process ping-pong).
struct Surface {
    GLuint framebuffer = 0, color = 0, depth = 0;
    int width = 0, height = 0;
};

// Bytes per vertex of each vertex stream, in the order of Mesh::StreamMask's bits.
inline constexpr std::array<uint32_t, 7> Strides = {12, 12, 16, 8, 8, 16, 32};

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    uint64_t cameraStamp = 0;
    GLint Location(const char* name) {
        auto it = locations.find(name);
        if (it != locations.end()) {
            return it->second;
        }
        GLint at = glGetUniformLocation(id, name);
        locations.emplace(name, at);
        return at;
    }
};

enum ProgramFlags : uint32_t {
    FlagStandard = 1,
    FlagUnlit = 2,
    FlagParticles = 4,
    FlagSkinned = 8,
    FlagNormalMap = 16,
    FlagDepthOnly = 32,
    FlagVertexAlphaOnly = 64,
};

// Draws frame plans with OpenGL 3.3 core into a window. Every call runs on the thread whose context is
// current; assets' GPU resources may die on any thread and leave their names in `garbage`.
class GLBackend final : public RenderBackend {
public:
    explicit GLBackend(Window& target);
    ~GLBackend() override;
    bool IsNull() const override { return false; }
    bool SupportsGpuSkinning() const override { return true; }
    void Execute(FramePlan& plan, RenderStats& stats) override;
    bool ReadScreen(Texture2D& out) override;
    bool ReadTarget(const RenderTexture& target, Texture2D& out) override;
    void Present() override { window.SwapBuffers(); }

private:
    // ---- resources (GLBackend_Resources.cpp, except FreeGarbage) ----
    // The handle's resource when this backend made it, else null (another backend's or none).
    template <typename R> R* Adopt(const GpuHandle& handle) const {
        auto* existing = dynamic_cast<R*>(handle.Get());
        return existing != nullptr && existing->owner == id ? existing : nullptr;
    }
    void FreeGarbage();
    // The mesh's buffers, after sending what changed since the last upload.
    GLMesh* Upload(Mesh& mesh);
    static void SetAttributes(const GLMesh& gm);
    void UploadExplicit(GLMesh& gm, const Mesh& mesh);
    static void SetExplicitAttributes(const Mesh& mesh);
    // Values that attributes missing from a mesh read (generic attribute state is global, not the VAO's).
    static void SetMissingAttributes(uint32_t mask);
    GLuint TextureName(const Texture* texture, const std::shared_ptr<Texture2D>& fallback);
    void BindTexture(GLint unit, const Texture* texture, const std::shared_ptr<Texture2D>& fallback);
    GLTarget* Target(const RenderTexture& rt);
    static Surface CreateSurface(int width, int height, bool depth, GLint filter = GL_LINEAR,
                                 GLint wrap = GL_CLAMP_TO_EDGE);
    static void DestroySurface(Surface& s);
    Surface& PostSurface(int index, int width, int height);
    void EnsureShadowMap(int resolution);

    // ---- programs and drawing (GLBackend_Drawing.cpp) ----
    // The forward program of a ProgramFlags combination, built on first use.
    Program& ForwardProgram(uint32_t flags);
    Program& Simple(Program& p, const char* vertex, const char* fragment);
    void DrawCamera(const CameraPass& pass);
    void Clear(const CameraPass& pass, const RenderSettings& settings, bool offscreen);
    void DrawSky(const RenderSettings& settings);
    void DrawShadowMap(const CameraPass& pass, const RenderSettings& settings);
    void SetBones(Program& p, const DrawItem& item);
    void DrawMesh(const GLMesh& gm, const Mesh& mesh, int submesh);
    // A property from the draw's block, else from its material.
    static const MaterialProperty* Property(const DrawItem& item, int id);
    static Color ColorOf(const DrawItem& item, int id, const Color& fallback);
    static float FloatOf(const DrawItem& item, int id, float fallback);
    static const MaterialProperty* TextureOf(const DrawItem& item, int id);
    void SetBlend(BlendMode mode);
    void SetCameraUniforms(Program& p, const CameraPass& pass, const RenderSettings& settings);
    void DrawItemNow(const DrawItem& item, const CameraPass& pass, const RenderSettings& settings);
    void SetLights(Program& p, const DrawItem& item);
    void DrawProcedural(const DrawItem& item, const CameraPass& pass);

    // ---- interface and post-processing (GLBackend_Interface.cpp) ----
    // Quads in pixels from the top-left of a target `height` pixels tall, with the interface's program.
    void DrawQuads(const std::vector<UIVertex>& vertices, const std::vector<uint32_t>& indices, float width,
                   float height);
    void DrawUI(const UIDrawList& list);
    // Flares are in pixels from the bottom-left of the camera's target; the viewport is already set.
    void DrawFlares(const CameraPass& pass, int vw, int vh);
    void RunPostProcess(const CameraPass& pass, int enabledPasses, GLuint destination, bool toTexture,
                        int targetHeight);

    Window& window;
    uint64_t id = NextBackendId(); // owner id of the resources it makes
    std::shared_ptr<Garbage> garbage;
    std::unordered_map<uint32_t, Program> programs;
    Program skyProgram, postProgram, uiProgram;
    GLuint emptyVao = 0, streamVao = 0, streamVbo = 0, streamIbo = 0;
    GLuint shadowFramebuffer = 0, shadowTexture = 0;
    int shadowResolution = 0;
    Surface post[2];
    std::shared_ptr<Texture2D> white, flatNormal, flare;
    MeshUploadPlan upload;
    ProceduralGeometry geometry;
    std::vector<UIVertex> flareVertices;
    std::vector<uint32_t> flareIndices;
    std::unordered_set<std::string> warnedShaders;
    FramePlan* frame = nullptr;
    RenderStats* frameStats = nullptr;
    const CameraPass* currentPass = nullptr;
    Matrix4x4 viewProjection{1.0f};
    uint64_t cameraStamp = 0;
    bool flipped = false;
    bool shadowsThisCamera = false;
    int screenWidth = 1;
    int screenHeight = 1;
};

} // namespace glbackend
} // namespace ob
