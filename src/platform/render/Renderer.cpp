/*
 * Keeps what a drawable component needs per material slot: shared materials, copies made on
 * demand, and property overrides. Setting shared materials clears the ownership flags, and
 * GetMaterial sets a slot's flag when it replaces the shared material with a private copy, so
 * materials and ownsMaterial must stay the same length. Enabling registers the renderer with the
 * running render system, and disabling or destroying it takes it out. World bounds are cached and
 * recomputed when a version number changes.
 */
#include "platform/render/Renderer.h"

#include "platform/core/Transform.h"
#include "platform/render/ComponentSwitch.h"
#include "platform/render/RenderSystem.h"

namespace ob {

uint32_t PackColor(const Color& c) {
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5, then 128. Red ends
    // up in the lowest byte and alpha in the highest.
    auto byte = [](float v) { return static_cast<uint32_t>(Mathf::Clamp01(v) * 255.0f + 0.5f); };
    return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16) | (byte(c.a) << 24);
}

Renderer::Renderer(const Renderer& other)
    : Component(other), forceRenderingOff(other.forceRenderingOff), shadowCastingMode(other.shadowCastingMode),
      receiveShadows(other.receiveShadows), sortingOrder(other.sortingOrder), enabled(other.enabled),
      materials(other.materials), ownsMaterial(other.materials.size(), false) {
    // The copy shares the materials, also the original's own copies: its first GetMaterial copies again.
    if (other.wholeBlock) {
        wholeBlock = std::make_unique<MaterialPropertyBlock>(*other.wholeBlock);
    }
    // Blocks are cloned, so later changes to one renderer's overrides don't reach the other; slots
    // without a block stay null.
    slotBlocks.resize(other.slotBlocks.size());
    for (size_t i = 0; i < other.slotBlocks.size(); ++i) {
        if (other.slotBlocks[i]) {
            slotBlocks[i] = std::make_unique<MaterialPropertyBlock>(*other.slotBlocks[i]);
        }
    }
}

Renderer::~Renderer() {
    // The system holds raw pointers to renderers, so one still registered must leave before its
    // memory goes.
    if (system != nullptr) {
        system->Remove(*this);
    }
}

void Renderer::SetEnabled(bool value) { detail::SwitchComponent(*this, enabled, value); }

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>>&& values) {
    materials = std::move(values);
    ownsMaterial.assign(materials.size(), false);
}

void Renderer::SetSharedMaterials(const std::vector<std::shared_ptr<Material>>& values) {
    materials = values;
    ownsMaterial.assign(materials.size(), false);
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> value) {
    if (materials.empty()) {
        materials.push_back(std::move(value));
        ownsMaterial.push_back(false);
        return;
    }
    materials[0] = std::move(value);
    ownsMaterial[0] = false;
}

Material* Renderer::GetMaterial(int index) {
    if (index < 0 || static_cast<size_t>(index) >= materials.size() || !materials[static_cast<size_t>(index)]) {
        return nullptr;
    }
    auto slot = static_cast<size_t>(index);
    // Only the first call copies; later calls return the same instance. Two slots sharing one
    // material end up with separate copies.
    if (!ownsMaterial[slot]) {
        auto copy = std::make_shared<Material>(*materials[slot]);
        copy->name = materials[slot]->name + " (Instance)";
        materials[slot] = std::move(copy);
        ownsMaterial[slot] = true;
    }
    return materials[slot].get();
}

std::vector<Material*> Renderer::GetMaterials() {
    std::vector<Material*> out;
    for (int i = 0; i < MaterialCount(); ++i) {
        // Empty slots give null, which keeps positions equal to slot indices.
        out.push_back(GetMaterial(i));
    }
    return out;
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block, int materialIndex) {
    std::unique_ptr<MaterialPropertyBlock>* slot = &wholeBlock;
    if (materialIndex >= 0) {
        if (static_cast<size_t>(materialIndex) >= slotBlocks.size()) {
            // Index 2 on an empty list grows it to three entries, the first two null.
            slotBlocks.resize(static_cast<size_t>(materialIndex) + 1);
        }
        slot = &slotBlocks[static_cast<size_t>(materialIndex)];
    }
    // An empty block removes the override, so a stored block is never an empty one at the time it
    // is set.
    if (block.IsEmpty()) {
        slot->reset();
    } else if (*slot) {
        **slot = block;
    } else {
        *slot = std::make_unique<MaterialPropertyBlock>(block);
    }
}

void Renderer::GetPropertyBlock(MaterialPropertyBlock& block, int materialIndex) const {
    const MaterialPropertyBlock* found = wholeBlock.get();
    if (materialIndex >= 0) {
        // Reports just the requested slot, without falling back to the whole-renderer block as
        // PropertyBlockFor does.
        found = static_cast<size_t>(materialIndex) < slotBlocks.size()
                    ? slotBlocks[static_cast<size_t>(materialIndex)].get()
                    : nullptr;
    }
    block = found != nullptr ? *found : MaterialPropertyBlock{};
}

bool Renderer::HasPropertyBlock() const {
    if (wholeBlock) {
        return true;
    }
    for (const auto& b : slotBlocks) {
        if (b) {
            return true;
        }
    }
    return false;
}

const MaterialPropertyBlock* Renderer::PropertyBlockFor(int index) const {
    // A slot's block replaces the whole-renderer block; the two aren't merged.
    if (index >= 0 && static_cast<size_t>(index) < slotBlocks.size() && slotBlocks[static_cast<size_t>(index)]) {
        return slotBlocks[static_cast<size_t>(index)].get();
    }
    return wholeBlock.get();
}

Bounds Renderer::GetBounds() const {
    const Transform* t = BoundsTransform();
    uint64_t pose = t != nullptr ? t->PoseVersion() : 0;
    uint64_t local = LocalBoundsVersion();
    // Either a moved transform or changed local bounds makes the cached box stale.
    if (pose != boundsPoseVersion || local != boundsLocalVersion) {
        Bounds box = GetLocalBounds();
        worldBounds = t != nullptr ? Bounds::Transformed(box, t->LocalToWorldMatrix()) : box;
        boundsPoseVersion = pose;
        boundsLocalVersion = local;
    }
    return worldBounds;
}

const Matrix4x4& Renderer::DrawMatrix() const {
    // Static, so the returned reference stays valid without a transform.
    static const Matrix4x4 identity(1.0f);
    const Transform* t = GetTransform();
    return t != nullptr ? t->LocalToWorldMatrix() : identity;
}

void Renderer::OnEnable() {
    if (RenderSystem* rs = RenderSystem::Find()) {
        rs->Add(*this);
    }
}

void Renderer::OnDisable() {
    if (system != nullptr) {
        system->Remove(*this);
    }
    visible = false;
}

} // namespace ob
