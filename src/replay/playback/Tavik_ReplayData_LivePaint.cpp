/*
 * Carries a car's present paint from its live renderers to replay proxies, and onto a material
 * list when the car is handed back. CreateLookup turns the body and window element lists into one
 * LivePaint per renderer, whose slots say which paint touches which material index. Apply then
 * compares paint revisions and copies the live values into property blocks or proxy materials. The
 * hand-back takes two steps: CaptureForCommit stores the values in the slots, and Commit writes
 * them out, so a Commit with no capture before it changes nothing.
 */
#include "replay/playback/Tavik_ReplayData_LivePaint.h"

#include "painting/ColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/render/Material.h"
#include "platform/render/MaterialPropertyBlock.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shader.h"

#include <algorithm>

using LivePaint = Tavik_ReplayData::LivePaint;

namespace {
// A material has a property when it holds a value for it or its shader declares it.
bool Has(const ob::Material& material, int id) {
    if (material.HasProperty(id)) {
        return true;
    }
    const ob::ShaderInfo* shader = material.GetShaderInfo();
    return shader != nullptr && shader->FindDefault(id) != nullptr;
}

// The material at `index` of `list`, or null when the index lies outside it.
const std::shared_ptr<ob::Material>* At(const std::vector<std::shared_ptr<ob::Material>>& list, int32_t index) {
    // A null entry inside the list is treated like an index outside it, so callers can dereference
    // a non-null result twice without another check.
    if (index < 0 || static_cast<size_t>(index) >= list.size() || list[static_cast<size_t>(index)] == nullptr) {
        return nullptr;
    }
    return &list[static_cast<size_t>(index)];
}

// Copies one colour or float from `live` to the proxy: into the block when there is one, else onto
// the proxy material. Only when both materials have the property.
void CopyColor(const ob::Material& live, ob::Material& proxy, ob::MaterialPropertyBlock* block, int id) {
    if (!Has(live, id) || !Has(proxy, id)) {
        return;
    }
    // Writing to the block leaves the proxy material as it is. Without a block the value lands on
    // the material itself, and so on whatever else shares that material.
    if (block != nullptr) {
        block->SetColor(id, live.GetColor(id));
    } else {
        proxy.SetColor(id, live.GetColor(id));
    }
}
void CopyFloat(const ob::Material& live, ob::Material& proxy, ob::MaterialPropertyBlock* block, int id) {
    if (!Has(live, id) || !Has(proxy, id)) {
        return;
    }
    if (block != nullptr) {
        block->SetFloat(id, live.GetFloat(id));
    } else {
        proxy.SetFloat(id, live.GetFloat(id));
    }
}
} // namespace

LivePaint::LivePaint(ob::Renderer& sourceRenderer, ColorData* bodyData, WindowsColorData* glassData)
    : source(&sourceRenderer), body(bodyData), glass(glassData) {}

int LivePaint::GlassColorId() {
    static const int id = ob::Shader::PropertyToID(WindowsColorData::BackgroundColorProperty);
    return id;
}

template <typename Entries>
void LivePaint::AddTargets(Lookup& lookup, const Entries& elements, bool isBody, ColorData* bodyData,
                           WindowsColorData* glassData) {
    for (const auto& element : elements) {
        // Skipped before the lookup is touched, because lookup[renderer] would otherwise create an
        // entry that has no slots to paint.
        if (element.carmesh.empty() || element.elementsnums.empty()) {
            continue;
        }
        for (const ob::Ref<ob::Renderer>& entry : element.carmesh) {
            ob::Renderer* renderer = entry.Get();
            if (renderer == nullptr) {
                continue;
            }
            // The first access inserts a null pointer, which is then filled in place through the
            // reference. When the window pass meets a renderer the body pass already added, it
            // extends the same object. That is why both data pointers are handed over in both
            // passes.
            std::shared_ptr<LivePaint>& paint = lookup[renderer];
            if (paint == nullptr) {
                paint = std::make_shared<LivePaint>(*renderer, bodyData, glassData);
            }
            for (int32_t index : element.elementsnums) {
                paint->AddSlot(index, isBody);
            }
        }
    }
}

LivePaint::Lookup LivePaint::CreateLookup(ColorData* bodyData, WindowsColorData* glassData, size_t capacity) {
    Lookup lookup;
    lookup.reserve(capacity);
    if (bodyData != nullptr) {
        AddTargets(lookup, bodyData->ElementsMeshForChangeColor.Elements, true, bodyData, glassData);
    }
    if (glassData != nullptr) {
        AddTargets(lookup, glassData->ElementsMeshForChangeColor.Elements, false, bodyData, glassData);
    }
    return lookup;
}

void LivePaint::AddSlot(int32_t index, bool isBody) {
    // An index keeps a single slot however often it is named: body elements {0, 2} and window
    // elements {2} give slot 0 with Body, and slot 2 with both Body and Glass.
    for (Slot& slot : slots) {
        if (slot.Index == index) {
            (isBody ? slot.Body : slot.Glass) = true;
            return;
        }
    }
    Slot slot;
    slot.Index = index;
    slot.Body = isBody;
    slot.Glass = !isBody;
    slots.push_back(slot);
}

void LivePaint::Apply(ob::Renderer& target, const std::vector<std::shared_ptr<ob::Material>>& targetMaterials,
                      ob::MaterialPropertyBlock* block, bool changedMaterials) {
    const ob::Renderer* live = source.Get();
    if (live == nullptr) {
        return;
    }
    const ColorData* bodyData = body.Get();
    const WindowsColorData* glassData = glass.Get();
    // Missing paint data counts as revision 0, which still differs from the initial -1, so the
    // first call gets past the comparison below.
    const int32_t bodyNow = bodyData != nullptr ? bodyData->PaintRevision : 0;
    const int32_t glassNow = glassData != nullptr ? glassData->PaintRevision : 0;
    if (!changedMaterials && bodyNow == bodyRevision && glassNow == glassRevision) {
        return;
    }
    // The list is fetched again for each copy, since the live renderer may have been given other
    // materials since the last one.
    materials = live->GetSharedMaterials();
    for (const Slot& slot : slots) {
        const std::shared_ptr<ob::Material>* from = At(materials, slot.Index);
        const std::shared_ptr<ob::Material>* to = At(targetMaterials, slot.Index);
        if (from == nullptr || to == nullptr) {
            continue;
        }
        // The slot's present block is read first, so that values in it which have nothing to do
        // with paint are written back along with the new ones.
        if (block != nullptr) {
            target.GetPropertyBlock(*block, slot.Index);
        }
        if (slot.Body) {
            CopyColor(**from, **to, block, ob::ShaderProperty::Color());
            CopyFloat(**from, **to, block, ob::ShaderProperty::Metallic());
            CopyFloat(**from, **to, block, ob::ShaderProperty::Glossiness());
        }
        if (slot.Glass) {
            CopyColor(**from, **to, block, GlassColorId());
        }
        if (block != nullptr) {
            target.SetPropertyBlock(*block, slot.Index);
        }
    }
    // Stored once the slots have been handled. If the body revision goes from 3 to 4 while the
    // glass stays at 7, the next call copies both kinds of paint and then rests at 4 and 7.
    bodyRevision = bodyNow;
    glassRevision = glassNow;
}

void LivePaint::CaptureForCommit(const std::vector<std::shared_ptr<ob::Material>>& sourceMaterials) {
    for (Slot& slot : slots) {
        // Cleared before the material is looked up, so a slot whose material is missing now does
        // not commit values left from an earlier capture.
        slot.CommitProperties = 0;
        const std::shared_ptr<ob::Material>* found = At(sourceMaterials, slot.Index);
        if (found == nullptr) {
            continue;
        }
        const ob::Material& material = **found;
        if (slot.Body) {
            if (Has(material, ob::ShaderProperty::Color())) {
                slot.BodyColor = material.GetColor(ob::ShaderProperty::Color());
                slot.CommitProperties |= BodyColorFlag;
            }
            if (Has(material, ob::ShaderProperty::Metallic())) {
                slot.Metallic = material.GetFloat(ob::ShaderProperty::Metallic());
                slot.CommitProperties |= MetallicFlag;
            }
            if (Has(material, ob::ShaderProperty::Glossiness())) {
                slot.Smoothness = material.GetFloat(ob::ShaderProperty::Glossiness());
                slot.CommitProperties |= SmoothnessFlag;
            }
        }
        if (slot.Glass && Has(material, GlassColorId())) {
            slot.GlassColor = material.GetColor(GlassColorId());
            slot.CommitProperties |= GlassColorFlag;
        }
    }
}

void LivePaint::Commit(const std::vector<std::shared_ptr<ob::Material>>& targetMaterials) const {
    for (const Slot& slot : slots) {
        const std::shared_ptr<ob::Material>* found = At(targetMaterials, slot.Index);
        if (found == nullptr) {
            continue;
        }
        ob::Material& material = **found;
        // A value is written if it was captured and the target has the property too. A body slot
        // whose source had colour and metallic but no smoothness holds 1 | 2 = 3, so the target
        // keeps its own smoothness.
        if ((slot.CommitProperties & BodyColorFlag) != 0 && Has(material, ob::ShaderProperty::Color())) {
            material.SetColor(ob::ShaderProperty::Color(), slot.BodyColor);
        }
        if ((slot.CommitProperties & MetallicFlag) != 0 && Has(material, ob::ShaderProperty::Metallic())) {
            material.SetFloat(ob::ShaderProperty::Metallic(), slot.Metallic);
        }
        if ((slot.CommitProperties & SmoothnessFlag) != 0 && Has(material, ob::ShaderProperty::Glossiness())) {
            material.SetFloat(ob::ShaderProperty::Glossiness(), slot.Smoothness);
        }
        if ((slot.CommitProperties & GlassColorFlag) != 0 && Has(material, GlassColorId())) {
            material.SetColor(GlassColorId(), slot.GlassColor);
        }
    }
}
