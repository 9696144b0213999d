#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "platform/render/Mesh.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ob {
class MeshFilter;
}

class Tavik_CarControllerV3;
class Tavik_WheelCollider;

// The skidmark layer of one ground: a fixed ring of strip sections whose quads live in one dynamic
// mesh, written in place and uploaded in dirty ranges once per frame. A wheel that skids appends a
// section every physics step; a section that continues the wheel's strip draws the quad from the
// previous section to itself. Sections remember their car and wheel, so a replay can hide one car's
// live marks, remove them, copy them between layers and take or restore a snapshot of them.
//
// It lives beside the wheel adapter that calls it every physics step: the vehicle library may not
// depend on the damage library.
class Tavik_Skidmarks final : public ob::Behaviour {
    OB_COMPONENT(Tavik_Skidmarks)
    Tavik_Skidmarks() = default;
    // A copy (an instantiated template, a replay's hidden layer) takes the settings only: it makes
    // its own mesh and ring when it wakes rather than drawing into the original's.
    Tavik_Skidmarks(const Tavik_Skidmarks& other)
        : ob::Behaviour(other), maxMarks(other.maxMarks), markWidth(other.markWidth), groundOffset(other.groundOffset),
          minDistance(other.minDistance), minimumOpacity(other.minimumOpacity), maximumOpacity(other.maximumOpacity) {}
    Tavik_Skidmarks& operator=(const Tavik_Skidmarks&) = delete;

    // One ring entry.
    struct markSection {
        ob::Vector3 pos{0.0f};     // lifted contact point, world
        ob::Vector3 normal{0.0f};  // ground normal
        ob::Vector4 tangent{0.0f}; // strip cross direction and 1; zero for a strip start not yet continued
        ob::Vector3 posl{0.0f};    // left edge point
        ob::Vector3 posr{0.0f};    // right edge point
        float intensity = 0.0f;    // stored opacity, 0..1
        int32_t lastIndex = -1;    // mark number of the previous section of the strip; -1 = strip start
        ob::Ref<Tavik_CarControllerV3> owner;
        ob::Ref<Tavik_WheelCollider> wheel;
        bool deleted = false;
        bool hidden = false;
    };

    // A section as a snapshot or recording keeps it.
    struct Section {
        ob::Vector3 Position{0.0f};
        ob::Vector3 Normal{0.0f};
        ob::Vector3 Left{0.0f};
        ob::Vector3 Right{0.0f};
        ob::Vector4 Tangent{0.0f};
        float Intensity = 0.0f; // stored opacity
        int32_t Previous = -1;  // index of the previous section in the same list; -1 = none
        ob::Ref<Tavik_WheelCollider> Wheel;
    };

    // The GPU vertex: one interleaved stream, described exactly by `vertexLayout`.
    struct Vertex {
        ob::Vector3 Position{0.0f};
        ob::Vector3 Normal{0.0f};
        ob::Vector4 Tangent{0.0f};
        std::array<uint8_t, 4> Color{0, 0, 0, 0}; // red, green, blue, alpha as unsigned normalised bytes
        ob::Vector2 UV{0.0f};
    };
    static_assert(sizeof(Vertex) == 52, "the skidmark vertex is 52 bytes");

    static constexpr std::array<ob::VertexAttributeDescriptor, 5> vertexLayout{{
        {ob::VertexAttribute::Position, ob::VertexAttributeFormat::Float32, 3},
        {ob::VertexAttribute::Normal, ob::VertexAttributeFormat::Float32, 3},
        {ob::VertexAttribute::Tangent, ob::VertexAttributeFormat::Float32, 4},
        {ob::VertexAttribute::Color, ob::VertexAttributeFormat::UNorm8, 4},
        {ob::VertexAttribute::TexCoord0, ob::VertexAttributeFormat::Float32, 2},
    }};
    // Every upload: the indices are ours and the bounds are kept by hand.
    static constexpr uint32_t meshUpdateFlags =
        ob::MeshUpdateFlags::DontValidateIndices | ob::MeshUpdateFlags::DontRecalculateBounds;
    // Below this squared length a normal or direction counts as none.
    static constexpr float MinimumSqrNormal = 1e-10f;
    // Sections this far apart (squared, m²) never share a quad: a jump starts a new strip.
    static constexpr float MaximumSqrStep = 1.0f;
    // The turn (cosine of half of it) past which a corner is left unmitred: 120 degrees.
    static constexpr float MitreLimit = 0.5f;

    // Appends a section (or returns `lastIndex` when the wheel has hardly moved); the new or
    // continued mark number, -1 when nothing was added (negative intensity, a zero or non-finite
    // normal, a non-finite position).
    int AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity, int lastIndex,
                    Tavik_CarControllerV3* owner = nullptr, Tavik_WheelCollider* wheel = nullptr);
    // Drops every section; the buffers stay sized and the next mark goes to slot 0.
    void Clean();
    // The live sections of `owner` (null: those without owner), oldest first, with their strip links.
    std::vector<Section> CaptureSections(const Tavik_CarControllerV3* owner) const;
    // Appends the sections under `owner`, keeping their links; the mark number of the first.
    int AppendSections(std::span<const Section> sections, Tavik_CarControllerV3* owner);
    // Copies every live section of another layer under `owner`, keeping strip links.
    void AppendSectionsFrom(const Tavik_Skidmarks* source, Tavik_CarControllerV3* owner);
    // Appends one section as it is, continuing from mark number `previous` (-1 = a strip start).
    void AppendSection(const Section& section, int previous, Tavik_CarControllerV3* owner);
    void SetOwnerHidden(Tavik_CarControllerV3* owner, bool value);
    // Shows again the hidden sections of owners that no longer exist and forgets those owners.
    void ShowDestroyedOwners();
    void ClearOwner(Tavik_CarControllerV3* owner);
    // Sends what changed to the mesh; runs after every frame update (LateUpdate), callable directly.
    void UploadMesh();

    void Awake() override;
    void Start() override;
    void LateUpdate() override;

    // ---- authored ----
    int32_t maxMarks = 1024;      // ring capacity in sections, at least 2
    float markWidth = 0.275f;     // strip width, metres; each manager call sets the wheel's
    float groundOffset = 0.02f;   // lift along the ground normal, metres
    float minDistance = 0.1f;     // shortest step between two sections of a strip, metres
    float minimumOpacity = 0.15f; // opacity of the faintest mark, 0..1
    float maximumOpacity = 0.45f; // opacity of the strongest mark, 0..1

    // ---- running state ----
    ob::Ref<ob::MeshFilter> meshFilter;
    std::shared_ptr<ob::Mesh> mesh; // "Skidmarks", dynamic; made at wake
    int32_t numMarks = 0;           // sections since the last clean
    std::vector<ob::Ref<Tavik_CarControllerV3>> hiddenOwners;
    std::vector<Vertex> verticesCache;                   // 4 a slot
    std::vector<uint16_t> shortTrianglesCache;           // 6 a slot, while maxMarks × 4 < 65536
    std::vector<int32_t> trianglesCache;                 // 6 a slot, otherwise
    std::vector<int32_t> visibleSlots;                   // slots with a quad, packed at the front
    std::vector<int32_t> visibleIndices;                 // per slot: its place in visibleSlots, -1 = no quad
    std::vector<int32_t> firstChildren;                  // per slot: newest slot continuing from it, -1 = none
    std::vector<int32_t> nextSiblings, previousSiblings; // slots continuing from the same section
    std::vector<int32_t> copyIndices;                    // scratch: source slot → new mark number
    int32_t visibleCount = 0;                            // quads drawn
    int32_t dirtyVertexMin = INT32_MAX, dirtyVertexMax = -1;
    int32_t dirtyIndexMin = INT32_MAX, dirtyIndexMax = -1;
    bool meshBuffersReady = false;
    bool hasBounds = false;
    bool rebuildBounds = false;
    ob::Vector3 boundsMin{0.0f}, boundsMax{0.0f};
    std::vector<markSection> skidmarks; // the ring
    bool updated = false;

    // Whether the index image is 16-bit (the vertex count allows it).
    bool UsesShortIndices() const { return maxMarks * 4 < 65536; }
    // The index at position `i` of whichever index image is in use.
    int32_t IndexAt(int i) const;

private:
    void Initialize();
    void InitializeMeshBuffers();
    void RetireSlot(int slot);
    void LinkToPrevious(int slot);
    void UnlinkFromPrevious(int slot);
    void RefreshSegment(int slot);
    void RefreshChildren(int slot);
    void RemoveSegment(int slot);
    void WriteIndices(int index, int slot);
    void WriteVertex(int index, const ob::Vector3& position, const markSection& section);
    void ExpandBounds(const ob::Vector3& position);
    bool IsHiddenOwner(const Tavik_CarControllerV3* owner) const;
    int UsedSlots() const { return numMarks < maxMarks ? numMarks : maxMarks; }
};
