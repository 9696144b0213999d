#pragma once

#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ob {
class Material;
class MaterialPropertyBlock;
class Renderer;
} // namespace ob

class ColorData;
class WindowsColorData;

// The link from one live renderer of a car to its current paint (body colour, metallic, smoothness
// and window tint), so that a replay shows the car as it is painted now, not as it was recorded,
// and a hand-back keeps that paint on the materials it restores from the recording. The proxies
// are painted through per-slot property blocks, never by changing their (recorded) materials.
// Main thread only.
class Tavik_ReplayData::LivePaint {
public:
    // Which values of a slot CaptureForCommit took.
    enum CommitFlag : uint8_t { BodyColorFlag = 1, MetallicFlag = 2, SmoothnessFlag = 4, GlassColorFlag = 8 };

    // One painted material slot of the live renderer.
    struct Slot {
        int32_t Index = 0;
        // Painted by the body paint, tinted by the window paint (a slot may be both).
        bool Body = false;
        bool Glass = false;
        uint8_t CommitProperties = 0; // CommitFlag bits
        ob::Color BodyColor{0.0f, 0.0f, 0.0f, 0.0f};
        ob::Color GlassColor{0.0f, 0.0f, 0.0f, 0.0f};
        float Metallic = 0.0f;   // 0..1
        float Smoothness = 0.0f; // 0..1
    };

    using Lookup = std::unordered_map<const ob::Renderer*, std::shared_ptr<LivePaint>>;

    LivePaint(ob::Renderer& source, ColorData* body, WindowsColorData* glass);

    // One entry per live renderer that the body or window elements name, its slots in order of
    // first appearance (body elements first). Either data may be null.
    static Lookup CreateLookup(ColorData* body, WindowsColorData* glass, size_t capacity);
    // The window tint's material property ("_BackgroundColor").
    static int GlassColorId();

    // Copies the current paint onto proxy renderer `target`, whose material list is
    // `targetMaterials`, into each slot's property block (read into `block` first) or, without a
    // block, onto the proxy materials themselves. Only when a paint revision moved since the last
    // call or `changedMaterials` (the proxy's list was reassigned). Nothing once the source is gone.
    void Apply(ob::Renderer& target, const std::vector<std::shared_ptr<ob::Material>>& targetMaterials,
               ob::MaterialPropertyBlock* block, bool changedMaterials);
    // Takes the current paint of every slot from `sourceMaterials` (a live material list).
    void CaptureForCommit(const std::vector<std::shared_ptr<ob::Material>>& sourceMaterials);
    // Writes what the last capture took onto `targetMaterials`.
    void Commit(const std::vector<std::shared_ptr<ob::Material>>& targetMaterials) const;

    ob::Renderer* Source() const { return source.Get(); }
    const std::vector<Slot>& Slots() const { return slots; }

private:
    template <typename Entries>
    static void AddTargets(Lookup& lookup, const Entries& elements, bool isBody, ColorData* body,
                           WindowsColorData* glass);
    void AddSlot(int32_t index, bool isBody);

    ob::Ref<ob::Renderer> source;
    ob::Ref<ColorData> body;
    ob::Ref<WindowsColorData> glass;
    std::vector<Slot> slots;
    // Scratch: the source's shared materials at each Apply.
    std::vector<std::shared_ptr<ob::Material>> materials;
    // The paint revisions last applied; -1 before the first Apply, so that it always paints.
    int32_t bodyRevision = -1;
    int32_t glassRevision = -1;
};
