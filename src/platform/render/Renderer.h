#pragma once

#include "platform/core/Bounds.h"
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/render/Material.h"
#include "platform/render/MaterialPropertyBlock.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ob {

class LODGroup;
class Mesh;
class RenderSystem;
class Transform;

enum class ShadowCastingMode : uint8_t { Off, On, TwoSided, ShadowsOnly };

// Camera-facing geometry that lines, trails and particles build for one camera, in world space.
struct ProceduralVertex {
    Vector3 position;
    Vector2 uv;
    // RGBA, 8 bits each, red in the lowest byte.
    uint32_t color;
};
struct ProceduralGeometry {
    std::vector<ProceduralVertex> vertices;
    std::vector<uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
};
uint32_t PackColor(const Color& c);

// The base of everything drawn: its materials (one per submesh), switches and world bounds. A renderer
// shares its materials until code asks for its own copy with GetMaterial, as game code that recolours
// one car expects; the copy is made once and kept. Renderers have their own enabled switch (they are
// not behaviours and get no Update).
class Renderer : public Component {
public:
    ~Renderer() override;

    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsEnabledSelf() const override { return enabled; }

    // Kept in the scene and in every list but never drawn.
    bool forceRenderingOff = false;
    ShadowCastingMode shadowCastingMode = ShadowCastingMode::On;
    bool receiveShadows = true;
    // Among transparent draws at the same queue, higher draws later.
    int sortingOrder = 0;

    const std::vector<std::shared_ptr<Material>>& GetSharedMaterials() const { return materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>>&& values);
    // Copies into the slots already there, so that a replay switching a part between its material
    // lists each frame allocates nothing once the slots have grown to the longest list.
    void SetSharedMaterials(const std::vector<std::shared_ptr<Material>>& values);
    // The first slot; null when there is none.
    std::shared_ptr<Material> GetSharedMaterial() const { return materials.empty() ? nullptr : materials[0]; }
    // Replaces the first slot (adding it when there is none); the renderer shares the material.
    void SetSharedMaterial(std::shared_ptr<Material> value);
    // This renderer's own copy of slot `index`, made from the shared material on first access (named
    // "<name> (Instance)") and kept until the slot is replaced; null for a slot without a material.
    Material* GetMaterial(int index = 0);
    // Own copies of every slot.
    std::vector<Material*> GetMaterials();
    int MaterialCount() const { return static_cast<int>(materials.size()); }

    // Copies the block in; `materialIndex` -1 applies it to every slot, otherwise to that slot only
    // (a slot's own block wins over the whole-renderer block). An empty block removes it.
    void SetPropertyBlock(const MaterialPropertyBlock& block, int materialIndex = -1);
    // The block set for that slot (-1: the whole-renderer one), or an empty one.
    void GetPropertyBlock(MaterialPropertyBlock& block, int materialIndex = -1) const;
    bool HasPropertyBlock() const;
    // The block the renderer draws slot `index` with; null when none.
    const MaterialPropertyBlock* PropertyBlockFor(int index) const;

    // The world-space box of what is drawn.
    Bounds GetBounds() const;
    // The box in the object's own space.
    virtual Bounds GetLocalBounds() const = 0;
    // Seen by some camera in the last frame drawn.
    bool IsVisible() const { return visible; }

    enum class Kind : uint8_t { Mesh, Skinned, Procedural };
    virtual Kind GetKind() const = 0;
    // The mesh drawn (null: nothing, or procedural geometry).
    virtual Mesh* GetDrawMesh() const { return nullptr; }
    // Procedural renderers fill `out` for a camera at `eye` looking along `forward`; false: nothing to draw.
    virtual bool BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const {
        (void)eye;
        (void)forward;
        (void)out;
        return false;
    }
    // World matrix the geometry is drawn with (procedural geometry is already in world space).
    virtual const Matrix4x4& DrawMatrix() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    Renderer() = default;
    Renderer(const Renderer& other);

    // Caches the world box until the transform or the local box changes.
    virtual uint64_t LocalBoundsVersion() const { return 0; }
    // The space GetLocalBounds is in (the object's own transform unless overridden).
    virtual const Transform* BoundsTransform() const { return GetTransform(); }

private:
    friend class RenderSystem;
    friend class LODGroup;
    bool enabled = true;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<bool> ownsMaterial;
    std::unique_ptr<MaterialPropertyBlock> wholeBlock;
    std::vector<std::unique_ptr<MaterialPropertyBlock>> slotBlocks;

    // Kept by the render system.
    RenderSystem* system = nullptr;
    uint32_t registryIndex = 0;
    // Place in the system's list of particle systems (list 1) or trails (list 2); 0: in neither.
    uint32_t auxIndex = 0;
    uint8_t auxList = 0;
    bool visible = false;
    uint64_t lodPass = 0;
    bool lodShown = true;
    uint64_t visibleFrame = 0;
    mutable uint64_t boundsPoseVersion = ~0ull;
    mutable uint64_t boundsLocalVersion = ~0ull;
    mutable Bounds worldBounds;
};

} // namespace ob
