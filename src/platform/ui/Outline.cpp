/*
 * Builds an outline by repeating a graphic's vertices in another colour at four offsets. Setters
 * and enabling or disabling only mark the graphic's vertices dirty; the new values take effect
 * when ModifyMesh is next given a mesh.
 */
#include "platform/ui/Outline.h"

#include "platform/core/GameObject.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/UIMesh.h"

#include <cmath>

namespace ob {

void Outline::SetEffectColor(Color value) {
    effectColor = value;
    RebuildGraphic();
}

void Outline::SetEffectDistance(Vector2 value) {
    effectDistance = value;
    RebuildGraphic();
}

void Outline::OnEnable() { RebuildGraphic(); }

void Outline::OnDisable() { RebuildGraphic(); }

void Outline::RebuildGraphic() const {
    if (GameObject* go = GetGameObject()) {
        if (Graphic* graphic = go->GetComponent<Graphic>()) {
            graphic->SetVerticesDirty();
        }
    }
}

void Outline::ModifyMesh(UIMesh& mesh) const {
    if (mesh.vertices.empty()) {
        return;
    }
    // The source has to be copied, since the mesh is cleared and refilled from it below.
    const UIMesh original = mesh;
    const Color32 tint = Color32::From(effectColor);
    const Vector2 shifts[] = {{effectDistance.x, effectDistance.y},
                              {effectDistance.x, -effectDistance.y},
                              {-effectDistance.x, effectDistance.y},
                              {-effectDistance.x, -effectDistance.y}};
    mesh.Clear();
    mesh.vertices.reserve(original.vertices.size() * 5);
    mesh.indices.reserve(original.indices.size() * 5);
    auto append = [&](Vector2 shift, bool copy) {
        // Indices count from the start of their own copy. With 4 vertices in the source, the third
        // copy starts at 8, so its index 2 becomes 10.
        const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
        for (const UIMesh::Vertex& v : original.vertices) {
            Color32 c = v.color;
            if (copy) {
                // Scaling by the vertex's alpha lets the outline fade with the graphic: a tint
                // alpha of 128 over a vertex alpha of 128 gives 64.
                const auto alpha = static_cast<uint8_t>(std::lround(tint.a * (v.color.a / 255.0f)));
                c = {tint.r, tint.g, tint.b, alpha};
            }
            mesh.vertices.push_back({v.position + shift, v.uv, c});
        }
        for (uint32_t index : original.indices) {
            mesh.indices.push_back(base + index);
        }
    };
    // The copies first, so that the graphic itself is drawn over them.
    for (const Vector2& shift : shifts) {
        append(shift, true);
    }
    append(Vector2(0.0f), false);
}

} // namespace ob
