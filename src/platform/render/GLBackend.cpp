/*
 * Owns the OpenGL objects that serve the whole backend and runs a frame from a FramePlan. Execute
 * deletes discarded GL objects, clears the screen, draws the cameras in plan order and puts the UI
 * on top; the plan and stats pointers it stores are valid only during that call. ReadScreen and
 * ReadTarget copy finished pixels into textures with top-down rows. CreateGLBackend makes the
 * window's context current first, and construction, drawing and destruction all issue GL calls
 * that need it.
 */
#include "platform/render/GLBackend_Private.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace ob::glbackend {

// Ids start at 1, so 0 is not handed out, and the atomic counter gives concurrent callers
// different ids.
uint64_t NextBackendId() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

GLBackend::GLBackend(Window& target) : window(target), garbage(std::make_shared<Garbage>()) {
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
            // Distance of the pixel's centre from the middle of the texture, where 1 is the edge.
            // Alpha falls with the square: halfway out, 0.5 squared times 255 gives 63, and the
            // corners, at about 1.39, clamp to 0.
            float dx = (static_cast<float>(x) + 0.5f) / 32.0f - 1.0f;
            float dy = (static_cast<float>(y) + 0.5f) / 32.0f - 1.0f;
            float r = std::sqrt(dx * dx + dy * dy);
            float k = std::clamp(1.0f - r, 0.0f, 1.0f);
            auto a = static_cast<uint8_t>(std::pow(k, 2.0f) * 255.0f);
            flare->SetPixel(x, y, 255, 255, 255, a);
        }
    }
}

GLBackend::~GLBackend() {
    FreeGarbage();
    for (auto& [flags, program] : programs) {
        glDeleteProgram(program.id);
    }
    for (Program* p : {&skyProgram, &postProgram, &uiProgram}) {
        // These programs are linked on first use, so an id of 0 means there is nothing to delete.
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

void GLBackend::Execute(FramePlan& plan, RenderStats& stats) {
    // Runs here because deleting GL objects needs the current context, which code that drops an
    // asset may not have.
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
        // A new stamp for each camera makes SetCameraUniforms send its values again to each
        // program the camera uses.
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

// Reads the back buffer, so call it after Execute and before the buffers are swapped. The size is
// the one the last Execute drew at.
bool GLBackend::ReadScreen(Texture2D& out) {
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
    // With h = 4, output row 0 comes from GL row 3 and output row 3 from GL row 0.
    for (int y = 0; y < h; ++y) {
        std::memcpy(out.Pixels().data() + static_cast<size_t>(y) * pitch,
                    rows.data() + static_cast<size_t>(h - 1 - y) * pitch, pitch);
    }
    out.Apply();
    return glGetError() == GL_NO_ERROR;
}

bool GLBackend::ReadTarget(const RenderTexture& target, Texture2D& out) {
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

void GLBackend::FreeGarbage() {
    // The lists are shared through a shared_ptr, so the lock has to cover both the deletion and
    // the clearing; a name added between the two would be lost and its object leaked.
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

} // namespace ob::glbackend

namespace ob {

std::unique_ptr<RenderBackend> CreateGLBackend(Window& window) {
    // epoxy_gl_version reads the current context, so the context must be made current first. It
    // reports major times ten plus minor, so 3.3 is 33.
    window.MakeCurrent();
    if (epoxy_gl_version() < 33) {
        Log::Error("Render", "OpenGL 3.3 is needed; the driver offers {}", epoxy_gl_version());
        return nullptr;
    }
    return std::make_unique<glbackend::GLBackend>(window);
}

} // namespace ob
