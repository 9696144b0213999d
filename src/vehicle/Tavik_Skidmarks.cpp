/*
 * Turns wheel contact points into strips of dark quads on the ground, all drawn as one mesh.
 * Sections live in a ring of maxMarks slots: mark number n sits in slot n % maxMarks, numMarks
 * counts up until Clean(), and a full ring overwrites its oldest section. A section may continue
 * an earlier one, and the two then span one quad that belongs to the later section's slot. Adding,
 * hiding and clearing change only the CPU arrays and widen dirty ranges; UploadMesh() later sends
 * those ranges to the mesh. Methods that add sections call Initialize() first, since it sizes the
 * slot arrays.
 */
#include "vehicle/Tavik_Skidmarks.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/MeshFilter.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <cmath>

namespace {

// The fixed texture coordinates of a slot's four vertices: previous left, previous right, left, right.
constexpr ob::Vector2 SlotUVs[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
// Directions shorter than this count as none (a strip that does not move has no cross direction).
constexpr float MinimumDirectionLength = 1e-5f;
// The shortest step ever kept between two sections (squared, m²), whatever minDistance says.
constexpr float MinimumSqrStep = 1e-6f;

// Gives the zero vector instead of dividing by a length near zero, so a degenerate step yields an
// edge of no width rather than NaN positions.
ob::Vector3 Unit(const ob::Vector3& v) {
    const float length = ob::Vec3::Magnitude(v);
    return length > MinimumDirectionLength ? v / length : ob::Vector3(0.0f);
}

bool Finite(const ob::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The stored opacity as a colour byte, in float32 throughout: 0.3 × 255 is 76.5 there and rounds to
// even, 76, where the same sum in double lands just above and gives 77.
uint8_t AlphaByte(float opacity) {
    const float scaled = std::nearbyint(opacity * 255.0f);
    // Clamping must come before the cast, because converting a float outside the range of uint8_t
    // is undefined; appended sections bring their opacity unchecked.
    return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

} // namespace

void Tavik_Skidmarks::Awake() { Initialize(); }

void Tavik_Skidmarks::Start() {
    // Marks are world coordinates, so the layer itself stands at the origin unturned.
    ob::Transform* t = GetTransform();
    if (t->GetPosition() != ob::Vector3(0.0f) || t->GetRotation() != ob::Quat::Identity()) {
        t->SetPositionAndRotation(ob::Vector3(0.0f), ob::Quat::Identity());
    }
}

// However many sections were added or removed since the last call, they cost one upload.
void Tavik_Skidmarks::LateUpdate() { UploadMesh(); }

// Runs its body once, with the mesh pointer as the marker, so Awake() and the adding methods may
// call it in any order. The arrays keep the size that maxMarks has here.
void Tavik_Skidmarks::Initialize() {
    if (mesh) {
        return;
    }
    // A strip needs two live sections at once; with a single slot each new section would overwrite
    // the one it continues.
    maxMarks = std::max(maxMarks, 2);
    const auto n = static_cast<size_t>(maxMarks);
    skidmarks.assign(n, markSection{});
    visibleSlots.assign(n, 0);
    visibleIndices.assign(n, -1);
    firstChildren.assign(n, -1);
    nextSiblings.assign(n, -1);
    previousSiblings.assign(n, -1);
    mesh = std::make_shared<ob::Mesh>("Skidmarks");
    mesh->MarkDynamic();
    ob::MeshFilter* filter = GetGameObject()->GetComponent<ob::MeshFilter>();
    if (filter == nullptr) {
        filter = GetGameObject()->AddComponent<ob::MeshFilter>();
    }
    meshFilter = filter;
    filter->SetMesh(mesh);
}

// Allocates the CPU images when the first quad becomes visible, so a layer without marks holds
// none. Texture coordinates depend only on the vertex's place in its slot and are written here
// once; WriteVertex() leaves them alone.
void Tavik_Skidmarks::InitializeMeshBuffers() {
    if (!verticesCache.empty()) {
        return;
    }
    const auto slots = static_cast<size_t>(maxMarks);
    verticesCache.assign(slots * 4, Vertex{});
    for (size_t i = 0; i < verticesCache.size(); ++i) {
        verticesCache[i].UV = SlotUVs[i % 4];
    }
    if (UsesShortIndices()) {
        shortTrianglesCache.assign(slots * 6, 0);
    } else {
        trianglesCache.assign(slots * 6, 0);
    }
}

// A null owner is never hidden, which keeps list entries that read null from matching sections
// without an owner.
bool Tavik_Skidmarks::IsHiddenOwner(const Tavik_CarControllerV3* owner) const {
    return owner != nullptr && std::any_of(hiddenOwners.begin(), hiddenOwners.end(),
                                           [owner](const auto& hidden) { return hidden.Get() == owner; });
}

// Adds a section and returns its mark number, which the caller passes back as `last` to continue
// the strip. Returns -1 when the input draws nothing, and `last` unchanged when the wheel has
// moved too little, so the next call measures from the same section.
int Tavik_Skidmarks::AddSkidMark(const ob::Vector3& position, const ob::Vector3& normal, float intensity, int last,
                                 Tavik_CarControllerV3* owner, Tavik_WheelCollider* wheel) {
    Initialize();
    // The lower bound is strict because the new section is about to take the slot of mark numMarks
    // - maxMarks. With maxMarks 4 and numMarks 6, marks 2 to 5 are live and slot 2 is next to go,
    // so 3 is the oldest that can be continued.
    if (last >= 0 && last < numMarks && last > numMarks - maxMarks) {
        const markSection& q = skidmarks[static_cast<size_t>(last % maxMarks)];
        if (q.owner.Get() != owner || q.wheel.Get() != wheel || q.deleted) {
            last = -1;
        }
    } else {
        last = -1;
    }
    // One NaN would spoil the bounds of the whole layer and cull every mark with it.
    if (!std::isfinite(intensity) || !Finite(position) || !Finite(normal)) {
        return -1;
    }
    intensity = std::min(intensity, 1.0f);
    if (intensity < 0.0f || ob::Vec3::SqrMagnitude(normal) < MinimumSqrNormal) {
        return -1;
    }
    const ob::Vector3 p = position + normal * groundOffset;
    if (last >= 0) {
        const markSection& q = skidmarks[static_cast<size_t>(last % maxMarks)];
        const float step = ob::Vec3::SqrMagnitude(p - q.pos);
        if (step < std::max(minDistance * minDistance, MinimumSqrStep)) {
            return last;
        }
        // Too long a step, such as after a car is moved elsewhere, starts a new strip instead of
        // stretching one quad across the gap.
        if (step >= MaximumSqrStep) {
            last = -1;
        }
    }
    const int slot = numMarks % maxMarks;
    // Must run before the slot is overwritten, since unlinking reads the old section's lastIndex.
    RetireSlot(slot);
    markSection& s = skidmarks[static_cast<size_t>(slot)];
    s.pos = p;
    s.normal = normal;
    s.lastIndex = last;
    s.owner = owner;
    s.wheel = wheel;
    s.deleted = false;
    s.hidden = IsHiddenOwner(owner);
    const float hi = std::clamp(maximumOpacity, 0.0f, 1.0f);
    // Capping the minimum at the maximum keeps a reversed pair of settings from making stronger
    // skids fainter.
    const float lo = std::clamp(minimumOpacity, 0.0f, hi);
    // Zero intensity stays fully transparent instead of rising to the minimum. With limits 0.2 and
    // 0.8, an intensity of 0.25 gives 0.2 + 0.25 × 0.6 = 0.35.
    s.intensity = intensity == 0.0f ? 0.0f : lo + intensity * (hi - lo);
    s.posl = s.posr = p;
    s.tangent = ob::Vector4(0.0f);
    const int lastSlot = last >= 0 ? last % maxMarks : -1;
    if (last >= 0) {
        markSection& q = skidmarks[static_cast<size_t>(lastSlot)];
        const float half = markWidth * 0.5f;
        // The cross direction lies in the ground plane, square to the step: moving along +z on a
        // +y normal gives -x, so posl lies toward -x and posr toward +x.
        const ob::Vector3 c = Unit(glm::cross(p - q.pos, normal));
        s.posl = p + c * half;
        s.posr = p - c * half;
        s.tangent = ob::Vector4(c, 1.0f);
        // The start of a strip had no direction when it was added, so both its edges still lie on
        // its centre; the first step gives it its width.
        if (q.lastIndex == -1) {
            q.posl = q.pos + c * half;
            q.posr = q.pos - c * half;
            q.tangent = ob::Vector4(c, 1.0f);
        } else if (q.lastIndex >= numMarks - maxMarks + 1) {
            const markSection& r = skidmarks[static_cast<size_t>(q.lastIndex % maxMarks)];
            const ob::Vector3 c1 = Unit(glm::cross(q.pos - r.pos, q.normal));
            const ob::Vector3 c2 = Unit(glm::cross(p - q.pos, q.normal));
            const ob::Vector3 m = Unit(c1 + c2);
            // k is the cosine of half the turn between the two steps. Dividing the half width by
            // it keeps the strip's width through the corner: a 90 degree turn has k of about
            // 0.707, so a half width of 0.1 becomes about 0.141. As a turn nears full reversal k
            // falls to 0 and the corner would shoot outwards, so below the limit q keeps its
            // edges.
            const float k = glm::dot(c2, m);
            if (k > MitreLimit) {
                const float h = ob::Vec3::Magnitude(q.posl - q.posr) * 0.5f / k;
                q.tangent = ob::Vector4(m, 1.0f);
                q.posl = q.pos + m * h;
                q.posr = q.pos - m * h;
            }
        }
    }
    ++numMarks;
    // The count is raised first because the link and refresh checks treat numMarks - 1 as the
    // newest mark. Linking comes before the refresh so that RefreshChildren() also reaches the new
    // section.
    LinkToPrevious(slot);
    if (last >= 0) {
        // The edges of q may have moved, and they are stored in q's own quad as well as in the
        // quad of each section that continues it.
        RefreshSegment(lastSlot);
        RefreshChildren(lastSlot);
    } else {
        RefreshSegment(slot);
    }
    updated = true;
    return numMarks - 1;
}

// Frees a slot for reuse by dropping its quad and its links in both directions. Until the ring has
// filled once, the slot has no earlier section and there is nothing to undo.
void Tavik_Skidmarks::RetireSlot(int slot) {
    if (numMarks < maxMarks) {
        return;
    }
    RemoveSegment(slot);
    UnlinkFromPrevious(slot);
    // Whatever continued from this section loses its start.
    while (firstChildren[static_cast<size_t>(slot)] >= 0) {
        const int child = firstChildren[static_cast<size_t>(slot)];
        // Unlinking the head moves firstChildren on to the next sibling, which is what ends this
        // loop. The child keeps its old lastIndex, but once numMarks is raised that number falls
        // outside the live range.
        UnlinkFromPrevious(child);
        RemoveSegment(child);
    }
    // Bounds otherwise only grow, so they are rebuilt once per turn of the ring to let go of
    // places whose marks are gone.
    if (slot == 0) {
        rebuildBounds = true;
    }
}

// Puts the slot at the head of its predecessor's list of children. Expects numMarks to count this
// section already; a predecessor that is overwritten, or not older than this section, gets no
// link.
void Tavik_Skidmarks::LinkToPrevious(int slot) {
    const int L = skidmarks[static_cast<size_t>(slot)].lastIndex;
    if (L < 0 || L >= numMarks - 1 || L < numMarks - maxMarks) {
        return;
    }
    const auto parent = static_cast<size_t>(L % maxMarks);
    const int head = firstChildren[parent];
    nextSiblings[static_cast<size_t>(slot)] = head;
    previousSiblings[static_cast<size_t>(slot)] = -1;
    if (head >= 0) {
        previousSiblings[static_cast<size_t>(head)] = slot;
    }
    firstChildren[parent] = slot;
}

void Tavik_Skidmarks::UnlinkFromPrevious(int slot) {
    const auto s = static_cast<size_t>(slot);
    const int previous = previousSiblings[s];
    const int next = nextSiblings[s];
    if (previous >= 0) {
        nextSiblings[static_cast<size_t>(previous)] = next;
    } else if (const int L = skidmarks[s].lastIndex; L >= 0) {
        const auto parent = static_cast<size_t>(L % maxMarks);
        // A slot that is no longer linked also has no previous sibling, and its predecessor's slot
        // may have been reused. Comparing the head keeps another section's list intact.
        if (firstChildren[parent] == slot) {
            firstChildren[parent] = next;
        }
    }
    if (next >= 0) {
        previousSiblings[static_cast<size_t>(next)] = previous;
    }
    nextSiblings[s] = previousSiblings[s] = -1;
}

void Tavik_Skidmarks::RefreshChildren(int slot) {
    for (int child = firstChildren[static_cast<size_t>(slot)]; child >= 0;
         child = nextSiblings[static_cast<size_t>(child)]) {
        RefreshSegment(child);
    }
}

// Brings the slot's quad into line with its section: writes it when the section and its
// predecessor can be drawn, removes it otherwise. The distance and normal checks are needed here
// too, because appended sections do not pass through those of AddSkidMark().
void Tavik_Skidmarks::RefreshSegment(int slot) {
    const markSection& s = skidmarks[static_cast<size_t>(slot)];
    const int L = s.lastIndex;
    const markSection* q =
        L >= numMarks - maxMarks && L >= 0 && L < numMarks ? &skidmarks[static_cast<size_t>(L % maxMarks)] : nullptr;
    if (s.deleted || s.hidden || q == nullptr || q->deleted || ob::Vec3::SqrMagnitude(q->normal) < MinimumSqrNormal ||
        ob::Vec3::SqrMagnitude(s.pos - q->pos) >= MaximumSqrStep) {
        RemoveSegment(slot);
        return;
    }
    InitializeMeshBuffers();
    // Vertices have a fixed place per slot, while indices are packed in order of visibility. A
    // quad that is already visible therefore needs only its vertices rewritten.
    if (visibleIndices[static_cast<size_t>(slot)] < 0) {
        const int at = visibleCount++;
        visibleSlots[static_cast<size_t>(at)] = slot;
        visibleIndices[static_cast<size_t>(slot)] = at;
        WriteIndices(at, slot);
    }
    const int v = slot * 4;
    WriteVertex(v, q->posl, *q);
    WriteVertex(v + 1, q->posr, *q);
    WriteVertex(v + 2, s.posl, s);
    WriteVertex(v + 3, s.posr, s);
    dirtyVertexMin = std::min(dirtyVertexMin, v);
    dirtyVertexMax = std::max(dirtyVertexMax, v + 3);
}

// Keeps the index list free of gaps by moving the last visible quad into the hole. With slots 3,
// 5, 7 visible, removing 5 leaves 3, 7. The old indices at the end stay in the array, beyond the
// count that is drawn.
void Tavik_Skidmarks::RemoveSegment(int slot) {
    const int at = visibleIndices[static_cast<size_t>(slot)];
    if (at < 0) {
        return;
    }
    const int last = visibleCount - 1;
    if (at != last) {
        const int moved = visibleSlots[static_cast<size_t>(last)];
        visibleSlots[static_cast<size_t>(at)] = moved;
        visibleIndices[static_cast<size_t>(moved)] = at;
        WriteIndices(at, moved);
    }
    visibleCount = last;
    visibleIndices[static_cast<size_t>(slot)] = -1;
}

void Tavik_Skidmarks::WriteIndices(int index, int slot) {
    const int v = slot * 4;
    // Two triangles share the diagonal from v + 1 to v + 2; slot 2 gives 8, 10, 9 and 10, 11, 9.
    const int triangles[6] = {v, v + 2, v + 1, v + 2, v + 3, v + 1};
    const auto at = static_cast<size_t>(index) * 6;
    for (size_t k = 0; k < 6; ++k) {
        // Only one of the two index arrays is allocated, so UsesShortIndices() must answer here as
        // it did in InitializeMeshBuffers().
        if (UsesShortIndices()) {
            shortTrianglesCache[at + k] = static_cast<uint16_t>(triangles[k]);
        } else {
            trianglesCache[at + k] = triangles[k];
        }
    }
    dirtyIndexMin = std::min(dirtyIndexMin, index * 6);
    dirtyIndexMax = std::max(dirtyIndexMax, index * 6 + 5);
}

int32_t Tavik_Skidmarks::IndexAt(int i) const {
    return UsesShortIndices() ? shortTrianglesCache[static_cast<size_t>(i)] : trianglesCache[static_cast<size_t>(i)];
}

void Tavik_Skidmarks::WriteVertex(int index, const ob::Vector3& position, const markSection& section) {
    Vertex& v = verticesCache[static_cast<size_t>(index)];
    v.Position = position;
    v.Normal = section.normal;
    v.Tangent = section.tangent;
    v.Color = {0, 0, 0, AlphaByte(section.intensity)};
    ExpandBounds(position);
}

void Tavik_Skidmarks::ExpandBounds(const ob::Vector3& position) {
    if (!hasBounds) {
        boundsMin = boundsMax = position;
        hasBounds = true;
        return;
    }
    boundsMin = glm::min(boundsMin, position);
    boundsMax = glm::max(boundsMax, position);
}

void Tavik_Skidmarks::UploadMesh() {
    if (!updated || !mesh) {
        return;
    }
    updated = false;
    const int vertexCount = maxMarks * 4;
    if (!meshBuffersReady) {
        // Nothing has been drawn yet, so the mesh buffers can wait; the change that adds the first
        // quad sets `updated` again.
        if (visibleCount == 0) {
            return;
        }
        mesh->SetVertexBufferParams(vertexCount, vertexLayout);
        mesh->SetIndexBufferParams(maxMarks * 6,
                                   UsesShortIndices() ? ob::IndexFormat::UInt16 : ob::IndexFormat::UInt32);
        // The new buffers hold nothing yet, so the first upload sends all vertices and every index
        // in use, whatever the dirty ranges say.
        dirtyVertexMin = 0;
        dirtyVertexMax = vertexCount - 1;
        dirtyIndexMin = 0;
        dirtyIndexMax = visibleCount * 6 - 1;
        meshBuffersReady = true;
    }
    if (dirtyVertexMax >= dirtyVertexMin) {
        mesh->SetVertexBufferData(std::span<const Vertex>(verticesCache), dirtyVertexMin, dirtyVertexMin,
                                  dirtyVertexMax - dirtyVertexMin + 1, meshUpdateFlags);
    }
    if (dirtyIndexMax >= dirtyIndexMin) {
        const int count = dirtyIndexMax - dirtyIndexMin + 1;
        if (UsesShortIndices()) {
            mesh->SetIndexBufferData(std::span<const uint16_t>(shortTrianglesCache), dirtyIndexMin, dirtyIndexMin,
                                     count, meshUpdateFlags);
        } else {
            // The image holds int32 as the layer counts; the mesh takes the same bits unsigned.
            const std::span<const uint32_t> image(reinterpret_cast<const uint32_t*>(trianglesCache.data()),
                                                  trianglesCache.size());
            mesh->SetIndexBufferData(image, dirtyIndexMin, dirtyIndexMin, count, meshUpdateFlags);
        }
    }
    // Only visible quads count, so hidden, cleared and overwritten marks stop enlarging the box.
    if (rebuildBounds) {
        hasBounds = false;
        for (int i = 0; i < visibleCount; ++i) {
            const auto first = static_cast<size_t>(visibleSlots[static_cast<size_t>(i)]) * 4;
            for (size_t k = 0; k < 4; ++k) {
                ExpandBounds(verticesCache[first + k].Position);
            }
        }
        rebuildBounds = false;
    }
    ob::Bounds box;
    if (hasBounds) {
        box.SetMinMax(boundsMin, boundsMax);
    }
    mesh->bounds = box;
    ob::SubMeshDescriptor submesh;
    submesh.indexStart = 0;
    submesh.indexCount = static_cast<uint32_t>(visibleCount * 6);
    submesh.topology = ob::MeshTopology::Triangles;
    submesh.firstVertex = 0;
    // Visible quads may lie in any slot, so the vertex range spans the whole buffer; indexCount
    // alone limits what is drawn.
    submesh.vertexCount = static_cast<uint32_t>(vertexCount);
    submesh.bounds = box;
    mesh->SetSubMesh(0, submesh, meshUpdateFlags);
    // An empty range has its minimum above its maximum, so the next write sets both ends through
    // min and max.
    dirtyVertexMin = dirtyIndexMin = INT32_MAX;
    dirtyVertexMax = dirtyIndexMax = -1;
}

// Empties the ring without freeing memory. Section contents may stay, since slots are read only
// after numMarks has counted them again. The list of hidden owners is kept, so new marks of a
// hidden owner stay hidden.
void Tavik_Skidmarks::Clean() {
    visibleCount = numMarks = 0;
    std::fill(firstChildren.begin(), firstChildren.end(), -1);
    std::fill(nextSiblings.begin(), nextSiblings.end(), -1);
    std::fill(previousSiblings.begin(), previousSiblings.end(), -1);
    std::fill(visibleIndices.begin(), visibleIndices.end(), -1);
    hasBounds = rebuildBounds = false;
    updated = true;
    dirtyVertexMin = dirtyIndexMin = INT32_MAX;
    dirtyVertexMax = dirtyIndexMax = -1;
}

void Tavik_Skidmarks::SetOwnerHidden(Tavik_CarControllerV3* owner, bool value) {
    if (owner == nullptr) {
        return;
    }
    const auto found = std::find_if(hiddenOwners.begin(), hiddenOwners.end(),
                                    [owner](const auto& hidden) { return hidden.Get() == owner; });
    if (value == (found != hiddenOwners.end())) {
        return;
    }
    if (value) {
        hiddenOwners.emplace_back(owner);
    } else {
        hiddenOwners.erase(found);
    }
    // The list is already updated at this point, so sections added after the ring is created still
    // pick up the hidden state.
    if (skidmarks.empty()) {
        return;
    }
    for (int slot = 0; slot < UsedSlots(); ++slot) {
        markSection& s = skidmarks[static_cast<size_t>(slot)];
        if (s.owner.Get() == owner) {
            s.hidden = value;
            RefreshSegment(slot);
        }
    }
    rebuildBounds = updated = true;
}

// Shows the marks of owners that no longer exist. SetOwnerHidden() ignores null, so nothing else
// could bring them back.
void Tavik_Skidmarks::ShowDestroyedOwners() {
    std::erase_if(hiddenOwners, [](const auto& hidden) { return hidden.Get() == nullptr; });
    bool changed = false;
    for (int slot = 0; slot < UsedSlots(); ++slot) {
        markSection& s = skidmarks[static_cast<size_t>(slot)];
        // A section without owner is never hidden, so a hidden one whose owner reads null lost it.
        if (s.hidden && s.owner.Get() == nullptr) {
            s.hidden = false;
            RefreshSegment(slot);
            changed = true;
        }
    }
    if (changed) {
        rebuildBounds = updated = true;
    }
}

// Deletes the owner's sections in place, so the numbers of other marks do not shift. A null owner
// selects the sections whose owner reads null.
void Tavik_Skidmarks::ClearOwner(Tavik_CarControllerV3* owner) {
    if (skidmarks.empty()) {
        return;
    }
    for (int slot = 0; slot < UsedSlots(); ++slot) {
        markSection& s = skidmarks[static_cast<size_t>(slot)];
        if (s.owner.Get() != owner || s.deleted) {
            continue;
        }
        UnlinkFromPrevious(slot);
        s.lastIndex = -1;
        s.deleted = true;
        RemoveSegment(slot);
        // Sections that continue this one find their predecessor deleted and lose their quads; the
        // refresh leaves the child list unchanged, so walking it is sound.
        RefreshChildren(slot);
    }
    rebuildBounds = updated = true;
}

// Copies the owner's live sections from oldest to newest. Previous becomes a position in the
// returned vector, or -1 where the predecessor was not captured. If marks 3 and 5 belong to the
// owner and 5 continues 3, the result has two sections and the second has Previous 0.
std::vector<Tavik_Skidmarks::Section> Tavik_Skidmarks::CaptureSections(const Tavik_CarControllerV3* owner) const {
    std::vector<Section> sections;
    if (skidmarks.empty() || numMarks == 0) {
        return sections;
    }
    const int first = std::max(0, numMarks - maxMarks);
    // Per slot: its place in `sections` when captured in this call.
    std::vector<int32_t> captured(static_cast<size_t>(maxMarks), -1);
    for (int mark = first; mark < numMarks; ++mark) {
        const auto slot = static_cast<size_t>(mark % maxMarks);
        const markSection& s = skidmarks[slot];
        if (s.owner.Get() != owner || s.deleted) {
            continue;
        }
        Section& out = sections.emplace_back();
        out.Position = s.pos;
        out.Normal = s.normal;
        out.Left = s.posl;
        out.Right = s.posr;
        out.Tangent = s.tangent;
        out.Intensity = s.intensity;
        out.Wheel = s.wheel;
        // A lastIndex below `first` names an overwritten mark whose slot now holds a newer one, so
        // it must not be looked up.
        out.Previous =
            s.lastIndex >= first && s.lastIndex < mark ? captured[static_cast<size_t>(s.lastIndex % maxMarks)] : -1;
        captured[slot] = static_cast<int32_t>(sections.size() - 1);
    }
    return sections;
}

// Stores a finished section as it stands: ground offset, opacity limits and corner edges are
// already in its values and must not be applied twice. `previous` is a mark number of this layer,
// or -1.
void Tavik_Skidmarks::AppendSection(const Section& section, int previous, Tavik_CarControllerV3* owner) {
    Initialize();
    const int slot = numMarks % maxMarks;
    RetireSlot(slot);
    markSection& s = skidmarks[static_cast<size_t>(slot)];
    s.pos = section.Position;
    s.normal = section.Normal;
    s.posl = section.Left;
    s.posr = section.Right;
    s.tangent = section.Tangent;
    s.intensity = section.Intensity;
    s.wheel = section.Wheel;
    s.lastIndex = previous;
    s.owner = owner;
    s.deleted = false;
    s.hidden = IsHiddenOwner(owner);
    ++numMarks;
    LinkToPrevious(slot);
    RefreshSegment(slot);
    updated = true;
}

// Section i becomes mark base + i, so with 10 marks present a Previous of 0 turns into 10. The
// returned base lets the caller work out the new mark numbers.
int Tavik_Skidmarks::AppendSections(std::span<const Section> sections, Tavik_CarControllerV3* owner) {
    Initialize();
    const int base = numMarks;
    for (const Section& section : sections) {
        AppendSection(section, section.Previous < 0 ? -1 : base + section.Previous, owner);
    }
    updated = true;
    return base;
}

// Copies every section of another layer that is not deleted, whoever owned it, and gives them all
// to `owner`. Copying from itself is refused because appending would change the ring being read.
void Tavik_Skidmarks::AppendSectionsFrom(const Tavik_Skidmarks* source, Tavik_CarControllerV3* owner) {
    if (source == nullptr || source == this || source->skidmarks.empty()) {
        return;
    }
    Initialize();
    if (copyIndices.size() < static_cast<size_t>(source->maxMarks)) {
        copyIndices.resize(static_cast<size_t>(source->maxMarks), -1);
    }
    const int first = std::max(0, source->numMarks - source->maxMarks);
    for (int mark = first; mark < source->numMarks; ++mark) {
        const auto slot = static_cast<size_t>(mark % source->maxMarks);
        // copyIndices is kept between calls to save allocations. Resetting each slot as its mark
        // is visited clears old entries in time, because a predecessor is visited before the
        // sections that continue it.
        copyIndices[slot] = -1;
        const markSection& s = source->skidmarks[slot];
        if (s.deleted) {
            continue;
        }
        const int previous = s.lastIndex >= first && s.lastIndex < mark
                                 ? copyIndices[static_cast<size_t>(s.lastIndex % source->maxMarks)]
                                 : -1;
        Section section;
        section.Position = s.pos;
        section.Normal = s.normal;
        section.Left = s.posl;
        section.Right = s.posr;
        section.Tangent = s.tangent;
        section.Intensity = s.intensity;
        section.Wheel = s.wheel;
        AppendSection(section, previous, owner);
        copyIndices[slot] = numMarks - 1;
    }
}
