#include "platform/core/Log.h"
#include "platform/render/GLShaderSources.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderBackend.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/Window.h"
#include "platform/ui/UIDrawList.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace ob {

namespace {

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

uint64_t NextBackendId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

struct GLMesh final : GLResource {
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
    uint32_t streamMask = 0;
    std::array<size_t, 7> offsets{};
    std::vector<uint32_t> submeshOffsets;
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

constexpr std::array<uint32_t, 7> Strides = {12, 12, 16, 8, 8, 16, 32};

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
};

GLuint Compile(GLenum kind, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char buffer[4096];
        glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
        log = buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint Link(const std::string& defines, const char* vertex, const char* fragment) {
    std::string header = "#version 330 core\n" + defines;
    std::string log;
    GLuint vs = Compile(GL_VERTEX_SHADER, header + vertex, log);
    GLuint fs = vs != 0 ? Compile(GL_FRAGMENT_SHADER, header + fragment, log) : 0;
    if (vs == 0 || fs == 0) {
        Log::Error("Render", "shader ({}) does not compile: {}", defines, log);
        if (vs != 0) {
            glDeleteShader(vs);
        }
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char buffer[4096];
        glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
        Log::Error("Render", "shader ({}) does not link: {}", defines, buffer);
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

Matrix4x4 FlipY() {
    Matrix4x4 m(1.0f);
    m[1][1] = -1.0f;
    return m;
}

class GLBackend final : public RenderBackend {
public:
    explicit GLBackend(Window& target) : window(target), garbage(std::make_shared<Garbage>()) {
        glGenVertexArrays(1, &emptyVao);
        glGenVertexArrays(1, &streamVao);
        glGenBuffers(1, &streamVbo);
        glGenBuffers(1, &streamIbo);
        white = std::make_shared<Texture2D>(1, 1);
        white->Fill(255, 255, 255, 255);
        flatNormal = std::make_shared<Texture2D>(1, 1);
        flatNormal->Fill(128, 128, 255, 255);
        flare = std::make_shared<Texture2D>(64, 64);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                float dx = (static_cast<float>(x) + 0.5f) / 32.0f - 1.0f;
                float dy = (static_cast<float>(y) + 0.5f) / 32.0f - 1.0f;
                float r = std::sqrt(dx * dx + dy * dy);
                float k = std::clamp(1.0f - r, 0.0f, 1.0f);
                auto a = static_cast<uint8_t>(std::pow(k, 2.0f) * 255.0f);
                flare->SetPixel(x, y, 255, 255, 255, a);
            }
        }
    }

    ~GLBackend() override {
        FreeGarbage();
        for (auto& [flags, program] : programs) {
            glDeleteProgram(program.id);
        }
        for (Program* p : {&skyProgram, &postProgram, &uiProgram}) {
            if (p->id != 0) {
                glDeleteProgram(p->id);
            }
        }
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteVertexArrays(1, &streamVao);
        glDeleteBuffers(1, &streamVbo);
        glDeleteBuffers(1, &streamIbo);
        for (Surface* s : {&post[0], &post[1]}) {
            DestroySurface(*s);
        }
        if (shadowFramebuffer != 0) {
            glDeleteFramebuffers(1, &shadowFramebuffer);
            glDeleteTextures(1, &shadowTexture);
        }
        // The assets' resources still point here; their destructors find the garbage gone and do
        // nothing, and a later backend recreates them (owner differs).
    }

    bool IsNull() const override { return false; }
    bool SupportsGpuSkinning() const override { return true; }

    void Execute(FramePlan& plan, RenderStats& stats) override {
        FreeGarbage();
        frame = &plan;
        frameStats = &stats;
        screenWidth = plan.screenWidth;
        screenHeight = plan.screenHeight;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, screenWidth, screenHeight);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        // Parts of the screen no camera covers show black, not the previous frame.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        for (const CameraPass& pass : plan.cameras) {
            ++cameraStamp;
            DrawCamera(pass);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, screenWidth, screenHeight);
        if (plan.ui != nullptr) {
            DrawUI(*plan.ui);
        }
        frame = nullptr;
        frameStats = nullptr;
    }

    bool ReadScreen(Texture2D& out) override {
        int w = screenWidth, h = screenHeight;
        if (out.Width() != w || out.Height() != h) {
            out.Resize(w, h);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::vector<uint8_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        // GL's rows run bottom-up; textures' top-down.
        size_t pitch = static_cast<size_t>(w) * 4u;
        for (int y = 0; y < h; ++y) {
            std::memcpy(out.Pixels().data() + static_cast<size_t>(y) * pitch,
                        rows.data() + static_cast<size_t>(h - 1 - y) * pitch, pitch);
        }
        out.Apply();
        return glGetError() == GL_NO_ERROR;
    }

    bool ReadTarget(const RenderTexture& target, Texture2D& out) override {
        GLTarget* t = Target(target);
        if (out.Width() != t->width || out.Height() != t->height) {
            out.Resize(t->width, t->height);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Render textures are drawn upside down, so their rows are already top-down.
        glReadPixels(0, 0, t->width, t->height, GL_RGBA, GL_UNSIGNED_BYTE, out.Pixels().data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        out.Apply();
        return glGetError() == GL_NO_ERROR;
    }

    void Present() override { window.SwapBuffers(); }

private:
    template <typename R> R* Adopt(const GpuHandle& handle) const {
        auto* existing = dynamic_cast<R*>(handle.Get());
        return existing != nullptr && existing->owner == id ? existing : nullptr;
    }

    void FreeGarbage() {
        std::lock_guard lock(garbage->mutex);
        if (!garbage->buffers.empty()) {
            glDeleteBuffers(static_cast<GLsizei>(garbage->buffers.size()), garbage->buffers.data());
        }
        if (!garbage->arrays.empty()) {
            glDeleteVertexArrays(static_cast<GLsizei>(garbage->arrays.size()), garbage->arrays.data());
        }
        if (!garbage->textures.empty()) {
            glDeleteTextures(static_cast<GLsizei>(garbage->textures.size()), garbage->textures.data());
        }
        if (!garbage->framebuffers.empty()) {
            glDeleteFramebuffers(static_cast<GLsizei>(garbage->framebuffers.size()), garbage->framebuffers.data());
        }
        if (!garbage->renderbuffers.empty()) {
            glDeleteRenderbuffers(static_cast<GLsizei>(garbage->renderbuffers.size()), garbage->renderbuffers.data());
        }
        garbage->buffers.clear();
        garbage->arrays.clear();
        garbage->textures.clear();
        garbage->framebuffers.clear();
        garbage->renderbuffers.clear();
    }

    // ---- resources ----------------------------------------------------------------------------

    GLMesh* Upload(Mesh& mesh) {
        GLMesh* gm = Adopt<GLMesh>(mesh.gpu);
        if (gm == nullptr) {
            auto created = std::make_unique<GLMesh>();
            created->garbage = garbage;
            created->owner = id;
            glGenVertexArrays(1, &created->vao);
            glGenBuffers(1, &created->vbo);
            glGenBuffers(1, &created->ibo);
            gm = created.get();
            mesh.gpu.Reset(std::move(created));
            // A resource of another backend (or none) knows nothing of this buffer: send it all.
            mesh.MarkAllDirty();
        }
        mesh.TakeUploadPlan(upload);
        if (upload.Empty()) {
            return gm;
        }
        ++frameStats->meshUploads;
        frameStats->uploadedVertexBytes += MeshUploadVertexBytes(mesh, upload);
        frameStats->uploadedIndexBytes += MeshUploadIndexBytes(mesh, upload);
        glBindVertexArray(gm->vao);
        GLenum usage = mesh.IsDynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
        uint32_t mask = mesh.StreamMask();
        auto count = static_cast<uint32_t>(mesh.vertices.size());
        const void* streams[7] = {mesh.vertices.data(), mesh.normals.data(), mesh.tangents.data(),   mesh.uv.data(),
                                  mesh.uv2.data(),      mesh.colors.data(),  mesh.boneWeights.data()};
        glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
        if (upload.fullVertices) {
            if (count > gm->vertexCapacity || mask != gm->streamMask) {
                // Dynamic meshes grow with room, so that a few more vertices do not reallocate each time.
                uint32_t capacity = mesh.IsDynamic() ? count + count / 2 : count;
                size_t total = 0;
                for (int s = 0; s < 7; ++s) {
                    gm->offsets[s] = total;
                    total += (mask >> s) & 1u ? size_t(Strides[s]) * capacity : 0u;
                }
                glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(total, 16)), nullptr, usage);
                gm->vertexCapacity = capacity;
                gm->streamMask = mask;
                SetAttributes(*gm);
            }
            for (int s = 0; s < 7; ++s) {
                if ((mask >> s) & 1u) {
                    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(gm->offsets[s]),
                                    static_cast<GLsizeiptr>(size_t(Strides[s]) * count), streams[s]);
                }
            }
        } else {
            for (const ElementRange& r : upload.vertexRanges) {
                for (int s = 0; s < 7; ++s) {
                    if ((mask >> s) & 1u) {
                        const auto* base = static_cast<const uint8_t*>(streams[s]);
                        glBufferSubData(
                            GL_ARRAY_BUFFER, static_cast<GLintptr>(gm->offsets[s] + size_t(Strides[s]) * r.first),
                            static_cast<GLsizeiptr>(size_t(Strides[s]) * r.count), base + size_t(Strides[s]) * r.first);
                    }
                }
            }
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
        if (upload.fullIndices) {
            gm->submeshOffsets.resize(static_cast<size_t>(mesh.SubMeshCount()));
            uint32_t total = 0;
            for (int s = 0; s < mesh.SubMeshCount(); ++s) {
                gm->submeshOffsets[static_cast<size_t>(s)] = total;
                total += static_cast<uint32_t>(mesh.GetIndices(s).size());
            }
            if (total > gm->indexCapacity) {
                uint32_t capacity = mesh.IsDynamic() ? total + total / 2 : total;
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(capacity * 4u, 4)),
                             nullptr, usage);
                gm->indexCapacity = capacity;
            }
            for (int s = 0; s < mesh.SubMeshCount(); ++s) {
                const auto& indices = mesh.GetIndices(s);
                if (!indices.empty()) {
                    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER,
                                    static_cast<GLintptr>(gm->submeshOffsets[static_cast<size_t>(s)] * 4u),
                                    static_cast<GLsizeiptr>(indices.size() * 4u), indices.data());
                }
            }
        } else if (!upload.indexRanges.empty()) {
            // Ranges are absolute over the submeshes laid end to end, as the buffer holds them.
            for (const ElementRange& r : upload.indexRanges) {
                uint32_t at = r.first;
                uint32_t left = r.count;
                for (int s = 0; s < mesh.SubMeshCount() && left > 0; ++s) {
                    const auto& indices = mesh.GetIndices(s);
                    uint32_t start = gm->submeshOffsets[static_cast<size_t>(s)];
                    uint32_t end = start + static_cast<uint32_t>(indices.size());
                    if (at >= end) {
                        continue;
                    }
                    uint32_t n = std::min(left, end - at);
                    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(at * 4u),
                                    static_cast<GLsizeiptr>(n * 4u), indices.data() + (at - start));
                    at += n;
                    left -= n;
                }
            }
        }
        glBindVertexArray(0);
        return gm;
    }

    static void SetAttributes(const GLMesh& gm) {
        struct Layout {
            GLuint location;
            GLint size;
        };
        constexpr Layout layouts[6] = {{AttrPosition, 3}, {AttrNormal, 3}, {AttrTangent, 4},
                                       {AttrUV, 2},       {AttrUV2, 2},    {AttrColor, 4}};
        for (int s = 0; s < 6; ++s) {
            if ((gm.streamMask >> s) & 1u) {
                glEnableVertexAttribArray(layouts[s].location);
                glVertexAttribPointer(layouts[s].location, layouts[s].size, GL_FLOAT, GL_FALSE, 0,
                                      reinterpret_cast<const void*>(gm.offsets[s]));
            } else {
                glDisableVertexAttribArray(layouts[s].location);
            }
        }
        if ((gm.streamMask >> 6) & 1u) {
            glEnableVertexAttribArray(AttrWeights);
            glVertexAttribPointer(AttrWeights, 4, GL_FLOAT, GL_FALSE, sizeof(BoneWeight),
                                  reinterpret_cast<const void*>(gm.offsets[6]));
            glEnableVertexAttribArray(AttrBones);
            glVertexAttribIPointer(AttrBones, 4, GL_INT, sizeof(BoneWeight),
                                   reinterpret_cast<const void*>(gm.offsets[6] + offsetof(BoneWeight, boneIndex0)));
        } else {
            glDisableVertexAttribArray(AttrWeights);
            glDisableVertexAttribArray(AttrBones);
        }
    }

    // Values that attributes missing from a mesh read (generic attribute state is global, not the VAO's).
    static void SetMissingAttributes(uint32_t mask) {
        if (((mask >> 1) & 1u) == 0) {
            glVertexAttrib3f(AttrNormal, 0.0f, 1.0f, 0.0f);
        }
        if (((mask >> 2) & 1u) == 0) {
            glVertexAttrib4f(AttrTangent, 1.0f, 0.0f, 0.0f, 1.0f);
        }
        if (((mask >> 3) & 1u) == 0) {
            glVertexAttrib2f(AttrUV, 0.0f, 0.0f);
        }
        if (((mask >> 5) & 1u) == 0) {
            glVertexAttrib4f(AttrColor, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (((mask >> 6) & 1u) == 0) {
            glVertexAttrib4f(AttrWeights, 1.0f, 0.0f, 0.0f, 0.0f);
            glVertexAttribI4i(AttrBones, 0, 0, 0, 0);
        }
    }

    GLuint TextureName(const Texture* texture, const std::shared_ptr<Texture2D>& fallback) {
        if (texture == nullptr) {
            texture = fallback.get();
        }
        if (const auto* rt = dynamic_cast<const RenderTexture*>(texture)) {
            return Target(*rt)->color;
        }
        const auto* image = static_cast<const Texture2D*>(texture);
        GLTexture* gt = Adopt<GLTexture>(image->gpu);
        if (gt == nullptr) {
            auto created = std::make_unique<GLTexture>();
            created->garbage = garbage;
            created->owner = id;
            glGenTextures(1, &created->texture);
            gt = created.get();
            image->gpu.Reset(std::move(created));
        }
        glBindTexture(GL_TEXTURE_2D, gt->texture);
        if (gt->version != image->Version() || gt->width != image->Width() || gt->height != image->Height()) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            if (gt->width != image->Width() || gt->height != image->Height()) {
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->Width(), image->Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             image->Pixels().data());
            } else {
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image->Width(), image->Height(), GL_RGBA, GL_UNSIGNED_BYTE,
                                image->Pixels().data());
            }
            gt->width = image->Width();
            gt->height = image->Height();
            gt->version = image->Version();
            gt->mipmapped = false;
            gt->filter = FilterMode(255);
        }
        if (gt->filter != image->filterMode || gt->wrap != image->wrapMode) {
            bool mips = image->filterMode == FilterMode::Trilinear;
            if (mips && !gt->mipmapped) {
                glGenerateMipmap(GL_TEXTURE_2D);
                gt->mipmapped = true;
            }
            GLint minFilter = image->filterMode == FilterMode::Point ? GL_NEAREST
                              : mips                                 ? GL_LINEAR_MIPMAP_LINEAR
                                                                     : GL_LINEAR;
            GLint magFilter = image->filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR;
            GLint wrap = image->wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            gt->filter = image->filterMode;
            gt->wrap = image->wrapMode;
        }
        return gt->texture;
    }

    void BindTexture(GLint unit, const Texture* texture, const std::shared_ptr<Texture2D>& fallback) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        GLuint name = TextureName(texture, fallback);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        glBindTexture(GL_TEXTURE_2D, name);
    }

    GLTarget* Target(const RenderTexture& rt) {
        GLTarget* t = Adopt<GLTarget>(rt.gpu);
        if (t == nullptr) {
            auto created = std::make_unique<GLTarget>();
            created->garbage = garbage;
            created->owner = id;
            t = created.get();
            rt.gpu.Reset(std::move(created));
        }
        if (t->version != rt.Version() || t->framebuffer == 0) {
            if (t->framebuffer != 0) {
                glDeleteFramebuffers(1, &t->framebuffer);
                glDeleteTextures(1, &t->color);
                glDeleteRenderbuffers(1, &t->depth);
                t->depth = 0;
            }
            Surface s = CreateSurface(rt.Width(), rt.Height(), rt.HasDepth(),
                                      rt.filterMode == FilterMode::Point ? GL_NEAREST : GL_LINEAR,
                                      rt.wrapMode == TextureWrapMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            t->framebuffer = s.framebuffer;
            t->color = s.color;
            t->depth = s.depth;
            t->width = s.width;
            t->height = s.height;
            t->version = rt.Version();
        }
        return t;
    }

    static Surface CreateSurface(int width, int height, bool depth, GLint filter = GL_LINEAR,
                                 GLint wrap = GL_CLAMP_TO_EDGE) {
        Surface s;
        s.width = width;
        s.height = height;
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &s.framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
        glGenTextures(1, &s.color);
        glBindTexture(GL_TEXTURE_2D, s.color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.color, 0);
        if (depth) {
            glGenRenderbuffers(1, &s.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, s.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s.depth);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            Log::Error("Render", "an off-screen target of {}x{} is incomplete", width, height);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        return s;
    }

    static void DestroySurface(Surface& s) {
        if (s.framebuffer != 0) {
            glDeleteFramebuffers(1, &s.framebuffer);
            glDeleteTextures(1, &s.color);
            if (s.depth != 0) {
                glDeleteRenderbuffers(1, &s.depth);
            }
        }
        s = Surface{};
    }

    Surface& PostSurface(int index, int width, int height) {
        Surface& s = post[index];
        if (s.width != width || s.height != height) {
            DestroySurface(s);
            s = CreateSurface(width, height, true);
        }
        return s;
    }

    void EnsureShadowMap(int resolution) {
        if (shadowFramebuffer != 0 && shadowResolution == resolution) {
            return;
        }
        if (shadowFramebuffer != 0) {
            glDeleteFramebuffers(1, &shadowFramebuffer);
            glDeleteTextures(1, &shadowTexture);
        }
        shadowResolution = resolution;
        glGenTextures(1, &shadowTexture);
        glBindTexture(GL_TEXTURE_2D, shadowTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, resolution, resolution, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &shadowFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    }

    // ---- programs -----------------------------------------------------------------------------

    Program& ForwardProgram(uint32_t flags) {
        auto it = programs.find(flags);
        if (it != programs.end()) {
            return it->second;
        }
        std::string defines;
        if (flags & FlagStandard) {
            defines += "#define FAMILY_STANDARD\n";
        }
        if (flags & FlagUnlit) {
            defines += "#define FAMILY_UNLIT\n";
        }
        if (flags & FlagParticles) {
            defines += "#define FAMILY_PARTICLES\n";
        }
        if (flags & FlagSkinned) {
            defines += "#define SKINNED\n";
        }
        if (flags & FlagNormalMap) {
            defines += "#define NORMALMAP\n";
        }
        if (flags & FlagDepthOnly) {
            defines += "#define DEPTH_ONLY\n";
        }
        Program& p = programs[flags];
        p.id = Link(defines, gl::ForwardVertex, gl::ForwardFragment);
        if (p.id != 0) {
            glUseProgram(p.id);
            glUniform1i(p.Location("uMainTex"), UnitMain);
            glUniform1i(p.Location("uBumpMap"), UnitBump);
            glUniform1i(p.Location("uShadowMap"), UnitShadow);
        }
        return p;
    }

    Program& Simple(Program& p, const char* vertex, const char* fragment) {
        if (p.id == 0) {
            p.id = Link("", vertex, fragment);
        }
        return p;
    }

    // ---- drawing ------------------------------------------------------------------------------

    void DrawCamera(const CameraPass& pass) {
        const RenderSettings& settings = RenderSettings::Current();
        // Shadow map first: it has its own framebuffer and viewport.
        if (pass.shadows && pass.casterCount > 0) {
            DrawShadowMap(pass, settings);
        }
        bool toTexture = pass.target != nullptr;
        int targetHeight = toTexture ? pass.target->Height() : screenHeight;
        GLuint destination = toTexture ? Target(*pass.target)->framebuffer : 0;

        int enabledPasses = 0;
        if (pass.postProcess != nullptr) {
            for (const PostProcessPass& p : *pass.postProcess) {
                enabledPasses += p.enabled && p.material && p.material->GetShaderInfo() != nullptr &&
                                         p.material->GetShaderInfo()->family == ShaderFamily::PostProcess
                                     ? 1
                                     : 0;
            }
        }
        // Render textures hold their rows top-down (like every Texture2D), so scenes drawn into them
        // are flipped; the post-process intermediates keep GL's own orientation.
        flipped = toTexture && enabledPasses == 0;
        int vx = pass.x, vy = pass.y, vw = pass.width, vh = pass.height;
        if (enabledPasses > 0) {
            Surface& s = PostSurface(0, vw, vh);
            glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
            vx = 0;
            vy = 0;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, destination);
            if (flipped) {
                vy = targetHeight - pass.y - pass.height;
            }
        }
        glViewport(vx, vy, vw, vh);
        glEnable(GL_SCISSOR_TEST);
        glScissor(vx, vy, vw, vh);
        viewProjection = flipped ? FlipY() * pass.viewProjection : pass.viewProjection;
        glFrontFace(flipped ? GL_CCW : GL_CW);

        Clear(pass, settings, enabledPasses > 0);
        glDisable(GL_SCISSOR_TEST);

        currentPass = &pass;
        shadowsThisCamera = pass.shadows && pass.casterCount > 0;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        for (uint32_t i = 0; i < pass.opaqueCount; ++i) {
            DrawItemNow(frame->items[frame->order[pass.firstOpaque + i]], pass, settings);
        }
        for (uint32_t i = 0; i < pass.transparentCount; ++i) {
            DrawItemNow(frame->items[frame->order[pass.firstTransparent + i]], pass, settings);
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);

        if (pass.flareCount > 0) {
            DrawFlares(pass, vw, vh);
        }

        if (enabledPasses > 0) {
            RunPostProcess(pass, enabledPasses, destination, toTexture, targetHeight);
        }
        glFrontFace(GL_CW);
        flipped = false;
        currentPass = nullptr;
    }

    void Clear(const CameraPass& pass, const RenderSettings& settings, bool offscreen) {
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        CameraClearFlags flags = pass.clearFlags;
        if (offscreen && flags == CameraClearFlags::Nothing) {
            // An intermediate target has no earlier contents to keep.
            flags = CameraClearFlags::SolidColor;
        }
        switch (flags) {
        case CameraClearFlags::Skybox:
            if (settings.skyMode == SkyMode::Gradient) {
                glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                DrawSky(settings);
                break;
            }
            [[fallthrough]];
        case CameraClearFlags::SolidColor:
            glClearColor(pass.background.r, pass.background.g, pass.background.b, pass.background.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        case CameraClearFlags::Depth:
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            break;
        case CameraClearFlags::Nothing:
            break;
        }
    }

    void DrawSky(const RenderSettings& settings) {
        Program& p = Simple(skyProgram, gl::FullscreenVertex, gl::SkyFragment);
        if (p.id == 0) {
            return;
        }
        glUseProgram(p.id);
        Matrix4x4 inverse = glm::inverse(viewProjection);
        glUniformMatrix4fv(p.Location("uInverseViewProj"), 1, GL_FALSE, &inverse[0][0]);
        glUniform3f(p.Location("uTop"), settings.skyTopColor.r, settings.skyTopColor.g, settings.skyTopColor.b);
        glUniform3f(p.Location("uHorizon"), settings.skyHorizonColor.r, settings.skyHorizonColor.g,
                    settings.skyHorizonColor.b);
        glUniform3f(p.Location("uBottom"), settings.skyBottomColor.r, settings.skyBottomColor.g,
                    settings.skyBottomColor.b);
        glUniform1i(p.Location("uFlipY"), 0);
        glUniform1i(p.Location("uFlipSource"), 0);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDepthMask(GL_TRUE);
        ++frameStats->drawCalls;
    }

    void DrawShadowMap(const CameraPass& pass, const RenderSettings& settings) {
        EnsureShadowMap(std::clamp(settings.shadowMapResolution, 16, 8192));
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        glViewport(0, 0, shadowResolution, shadowResolution);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        // Both faces cast, so open meshes (a car's panels) still throw shadows.
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        for (uint32_t i = 0; i < pass.casterCount; ++i) {
            const DrawItem& item = frame->casters[pass.firstCaster + i];
            uint32_t flags = FlagStandard | FlagDepthOnly | (item.gpuSkinned ? FlagSkinned : 0u);
            Program& p = ForwardProgram(flags);
            if (p.id == 0 || item.mesh == nullptr) {
                continue;
            }
            GLMesh* gm = Upload(*item.mesh);
            glUseProgram(p.id);
            glUniformMatrix4fv(p.Location("uViewProj"), 1, GL_FALSE, &pass.shadowViewProjection[0][0]);
            glUniformMatrix4fv(p.Location("uModel"), 1, GL_FALSE, &(*item.model)[0][0]);
            glUniform4f(p.Location("uMainTexST"), 1, 1, 0, 0);
            if (item.gpuSkinned) {
                SetBones(p, item);
            }
            DrawMesh(*gm, *item.mesh, item.submesh);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_CULL_FACE);
    }

    void SetBones(Program& p, const DrawItem& item) {
        const auto& bones = static_cast<const SkinnedMeshRenderer*>(item.renderer)->SkinMatrices();
        auto count = static_cast<GLsizei>(std::min<size_t>(bones.size(), SkinnedMeshRenderer::MaxGpuBones));
        if (count > 0) {
            glUniformMatrix4fv(p.Location("uBones"), count, GL_FALSE, &bones[0][0][0]);
        }
    }

    void DrawMesh(const GLMesh& gm, const Mesh& mesh, int submesh) {
        if (submesh < 0 || submesh >= mesh.SubMeshCount() || static_cast<size_t>(submesh) >= gm.submeshOffsets.size()) {
            return;
        }
        auto count = static_cast<GLsizei>(mesh.GetIndices(submesh).size());
        if (count == 0) {
            return;
        }
        GLenum mode = GL_TRIANGLES;
        switch (mesh.GetTopology(submesh)) {
        case MeshTopology::Triangles:
            mode = GL_TRIANGLES;
            frameStats->triangles += static_cast<uint64_t>(count) / 3u;
            break;
        case MeshTopology::Lines:
            mode = GL_LINES;
            break;
        case MeshTopology::Points:
            mode = GL_POINTS;
            break;
        }
        glBindVertexArray(gm.vao);
        SetMissingAttributes(gm.streamMask);
        glDrawElements(mode, count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(size_t(gm.submeshOffsets[static_cast<size_t>(submesh)]) * 4u));
        ++frameStats->drawCalls;
    }

    // A property from the draw's block, else from its material.
    static const MaterialProperty* Property(const DrawItem& item, int id) {
        if (item.block != nullptr) {
            if (const MaterialProperty* p = item.block->Find(id)) {
                return p;
            }
        }
        return item.material->Properties().Find(id);
    }
    static Color ColorOf(const DrawItem& item, int id, const Color& fallback) {
        const MaterialProperty* p = Property(item, id);
        if (p == nullptr || (p->type != MaterialPropertyType::Color && p->type != MaterialPropertyType::Vector)) {
            return fallback;
        }
        return {p->value.x, p->value.y, p->value.z, p->value.w};
    }
    static float FloatOf(const DrawItem& item, int id, float fallback) {
        const MaterialProperty* p = Property(item, id);
        if (p == nullptr || (p->type != MaterialPropertyType::Float && p->type != MaterialPropertyType::Int)) {
            return fallback;
        }
        return p->value.x;
    }
    static const MaterialProperty* TextureOf(const DrawItem& item, int id) {
        const MaterialProperty* p = Property(item, id);
        return p != nullptr && p->type == MaterialPropertyType::Texture ? p : nullptr;
    }

    void SetBlend(BlendMode mode) {
        switch (mode) {
        case BlendMode::Opaque:
            glDisable(GL_BLEND);
            glDepthMask(GL_TRUE);
            break;
        case BlendMode::AlphaBlend:
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case BlendMode::Premultiplied:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            break;
        case BlendMode::Additive:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glDepthMask(GL_FALSE);
            break;
        }
    }

    void SetCameraUniforms(Program& p, const CameraPass& pass, const RenderSettings& settings) {
        if (p.cameraStamp == cameraStamp) {
            return;
        }
        p.cameraStamp = cameraStamp;
        glUniformMatrix4fv(p.Location("uViewProj"), 1, GL_FALSE, &viewProjection[0][0]);
        glUniform3f(p.Location("uCameraPos"), pass.position.x, pass.position.y, pass.position.z);
        bool main = pass.mainLight >= 0;
        glUniform1i(p.Location("uHasMainLight"), main ? 1 : 0);
        if (main) {
            const LightData& l = frame->lights[static_cast<size_t>(pass.mainLight)];
            glUniform3f(p.Location("uMainLightDir"), l.direction.x, l.direction.y, l.direction.z);
            glUniform3f(p.Location("uMainLightColor"), l.color.x, l.color.y, l.color.z);
        }
        float k = settings.ambientIntensity;
        Color sky = settings.ambientMode == AmbientMode::Flat ? settings.ambientLight : settings.ambientSkyColor;
        glUniform1i(p.Location("uAmbientMode"), settings.ambientMode == AmbientMode::Flat ? 0 : 1);
        glUniform3f(p.Location("uAmbientSky"), sky.r * k, sky.g * k, sky.b * k);
        glUniform3f(p.Location("uAmbientEquator"), settings.ambientEquatorColor.r * k,
                    settings.ambientEquatorColor.g * k, settings.ambientEquatorColor.b * k);
        glUniform3f(p.Location("uAmbientGround"), settings.ambientGroundColor.r * k, settings.ambientGroundColor.g * k,
                    settings.ambientGroundColor.b * k);
        int fogMode = !settings.fog                              ? 0
                      : settings.fogMode == FogMode::Linear      ? 1
                      : settings.fogMode == FogMode::Exponential ? 2
                                                                 : 3;
        glUniform1i(p.Location("uFogMode"), fogMode);
        glUniform3f(p.Location("uFogParams"), settings.fogDensity, settings.fogStartDistance, settings.fogEndDistance);
        glUniform3f(p.Location("uFogColor"), settings.fogColor.r, settings.fogColor.g, settings.fogColor.b);
        bool shadows = pass.shadows && pass.casterCount > 0;
        glUniformMatrix4fv(p.Location("uShadowMatrix"), 1, GL_FALSE, &pass.shadowViewProjection[0][0]);
        glUniform1f(p.Location("uShadowStrength"), pass.shadowStrength);
        // The light's bias is in texels of the map; the shader compares depths in [0, 1].
        float texel = 1.0f / static_cast<float>(std::max(shadowResolution, 1));
        glUniform1f(p.Location("uShadowBias"), pass.shadowBias * texel * 4.0f);
        glUniform1f(p.Location("uShadowNormalBias"), shadows ? pass.shadowNormalBias * 0.05f : 0.0f);
        glUniform2f(p.Location("uShadowTexel"), texel, texel);
    }

    void DrawItemNow(const DrawItem& item, const CameraPass& pass, const RenderSettings& settings) {
        const ShaderInfo* shader = item.material->GetShaderInfo();
        if (shader == nullptr || shader->family == ShaderFamily::PostProcess) {
            if (warnedShaders.insert(item.material->GetShaderName()).second) {
                Log::Warning("Render", "shader '{}' is not a built-in scene shader; drawn as Standard",
                             item.material->GetShaderName());
            }
            shader = Shader::Find("Standard");
        }
        uint32_t flags = shader->family == ShaderFamily::Standard ? FlagStandard
                         : shader->family == ShaderFamily::Unlit  ? FlagUnlit
                                                                  : FlagParticles;
        GLMesh* gm = nullptr;
        if (item.mesh != nullptr) {
            gm = Upload(*item.mesh);
            if ((gm->streamMask & (1u << 2)) != 0 && shader->family == ShaderFamily::Standard) {
                const MaterialProperty* bump = TextureOf(item, ShaderProperty::BumpMap());
                if (bump != nullptr && bump->texture) {
                    flags |= FlagNormalMap;
                }
            }
            if (item.gpuSkinned && (gm->streamMask & (1u << 6)) != 0) {
                flags |= FlagSkinned;
            }
        }
        Program& p = ForwardProgram(flags);
        if (p.id == 0) {
            return;
        }
        glUseProgram(p.id);
        SetCameraUniforms(p, pass, settings);

        BlendMode blend = shader->family == ShaderFamily::Standard ? item.material->GetBlendMode() : shader->blend;
        int alphaMode = 0;
        if (shader->family == ShaderFamily::Standard && item.material->IsKeywordEnabled("_ALPHATEST_ON")) {
            alphaMode = 1;
        }
        alphaMode = blend == BlendMode::AlphaBlend      ? 2
                    : blend == BlendMode::Premultiplied ? 3
                    : blend == BlendMode::Additive      ? 4
                                                        : alphaMode;
        SetBlend(blend);
        glUniform1i(p.Location("uAlphaMode"), alphaMode);

        int colorId = shader->family == ShaderFamily::Particles ? ShaderProperty::TintColor() : ShaderProperty::Color();
        Color c = ColorOf(item, colorId, Color::White());
        glUniform4f(p.Location("uColor"), c.r, c.g, c.b, c.a);
        const MaterialProperty* main = TextureOf(item, ShaderProperty::MainTex());
        BindTexture(UnitMain, main != nullptr ? main->texture.get() : nullptr, white);
        Vector2 scale = main != nullptr ? main->scale : Vector2(1.0f);
        Vector2 offset = main != nullptr ? main->offset : Vector2(0.0f);
        glUniform4f(p.Location("uMainTexST"), scale.x, scale.y, offset.x, offset.y);
        if (flags & FlagStandard) {
            glUniform1f(p.Location("uMetallic"), FloatOf(item, ShaderProperty::Metallic(), 0.0f));
            glUniform1f(p.Location("uGlossiness"), FloatOf(item, ShaderProperty::Glossiness(), 0.5f));
            Color e = ColorOf(item, ShaderProperty::EmissionColor(), Color::Black());
            glUniform3f(p.Location("uEmission"), e.r, e.g, e.b);
            glUniform1f(p.Location("uCutoff"), FloatOf(item, ShaderProperty::Cutoff(), 0.5f));
            if (flags & FlagNormalMap) {
                const MaterialProperty* bump = TextureOf(item, ShaderProperty::BumpMap());
                BindTexture(UnitBump, bump->texture.get(), flatNormal);
                glUniform1f(p.Location("uBumpScale"), FloatOf(item, ShaderProperty::BumpScale(), 1.0f));
            }
            bool receive = shadowsThisCamera && item.receiveShadows;
            glUniform1i(p.Location("uShadowsOn"), receive ? 1 : 0);
            glActiveTexture(GL_TEXTURE0 + UnitShadow);
            glBindTexture(GL_TEXTURE_2D, shadowTexture);
            SetLights(p, item);
        }

        if (item.kind == Renderer::Kind::Procedural) {
            glDisable(GL_CULL_FACE);
            Matrix4x4 identity(1.0f);
            glUniformMatrix4fv(p.Location("uModel"), 1, GL_FALSE, &identity[0][0]);
            Matrix3x3 normal(1.0f);
            glUniformMatrix3fv(p.Location("uNormalMatrix"), 1, GL_FALSE, &normal[0][0]);
            DrawProcedural(item, pass);
            return;
        }
        if (gm == nullptr) {
            return;
        }
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glUniformMatrix4fv(p.Location("uModel"), 1, GL_FALSE, &(*item.model)[0][0]);
        Matrix3x3 normal = glm::transpose(glm::inverse(Matrix3x3(*item.model)));
        glUniformMatrix3fv(p.Location("uNormalMatrix"), 1, GL_FALSE, &normal[0][0]);
        if (flags & FlagSkinned) {
            SetBones(p, item);
        }
        DrawMesh(*gm, *item.mesh, item.submesh);
    }

    void SetLights(Program& p, const DrawItem& item) {
        GLfloat pos[8 * 4], dir[8 * 4], col[8 * 4], spot[8 * 4];
        int n = std::min<int>(item.lightCount, 8);
        for (int i = 0; i < n; ++i) {
            const LightData& l = frame->lights[frame->lightIndices[item.firstLight + static_cast<uint32_t>(i)]];
            float type = l.type == LightType::Directional ? 0.0f : l.type == LightType::Point ? 1.0f : 2.0f;
            pos[i * 4 + 0] = l.position.x;
            pos[i * 4 + 1] = l.position.y;
            pos[i * 4 + 2] = l.position.z;
            pos[i * 4 + 3] = type;
            dir[i * 4 + 0] = l.direction.x;
            dir[i * 4 + 1] = l.direction.y;
            dir[i * 4 + 2] = l.direction.z;
            dir[i * 4 + 3] = l.range;
            col[i * 4 + 0] = l.color.x;
            col[i * 4 + 1] = l.color.y;
            col[i * 4 + 2] = l.color.z;
            col[i * 4 + 3] = 1.0f;
            spot[i * 4 + 0] = l.spotCosOuter;
            spot[i * 4 + 1] = l.spotCosInner;
            spot[i * 4 + 2] = 0.0f;
            spot[i * 4 + 3] = 0.0f;
        }
        glUniform1i(p.Location("uLightCount"), n);
        if (n > 0) {
            glUniform4fv(p.Location("uLightPos"), n, pos);
            glUniform4fv(p.Location("uLightDir"), n, dir);
            glUniform4fv(p.Location("uLightColor"), n, col);
            glUniform4fv(p.Location("uLightSpot"), n, spot);
        }
    }

    void DrawProcedural(const DrawItem& item, const CameraPass& pass) {
        geometry.Clear();
        if (!item.renderer->BuildGeometry(pass.position, pass.forward, geometry) || geometry.indices.empty()) {
            return;
        }
        glBindVertexArray(streamVao);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        // Orphaning the buffer lets the driver keep drawing from the old one while this one fills.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.vertices.size() * sizeof(ProceduralVertex)),
                     geometry.vertices.data(), GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(geometry.indices.size() * 4u),
                     geometry.indices.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(AttrPosition);
        glVertexAttribPointer(AttrPosition, 3, GL_FLOAT, GL_FALSE, sizeof(ProceduralVertex),
                              reinterpret_cast<const void*>(offsetof(ProceduralVertex, position)));
        glEnableVertexAttribArray(AttrUV);
        glVertexAttribPointer(AttrUV, 2, GL_FLOAT, GL_FALSE, sizeof(ProceduralVertex),
                              reinterpret_cast<const void*>(offsetof(ProceduralVertex, uv)));
        glEnableVertexAttribArray(AttrColor);
        glVertexAttribPointer(AttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ProceduralVertex),
                              reinterpret_cast<const void*>(offsetof(ProceduralVertex, color)));
        for (GLuint a : {AttrNormal, AttrTangent, AttrUV2, AttrWeights, AttrBones}) {
            glDisableVertexAttribArray(a);
        }
        // Lit strips face the camera.
        glVertexAttrib3f(AttrNormal, -pass.forward.x, -pass.forward.y, -pass.forward.z);
        glVertexAttrib4f(AttrTangent, 1.0f, 0.0f, 0.0f, 1.0f);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(geometry.indices.size()), GL_UNSIGNED_INT, nullptr);
        frameStats->triangles += geometry.indices.size() / 3u;
        ++frameStats->drawCalls;
    }

    // Quads in pixels from the top-left of a target `height` pixels tall, with the interface's program.
    void DrawQuads(const std::vector<UIVertex>& vertices, const std::vector<uint32_t>& indices, float width,
                   float height) {
        Program& p = Simple(uiProgram, gl::UIVertex, gl::UIFragment);
        if (p.id == 0 || indices.empty()) {
            return;
        }
        glUseProgram(p.id);
        glUniform2f(p.Location("uScreenSize"), width, height);
        glUniform1i(p.Location("uTexture"), UnitMain);
        glBindVertexArray(streamVao);
        glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(UIVertex)), vertices.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4u), indices.data(),
                     GL_STREAM_DRAW);
        glEnableVertexAttribArray(AttrPosition);
        glVertexAttribPointer(AttrPosition, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                              reinterpret_cast<const void*>(offsetof(UIVertex, position)));
        glEnableVertexAttribArray(AttrUV);
        glVertexAttribPointer(AttrUV, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                              reinterpret_cast<const void*>(offsetof(UIVertex, uv)));
        glEnableVertexAttribArray(AttrColor);
        glVertexAttribPointer(AttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UIVertex),
                              reinterpret_cast<const void*>(offsetof(UIVertex, r)));
        for (GLuint a : {AttrNormal, AttrTangent, AttrUV2, AttrWeights, AttrBones}) {
            glDisableVertexAttribArray(a);
        }
    }

    void DrawUI(const UIDrawList& list) {
        if (list.commands.empty() || list.indices.empty()) {
            return;
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        DrawQuads(list.vertices, list.indices, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
        if (uiProgram.id == 0) {
            return;
        }
        for (const UIDrawCommand& cmd : list.commands) {
            if (cmd.indexCount == 0 || size_t(cmd.firstIndex) + cmd.indexCount > list.indices.size()) {
                continue;
            }
            if (cmd.clipped) {
                // Clip rectangles are from the top-left; GL's scissor from the bottom-left.
                int x = static_cast<int>(std::floor(cmd.clip.x));
                int y = static_cast<int>(std::floor(cmd.clip.y));
                int w = std::max(static_cast<int>(std::ceil(cmd.clip.x + cmd.clip.width)) - x, 0);
                int h = std::max(static_cast<int>(std::ceil(cmd.clip.y + cmd.clip.height)) - y, 0);
                glEnable(GL_SCISSOR_TEST);
                glScissor(x, screenHeight - (y + h), w, h);
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            BindTexture(UnitMain, cmd.texture.get(), white);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(cmd.firstIndex) * 4u));
            ++frameStats->drawCalls;
            ++frameStats->uiCommands;
        }
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }

    // Flares are in pixels from the bottom-left of the camera's target; the viewport is already set.
    void DrawFlares(const CameraPass& pass, int vw, int vh) {
        flareVertices.clear();
        flareIndices.clear();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        for (uint32_t i = 0; i < pass.flareCount; ++i) {
            const FlareSprite& s = frame->flares[pass.firstFlare + i];
            float cx = s.center.x - static_cast<float>(pass.x);
            float cy = s.center.y - static_cast<float>(pass.y);
            // Into the viewport's own pixels from its top-left (flipped targets see it mirrored back).
            float top = flipped ? cy : static_cast<float>(vh) - cy;
            float half = s.sizePixels * 0.5f;
            auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
            uint8_t r = byte(s.color.r), g = byte(s.color.g), b = byte(s.color.b), a = byte(s.color.a);
            auto base = static_cast<uint32_t>(flareVertices.size());
            flareVertices.push_back({{cx - half, top - half}, {0, 0}, r, g, b, a});
            flareVertices.push_back({{cx + half, top - half}, {1, 0}, r, g, b, a});
            flareVertices.push_back({{cx + half, top + half}, {1, 1}, r, g, b, a});
            flareVertices.push_back({{cx - half, top + half}, {0, 1}, r, g, b, a});
            flareIndices.insert(flareIndices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        DrawQuads(flareVertices, flareIndices, static_cast<float>(vw), static_cast<float>(vh));
        if (uiProgram.id != 0) {
            for (uint32_t i = 0; i < pass.flareCount; ++i) {
                const FlareSprite& s = frame->flares[pass.firstFlare + i];
                BindTexture(UnitMain, s.texture != nullptr ? s.texture : flare.get(), white);
                glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(i) * 24u));
                ++frameStats->drawCalls;
            }
        }
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
    }

    void RunPostProcess(const CameraPass& pass, int enabledPasses, GLuint destination, bool toTexture,
                        int targetHeight) {
        Program& p = Simple(postProgram, gl::FullscreenVertex, gl::PostFragment);
        if (p.id == 0) {
            return;
        }
        glUseProgram(p.id);
        glUniform1i(p.Location("uSource"), UnitMain);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        glDepthMask(GL_FALSE);
        glBindVertexArray(emptyVao);
        int source = 0;
        int done = 0;
        for (const PostProcessPass& step : *pass.postProcess) {
            const Material* m = step.material.get();
            if (!step.enabled || m == nullptr || m->GetShaderInfo() == nullptr ||
                m->GetShaderInfo()->family != ShaderFamily::PostProcess) {
                continue;
            }
            bool last = ++done == enabledPasses;
            if (last) {
                glBindFramebuffer(GL_FRAMEBUFFER, destination);
                int y = toTexture ? targetHeight - pass.y - pass.height : pass.y;
                glViewport(pass.x, y, pass.width, pass.height);
            } else {
                Surface& out = PostSurface(1 - source, pass.width, pass.height);
                glBindFramebuffer(GL_FRAMEBUFFER, out.framebuffer);
                glViewport(0, 0, pass.width, pass.height);
            }
            // The last pass into a render texture turns the image to the textures' top-down rows.
            glUniform1i(p.Location("uFlipSource"), last && toTexture ? 1 : 0);
            glActiveTexture(GL_TEXTURE0 + UnitMain);
            glBindTexture(GL_TEXTURE_2D, post[source].color);
            const MaterialPropertySheet& props = m->Properties();
            glUniform1i(p.Location("uEffect"), static_cast<int>(m->GetShaderInfo()->effect));
            glUniform2f(p.Location("uTexel"), 1.0f / static_cast<float>(pass.width),
                        1.0f / static_cast<float>(pass.height));
            Color c = props.GetColor(ShaderProperty::Color(), Color::White());
            glUniform4f(p.Location("uColor"), c.r, c.g, c.b, c.a);
            glUniform1f(p.Location("uStrength"), props.GetFloat(ShaderProperty::Strength(), 1.0f));
            glUniform1f(p.Location("uRadius"), props.GetFloat(ShaderProperty::Radius(), 2.0f));
            glUniform1f(p.Location("uAmplitude"), props.GetFloat(ShaderProperty::Amplitude(), 0.005f));
            glUniform1f(p.Location("uFrequency"), props.GetFloat(ShaderProperty::Frequency(), 20.0f));
            glUniform1f(p.Location("uSpeed"), props.GetFloat(ShaderProperty::Speed(), 1.0f));
            glUniform1f(p.Location("uTime"), frame->time);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++frameStats->drawCalls;
            ++frameStats->postProcessPasses;
            source = 1 - source;
        }
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
    }

    Window& window;
    uint64_t id = NextBackendId();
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

} // namespace

std::unique_ptr<RenderBackend> CreateGLBackend(Window& window) {
    window.MakeCurrent();
    if (epoxy_gl_version() < 33) {
        Log::Error("Render", "OpenGL 3.3 is needed; the driver offers {}", epoxy_gl_version());
        return nullptr;
    }
    return std::make_unique<GLBackend>(window);
}

} // namespace ob
