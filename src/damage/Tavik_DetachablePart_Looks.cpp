// The damaged looks of a detachable part: texture swaps on chosen material slots, whole broken
// material sets, back faces and the glass tint. Every material array given to a renderer is
// reported to the replay store, so that running recordings copy the new look.
#include "damage/Tavik_DetachablePart.h"

#include "damage/VehicleRuntimeMeshOwner.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/render/Material.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/WindowsColorDataBase.h"

#include <algorithm>
#include <cmath>

// Draws for the damage tiling go through this choice: a generator set in random decides them, and
// null falls back to the global one.
ob::Random& Tavik_DetachablePart::RandomSource() const { return random != nullptr ? *random : ob::Random::Global(); }

// One flag covers every list of the part, so the first problem found is the one logged and later
// ones stay silent, even when they concern another list. After correcting one entry, run the part
// again to see whether another is reported.
void Tavik_DetachablePart::LooksProblem(const char* list, const char* what, size_t index) {
    // Content that does not line up would otherwise repeat its line at every impact.
    if (looksProblemLogged) {
        return;
    }
    looksProblemLogged = true;
    ob::Log::Warning("Damage", "detachable part '{}': {} entry {}: {}; skipped", GetGameObject()->GetName(), list,
                     index, what);
}

void Tavik_DetachablePart::OwnMaterial(const std::shared_ptr<ob::Material>& material) {
    // Run-time materials live exactly as long as the part's object (and a replay restore finds them there).
    VehicleRuntimeMeshOwner::On(*GetGameObject()).Register(material);
}

// ---- texture swapping ----

void Tavik_DetachablePart::ApplySlotTextures(const std::vector<ob::Ref<ob::Renderer>>& renderers,
                                             const std::vector<int32_t>& slots,
                                             const std::vector<std::shared_ptr<ob::Texture>>& textures, bool tint,
                                             const ob::Color& color, bool randomTiling, bool stopAtMissingTexture,
                                             const char* list) {
    // Renderer i takes texture i, while slots applies to each renderer alike. With 3 renderers and
    // 2 textures the entry reported is 2, the first index without a partner; renderers 0 and 1
    // still get their textures. Callers that stop at a missing texture may pass a shorter list, so
    // no length problem is raised for them.
    if (!stopAtMissingTexture && textures.size() != renderers.size()) {
        LooksProblem(list, "the renderer and texture lists differ in length",
                     std::min(textures.size(), renderers.size()));
    }
    ob::Random* source = randomTiling ? &RandomSource() : nullptr;
    for (size_t i = 0; i < renderers.size(); ++i) {
        const std::shared_ptr<ob::Texture>* texture = i < textures.size() ? &textures[i] : nullptr;
        if (texture == nullptr || !*texture) {
            // In this mode the first gap ends the whole pass: with textures {A, null, C} only
            // renderer 0 changes and C is not reached. In the other mode a gap costs just its own
            // renderer.
            if (stopAtMissingTexture) {
                break;
            }
            LooksProblem(list, "no texture for the renderer", i);
            continue;
        }
        ob::Renderer* renderer = renderers[i].Get();
        if (renderer == nullptr) {
            continue;
        }
        bool changed = false;
        // A bad slot is skipped by itself, and the renderer's remaining slots are still handled.
        // The range test has to come before the lookup, because slot indexes straight into the
        // material list.
        for (const int32_t slot : slots) {
            if (slot < 0 || slot >= renderer->MaterialCount() ||
                !renderer->GetSharedMaterials()[static_cast<size_t>(slot)]) {
                LooksProblem(list, "a material slot outside the renderer's materials", i);
                continue;
            }
            // The renderer's own instance: the shared asset is on every car of the model.
            ob::Material* material = renderer->GetMaterial(slot);
            // The slot is read back after GetMaterial, so that what gets registered is the
            // material the slot holds now and not the one it held before the call.
            OwnMaterial(renderer->GetSharedMaterials()[static_cast<size_t>(slot)]);
            material->SetMainTexture(*texture);
            if (tint) {
                material->SetMainColor(color);
            }
            if (source != nullptr) {
                // Drawn afresh at every check, so each damaging impact moves the damage pattern.
                const float scale = source->Range(TextureTilingMin, TextureTilingMax);
                // Both offset values are drawn even if dontchangeOffset then discards them. Each
                // slot therefore takes three draws from the generator whatever that setting is,
                // and later draws from the same seed do not shift.
                const ob::Vector2 offset(source->Range(0.0f, TextureOffsetMaxX),
                                         source->Range(0.0f, TextureOffsetMaxY));
                material->SetMainTextureScale({scale, scale});
                if (!changerMaterials.dontchangeOffset) {
                    material->SetMainTextureOffset(offset);
                }
            }
            changed = true;
        }
        // Reported once per renderer, after its last slot, so a recording gets the finished set
        // and not one entry per slot. A renderer whose slots were all skipped is not reported.
        if (changed) {
            Tavik_ReplayHooks::MaterialsChanged(renderer, renderer->GetSharedMaterials());
        }
    }
}

void Tavik_DetachablePart::TintSlots(const std::vector<ob::Ref<ob::Renderer>>& renderers,
                                     const std::vector<int32_t>& slots, const ob::Color& color) {
    // Changes the colour alone and leaves textures and tiling as they are. It follows the same
    // slot checks, registration and single report per renderer as ApplySlotTextures.
    for (size_t i = 0; i < renderers.size(); ++i) {
        ob::Renderer* renderer = renderers[i].Get();
        if (renderer == nullptr) {
            continue;
        }
        bool changed = false;
        for (const int32_t slot : slots) {
            if (slot < 0 || slot >= renderer->MaterialCount() ||
                !renderer->GetSharedMaterials()[static_cast<size_t>(slot)]) {
                LooksProblem("backTexture", "a material slot outside the renderer's materials", i);
                continue;
            }
            renderer->GetMaterial(slot)->SetMainColor(color);
            OwnMaterial(renderer->GetSharedMaterials()[static_cast<size_t>(slot)]);
            changed = true;
        }
        if (changed) {
            Tavik_ReplayHooks::MaterialsChanged(renderer, renderer->GetSharedMaterials());
        }
    }
}

// Picks the look from strength alone and keeps no memory of the last choice, so in texture mode
// each call applies the textures again. When ChangerMaterial is set, whole material sets replace
// the texture swaps and MaterialChange does its own bookkeeping.
void Tavik_DetachablePart::CheckTextures() {
    if (!changerTexture.isChangeTexture) {
        return;
    }
    if (changerMaterials.ChangerMaterial) {
        MaterialChange();
        return;
    }
    const TextureChanger& front = changerTexture;
    const TextureChangerBack& back = changerTexture.backTexture;
    // The threshold itself counts as damaged: with TexturePoint 40, a strength of 40 shows the
    // broken textures and 40.5 the normal ones.
    if (strength <= static_cast<float>(TexturePoint)) {
        ApplySlotTextures(front.MeshList, front.NumbersMat, front.BrakeTexture, front.RestorePropirtes, DamagedTint,
                          front.randomTilling, false, "changerTexture");
        if (back.BackFaceTexture) {
            ApplySlotTextures(back.MeshList, back.NumbersMat, back.BrakeTexture, back.RestorePropirtes, DamagedBackTint,
                              false, false, "changerTexture.backTexture");
        }
        return;
    }
    // Back faces get no normal texture here, only their intact colour, and that only where
    // RestorePropirtes allows the colour to be touched.
    if (back.BackFaceTexture && back.RestorePropirtes) {
        TintSlots(back.MeshList, back.NumbersMat, IntactBackTint);
    }
    // NormalTexture may be shorter than MeshList, hence the stop at the first gap. Tint is off in
    // this call, so the DamagedTint argument has no effect.
    ApplySlotTextures(front.MeshList, front.NumbersMat, front.NormalTexture, false, DamagedTint, false, true,
                      "changerTexture");
}

// Works without looking at strength, since DetachSteps calls it once the part has reached its
// detach point. The colour passed is DamagedTint, where CheckTextures gives the back faces
// DamagedBackTint.
void Tavik_DetachablePart::ApplyDetachedBackFaces() {
    const TextureChangerBack& back = changerTexture.backTexture;
    if (back.BackFaceTexture) {
        ApplySlotTextures(back.MeshList, back.NumbersMat, back.BrakeTexture, back.RestorePropirtes, DamagedTint, false,
                          false, "changerTexture.backTexture");
    }
}

// ---- material swapping ----

void Tavik_DetachablePart::ChooseTiling(ob::Random& source) {
    // An X range with both ends near zero counts as not set, and one default draw then serves both
    // axes, which keeps the pattern's proportions. Otherwise the axes are drawn apart: X (1, 2)
    // and Y (3, 4) might give a scale of 1.4 by 3.7. Only X is tested, so content that sets X has
    // to set Y as well.
    TextureChangerMaterials& m = changerMaterials;
    ob::Vector2 scale;
    if (std::fabs(m.minAndMaxTillingX.x) < NoTilingRange && std::fabs(m.minAndMaxTillingX.y) < NoTilingRange) {
        scale.x = source.Range(MaterialTilingMin, MaterialTilingMax);
        scale.y = scale.x;
    } else {
        scale.x = source.Range(m.minAndMaxTillingX.x, m.minAndMaxTillingX.y);
        scale.y = source.Range(m.minAndMaxTillingY.x, m.minAndMaxTillingY.y);
    }
    const ob::Vector2 offset(source.Range(MaterialOffsetMinX, MaterialOffsetMaxX),
                             source.Range(0.0f, MaterialOffsetMaxY));
    // The values are kept on the part and Tilling marks them as chosen, which lets MaterialChange
    // give further slots the same pattern without drawing again.
    m.RandTillingSize = scale;
    m.RandTilling = offset;
    Tilling = true;
}

namespace {

// The first live renderer of a list that only ever uses its first entry.
ob::Renderer* FirstRenderer(const std::vector<ob::Ref<ob::Renderer>>& renderers) {
    // A dead first entry gives null even when later entries are alive, as the list is not
    // searched.
    return renderers.empty() ? nullptr : renderers.front().Get();
}

} // namespace

// Each of the two looks is applied at most once, guarded by its own flag: tempChangeTexture for
// the broken set and _SetMaterialStart for the originals. DamageParts can reach this method twice
// in one pass, directly and through CheckTextures, and the flags make the second call do nothing.
void Tavik_DetachablePart::MaterialChange() {
    TextureChangerMaterials& m = changerMaterials;
    MaterialChangerBack& back = m.backsMaterials;
    if (strength <= static_cast<float>(TexturePoint)) {
        if (m.tempChangeTexture) {
            return;
        }
        if (ob::Renderer* renderer = FirstRenderer(m.MeshList)) {
            // The renderer's current materials are the starting point, so a slot without a broken
            // material keeps what it has. With 3 slots and 2 broken materials, slots 0 and 1
            // change and slot 2 stays. The edits touch only this local list until
            // SetSharedMaterials hands it back.
            std::vector<std::shared_ptr<ob::Material>> list = renderer->GetSharedMaterials();
            if (m.MaterialBrake.size() != list.size()) {
                LooksProblem("changerMaterials.MaterialBrake", "the list and the renderer's slots differ in length",
                             std::min(m.MaterialBrake.size(), list.size()));
            }
            for (size_t j = 0; j < list.size(); ++j) {
                if (j >= m.MaterialBrake.size() || !m.MaterialBrake[j]) {
                    LooksProblem("changerMaterials.MaterialBrake", "no material for the slot", j);
                    continue;
                }
                // Tiling and tint are written to a copy because the entry in MaterialBrake is
                // shared content. CopyMat is overwritten for every slot, so after the loop it
                // refers to the last copy made.
                CopyMat = std::make_shared<ob::Material>(*m.MaterialBrake[j]);
                OwnMaterial(CopyMat);
                if (m.randomTilling) {
                    if (!Tilling) {
                        // Chosen once for the part: every slot and the back faces share it.
                        ChooseTiling(RandomSource());
                    }
                    CopyMat->SetMainTextureScale(m.RandTillingSize);
                    if (!m.dontchangeOffset) {
                        CopyMat->SetMainTextureOffset(m.RandTilling);
                    }
                }
                // Painting may hand back a different material from the one passed in. The result
                // is therefore registered too, besides the copy registered above.
                list[j] = CheckIfColorChanged(CopyMat);
                OwnMaterial(list[j]);
            }
            renderer->SetSharedMaterials(list);
            Tavik_ReplayHooks::MaterialsChanged(renderer, renderer->GetSharedMaterials());
        }
        // Set even if the front list had no live renderer, so the change is not tried again at the
        // next impact. It is also what ShowsDamagedLook reports in material mode.
        m.tempChangeTexture = true;
        if (!back.BackFaceTexture) {
            return;
        }
        if (ob::Renderer* renderer = FirstRenderer(back.MeshList)) {
            std::vector<std::shared_ptr<ob::Material>> list = renderer->GetSharedMaterials();
            if (back.MaterialBrake.size() != list.size()) {
                LooksProblem("changerMaterials.backsMaterials.MaterialBrake",
                             "the list and the renderer's slots differ in length",
                             std::min(back.MaterialBrake.size(), list.size()));
            }
            for (size_t j = 0; j < list.size(); ++j) {
                if (j >= back.MaterialBrake.size() || !back.MaterialBrake[j]) {
                    LooksProblem("changerMaterials.backsMaterials.MaterialBrake", "no material for the slot", j);
                    continue;
                }
                // A copy: the broken material is an asset shared by every car of the model, and the
                // tiling and tint below are this part's alone.
                auto copy = std::make_shared<ob::Material>(*back.MaterialBrake[j]);
                OwnMaterial(copy);
                if (m.randomTilling) {
                    copy->SetMainTextureScale(m.RandTillingSize);
                    copy->SetMainTextureOffset(m.RandTilling);
                }
                list[j] = CheckIfColorChanged(copy);
                OwnMaterial(list[j]);
            }
            renderer->SetSharedMaterials(list);
            Tavik_ReplayHooks::MaterialsChanged(renderer, renderer->GetSharedMaterials());
        }
        return;
    }
    // The originals go on at the first check that finds strength above TexturePoint, and later
    // checks above it leave the renderer alone.
    if (_SetMaterialStart) {
        return;
    }
    _SetMaterialStart = true;
    // Shared by front and back faces. Originals are put in as they are, without copying or
    // registering, because nothing here writes to them. A slot with no original keeps its present
    // material.
    auto restore = [this](ob::Renderer* renderer, const std::vector<std::shared_ptr<ob::Material>>& originals,
                          const char* list) {
        if (renderer == nullptr) {
            return;
        }
        std::vector<std::shared_ptr<ob::Material>> materials = renderer->GetSharedMaterials();
        if (originals.size() != materials.size()) {
            LooksProblem(list, "the list and the renderer's slots differ in length",
                         std::min(originals.size(), materials.size()));
        }
        for (size_t j = 0; j < materials.size(); ++j) {
            if (j >= originals.size() || !originals[j]) {
                LooksProblem(list, "no material for the slot", j);
                continue;
            }
            materials[j] = originals[j];
        }
        // The local list is moved away here, so the report has to read the materials from the
        // renderer again.
        renderer->SetSharedMaterials(std::move(materials));
        Tavik_ReplayHooks::MaterialsChanged(renderer, renderer->GetSharedMaterials());
    };
    restore(FirstRenderer(m.MeshList), m.MaterialOriginal, "changerMaterials.MaterialOriginal");
    if (back.BackFaceTexture) {
        restore(FirstRenderer(back.MeshList), back.MaterialOriginal,
                "changerMaterials.backsMaterials.MaterialOriginal");
    }
}

// Only materials whose shader name equals GlassShader exactly are painted, and only if the part
// has a colour source. Anything else, null included, comes back unchanged, so callers can use the
// result without a test of their own.
std::shared_ptr<ob::Material> Tavik_DetachablePart::CheckIfColorChanged(std::shared_ptr<ob::Material> material) {
    WindowsColorDataBase* tint = windowColorData.Get();
    if (material && tint != nullptr && material->GetShaderName() == GlassShader) {
        return tint->PaintMaterial(std::move(material));
    }
    return material;
}

// Shows the broken look without an impact by putting strength one below the threshold, for example
// 39 for a TexturePoint of 40. Joints and colliders are not touched here, but strength stays
// lowered and the next damage pass will judge the part by it.
void Tavik_DetachablePart::MaterialBrakeTest() {
    if (!changerTexture.isChangeTexture && !changerMaterials.ChangerMaterial) {
        return;
    }
    strength = static_cast<float>(TexturePoint - 1);
    CheckTextures();
}

// Material mode answers from its flag, since the copies on the renderer are not the listed
// materials. Texture mode has no flag and looks at what the renderers really carry, so the answer
// holds even if something other than CheckTextures set the look.
bool Tavik_DetachablePart::ShowsDamagedLook() const {
    if (changerMaterials.ChangerMaterial) {
        return changerMaterials.tempChangeTexture;
    }
    if (!changerTexture.isChangeTexture) {
        return false;
    }
    const auto& damaged = changerTexture.BrakeTexture;
    for (const ob::Ref<ob::Renderer>& entry : changerTexture.MeshList) {
        const ob::Renderer* renderer = entry.Get();
        if (renderer == nullptr) {
            continue;
        }
        for (const auto& material : renderer->GetSharedMaterials()) {
            // Textures are compared by identity, not by name or content. The null test keeps an
            // empty entry in BrakeTexture from matching a material that has no texture. One match
            // in any slot is enough, whether or not NumbersMat lists that slot.
            if (material != nullptr && material->GetMainTexture() != nullptr &&
                std::find(damaged.begin(), damaged.end(), material->GetMainTexture()) != damaged.end()) {
                return true;
            }
        }
    }
    return false;
}
