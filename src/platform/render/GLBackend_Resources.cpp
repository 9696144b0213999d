/*
 * Creates OpenGL objects for meshes, textures and render targets on first use and brings them up
 * to date when their CPU side has changed. The GL handles live in an object that the mesh or
 * texture itself holds through its gpu member, so each call first tries Adopt and builds a new
 * object only when that gives null. Upload hands meshes with an explicit vertex layout to
 * UploadExplicit, and both work from the same upload plan member. BindTexture goes through
 * TextureName, which goes through Target for render textures. Target and PostSurface both get
 * their framebuffers from CreateSurface.
 */
#include "platform/render/GLBackend_Private.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <cstddef>

namespace ob::glbackend {

// Returns the GL side of the mesh, sending only what the plan names. An empty plan returns before
// any GL binding or statistic is touched. The other exits unbind the VAO, so later element buffer
// binds cannot alter it.
GLMesh* GLBackend::Upload(Mesh& mesh) {
    GLMesh* gm = Adopt<GLMesh>(mesh.gpu);
    if (gm == nullptr) {
        auto created = std::make_unique<GLMesh>();
        created->garbage = garbage;
        created->owner = id;
        glGenVertexArrays(1, &created->vao);
        glGenBuffers(1, &created->vbo);
        glGenBuffers(1, &created->ibo);
        // The raw pointer is read before ownership moves to mesh.gpu, because created is empty
        // after the move.
        gm = created.get();
        mesh.gpu.Reset(std::move(created));
        // A resource of another backend (or none) knows nothing of this buffer: send it all.
        mesh.MarkAllDirty();
    }
    // The plan goes into a member rather than a local, and UploadExplicit reads it from there, so
    // it must be taken before that call.
    mesh.TakeUploadPlan(upload);
    if (upload.Empty()) {
        return gm;
    }
    ++frameStats->meshUploads;
    frameStats->uploadedVertexBytes += MeshUploadVertexBytes(mesh, upload);
    frameStats->uploadedIndexBytes += MeshUploadIndexBytes(mesh, upload);
    glBindVertexArray(gm->vao);
    if (mesh.HasVertexLayout()) {
        UploadExplicit(*gm, mesh);
        glBindVertexArray(0);
        return gm;
    }
    // Separate streams are tightly packed and their indices are written as 4 bytes each.
    // UploadExplicit stores the mesh's own stride and index width in the same fields.
    gm->stride = 0;
    gm->indexWidth = 4;
    GLenum usage = mesh.IsDynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    uint32_t mask = mesh.StreamMask();
    auto count = static_cast<uint32_t>(mesh.vertices.size());
    // The order fixes what each mask bit means: bit 0 is positions and bit 6 is bone weights.
    // Strides, gm->offsets, SetAttributes and SetMissingAttributes all depend on the same
    // numbering.
    const void* streams[7] = {mesh.vertices.data(), mesh.normals.data(), mesh.tangents.data(),   mesh.uv.data(),
                              mesh.uv2.data(),      mesh.colors.data(),  mesh.boneWeights.data()};
    glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
    if (upload.fullVertices) {
        // Streams lie one after another, each with room for capacity vertices, so a new capacity
        // or a new set of streams moves the offsets and needs both new storage and new attribute
        // pointers. With strides of 12 for positions and normals and 100 dynamic vertices,
        // capacity is 150 and the normals start at byte 1800.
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
        // Runs whether or not storage was just replaced. Only count vertices are written per
        // stream, so the spare room behind them holds no meaningful data.
        for (int s = 0; s < 7; ++s) {
            if ((mask >> s) & 1u) {
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(gm->offsets[s]),
                                static_cast<GLsizeiptr>(size_t(Strides[s]) * count), streams[s]);
            }
        }
    } else {
        // Ranges count vertices, so each one is sent once per present stream. A range with first
        // 10 and count 2 at stride 12 writes 24 bytes, 120 bytes past the start of that stream.
        // The offsets come from an earlier full upload.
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
    // The element buffer binding is part of the bound VAO, so this line also attaches ibo to
    // gm->vao and has to come before the VAO is unbound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
    if (upload.fullIndices) {
        // These offsets count indices, not bytes, and are rebuilt only on a full index upload. The
        // range path below relies on them still matching the submesh sizes.
        gm->submeshOffsets.resize(static_cast<size_t>(mesh.SubMeshCount()));
        uint32_t total = 0;
        for (int s = 0; s < mesh.SubMeshCount(); ++s) {
            gm->submeshOffsets[static_cast<size_t>(s)] = total;
            total += static_cast<uint32_t>(mesh.GetIndices(s).size());
        }
        // A shorter index list reuses the existing storage; only growth past the capacity
        // allocates again.
        if (total > gm->indexCapacity) {
            uint32_t capacity = mesh.IsDynamic() ? total + total / 2 : total;
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(capacity * 4u, 4)), nullptr,
                         usage);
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
            // Splits a range at submesh borders, since each submesh has its own CPU array. With
            // submeshes of 6 and 9 indices, a range with first 4 and count 5 sends 2 indices from
            // the end of submesh 0, then at is 6 and left is 3, and submesh 1 supplies its first
            // 3.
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

// Explicit buffers are sized exactly and written where the caller wrote, range by range.
void GLBackend::UploadExplicit(GLMesh& gm, const Mesh& mesh) {
    GLenum usage = mesh.IsDynamic() ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
    const uint32_t stride = mesh.VertexStride();
    const auto& vertices = mesh.VertexBufferBytes();
    glBindBuffer(GL_ARRAY_BUFFER, gm.vbo);
    if (upload.fullVertices) {
        // Storage is at least 16 bytes even for an empty mesh. The data follows in a second call
        // because passing it here with the padded size could read past the end of a shorter array.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(vertices.size(), 16)), nullptr, usage);
        if (!vertices.empty()) {
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size()), vertices.data());
        }
        gm.vertexCapacity = static_cast<uint32_t>(mesh.VertexCount());
        gm.streamMask = mesh.StreamMask();
        gm.stride = stride;
        // Attribute pointers capture the buffer bound to GL_ARRAY_BUFFER, so this must run while
        // gm.vbo is still bound. Range uploads keep stride and layout and skip it.
        SetExplicitAttributes(mesh);
    } else {
        for (const ElementRange& r : upload.vertexRanges) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(size_t(stride) * r.first),
                            static_cast<GLsizeiptr>(size_t(stride) * r.count),
                            vertices.data() + size_t(stride) * r.first);
        }
    }
    const uint32_t width = mesh.GetIndexFormat() == IndexFormat::UInt16 ? 2u : 4u;
    const auto& indices = mesh.IndexBufferBytes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.ibo);
    if (upload.fullIndices) {
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::max<size_t>(indices.size(), 4)), nullptr,
                     usage);
        if (!indices.empty()) {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size()), indices.data());
        }
        gm.indexCapacity = mesh.IndexBufferCount();
        gm.indexWidth = width;
    } else {
        // Ranges count indices and are scaled by the index width: with 16-bit indices, first 10
        // and count 3 write 6 bytes at byte 20.
        for (const ElementRange& r : upload.indexRanges) {
            glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLintptr>(size_t(width) * r.first),
                            static_cast<GLsizeiptr>(size_t(width) * r.count), indices.data() + size_t(width) * r.first);
        }
    }
}

// Describes one interleaved vertex to the bound VAO. Every location is switched off first, so an
// attribute that the layout no longer has does not keep reading from an old pointer.
void GLBackend::SetExplicitAttributes(const Mesh& mesh) {
    for (GLuint location :
         {AttrPosition, AttrNormal, AttrTangent, AttrUV, AttrUV2, AttrColor, AttrWeights, AttrBones}) {
        glDisableVertexAttribArray(location);
    }
    // Indexed by the numeric value of the attribute, so the order must follow that enum and values
    // must stay below 5. Colour comes before UV here, unlike in the separate streams.
    constexpr GLuint locations[5] = {AttrPosition, AttrNormal, AttrTangent, AttrColor, AttrUV};
    size_t offset = 0;
    // The offset is the running sum of the sizes, so the order of descriptors is the order of
    // bytes in the vertex. Sizes of 12, 12 and 4 give offsets 0, 12 and 24.
    for (const VertexAttributeDescriptor& a : mesh.VertexLayout()) {
        const GLuint location = locations[static_cast<size_t>(a.attribute)];
        glEnableVertexAttribArray(location);
        // UNorm8 components are normalized, so a byte of 255 reaches the shader as 1.0. Other
        // formats are read as floats.
        const bool bytes = a.format == VertexAttributeFormat::UNorm8;
        glVertexAttribPointer(location, a.dimension, bytes ? GL_UNSIGNED_BYTE : GL_FLOAT, bytes ? GL_TRUE : GL_FALSE,
                              static_cast<GLsizei>(mesh.VertexStride()), reinterpret_cast<const void*>(offset));
        offset += a.Size();
    }
}

// Points the bound VAO at the separate streams in the currently bound array buffer. Needed again
// whenever the offsets or the stream mask change, but not after plain data writes.
void GLBackend::SetAttributes(const GLMesh& gm) {
    struct Layout {
        GLuint location;
        GLint size;
    };
    constexpr Layout layouts[6] = {{AttrPosition, 3}, {AttrNormal, 3}, {AttrTangent, 4},
                                   {AttrUV, 2},       {AttrUV2, 2},    {AttrColor, 4}};
    for (int s = 0; s < 6; ++s) {
        if ((gm.streamMask >> s) & 1u) {
            glEnableVertexAttribArray(layouts[s].location);
            // A stride of 0 tells GL that the elements are tightly packed.
            glVertexAttribPointer(layouts[s].location, layouts[s].size, GL_FLOAT, GL_FALSE, 0,
                                  reinterpret_cast<const void*>(gm.offsets[s]));
        } else {
            glDisableVertexAttribArray(layouts[s].location);
        }
    }
    // Bit 6 feeds two attributes from one array of BoneWeight: weights from the start of the
    // struct, indices from boneIndex0.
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
void GLBackend::SetMissingAttributes(uint32_t mask) {
    // Uses the stream bit numbers from Upload. Positions (bit 0) and the second UV set (bit 4) get
    // no value here. White colour leaves the product in the fragment shader unchanged.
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
        // Full weight on bone 0 reduces the skinning sum to that single matrix instead of
        // collapsing the vertex to zero.
        glVertexAttrib4f(AttrWeights, 1.0f, 0.0f, 0.0f, 0.0f);
        glVertexAttribI4i(AttrBones, 0, 0, 0, 0);
    }
}

// Returns the GL name to sample, uploading pixels first if they are out of date. At least one of
// texture and fallback must be non-null, and anything that is not a RenderTexture is taken to be a
// Texture2D. An image ends up bound on the active unit, but an up-to-date render texture is not
// bound at all.
GLuint GLBackend::TextureName(const Texture* texture, const std::shared_ptr<Texture2D>& fallback) {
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
    // A texture whose CPU pixels were freed after its upload has nothing more to send.
    if ((gt->version != image->Version() || gt->width != image->Width() || gt->height != image->Height()) &&
        image->HasCpuPixels()) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // A new size needs new storage; the same size overwrites the existing texels in place.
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
        // New pixels reach level 0 only, so older mipmaps are stale. The placeholder filter makes
        // the comparison below fail, which sets the parameters again and rebuilds the mipmaps for
        // trilinear images.
        gt->mipmapped = false;
        gt->filter = FilterMode(255);
        image->PixelsUploaded();
    }
    if (gt->filter != image->filterMode || gt->wrap != image->wrapMode) {
        // Mipmaps are built only for trilinear filtering and once per upload. GL makes them from
        // its own level 0, so a later switch to trilinear needs no CPU pixels.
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

// The unit is selected before TextureName because that call may bind textures while it creates or
// uploads them, and must not disturb another unit. The bind afterwards is needed for render
// textures, whose name comes back without being bound.
void GLBackend::BindTexture(GLint unit, const Texture* texture, const std::shared_ptr<Texture2D>& fallback) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLuint name = TextureName(texture, fallback);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, name);
}

// Returns the framebuffer behind a render texture, rebuilding it when its version differs from the
// texture's. A rebuild replaces the GL names and drops the old contents, so names should not be
// kept across calls.
GLTarget* GLBackend::Target(const RenderTexture& rt) {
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
        // Trilinear falls back to plain linear here, since a surface has no mipmaps.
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

// Builds a colour texture with an optional depth-stencil renderbuffer. The caller's framebuffer
// binding is restored, but the new colour texture stays bound on the active unit. An incomplete
// framebuffer is logged and still returned.
Surface GLBackend::CreateSurface(int width, int height, bool depth, GLint filter, GLint wrap) {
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
    // GL's default minification filter expects mipmaps, and with only level 0 present the texture
    // could not be sampled without this.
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

// A non-zero framebuffer marks a surface that exists. Resetting the struct makes a second call do
// nothing, and PostSurface can call this on a slot that was never filled.
void GLBackend::DestroySurface(Surface& s) {
    if (s.framebuffer != 0) {
        glDeleteFramebuffers(1, &s.framebuffer);
        glDeleteTextures(1, &s.color);
        if (s.depth != 0) {
            glDeleteRenderbuffers(1, &s.depth);
        }
    }
    s = Surface{};
}

// Keeps one surface per slot and recreates it only when the size changes, which loses its
// contents. The index is not checked against the size of post.
Surface& GLBackend::PostSurface(int index, int width, int height) {
    Surface& s = post[index];
    if (s.width != width || s.height != height) {
        DestroySurface(s);
        s = CreateSurface(width, height, true);
    }
    return s;
}

// Keeps the depth-only framebuffer until a different resolution is asked for. Creating it leaves
// the shadow texture bound on the active unit.
void GLBackend::EnsureShadowMap(int resolution) {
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
    // Lookups through sampler2DShadow need compare mode. They give 1 where the reference depth is
    // at most the stored depth, meaning lit, and linear filtering blends neighbouring results.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &shadowFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    // There is no colour attachment, so drawing and reading colour are turned off. This is stored
    // in the framebuffer object and is set once, while it is bound.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

} // namespace ob::glbackend
