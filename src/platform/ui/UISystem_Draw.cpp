/*
 * Turns the trees of the last refresh into one flat list of vertices, indices and draw commands.
 * BuildDrawList visits the sorted draw roots, and DrawNode takes each graphic through three
 * stages: its local mesh, its window-pixel vertices, and the copy into the list. The first two are
 * cached on the Graphic and redone only when their inputs change. Paint order has to be kept, so a
 * graphic can join only the last command, never an earlier one.
 */
#include "platform/ui/UISystem.h"

#include "platform/core/Transform.h"
#include "platform/render/Texture2D.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Font.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Outline.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

namespace ob {

namespace {

// The factor is clamped to 0..1, so the result stays within a byte and a tint above 1 cannot
// brighten: 200 at 0.5 gives 100, and at 3.0 stays 200.
uint8_t Scale(uint8_t channel, float factor) {
    return static_cast<uint8_t>(std::lround(static_cast<float>(channel) * std::clamp(factor, 0.0f, 1.0f)));
}

} // namespace

void UISystem::BuildDrawList() {
    canvasesChangedSinceBuild = false;
    stats = Stats{};
    stats.layoutPasses = layoutPassesSinceBuild;
    layoutPassesSinceBuild = 0;
    drawList.Clear();
    // This describes the last command of the list being built, so nothing may carry over from the
    // previous list.
    whiteAtlas = nullptr;
    const float screenHeight = ScreenSize().y;
    for (size_t r = 0; r < drawRootCount; ++r) {
        const DrawRoot& root = drawRoots[r];
        Tree& tree = trees[static_cast<size_t>(root.tree)];
        // Nested canvases use the scale of their tree's root canvas too.
        float scale = tree.canvas->ScaleFactor();
        for (int index : root.nodes) {
            DrawNode(tree.nodes[static_cast<size_t>(index)], scale, screenHeight);
        }
    }
    stats.commands = static_cast<int>(drawList.commands.size());
}

void UISystem::DrawNode(Node& n, float canvasScale, float screenHeight) {
    Graphic* g = n.graphic;
    // Returning before the rebuild leaves meshDirty set, so a hidden graphic builds its mesh when
    // it is next drawn.
    if (g == nullptr || n.hideGraphic || n.alpha <= 0.0f) {
        return;
    }
    const Color tint = g->tint;
    if (g->color.a * tint.a <= 0.0f) {
        return;
    }
    uint64_t key = g->MeshKey(canvasScale);
    if (g->meshDirty || !(n.local == g->builtRect) || key != g->builtKey) {
        g->mesh.Clear();
        g->OnPopulateMesh(g->mesh, n.local);
        if (const Outline* outline = g->GetGameObject()->GetComponent<Outline>();
            outline != nullptr && outline->IsActiveAndEnabled()) {
            // The outline works on the finished mesh and only during a rebuild, so a change to it
            // shows once one of the tests above triggers.
            outline->ModifyMesh(g->mesh);
        }
        g->builtRect = n.local;
        // Building text may have grown the font atlas, which changes the key.
        g->builtKey = g->MeshKey(canvasScale);
        g->meshDirty = false;
        // Tells the vertex cache below that its input has changed.
        ++g->meshVersion;
        ++stats.meshesBuilt;
    }
    Transform* transform = n.rect->GetTransform();
    const uint64_t pose = transform->PoseVersion();
    // The window height is among the inputs because it is used to flip y.
    if (pose != g->screenPose || g->meshVersion != g->screenMeshVersion || n.alpha != g->screenAlpha ||
        !(tint == g->screenTint) || screenHeight != g->screenHeight) {
        const Matrix4x4& m = transform->LocalToWorldMatrix();
        g->screenVertices.resize(g->mesh.vertices.size());
        Vector2 lo(INFINITY);
        Vector2 hi(-INFINITY);
        // Group alpha affects only the alpha channel; the colour channels take the tint alone.
        const float alpha = tint.a * n.alpha;
        for (size_t i = 0; i < g->mesh.vertices.size(); ++i) {
            const UIMesh::Vertex& v = g->mesh.vertices[i];
            Vector2 world(m[0][0] * v.position.x + m[1][0] * v.position.y + m[3][0],
                          m[0][1] * v.position.x + m[1][1] * v.position.y + m[3][1]);
            lo = glm::min(lo, world);
            hi = glm::max(hi, world);
            // World y points up and list y points down: in a 720-pixel window, y 700 becomes 20.
            // The bounds gathered above stay unflipped, to be compared with the node's clip.
            g->screenVertices[i] = {{world.x, screenHeight - world.y}, v.uv,
                                    Scale(v.color.r, tint.r),          Scale(v.color.g, tint.g),
                                    Scale(v.color.b, tint.b),          Scale(v.color.a, alpha)};
        }
        // Without vertices, lo and hi would still be infinite.
        g->screenBounds = g->mesh.vertices.empty() ? UIRect{} : UIRect::MinMax(lo, hi);
        g->screenPose = pose;
        g->screenMeshVersion = g->meshVersion;
        g->screenAlpha = n.alpha;
        g->screenTint = tint;
        g->screenHeight = screenHeight;
        stats.verticesTransformed += static_cast<int>(g->mesh.vertices.size());
    }
    if (g->mesh.indices.empty()) {
        return;
    }
    if (n.clipped && !n.clip.Overlaps(g->screenBounds)) {
        ++stats.graphicsCulled;
        return;
    }
    ++stats.graphicsDrawn;

    std::shared_ptr<const Texture2D> texture = g->MainTexture();
    const Font* font = g->AtlasFont();
    UIRect clip;
    if (n.clipped) {
        // The flipped rectangle starts at the old top edge: with height 720, a clip at y 100 and
        // 50 high starts at 720 - 150 = 570.
        clip = {n.clip.x, screenHeight - n.clip.YMax(), n.clip.width, n.clip.height};
    }
    const uint32_t base = static_cast<uint32_t>(drawList.vertices.size());
    drawList.vertices.insert(drawList.vertices.end(), g->screenVertices.begin(), g->screenVertices.end());
    UIDrawCommand* last = drawList.commands.empty() ? nullptr : &drawList.commands.back();
    // Two unclipped graphics match whatever their clip rectangles hold.
    bool sameClip = last != nullptr && last->clipped == n.clipped && (!n.clipped || last->clip == clip);
    bool merge = false;
    if (sameClip && last->texture == texture) {
        merge = true;
    } else if (sameClip && texture == nullptr && last->texture != nullptr && last->texture.get() == whiteAtlas) {
        // A plain-colour graphic drawn with the white texels of the text atlas before it.
        for (size_t i = base; i < drawList.vertices.size(); ++i) {
            drawList.vertices[i].uv = {whiteU, whiteV};
        }
        merge = true;
    } else if (sameClip && font != nullptr && last->texture == nullptr && texture != nullptr) {
        // Text after plain-colour graphics: those move onto the atlas's white texels.
        uint32_t firstVertex = drawList.indices[last->firstIndex];
        for (uint32_t i = last->firstIndex; i < last->firstIndex + last->indexCount; ++i) {
            firstVertex = std::min(firstVertex, drawList.indices[i]);
        }
        for (size_t i = firstVertex; i < base; ++i) {
            drawList.vertices[i].uv = {font->WhiteU(), font->WhiteV()};
        }
        last->texture = texture;
        merge = true;
    }
    // A merged plain-colour graphic leaves this state alone, so the next one can join the same
    // command. A new command without a font ends it.
    if (font != nullptr && texture != nullptr) {
        whiteAtlas = texture.get();
        whiteU = font->WhiteU();
        whiteV = font->WhiteV();
    } else if (!merge) {
        whiteAtlas = nullptr;
    }
    if (!merge) {
        UIDrawCommand command;
        command.texture = texture;
        command.firstIndex = static_cast<uint32_t>(drawList.indices.size());
        command.clipped = n.clipped;
        command.clip = clip;
        drawList.commands.push_back(command);
        // Adding a command may move the array, so the pointer is taken again.
        last = &drawList.commands.back();
    }
    for (uint32_t index : g->mesh.indices) {
        // Mesh indices count from the graphic's own first vertex: index 2 with base 120 becomes
        // 122.
        drawList.indices.push_back(base + index);
    }
    last->indexCount += static_cast<uint32_t>(g->mesh.indices.size());
}

} // namespace ob
