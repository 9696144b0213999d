/*
 * Checks the layer that stores tyre marks in a ring of maxMarks sections and draws a quad between
 * a section and the one it continues. AddSkidMark returns a running mark number that the caller
 * hands back as the next lastIndex, and the number modulo maxMarks gives the slot. Drawn quads are
 * kept packed in a list, separate links tie each section to those that continue from it, and
 * UploadMesh later passes the changes to the mesh. ExpectConsistent works out quads and links
 * afresh from the sections and compares. The last tests go through the manager, which keeps one
 * layer per ground.
 */
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/render/MeshFilter.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace {

using ob::Vector3;
const Vector3 Up{0.0f, 1.0f, 0.0f};

// Layers on a small ring, and owners and wheels that never wake (only their identity counts here).
struct SkidmarksFixture : ::testing::Test {
    ob::Engine engine;

    SkidmarksFixture() { ResetVehicleState(); }

    static Tavik_Skidmarks* Layer(int maxMarks) {
        ob::GameObject* object = ob::GameObject::Create("Layer");
        object->SetActive(false);
        auto* layer = object->AddComponent<Tavik_Skidmarks>();
        // The limit is set while the object is inactive, because waking the layer is what checks
        // it and sizes the ring.
        layer->maxMarks = maxMarks;
        object->SetActive(true);
        return layer;
    }
    static Tavik_CarControllerV3* Car() {
        ob::GameObject* object = ob::GameObject::Create("Car");
        object->SetActive(false);
        return object->AddComponent<Tavik_CarControllerV3>();
    }
    static Tavik_WheelCollider* Wheel() {
        ob::GameObject* object = ob::GameObject::Create("Wheel");
        object->SetActive(false);
        return object->AddComponent<Tavik_WheelCollider>();
    }
};

// Takes a mark number, not a slot, and it must not be negative. A number that has been overwritten
// yields the newer section: with four slots, marks 0 and 4 both lead to slot 0.
const Tavik_Skidmarks::markSection& SectionOf(const Tavik_Skidmarks& l, int mark) {
    return l.skidmarks[static_cast<size_t>(mark % l.maxMarks)];
}

// The quads drawn, as sorted lists of their four corners and alphas, for comparing two layers.
std::vector<std::array<float, 16>> Quads(const Tavik_Skidmarks& l) {
    std::vector<std::array<float, 16>> quads;
    for (int i = 0; i < l.visibleCount; ++i) {
        const auto slot = static_cast<size_t>(l.visibleSlots[static_cast<size_t>(i)]);
        std::array<float, 16> q{};
        for (size_t k = 0; k < 4; ++k) {
            const Tavik_Skidmarks::Vertex& v = l.verticesCache[slot * 4 + k];
            // Each corner takes four floats: x, y, z and alpha.
            q[k * 4] = v.Position.x;
            q[k * 4 + 1] = v.Position.y;
            q[k * 4 + 2] = v.Position.z;
            q[k * 4 + 3] = v.Color[3];
        }
        quads.push_back(q);
    }
    // The order of visibleSlots depends on how quads were added and dropped, so two layers that
    // draw the same thing may list it differently until sorted.
    std::sort(quads.begin(), quads.end());
    return quads;
}

// What RefreshSegment demands of a slot with a quad.
bool ShouldHaveQuad(const Tavik_Skidmarks& l, int slot) {
    const Tavik_Skidmarks::markSection& s = l.skidmarks[static_cast<size_t>(slot)];
    const int L = s.lastIndex;
    // A predecessor counts only while the ring still holds it. After 6 marks on 4 slots, marks 2
    // to 5 are live, so lastIndex 1 is gone and 6 has not been laid.
    if (s.deleted || s.hidden || L < 0 || L < l.numMarks - l.maxMarks || L >= l.numMarks) {
        return false;
    }
    const Tavik_Skidmarks::markSection& q = SectionOf(l, L);
    // Only the section's own hidden flag matters; a hidden predecessor does not stop the quad. The
    // limit of 1e-10 is on the squared length, so normals shorter than 1e-5 are rejected, and a
    // gap of exactly one metre is already too wide.
    return !q.deleted && ob::Vec3::SqrMagnitude(q.normal) >= 1e-10f && ob::Vec3::SqrMagnitude(s.pos - q.pos) < 1.0f;
}

// The drawn indices describe exactly the slots that should have a quad, and the strip links hold
// every used slot that continues from a section still in the ring, and nothing else.
void ExpectConsistent(const Tavik_Skidmarks& l) {
    // Until the ring has filled once, slots from numMarks onwards have never been written and must
    // have neither quad nor link.
    const int used = std::min(l.numMarks, l.maxMarks);
    std::set<int> expected;
    for (int slot = 0; slot < used; ++slot) {
        if (ShouldHaveQuad(l, slot)) {
            expected.insert(slot);
        }
    }
    std::set<int> drawn;
    for (int i = 0; i < l.visibleCount; ++i) {
        const int slot = l.visibleSlots[static_cast<size_t>(i)];
        // visibleIndices is the inverse of visibleSlots. This also rules out a slot being listed
        // twice, which the set below would hide, because one slot cannot hold two positions.
        ASSERT_EQ(l.visibleIndices[static_cast<size_t>(slot)], i);
        const int v = slot * 4;
        // Corners v+1 and v+2 form the edge shared by the two triangles. Vertices are found by
        // slot but indices by position in the drawn list, so a quad can move in that list without
        // its vertices moving.
        const int triangles[6] = {v, v + 2, v + 1, v + 2, v + 3, v + 1};
        for (int k = 0; k < 6; ++k) {
            ASSERT_EQ(l.IndexAt(i * 6 + k), triangles[k]) << "quad " << i;
        }
        drawn.insert(slot);
    }
    ASSERT_EQ(drawn, expected);
    for (int slot = 0; slot < l.maxMarks; ++slot) {
        // Catches the opposite mistake: a slot whose quad was dropped but whose old position was
        // left behind.
        if (l.visibleIndices[static_cast<size_t>(slot)] >= 0) {
            ASSERT_TRUE(drawn.count(slot)) << "slot " << slot << " has a position but no quad";
        }
    }
    // Links: walk every children list, checking both directions and the parent.
    std::vector<int> parentOf(static_cast<size_t>(l.maxMarks), -1);
    for (int parent = 0; parent < l.maxMarks; ++parent) {
        int previous = -1;
        for (int child = l.firstChildren[static_cast<size_t>(parent)]; child >= 0;
             child = l.nextSiblings[static_cast<size_t>(child)]) {
            ASSERT_EQ(l.previousSiblings[static_cast<size_t>(child)], previous);
            // Besides finding double links, this ends the walk when a list loops back on itself,
            // since a slot seen before already has a parent.
            ASSERT_EQ(parentOf[static_cast<size_t>(child)], -1) << "slot " << child << " is linked twice";
            parentOf[static_cast<size_t>(child)] = parent;
            previous = child;
        }
    }
    for (int slot = 0; slot < l.maxMarks; ++slot) {
        const Tavik_Skidmarks::markSection& s = l.skidmarks[static_cast<size_t>(slot)];
        const int L = s.lastIndex;
        // Links ignore the hidden and deleted flags, so a section keeps its link while it draws
        // nothing. The link goes only when the predecessor's number drops out of the ring.
        const bool linked = slot < used && L >= 0 && L >= l.numMarks - l.maxMarks;
        ASSERT_EQ(parentOf[static_cast<size_t>(slot)], linked ? L % l.maxMarks : -1) << "slot " << slot;
        if (!linked) {
            ASSERT_EQ(l.nextSiblings[static_cast<size_t>(slot)], -1);
            ASSERT_EQ(l.previousSiblings[static_cast<size_t>(slot)], -1);
        }
    }
}

// Three outcomes depend on the distance to the previous section: too close adds nothing, under one
// metre continues the strip, and from one metre on a new strip begins.
TEST_F(SkidmarksFixture, StepsBetweenSectionsFollowTheDistanceRules) {
    struct Case {
        float step;
        bool added;
        bool quad;
    };
    const Case cases[] = {
        {0.05f, false, false}, // under minDistance: the previous mark comes back
        {0.099f, false, false}, {0.5f, true, true},
        {0.99f, true, true},    {1.0f, true, false}, // one metre: a new strip, no quad across the gap
        {3.0f, true, false},
    };
    for (const Case& c : cases) {
        Tavik_Skidmarks* l = Layer(8);
        const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
        const int second = l->AddSkidMark({0, 0, c.step}, Up, 1.0f, first);
        // A refused mark returns the caller's own number, so the wheel can pass it back next time
        // and the distance keeps growing from the same section.
        EXPECT_EQ(second, c.added ? 1 : first) << c.step;
        EXPECT_EQ(l->numMarks, c.added ? 2 : 1) << c.step;
        EXPECT_EQ(l->visibleCount, c.quad ? 1 : 0) << c.step;
        if (c.added) {
            // Across a gap the stored lastIndex is cleared to −1 even though the caller passed a
            // valid number.
            EXPECT_EQ(SectionOf(*l, second).lastIndex, c.quad ? first : -1) << c.step;
        }
    }
}

// Unusable input returns −1 and leaves numMarks alone, so it does not use up a slot. Values that
// are not a number need cases of their own, because they fail every ordered comparison and would
// slip past a check such as "less than the limit".
TEST_F(SkidmarksFixture, BadInputsAddNothingAndStrongOnesCountAsFull) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Vector3 position;
        Vector3 normal;
        float intensity;
        int result;
    };
    const Case cases[] = {
        {"negative intensity", {0, 0, 0}, Up, -0.01f, -1},   {"zero normal", {0, 0, 0}, {0, 0, 0}, 1.0f, -1},
        {"tiny normal", {0, 0, 0}, {0, 1e-6f, 0}, 1.0f, -1}, {"not-a-number normal", {0, 0, 0}, {0, nan, 0}, 1.0f, -1},
        {"infinite position", {inf, 0, 0}, Up, 1.0f, -1},    {"not-a-number position", {0, 0, nan}, Up, 1.0f, -1},
        {"not-a-number intensity", {0, 0, 0}, Up, nan, -1},  {"intensity 2", {0, 0, 0}, Up, 2.0f, 0},
    };
    for (const Case& c : cases) {
        Tavik_Skidmarks* l = Layer(4);
        EXPECT_EQ(l->AddSkidMark(c.position, c.normal, c.intensity, -1), c.result) << c.what;
        EXPECT_EQ(l->numMarks, c.result < 0 ? 0 : 1) << c.what;
        if (c.result >= 0) {
            EXPECT_FLOAT_EQ(SectionOf(*l, 0).intensity, l->maximumOpacity) << c.what;
        }
        l->UploadMesh();
        // A single section has nothing to join to, so even the accepted mark draws no quad and
        // gives the mesh no bounds.
        EXPECT_FALSE(l->hasBounds) << c.what;
    }
}

TEST_F(SkidmarksFixture, OpacityBecomesTheVertexAlphaRoundedToEven) {
    // 0.45 × 255 = 114.75 and 0.3 × 255 = 76.5, both in float32.
    const std::pair<float, int> cases[] = {{1.0f, 115}, {0.5f, 76}, {0.0f, 0}};
    for (const auto& [intensity, alpha] : cases) {
        Tavik_Skidmarks* l = Layer(4);
        const int first = l->AddSkidMark({0, 0, 0}, Up, intensity, -1);
        l->AddSkidMark({0, 0, 0.5f}, Up, intensity, first);
        ASSERT_EQ(l->visibleCount, 1);
        const auto slot = static_cast<size_t>(l->visibleSlots[0]);
        // Both sections were laid with the same intensity, so all four corners must carry the same
        // alpha.
        for (size_t k = 0; k < 4; ++k) {
            const Tavik_Skidmarks::Vertex& v = l->verticesCache[slot * 4 + k];
            EXPECT_EQ(v.Color[3], alpha) << intensity;
            EXPECT_EQ(v.Color[0] + v.Color[1] + v.Color[2], 0);
        }
    }
}

// One point has no direction of travel, so the first section keeps both edges at its centre and a
// zero tangent. The second mark supplies the direction and goes back to fill them in.
TEST_F(SkidmarksFixture, FirstSectionGetsItsEdgesWithTheSecond) {
    Tavik_Skidmarks* l = Layer(4);
    const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
    // This refers to the slot inside the ring, so the checks after the second call see the section
    // as updated by it.
    const Tavik_Skidmarks::markSection& s = SectionOf(*l, first);
    EXPECT_EQ(s.posl, s.pos);
    EXPECT_EQ(s.posr, s.pos);
    EXPECT_EQ(s.tangent, ob::Vector4(0.0f));
    EXPECT_FLOAT_EQ(s.pos.y, l->groundOffset);
    l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first);
    // Driving along +Z on flat ground the strip's cross direction is -X: left is -X.
    EXPECT_NEAR(s.posl.x, -l->markWidth / 2, 1e-6f);
    EXPECT_NEAR(s.posr.x, l->markWidth / 2, 1e-6f);
    EXPECT_EQ(s.tangent, ob::Vector4(-1, 0, 0, 1));
}

// A corner section is turned halfway between its two legs and widened so that both quads keep
// their full width. At a right angle this is 1 / cos 45°, about 1.41 times markWidth. Turning
// straight back would need an endless mitre, so there the plain width stays.
TEST_F(SkidmarksFixture, ARightAngleIsMitredAndAUTurnIsNot) {
    struct Case {
        const char* what;
        Vector3 third;
        float width; // of the corner section, as a share of markWidth
    };
    const Case cases[] = {
        {"straight on", {0, 0, 1.0f}, 1.0f},
        {"right angle", {0.5f, 0, 0.5f}, 1.0f / std::sqrt(0.5f)},
        {"U-turn", {0, 0, 0.2f}, 1.0f},
    };
    for (const Case& c : cases) {
        Tavik_Skidmarks* l = Layer(8);
        int mark = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
        const int corner = l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, mark);
        l->AddSkidMark(c.third, Up, 1.0f, corner);
        const Tavik_Skidmarks::markSection& q = SectionOf(*l, corner);
        EXPECT_NEAR(ob::Vec3::Magnitude(q.posl - q.posr), l->markWidth * c.width, 1e-5f) << c.what;
        // The shape of the corner must not affect which quads are drawn; both legs are there in
        // each case.
        EXPECT_EQ(l->visibleCount, 2) << c.what;
    }
}

// The count stays at three across the wrap because one quad goes as another comes: the fifth mark
// takes slot 0 and draws back to mark 3, while slot 1 loses the section it started from.
TEST_F(SkidmarksFixture, AFullRingReusesSlotZeroAndDropsTheQuadThatContinuedFromIt) {
    Tavik_Skidmarks* l = Layer(4);
    int mark = -1;
    for (int i = 0; i < 4; ++i) {
        mark = l->AddSkidMark({0, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, mark);
    }
    EXPECT_EQ(l->visibleCount, 3);
    EXPECT_GE(l->visibleIndices[1], 0);
    mark = l->AddSkidMark({0, 0, 2.0f}, Up, 1.0f, mark);
    EXPECT_EQ(mark, 4);
    EXPECT_EQ(SectionOf(*l, 4).pos.z, 2.0f);
    // Slot 1 continued from mark 0, which slot 0 no longer holds.
    EXPECT_EQ(l->visibleIndices[1], -1);
    EXPECT_GE(l->visibleIndices[0], 0);
    EXPECT_EQ(l->visibleCount, 3);
    // Bounds that only grow would still cover the dropped quad, so the wrap has to ask for a
    // rebuild.
    EXPECT_TRUE(l->rebuildBounds);
    ExpectConsistent(*l);
}

// A continuation is accepted only if the number is still live and both car and wheel match those
// stored with the section. Otherwise the mark is still added, but as the start of a new strip.
TEST_F(SkidmarksFixture, ForeignStaleOrOverwrittenLastIndexStartsANewStrip) {
    Tavik_CarControllerV3* car = Car();
    Tavik_CarControllerV3* otherCar = Car();
    Tavik_WheelCollider* wheel = Wheel();
    Tavik_WheelCollider* otherWheel = Wheel();
    struct Case {
        const char* what;
        int back; // lastIndex as numMarks - back
        Tavik_CarControllerV3* owner;
        Tavik_WheelCollider* wheel;
        bool continues;
    };
    // Six marks on four slots leave marks 2 to 5 live. Going back 1 gives mark 5; back 4 gives
    // mark 2, whose slot the new mark 6 is about to take; back 9 gives −3; and back 0 gives 6, the
    // new mark's own number.
    const Case cases[] = {
        {"own last mark", 1, car, wheel, true},     {"another wheel", 1, car, otherWheel, false},
        {"another car", 1, otherCar, wheel, false}, {"overwritten by the new one", 4, car, wheel, false},
        {"long gone", 9, car, wheel, false},        {"not laid yet", 0, car, wheel, false},
    };
    for (const Case& c : cases) {
        Tavik_Skidmarks* l = Layer(4);
        int mark = -1;
        for (int i = 0; i < 6; ++i) {
            // Sideways steps that each start anew, so every lastIndex points at a strip start.
            mark = l->AddSkidMark({2.0f * static_cast<float>(i), 0, 0}, Up, 1.0f, mark, car, wheel);
        }
        const int last = l->numMarks - c.back;
        // The new mark lies half a metre from the section found in that slot, so distance alone
        // would allow a quad and only the other rules can refuse it. The ground offset is taken
        // off because AddSkidMark adds it again, and max keeps −3 from being used as an index.
        const Vector3 near = SectionOf(*l, std::max(last, 0)).pos + Vector3(0, -l->groundOffset, 0.5f);
        const int added = l->AddSkidMark(near, Up, 1.0f, last, c.owner, c.wheel);
        EXPECT_EQ(added, 6) << c.what;
        EXPECT_EQ(SectionOf(*l, added).lastIndex, c.continues ? last : -1) << c.what;
        ExpectConsistent(*l);
    }
}

TEST_F(SkidmarksFixture, IndicesAreSixteenBitWhileTheVertexCountAllows) {
    const std::pair<int, ob::IndexFormat> cases[] = {
        {1024, ob::IndexFormat::UInt16}, {16383, ob::IndexFormat::UInt16}, {16384, ob::IndexFormat::UInt32}};
    for (const auto& [maxMarks, format] : cases) {
        Tavik_Skidmarks* l = Layer(maxMarks);
        const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
        l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first);
        l->UploadMesh();
        const bool sixteen = format == ob::IndexFormat::UInt16;
        // Only the index list of the chosen width is allocated; the other stays empty.
        EXPECT_EQ(l->shortTrianglesCache.size(), sixteen ? static_cast<size_t>(maxMarks) * 6 : 0u) << maxMarks;
        EXPECT_EQ(l->trianglesCache.size(), sixteen ? 0u : static_cast<size_t>(maxMarks) * 6) << maxMarks;
        EXPECT_EQ(l->mesh->GetIndexFormat(), format) << maxMarks;
        EXPECT_EQ(l->mesh->VertexCount(), maxMarks * 4);
        EXPECT_EQ(l->mesh->VertexStride(), 52u);
        // The lists are sized for the full ring, but only the six indices of the one quad are
        // submitted for drawing.
        EXPECT_EQ(l->mesh->SubMeshIndexCount(0), 6u);
    }
}

// A quad needs its section and the one before it alive together. With one slot each mark would
// overwrite its own predecessor and nothing could be drawn.
TEST_F(SkidmarksFixture, MaxMarksBelowTwoIsRaisedToTwo) {
    for (int maxMarks : {-5, 0, 1}) {
        Tavik_Skidmarks* l = Layer(maxMarks);
        EXPECT_EQ(l->maxMarks, 2);
        const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
        EXPECT_EQ(l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first), 1);
        EXPECT_EQ(l->visibleCount, 1);
    }
}

TEST_F(SkidmarksFixture, CleanBeforeAnyQuadLeavesNoBuffersUntilTheFirstQuad) {
    Tavik_Skidmarks* l = Layer(4);
    l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
    // Cleaning a layer that has drawn nothing must not lead the next upload to create buffers for
    // an empty mesh.
    l->Clean();
    l->UploadMesh();
    EXPECT_FALSE(l->meshBuffersReady);
    EXPECT_FALSE(l->mesh->HasVertexLayout());
    const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
    // Clean also restarts the numbering, so the next mark is 0 again.
    EXPECT_EQ(first, 0);
    l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first);
    l->UploadMesh();
    EXPECT_TRUE(l->meshBuffersReady);
    // The buffer covers the whole ring from the start: 4 marks × 4 vertices.
    EXPECT_EQ(l->mesh->VertexCount(), 16);
    // A clean after that keeps the buffers and draws nothing.
    l->Clean();
    l->UploadMesh();
    EXPECT_EQ(l->mesh->VertexCount(), 16);
    EXPECT_EQ(l->mesh->SubMeshIndexCount(0), 0u);
}

TEST_F(SkidmarksFixture, UploadSendsOnlyTheDirtyRangesAndKeepsTheMeshInStepWithTheImages) {
    Tavik_Skidmarks* l = Layer(16);
    int mark = -1;
    for (int i = 0; i < 3; ++i) {
        mark = l->AddSkidMark({0, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, mark);
    }
    l->UploadMesh();
    ob::MeshUploadPlan plan;
    // Taking the plan also empties it, so each later plan shows just what the uploads since then
    // have sent.
    l->mesh->TakeUploadPlan(plan);
    EXPECT_TRUE(plan.fullVertices);
    EXPECT_TRUE(plan.fullIndices);
    // Mark 3 redraws the quad of mark 2 (slot 2, its edges moved) and adds its own (slot 3, the
    // third quad).
    l->AddSkidMark({0, 0, 1.5f}, Up, 1.0f, mark);
    l->UploadMesh();
    l->mesh->TakeUploadPlan(plan);
    EXPECT_FALSE(plan.fullVertices);
    EXPECT_FALSE(plan.fullIndices);
    // Ranges are a start and a count. Slots 2 and 3 own vertices 8 to 15, and the third quad's
    // indices run from 12 to 17. Mark 2's quad keeps its place in the list, so its indices are not
    // sent again.
    EXPECT_EQ(plan.vertexRanges, (std::vector<ob::ElementRange>{{8, 8}}));
    EXPECT_EQ(plan.indexRanges, (std::vector<ob::ElementRange>{{12, 6}}));
    EXPECT_EQ(l->mesh->LastUpload().vertexRanges, plan.vertexRanges);
    // Nothing new: nothing to send.
    l->UploadMesh();
    l->mesh->TakeUploadPlan(plan);
    EXPECT_TRUE(plan.Empty());
    const auto& bytes = l->mesh->VertexBufferBytes();
    ASSERT_EQ(bytes.size(), l->verticesCache.size() * sizeof(Tavik_Skidmarks::Vertex));
    EXPECT_EQ(std::memcmp(bytes.data(), l->verticesCache.data(), bytes.size()), 0);
    const auto& indices = l->mesh->IndexBufferBytes();
    // Only the three drawn quads are compared, 3 × 6 indices.
    EXPECT_EQ(std::memcmp(indices.data(), l->shortTrianglesCache.data(), 18 * sizeof(uint16_t)), 0);
    EXPECT_EQ(l->mesh->SubMeshIndexCount(0), 18u);
}

// Between rebuilds the old extent stays, so the mesh would go on claiming the strip at x = 100
// after all its sections had been overwritten.
TEST_F(SkidmarksFixture, BoundsAreRebuiltOnceWhenTheRingComesRound) {
    Tavik_Skidmarks* l = Layer(4);
    int mark = -1;
    // A strip far out, then one at the origin that overwrites it all.
    for (int i = 0; i < 4; ++i) {
        mark = l->AddSkidMark({100.0f, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, mark);
    }
    l->UploadMesh();
    EXPECT_GT(l->mesh->bounds.Max().x, 99.0f);
    // Starting from −1 makes the second strip independent, so no quad links it to the far one.
    mark = -1;
    for (int i = 0; i < 4; ++i) {
        mark = l->AddSkidMark({0, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, mark);
    }
    EXPECT_TRUE(l->rebuildBounds);
    l->UploadMesh();
    EXPECT_FALSE(l->rebuildBounds) << "the rebuild runs once, not on every upload after it";
    EXPECT_LT(l->mesh->bounds.Max().x, 1.0f);
    EXPECT_GT(l->mesh->bounds.Max().z, 1.4f);
}

// A capture holds one car's sections with links given as positions in the captured list, which
// lets them be laid again under new mark numbers and still draw the same quads.
TEST_F(SkidmarksFixture, CapturedSectionsAppendedAfterACleanDrawTheSameQuads) {
    Tavik_CarControllerV3* car = Car();
    Tavik_CarControllerV3* other = Car();
    Tavik_WheelCollider* wheel = Wheel();
    Tavik_Skidmarks* l = Layer(32);
    int mark = -1;
    for (int i = 0; i < 6; ++i) {
        // The points follow a sine curve with steps between about 0.4 and 0.57 m, and the
        // intensity rises from 0 to 0.83. Bends and changing alpha both have to survive the round
        // trip.
        const float t = 0.4f * static_cast<float>(i);
        mark = l->AddSkidMark({std::sin(t), 0, t}, Up, 0.2f * static_cast<float>(i) / 1.2f, mark, car, wheel);
    }
    // A second strip after a jump, and another car's marks in between.
    mark = l->AddSkidMark({5, 0, 0}, Up, 1.0f, mark, car, wheel);
    l->AddSkidMark({-5, 0, 0}, Up, 1.0f, -1, other, nullptr);
    mark = l->AddSkidMark({5, 0, 0.5f}, Up, 1.0f, mark, car, wheel);
    const auto before = Quads(*l);
    const std::vector<Tavik_Skidmarks::Section> sections = l->CaptureSections(car);
    // Six marks on the curve and two after the jump make eight; the other car's mark is left out.
    ASSERT_EQ(sections.size(), 8u);
    EXPECT_EQ(sections[0].Previous, -1);
    EXPECT_EQ(sections[1].Previous, 0);
    EXPECT_EQ(sections[6].Previous, -1);
    // The car's last mark is number 8 in the ring but entry 7 in the list, because the other car's
    // mark 7 was skipped. Its predecessor, mark 6, is entry 6.
    EXPECT_EQ(sections[7].Previous, 6);
    EXPECT_EQ(sections[7].Wheel.Get(), wheel);
    l->Clean();
    EXPECT_EQ(l->AppendSections(sections, car), 0);
    EXPECT_EQ(Quads(*l), before);
    ExpectConsistent(*l);
}

// Eight marks on four slots leave 4 to 7 live, with even numbers in one strip and odd in the
// other. They become marks 1 to 4 of the target, so old 6 after 4 turns into 3 after 1, and old 7
// after 5 into 4 after 2.
TEST_F(SkidmarksFixture, AppendSectionsFromCopiesLiveSectionsWithTheirStripLinks) {
    Tavik_CarControllerV3* car = Car();
    Tavik_Skidmarks* source = Layer(4);
    int a = -1, b = -1;
    for (int i = 0; i < 4; ++i) {
        // Two interleaved strips; the ring wraps, so the copy starts mid-strip.
        a = source->AddSkidMark({0, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, a);
        b = source->AddSkidMark({3, 0, 0.5f * static_cast<float>(i)}, Up, 1.0f, b);
    }
    Tavik_Skidmarks* target = Layer(16);
    // A mark already in the target shifts the copied numbers by one, so links copied without
    // renumbering would be wrong.
    target->AddSkidMark({-9, 0, 0}, Up, 1.0f, -1);
    target->AppendSectionsFrom(source, car);
    EXPECT_EQ(Quads(*target), Quads(*source));
    EXPECT_EQ(target->numMarks, 5);
    EXPECT_EQ(SectionOf(*target, 3).lastIndex, 1);
    EXPECT_EQ(SectionOf(*target, 4).lastIndex, 2);
    // The source marks were laid without an owner; the copies take the car passed in.
    EXPECT_EQ(SectionOf(*target, 1).owner.Get(), car);
    ExpectConsistent(*target);
    // Nothing from a missing layer or from itself.
    target->AppendSectionsFrom(nullptr, car);
    target->AppendSectionsFrom(target, car);
    EXPECT_EQ(target->numMarks, 5);
}

// Instantiating a layer carries over its settings but not its marks, and the copy's MeshFilter has
// to point at the new mesh. If both shared one mesh, marks added to the copy would overwrite the
// original's.
TEST_F(SkidmarksFixture, ACopyOfALiveLayerDrawsIntoAMeshOfItsOwn) {
    Tavik_Skidmarks* l = Layer(6);
    l->minimumOpacity = 0.2f;
    const int first = l->AddSkidMark({0, 0, 0}, Up, 1.0f, -1);
    l->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first);
    ob::GameObject* copy = ob::Instantiate(l->GetGameObject());
    auto* c = copy->GetComponent<Tavik_Skidmarks>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->maxMarks, 6);
    EXPECT_FLOAT_EQ(c->minimumOpacity, 0.2f);
    EXPECT_NE(c->mesh, l->mesh);
    EXPECT_EQ(c->GetGameObject()->GetComponent<ob::MeshFilter>()->GetSharedMesh(), c->mesh);
    EXPECT_EQ(c->numMarks, 0);
    c->AddSkidMark({5, 0, 0}, Up, 1.0f, -1);
    EXPECT_EQ(l->numMarks, 2);
    EXPECT_EQ(l->visibleCount, 1);
}

// Mixes all the operations in random order and checks both layers after each one. The seeds are
// fixed, so the seed and step in a failure message are enough to repeat it.
TEST_F(SkidmarksFixture, RandomOperationSequencesKeepQuadsAndLinksConsistent) {
    Tavik_CarControllerV3* cars[2] = {Car(), Car()};
    Tavik_WheelCollider* wheels[2] = {Wheel(), Wheel()};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        ob::Random random(seed);
        // The upper bound is exclusive, as the 0 to 2 draws used as array indexes below show, so
        // rings have 2 to 11 slots and wrap many times in 300 steps.
        Tavik_Skidmarks* l = Layer(random.Range(2, 12));
        Tavik_Skidmarks* other = Layer(random.Range(2, 12));
        // One last number is kept per car and wheel, though marks go to either layer and Clean
        // does not reset it. Numbers from the other layer and from before a Clean therefore turn
        // up as lastIndex.
        int last[2][2] = {{-1, -1}, {-1, -1}};
        Vector3 at[2][2] = {};
        for (int step = 0; step < 300; ++step) {
            const int car = random.Range(0, 2);
            const int wheel = random.Range(0, 2);
            const int op = random.Range(0, 100);
            if (op < 70) {
                // Most steps continue; some stand still, turn hard or jump.
                const float r = random.Value();
                // One step in ten is 2 cm, too short to add a mark right after another, and one in
                // ten is 2 m, which breaks the strip. The rest run from 0.1 to 0.9 m and continue
                // it.
                const float length = r < 0.1f ? 0.02f : r < 0.9f ? random.Range(0.1f, 0.9f) : 2.0f;
                // The small push along +Z keeps a draw of zero on both axes from leaving a zero
                // vector to normalize.
                at[car][wheel] +=
                    ob::Vec3::Normalized(Vector3(random.Range(-1.0f, 1.0f), 0, random.Range(-1.0f, 1.0f)) +
                                         Vector3(0, 0, 0.01f)) *
                    length;
                Tavik_Skidmarks* into = random.Value() < 0.8f ? l : other;
                last[car][wheel] =
                    into->AddSkidMark(at[car][wheel], Up, random.Value(), last[car][wheel], cars[car], wheels[wheel]);
            } else if (op < 74) {
                l->Clean();
            } else if (op < 82) {
                l->SetOwnerHidden(cars[car], true);
            } else if (op < 90) {
                l->SetOwnerHidden(cars[car], false);
            } else if (op < 94) {
                l->ClearOwner(cars[car]);
            } else if (op < 97) {
                const auto sections = other->CaptureSections(cars[car]);
                l->AppendSections(sections, cars[car]);
            } else {
                l->AppendSectionsFrom(other, cars[car]);
            }
            ExpectConsistent(*l);
            ExpectConsistent(*other);
            // An ASSERT inside ExpectConsistent leaves only that function, so the loop has to look
            // for the failure itself to stop at the first bad step.
            if (::testing::Test::HasFatalFailure()) {
                FAIL() << "seed " << seed << " step " << step << " op " << op;
            }
        }
    }
}

// The manager: one layer per ground, bad grounds refused, replays hide a car's marks.
struct ManagerFixture : SkidmarksFixture {
    Tavik_SkidmarksManager* manager = nullptr;
    // Ground materials are registered before the manager is first asked for, because it makes one
    // layer for each of them. The tick lets it finish starting up.
    ManagerFixture() {
        RegisterTavikGroundMaterials();
        manager = Tavik_SkidmarksManager::Instance();
        engine.Tick(0.015f);
    }
};

TEST_F(ManagerFixture, MakesOneNamedLayerPerGroundAndRefusesBadGrounds) {
    EXPECT_EQ(manager->GetGameObject()->GetName(), "_Tavik_SkidmarksManager");
    EXPECT_EQ(Tavik_SkidmarksManager::Instance(), manager);
    const char* names[] = {"Skidmarks_Asphalt",      "Skidmarks_Grass", "Skidmarks_Sand",    "Skidmarks_Ice",
                           "Skidmarks_ZeroFriction", "Skidmarks_Snow",  "Skidmarks_SnowRoad"};
    ASSERT_EQ(manager->skidmarks.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        ASSERT_NE(manager->skidmarks[i].Get(), nullptr);
        EXPECT_EQ(manager->skidmarks[i]->GetGameObject()->GetName(), names[i]);
        EXPECT_EQ(manager->skidmarks[i]->GetTransform()->GetParent(), manager->GetTransform());
    }
    // Covers the index below the first ground, the one just past the last and one far outside.
    for (int ground : {-1, static_cast<int>(std::size(names)), 100}) {
        EXPECT_EQ(manager->AddSkidMark({0, 0, 0}, Up, 1.0f, -1, ground), -1) << ground;
    }
    const int first = manager->AddSkidMark({0, 0, 0}, Up, 1.0f, -1, 2, 0.5f, nullptr, nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(manager->skidmarksIndexes[2], 0);
    EXPECT_FLOAT_EQ(manager->skidmarks[2]->markWidth, 0.5f);
    EXPECT_EQ(manager->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first, 2), 1);
    EXPECT_EQ(manager->skidmarks[2]->visibleCount, 1);
    // Cleaning by ground index reaches the same layer, here the sand marks at index 2.
    Tavik::CleanSkidmarks(2);
    EXPECT_EQ(manager->skidmarks[2]->numMarks, 0);
}

// Replays of the same car are counted, so with two begun, the first EndReplay must leave the marks
// hidden and only the second brings them back.
TEST_F(ManagerFixture, NestedReplaysHideACarsMarksUntilBothEnd) {
    Tavik_CarControllerV3* car = Car();
    Tavik_WheelCollider* wheel = Wheel();
    const int first = manager->AddSkidMark({0, 0, 0}, Up, 1.0f, -1, 0, 0.3f, car, wheel);
    manager->AddSkidMark({0, 0, 0.5f}, Up, 1.0f, first, 0, 0.3f, car, wheel);
    Tavik_Skidmarks* asphalt = manager->skidmarks[0].Get();
    ASSERT_EQ(asphalt->visibleCount, 1);
    manager->BeginReplay(car);
    manager->BeginReplay(car);
    EXPECT_EQ(asphalt->visibleCount, 0);
    // A mark laid while hidden is hidden too.
    manager->AddSkidMark({0, 0, 1.0f}, Up, 1.0f, 1, 0, 0.3f, car, wheel);
    EXPECT_EQ(asphalt->visibleCount, 0);
    manager->EndReplay(car);
    EXPECT_EQ(asphalt->visibleCount, 0);
    manager->EndReplay(car);
    // Two quads return: the one drawn before the replays and the one laid while the car was
    // hidden.
    EXPECT_EQ(asphalt->visibleCount, 2);
    EXPECT_TRUE(manager->replayOwners.empty());
    // One EndReplay too many, after the car's entry is gone, must change nothing.
    manager->EndReplay(car);
    manager->ClearCarMarks(car);
    EXPECT_EQ(asphalt->visibleCount, 0);
    EXPECT_TRUE(asphalt->CaptureSections(car).empty());
}

} // namespace
