/*
 * Draws the 2D layers of a frame: interface quads, lens flares and full-screen post-process
 * effects. DrawUI and DrawFlares share one path: DrawQuads loads their vertices and indices into
 * the stream buffers and leaves the program and vertex array bound, then each caller issues its
 * own draws over ranges of those indices. RunPostProcess instead bounces the image between the two
 * post surfaces and sends the final step to the destination. They need the GL context current, and
 * frameStats set before they draw.
 */
#include "platform/render/GLBackend_Private.h"

#include "platform/render/GLShaderSources.h"
#include "platform/render/Material.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ob::glbackend {

// Quads in pixels from the top-left of a target `height` pixels tall, with the interface's program.
void GLBackend::DrawQuads(const std::vector<UIVertex>& vertices, const std::vector<uint32_t>& indices, float width,
                          float height) {
    // Prepares state but draws nothing. It returns no result, so callers test uiProgram.id
    // themselves before drawing.
    Program& p = Simple(uiProgram, gl::UIVertex, gl::UIFragment);
    if (p.id == 0 || indices.empty()) {
        return;
    }
    glUseProgram(p.id);
    glUniform2f(p.Location("uScreenSize"), width, height);
    glUniform1i(p.Location("uTexture"), UnitMain);
    // The vertex array comes first because it records the index buffer binding and, at each
    // glVertexAttribPointer call, the vertex buffer bound at that moment.
    glBindVertexArray(streamVao);
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo);
    // glBufferData replaces the whole store, so the driver can keep the old one for draws still
    // pending instead of waiting. A later call therefore discards these quads, and their draws
    // must be issued before it.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(UIVertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4u), indices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(AttrPosition);
    glVertexAttribPointer(AttrPosition, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                          reinterpret_cast<const void*>(offsetof(UIVertex, position)));
    glEnableVertexAttribArray(AttrUV);
    glVertexAttribPointer(AttrUV, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                          reinterpret_cast<const void*>(offsetof(UIVertex, uv)));
    glEnableVertexAttribArray(AttrColor);
    // GL_TRUE scales each byte from 0-255 to 0-1. Four bytes are read from r on, so the colour
    // channels must stay adjacent in UIVertex.
    glVertexAttribPointer(AttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(UIVertex),
                          reinterpret_cast<const void*>(offsetof(UIVertex, r)));
    // The vertex array remembers enabled attributes between uses; one left on would fetch from a
    // buffer that has no data for these quads.
    for (GLuint a : {AttrNormal, AttrTangent, AttrUV2, AttrWeights, AttrBones}) {
        glDisableVertexAttribArray(a);
    }
}

void GLBackend::DrawUI(const UIDrawList& list) {
    if (list.commands.empty() || list.indices.empty()) {
        return;
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that it builds up as coverage: alpha 0.5 over an opaque 1 gives
    // 0.5 + 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The whole list is uploaded once; the commands below only pick ranges of it, and are drawn in
    // list order so later ones cover earlier ones.
    DrawQuads(list.vertices, list.indices, static_cast<float>(screenWidth), static_cast<float>(screenHeight));
    if (uiProgram.id == 0) {
        return;
    }
    for (const UIDrawCommand& cmd : list.commands) {
        // Skips empty commands and ranges running past the uploaded indices, which would make GL
        // read outside the buffer.
        if (cmd.indexCount == 0 || size_t(cmd.firstIndex) + cmd.indexCount > list.indices.size()) {
            continue;
        }
        if (cmd.clipped) {
            // Clip rectangles are from the top-left; GL's scissor from the bottom-left.
            int x = static_cast<int>(std::floor(cmd.clip.x));
            // Edges round outwards so partly covered pixels stay in. On a 600 pixel tall screen, a
            // clip at y 10.5 with height 20 gives y = 10, h = 31 - 10 = 21 and a scissor bottom of
            // 600 - 31 = 569.
            int y = static_cast<int>(std::floor(cmd.clip.y));
            int w = std::max(static_cast<int>(std::ceil(cmd.clip.x + cmd.clip.width)) - x, 0);
            int h = std::max(static_cast<int>(std::ceil(cmd.clip.y + cmd.clip.height)) - y, 0);
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, screenHeight - (y + h), w, h);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        BindTexture(UnitMain, cmd.texture.get(), white);
        // The last argument is a byte offset into the bound index buffer: firstIndex 6 starts at
        // byte 24.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(cmd.indexCount), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(size_t(cmd.firstIndex) * 4u));
        ++frameStats->drawCalls;
        ++frameStats->uiCommands;
    }
    // The scissor also limits glClear, so leaving it on would confine later clears to the last
    // clip rectangle.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

// Flares are in pixels from the bottom-left of the camera's target; the viewport is already set.
void GLBackend::DrawFlares(const CameraPass& pass, int vw, int vh) {
    // Clearing keeps the vectors' capacity, so repeated calls can reuse the memory.
    flareVertices.clear();
    flareIndices.clear();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Additive blending: flares only brighten what is behind them, scaled by their alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    for (uint32_t i = 0; i < pass.flareCount; ++i) {
        const FlareSprite& s = frame->flares[pass.firstFlare + i];
        // Centres are relative to the whole target while the quads are relative to the viewport,
        // so the pass's corner is subtracted.
        float cx = s.center.x - static_cast<float>(pass.x);
        float cy = s.center.y - static_cast<float>(pass.y);
        // Into the viewport's own pixels from its top-left (flipped targets see it mirrored back).
        float top = flipped ? cy : static_cast<float>(vh) - cy;
        float half = s.sizePixels * 0.5f;
        // Clamping comes first because converting an out-of-range float to uint8_t is undefined;
        // brighter colours saturate at 255, and 0.5 truncates to 127.
        auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
        uint8_t r = byte(s.color.r), g = byte(s.color.g), b = byte(s.color.b), a = byte(s.color.a);
        // Each flare adds four vertices, so the second has base 4 and indices 4, 5, 6, 4, 6, 7.
        auto base = static_cast<uint32_t>(flareVertices.size());
        flareVertices.push_back({{cx - half, top - half}, {0, 0}, r, g, b, a});
        flareVertices.push_back({{cx + half, top - half}, {1, 0}, r, g, b, a});
        flareVertices.push_back({{cx + half, top + half}, {1, 1}, r, g, b, a});
        flareVertices.push_back({{cx - half, top + half}, {0, 1}, r, g, b, a});
        flareIndices.insert(flareIndices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    DrawQuads(flareVertices, flareIndices, static_cast<float>(vw), static_cast<float>(vh));
    if (uiProgram.id != 0) {
        // Flares may have different textures, so each gets its own draw. This loop must follow the
        // same order as the one above: flare i owns the six indices at byte i * 24.
        for (uint32_t i = 0; i < pass.flareCount; ++i) {
            const FlareSprite& s = frame->flares[pass.firstFlare + i];
            BindTexture(UnitMain, s.texture != nullptr ? s.texture : flare.get(), white);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, reinterpret_cast<const void*>(size_t(i) * 24u));
            ++frameStats->drawCalls;
        }
    }
    glDisable(GL_BLEND);
    // Depth writes must come back on, since glClear leaves the depth buffer untouched while they
    // are masked.
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// Expects the camera's image in post[0], and enabledPasses equal to the number of steps that pass
// the filter below. A larger count would mean no step ever reaches the destination.
void GLBackend::RunPostProcess(const CameraPass& pass, int enabledPasses, GLuint destination, bool toTexture,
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
    // The core profile refuses to draw without a vertex array, even though the three vertices here
    // use no attributes.
    glBindVertexArray(emptyVao);
    int source = 0;
    int done = 0;
    for (const PostProcessPass& step : *pass.postProcess) {
        const Material* m = step.material.get();
        // Skipped steps change neither done nor source, so the next valid step still reads the
        // latest image.
        if (!step.enabled || m == nullptr || m->GetShaderInfo() == nullptr ||
            m->GetShaderInfo()->family != ShaderFamily::PostProcess) {
            continue;
        }
        // With three valid steps the path is post[0] to post[1], post[1] to post[0], then post[0]
        // to the destination.
        bool last = ++done == enabledPasses;
        if (last) {
            glBindFramebuffer(GL_FRAMEBUFFER, destination);
            // Render textures count rows from the top: with targetHeight 600, pass.y 100 and
            // height 200, the viewport starts at 600 - 100 - 200 = 300, but at 100 on screen.
            int y = toTexture ? targetHeight - pass.y - pass.height : pass.y;
            glViewport(pass.x, y, pass.width, pass.height);
        } else {
            // Writes to the surface not being read, because sampling a texture while rendering
            // into it is undefined in GL.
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
        // The size of one pixel in texture coordinates, so the pass must have a non-zero width and
        // height; 800 wide gives 0.00125.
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
        // What was just written becomes the next step's input.
        source = 1 - source;
    }
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

} // namespace ob::glbackend
