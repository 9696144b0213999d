/*
 * Draws one camera pass: shadow map, clear or sky, opaque items, transparent items, flares, then
 * post-processing. For each item DrawItemNow picks a shader variant from flags, sends the camera's
 * uniforms once per program and camera, then the material's and the lights', and draws a mesh or
 * geometry built on the spot. The member viewProjection, the flipped state and the camera stamp
 * are shared by these steps, so they must be set before the first draw. GL state also carries over
 * between draws, so methods set what they depend on or restore what they change.
 */
#include "platform/render/GLBackend_Private.h"

#include "platform/core/Log.h"
#include "platform/render/GLShaderSources.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cstddef>

namespace ob::glbackend {

namespace {

// Returns 0 on failure, with the driver's message in log, cut to what fits the buffer; the failed
// shader is already deleted then. On success log is left alone and the caller owns the shader.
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
    // GLSL wants the #version line ahead of everything else, so the defines go after it and the
    // shader text last.
    std::string header = "#version 330 core\n" + defines;
    std::string log;
    GLuint vs = Compile(GL_VERTEX_SHADER, header + vertex, log);
    // The fragment shader is not tried once the vertex shader has failed, so log holds the message
    // of the one that broke.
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
    // An attached shader is only marked for deletion here; GL keeps it until the program itself is
    // deleted.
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

// Negates clip-space y, so a point at y = 0.25 goes to -0.25. It must multiply from the left,
// after the projection. Mirroring also reverses each triangle's winding, which DrawCamera makes up
// for with glFrontFace.
Matrix4x4 FlipY() {
    Matrix4x4 m(1.0f);
    m[1][1] = -1.0f;
    return m;
}

} // namespace

// Links a variant the first time its flag combination is asked for and keeps it by those flags. A
// failed link is kept too, with id 0, so a broken variant is logged once instead of on every draw;
// callers must check the id.
Program& GLBackend::ForwardProgram(uint32_t flags) {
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
    if (flags & FlagVertexAlphaOnly) {
        defines += "#define VERTEX_ALPHA_ONLY\n";
    }
    Program& p = programs[flags];
    p.id = Link(defines, gl::ForwardVertex, gl::ForwardFragment);
    if (p.id != 0) {
        // Sampler units are stored in the program and stay the same, so setting them once after
        // linking is enough. glUniform acts on the program in use, hence the glUseProgram first.
        glUseProgram(p.id);
        glUniform1i(p.Location("uMainTex"), UnitMain);
        glUniform1i(p.Location("uBumpMap"), UnitBump);
        glUniform1i(p.Location("uShadowMap"), UnitShadow);
    }
    return p;
}

// Links into p on first use and returns it. The id is still 0 when linking failed, so callers test
// it before drawing.
Program& GLBackend::Simple(Program& p, const char* vertex, const char* fragment) {
    if (p.id == 0) {
        p.id = Link("", vertex, fragment);
    }
    return p;
}

void GLBackend::DrawCamera(const CameraPass& pass) {
    const RenderSettings& settings = RenderSettings::Current();
    // Shadow map first: it has its own framebuffer and viewport.
    if (pass.shadows && pass.casterCount > 0) {
        DrawShadowMap(pass, settings);
    }
    bool toTexture = pass.target != nullptr;
    int targetHeight = toTexture ? pass.target->Height() : screenHeight;
    GLuint destination = toTexture ? Target(*pass.target)->framebuffer : 0;

    // Counts only passes that are enabled and whose material has a post-process shader. The count
    // decides where the scene is drawn: with none it goes straight to the destination, otherwise
    // into an intermediate surface that RunPostProcess takes from there.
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
        // The intermediate surface is only as large as the camera's rectangle, so the scene starts
        // at its origin; the rectangle's place in the target matters again in RunPostProcess.
        vx = 0;
        vy = 0;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, destination);
        if (flipped) {
            // The rectangle is given from the bottom but the rows are stored top-down: on a target
            // 100 high, y = 10 with height 30 starts at 100 - 10 - 30 = 60.
            vy = targetHeight - pass.y - pass.height;
        }
    }
    glViewport(vx, vy, vw, vh);
    // glClear ignores the viewport but obeys the scissor box; without it, clearing this camera
    // would wipe what others drew elsewhere on the target.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    viewProjection = flipped ? FlipY() * pass.viewProjection : pass.viewProjection;
    // Clockwise is the usual front face. The y flip and invertCulling each reverse the winding, so
    // one alone selects counter-clockwise and both together cancel out.
    glFrontFace(flipped != pass.invertCulling ? GL_CCW : GL_CW);

    Clear(pass, settings, enabledPasses > 0);
    glDisable(GL_SCISSOR_TEST);

    currentPass = &pass;
    shadowsThisCamera = pass.shadows && pass.casterCount > 0;
    // DrawSky turns the depth test off, so it has to come back on after the clear and before the
    // first item.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Each entry of order is an index into items; the pass owns one range for opaque draws and
    // another for transparent ones. Opaque items go first so that their depth hides the
    // transparent ones behind them.
    for (uint32_t i = 0; i < pass.opaqueCount; ++i) {
        DrawItemNow(frame->items[frame->order[pass.firstOpaque + i]], pass, settings);
    }
    for (uint32_t i = 0; i < pass.transparentCount; ++i) {
        DrawItemNow(frame->items[frame->order[pass.firstTransparent + i]], pass, settings);
    }
    // The last transparent item may have left blending on and depth writes off.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);

    // Flares are drawn before post-processing, so the passes work on them like the rest of the
    // scene.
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

// Clears within the scissor box that DrawCamera has set. The masks are opened first because
// glClear obeys them: with depth writes left off, the old depth would survive.
void GLBackend::Clear(const CameraPass& pass, const RenderSettings& settings, bool offscreen) {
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
        // A skybox camera without a gradient sky clears to its background colour instead.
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

// Fills the view with one triangle and writes no depth, so all scene geometry draws over it.
// Leaves the depth test, blending and face culling off; the item draws that follow set them again.
void GLBackend::DrawSky(const RenderSettings& settings) {
    Program& p = Simple(skyProgram, gl::FullscreenVertex, gl::SkyFragment);
    if (p.id == 0) {
        return;
    }
    glUseProgram(p.id);
    // viewProjection already contains the flip for render textures, so its inverse undoes that as
    // well and uFlipY can stay 0.
    Matrix4x4 inverse = glm::inverse(viewProjection);
    glUniformMatrix4fv(p.Location("uInverseViewProj"), 1, GL_FALSE, &inverse[0][0]);
    const SkyGradient sky = settings.Sky();
    glUniform3f(p.Location("uTop"), sky.top.r, sky.top.g, sky.top.b);
    glUniform3f(p.Location("uHorizon"), sky.horizon.r, sky.horizon.g, sky.horizon.b);
    glUniform3f(p.Location("uBottom"), sky.bottom.r, sky.bottom.g, sky.bottom.b);
    glUniform1i(p.Location("uFlipY"), 0);
    glUniform1i(p.Location("uFlipSource"), 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    // The draw reads no vertex buffers, but the core profile still requires a bound vertex array.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glDepthMask(GL_TRUE);
    ++frameStats->drawCalls;
}

// Renders the casters' depth from the light into the shadow framebuffer. It changes the
// framebuffer and the viewport, so DrawCamera calls it before setting its own.
void GLBackend::DrawShadowMap(const CameraPass& pass, const RenderSettings& settings) {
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
    // Pushes the stored depths slightly away from the light, more on slopes, so that lit surfaces
    // do not shadow themselves in stripes.
    glPolygonOffset(1.5f, 2.0f);
    for (uint32_t i = 0; i < pass.casterCount; ++i) {
        const DrawItem& item = frame->casters[pass.firstCaster + i];
        // Depth-only variants are separate programs from those that draw the scene, so the light's
        // matrix put in uViewProj here does not overwrite the camera's matrix that
        // SetCameraUniforms sent.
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

// Expects the item's renderer to be a SkinnedMeshRenderer, since the cast is unchecked; call it
// only for items marked gpuSkinned. Matrices past MaxGpuBones are left out, and an empty list is
// skipped because its first element cannot be addressed.
void GLBackend::SetBones(Program& p, const DrawItem& item) {
    const auto& bones = static_cast<const SkinnedMeshRenderer*>(item.renderer)->SkinMatrices();
    auto count = static_cast<GLsizei>(std::min<size_t>(bones.size(), SkinnedMeshRenderer::MaxGpuBones));
    if (count > 0) {
        glUniformMatrix4fv(p.Location("uBones"), count, GL_FALSE, &bones[0][0][0]);
    }
}

// Draws one submesh of an uploaded mesh and counts it in the stats. An index out of range, a
// submesh with no uploaded offset and an empty submesh are skipped silently. Only triangle
// topology adds to the triangle count.
void GLBackend::DrawMesh(const GLMesh& gm, const Mesh& mesh, int submesh) {
    if (submesh < 0 || submesh >= mesh.SubMeshCount() ||
        (!mesh.HasVertexLayout() && static_cast<size_t>(submesh) >= gm.submeshOffsets.size())) {
        return;
    }
    auto count = static_cast<GLsizei>(mesh.SubMeshIndexCount(submesh));
    if (count == 0) {
        return;
    }
    GLenum mode = GL_TRIANGLES;
    switch (mesh.HasVertexLayout() ? mesh.GetSubMesh(submesh).topology : mesh.GetTopology(submesh)) {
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
    // Values for attributes a mesh lacks belong to the context, not to the vertex array, and
    // DrawProcedural changes some of them, so they are set before each draw.
    SetMissingAttributes(gm.streamMask);
    if (mesh.HasVertexLayout()) {
        const SubMeshDescriptor d = mesh.GetSubMesh(submesh);
        // The last argument is a byte offset into the index buffer, not an index: a submesh
        // starting at index 300 begins at byte 600 with 16-bit indices and at 1200 with 32-bit
        // ones. Meshes without a vertex layout use 32-bit indices.
        glDrawElements(mode, count, gm.indexWidth == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(size_t(d.indexStart) * gm.indexWidth));
    } else {
        glDrawElements(mode, count, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(size_t(gm.submeshOffsets[static_cast<size_t>(submesh)]) * 4u));
    }
    ++frameStats->drawCalls;
}

// A property from the draw's block, else from its material.
const MaterialProperty* GLBackend::Property(const DrawItem& item, int id) {
    if (item.block != nullptr) {
        if (const MaterialProperty* p = item.block->Find(id)) {
            return p;
        }
    }
    return item.material->Properties().Find(id);
}

// Accepts colour and vector properties alike. The type is checked after the lookup, so a block
// entry of another type still hides the material's value and the result is the fallback.
Color GLBackend::ColorOf(const DrawItem& item, int id, const Color& fallback) {
    const MaterialProperty* p = Property(item, id);
    if (p == nullptr || (p->type != MaterialPropertyType::Color && p->type != MaterialPropertyType::Vector)) {
        return fallback;
    }
    return {p->value.x, p->value.y, p->value.z, p->value.w};
}

float GLBackend::FloatOf(const DrawItem& item, int id, float fallback) {
    const MaterialProperty* p = Property(item, id);
    if (p == nullptr || (p->type != MaterialPropertyType::Float && p->type != MaterialPropertyType::Int)) {
        return fallback;
    }
    return p->value.x;
}

const MaterialProperty* GLBackend::TextureOf(const DrawItem& item, int id) {
    const MaterialProperty* p = Property(item, id);
    return p != nullptr && p->type == MaterialPropertyType::Texture ? p : nullptr;
}

// Sets blending together with depth writes. Blended surfaces are still depth-tested but write no
// depth, so they do not hide one another. Premultiplied adds the source colour as it is: 0.5 at
// alpha 0.5 over 1.0 gives 0.5 + 0.5 * 1.0 = 1.0. Additive ignores alpha here, so any fading must
// already be in the colour.
void GLBackend::SetBlend(BlendMode mode) {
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

// Sends what is the same for all items of a camera, at most once per program and camera: a
// matching stamp means the program still holds these values. The program must be in use already.
// Anything that varies from item to item belongs in DrawItemNow, or it would stay at the first
// item's value.
void GLBackend::SetCameraUniforms(Program& p, const CameraPass& pass, const RenderSettings& settings) {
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
    // Flat ambient sends its single colour in the sky slot, and uAmbientMode 0 marks that case.
    Color sky = settings.ambientMode == AmbientMode::Flat ? settings.ambientLight : settings.ambientSkyColor;
    glUniform1i(p.Location("uAmbientMode"), settings.ambientMode == AmbientMode::Flat ? 0 : 1);
    glUniform3f(p.Location("uAmbientSky"), sky.r * k, sky.g * k, sky.b * k);
    glUniform3f(p.Location("uAmbientEquator"), settings.ambientEquatorColor.r * k, settings.ambientEquatorColor.g * k,
                settings.ambientEquatorColor.b * k);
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

// Draws one item in three stages: choose the program from the shader family, the mesh's streams
// and the material; send the uniforms; then set culling and the model matrix and draw. An item
// whose program failed to link is skipped.
void GLBackend::DrawItemNow(const DrawItem& item, const CameraPass& pass, const RenderSettings& settings) {
    const ShaderInfo* shader = item.material->GetShaderInfo();
    if (shader == nullptr || shader->family == ShaderFamily::PostProcess) {
        // insert reports true only for a name not seen before, so each shader is warned about
        // once, not on every draw.
        if (warnedShaders.insert(item.material->GetShaderName()).second) {
            Log::Warning("Render", "shader '{}' is not a built-in scene shader; drawn as Standard",
                         item.material->GetShaderName());
        }
        shader = Shader::Find("Standard");
    }
    uint32_t flags = shader->family == ShaderFamily::Standard ? FlagStandard
                     : shader->family == ShaderFamily::Unlit  ? FlagUnlit
                                                              : FlagParticles;
    flags |= shader->vertexAlphaOnly ? FlagVertexAlphaOnly : 0u;
    GLMesh* gm = nullptr;
    if (item.mesh != nullptr) {
        gm = Upload(*item.mesh);
        // The normal-map variant needs both the mesh stream and a texture in the slot; with either
        // missing the plain variant is used.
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

    // Standard takes its blend mode from the material; the other families have it fixed by the
    // shader.
    BlendMode blend = shader->family == ShaderFamily::Standard ? item.material->GetBlendMode() : shader->blend;
    int alphaMode = 0;
    if (shader->family == ShaderFamily::Standard && item.material->IsKeywordEnabled("_ALPHATEST_ON")) {
        alphaMode = 1;
    }
    // Blending wins over the cutout keyword: an opaque material with _ALPHATEST_ON keeps mode 1,
    // but the same keyword with AlphaBlend gives 2.
    alphaMode = blend == BlendMode::AlphaBlend      ? 2
                : blend == BlendMode::Premultiplied ? 3
                : blend == BlendMode::Additive      ? 4
                                                    : alphaMode;
    SetBlend(blend);
    glUniform1i(p.Location("uAlphaMode"), alphaMode);

    int colorId = shader->family == ShaderFamily::Particles ? ShaderProperty::TintColor() : ShaderProperty::Color();
    Color c = ColorOf(item, colorId, Color::White());
    bool innerPane = false;
    if (shader->glass) {
        // Glass multiplies its colour by a second tint, alpha included: 0.5 and 0.4 give 0.2. When
        // neither the block nor the material's properties hold the tint, the material's own getter
        // supplies it.
        Color tint = ColorOf(item, ShaderProperty::BackgroundColor(),
                             item.material->GetColor(ShaderProperty::BackgroundColor()));
        c = {c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a};
        innerPane = FloatOf(item, ShaderProperty::IsInMaterial(),
                            item.material->GetFloat(ShaderProperty::IsInMaterial())) >= 0.5f;
    }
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
            // bump cannot be null here: FlagNormalMap is set only after the same lookup found a
            // texture.
            const MaterialProperty* bump = TextureOf(item, ShaderProperty::BumpMap());
            BindTexture(UnitBump, bump->texture.get(), flatNormal);
            glUniform1f(p.Location("uBumpScale"), FloatOf(item, ShaderProperty::BumpScale(), 1.0f));
        }
        // Both must agree: the camera has a shadow map this frame and the renderer accepts
        // shadows.
        bool receive = shadowsThisCamera && item.receiveShadows;
        glUniform1i(p.Location("uShadowsOn"), receive ? 1 : 0);
        glActiveTexture(GL_TEXTURE0 + UnitShadow);
        glBindTexture(GL_TEXTURE_2D, shadowTexture);
        SetLights(p, item);
    }

    if (item.kind == Renderer::Kind::Procedural) {
        glDisable(GL_CULL_FACE);
        // BuildGeometry gets the camera's world position and direction, and its vertices are drawn
        // with no model transform, so they have to be in world space already.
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
    if (innerPane) {
        // The fragment shader turns the normal of a back face towards the viewer.
        glDisable(GL_CULL_FACE);
    } else {
        // Culling is switched back on for each mesh because procedural items and inner panes turn
        // it off.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    }
    glUniformMatrix4fv(p.Location("uModel"), 1, GL_FALSE, &(*item.model)[0][0]);
    // The inverse transpose keeps normals perpendicular under uneven scale: stretching x by 2
    // scales a normal's x by 0.5. It needs an invertible model matrix, so no axis may have zero
    // scale.
    Matrix3x3 normal = glm::transpose(glm::inverse(Matrix3x3(*item.model)));
    glUniformMatrix3fv(p.Location("uNormalMatrix"), 1, GL_FALSE, &normal[0][0]);
    if (flags & FlagSkinned) {
        SetBones(p, item);
    }
    DrawMesh(*gm, *item.mesh, item.submesh);
}

// Packs the item's lights into four arrays of vec4, using the spare w slots for the type (0
// directional, 1 point, 2 spot) and the range. The arrays hold 8 lights; as the indices run from
// most to least important, a longer list loses its least important ones.
void GLBackend::SetLights(Program& p, const DrawItem& item) {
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
    // With no lights the arrays keep a former item's values, and the count of 0 marks them as
    // unused.
    if (n > 0) {
        glUniform4fv(p.Location("uLightPos"), n, pos);
        glUniform4fv(p.Location("uLightDir"), n, dir);
        glUniform4fv(p.Location("uLightColor"), n, col);
        glUniform4fv(p.Location("uLightSpot"), n, spot);
    }
}

// Has the renderer build its triangles for this camera, then uploads and draws them at once
// through the shared stream buffers. A renderer that returns false or gives no indices draws
// nothing and is not counted.
void GLBackend::DrawProcedural(const DrawItem& item, const CameraPass& pass) {
    geometry.Clear();
    if (!item.renderer->BuildGeometry(pass.position, pass.forward, geometry) || geometry.indices.empty()) {
        return;
    }
    // The vertex array is bound first because it records the index buffer binding and attribute
    // pointers set below; otherwise they would alter the array of the mesh drawn before.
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
    // GL_TRUE scales the colour bytes to 0..1, so 255 reaches the shader as 1.0.
    glVertexAttribPointer(AttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ProceduralVertex),
                          reinterpret_cast<const void*>(offsetof(ProceduralVertex, color)));
    // A disabled attribute takes one constant value for all vertices, which is how the normal and
    // tangent below are supplied.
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

} // namespace ob::glbackend
