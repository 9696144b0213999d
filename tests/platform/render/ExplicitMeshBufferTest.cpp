/*
 * Exercises meshes whose vertices and indices are written as raw ranges into buffers of a declared
 * layout, instead of through per-attribute arrays. The buffer sizes and the vertex layout are set
 * first, then ranges are written, then a submesh descriptor picks what is drawn. The first three
 * tests look at the mesh alone: its bytes, its refusals and its bounds. The last one ticks an
 * engine and compares the uploaded bytes and drawn triangles with the ranges written before each
 * frame.
 */
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderSystem.h"
#include "support/LogCapture.h"

#include "RenderTestScene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using namespace ob;

namespace {

// Position, colour bytes and uv: 12 + 4 + 8 = 24 bytes.
struct SmallVertex {
    Vector3 position{0.0f};
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    Vector2 uv{0.0f};
};
// The tests copy whole vertices with memcpy at multiples of 24 bytes, so padding in the struct
// would shift those reads away from the declared layout.
static_assert(sizeof(SmallVertex) == 24);

// Must list the attributes in the struct's member order, because the offsets add up from it: 0,
// then 3 * 4 = 12, then 12 + 4 * 1 = 16.
constexpr std::array<VertexAttributeDescriptor, 3> SmallLayout{{
    {VertexAttribute::Position, VertexAttributeFormat::Float32, 3},
    {VertexAttribute::Color, VertexAttributeFormat::UNorm8, 4},
    {VertexAttribute::TexCoord0, VertexAttributeFormat::Float32, 2},
}};

// A row of `quads` quads in the XY plane, facing a camera on -Z.
std::vector<SmallVertex> Row(int quads) {
    // Neighbouring quads share no vertices: quad q owns vertices 4q to 4q + 3, so a quad can be
    // rewritten without touching the next one.
    std::vector<SmallVertex> v(static_cast<size_t>(quads) * 4);
    for (int q = 0; q < quads; ++q) {
        const auto x = static_cast<float>(q);
        v[static_cast<size_t>(q) * 4 + 0].position = {x, 0, 0};
        v[static_cast<size_t>(q) * 4 + 1].position = {x + 1, 0, 0};
        v[static_cast<size_t>(q) * 4 + 2].position = {x, 1, 0};
        v[static_cast<size_t>(q) * 4 + 3].position = {x + 1, 1, 0};
    }
    return v;
}

template <typename Index> std::vector<Index> RowIndices(int quads) {
    std::vector<Index> indices;
    for (int q = 0; q < quads; ++q) {
        // First vertex of the quad; quad 1 gives the triangles 4, 6, 5 and 6, 7, 5. With 16-bit
        // indices the highest vertex must stay below 65536; the largest row here ends at 99 * 4 +
        // 3 = 399.
        const auto b = static_cast<Index>(q * 4);
        indices.insert(indices.end(),
                       {b, static_cast<Index>(b + 2), static_cast<Index>(b + 1), static_cast<Index>(b + 2),
                        static_cast<Index>(b + 3), static_cast<Index>(b + 1)});
    }
    return indices;
}

TEST(ExplicitMeshBufferTest, LayoutSizesOneInterleavedStreamAndRangeWritesLandAtTheirOffsets) {
    Mesh mesh("Explicit");
    mesh.vertices = {{1, 2, 3}};
    mesh.SetVertexBufferParams(8, SmallLayout);
    EXPECT_TRUE(mesh.HasVertexLayout());
    EXPECT_TRUE(mesh.vertices.empty()) << "the per-attribute arrays give way to the stream";
    EXPECT_EQ(mesh.VertexCount(), 8);
    EXPECT_EQ(mesh.VertexStride(), 24u);
    EXPECT_EQ(mesh.AttributeOffset(VertexAttribute::Color), 12);
    EXPECT_EQ(mesh.AttributeOffset(VertexAttribute::TexCoord0), 16);
    EXPECT_EQ(mesh.AttributeOffset(VertexAttribute::Normal), -1);
    const std::vector<SmallVertex> image = Row(2);
    // Vertices 5..6 of the image go to the same place in the mesh.
    ASSERT_TRUE(mesh.SetVertexBufferData(std::span<const SmallVertex>(image), 5, 5, 2));
    // Vertex 5 is the second corner of quad 1, at {2, 0, 0}, and starts at byte 5 * 24 = 120. Its
    // position is not zero, so a write that did not arrive would show.
    SmallVertex at5;
    std::memcpy(&at5, mesh.VertexBufferBytes().data() + 5 * 24, sizeof at5);
    EXPECT_EQ(at5.position, image[5].position);
    // The image holds {1, 0, 0} at vertex 4, so a zero here proves the write did not start one
    // vertex early.
    SmallVertex at4;
    std::memcpy(&at4, mesh.VertexBufferBytes().data() + 4 * 24, sizeof at4);
    EXPECT_EQ(at4.position, Vector3(0.0f)) << "untouched";

    test::LogCapture log;
    // 6 + 3 = 9 runs one past the 8 vertices.
    EXPECT_FALSE(mesh.SetVertexBufferData(std::span<const SmallVertex>(image), 6, 6, 3)) << "past the image";
    // A Vector3 has 12 bytes against a stride of 24, so the call is refused although its range
    // would fit.
    EXPECT_FALSE(mesh.SetVertexBufferData(std::span<const Vector3>(std::vector<Vector3>(8)), 0, 0, 1))
        << "elements of another size";
    // One line for each refused call; a refusal has to be logged as well as returned.
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(ExplicitMeshBufferTest, IndexBuffersAreSixteenOrThirtyTwoBitAndValidatedUnlessTold) {
    Mesh mesh("Explicit");
    mesh.SetVertexBufferParams(8, SmallLayout);
    mesh.SetIndexBufferParams(12, IndexFormat::UInt16);
    const std::vector<uint16_t> shortIndices = RowIndices<uint16_t>(2);
    ASSERT_TRUE(mesh.SetIndexBufferData(std::span<const uint16_t>(shortIndices), 0, 0, 12));
    EXPECT_EQ(mesh.IndexBufferBytes().size(), 24u);
    test::LogCapture log;
    EXPECT_FALSE(mesh.SetIndexBufferData(std::span<const uint32_t>(RowIndices<uint32_t>(2)), 0, 0, 12))
        << "32-bit indices into a 16-bit buffer";
    // With 8 vertices the valid indices are 0 to 7.
    const std::vector<uint16_t> past{0, 9, 1};
    EXPECT_FALSE(mesh.SetIndexBufferData(std::span<const uint16_t>(past), 0, 0, 3)) << "index 9 of 8 vertices";
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(
        mesh.SetIndexBufferData(std::span<const uint16_t>(past), 0, 0, 3, MeshUpdateFlags::DontValidateIndices));

    // Setting the parameters again changes the width of an existing buffer: 12 indices now take 12
    // * 4 = 48 bytes instead of 24.
    mesh.SetIndexBufferParams(12, IndexFormat::UInt32);
    EXPECT_EQ(mesh.IndexBufferBytes().size(), 48u);
    EXPECT_TRUE(mesh.SetIndexBufferData(std::span<const uint32_t>(RowIndices<uint32_t>(2)), 6, 6, 6));
    uint32_t sixth = 0;
    std::memcpy(&sixth, mesh.IndexBufferBytes().data() + 6 * 4, 4);
    // Element 6 opens the second quad, whose first vertex is 1 * 4 = 4.
    EXPECT_EQ(sixth, 4u);
}

TEST(ExplicitMeshBufferTest, SubmeshDescriptorDrawsItsRangeWithBoundsOnRequest) {
    Mesh mesh("Explicit");
    mesh.SetVertexBufferParams(8, SmallLayout);
    mesh.SetIndexBufferParams(12, IndexFormat::UInt16);
    const std::vector<SmallVertex> image = Row(2);
    mesh.SetVertexBufferData(std::span<const SmallVertex>(image), 0, 0, 8);
    SubMeshDescriptor d;
    // The descriptor's other fields keep their defaults. No indices are written in this test, so
    // the expected bounds rest on the vertex range and not on index contents.
    d.indexCount = 6;
    d.vertexCount = 4;
    mesh.SetSubMesh(0, d);
    EXPECT_EQ(mesh.SubMeshCount(), 1);
    EXPECT_EQ(mesh.SubMeshIndexCount(0), 6u);
    // Both quads together would reach x = 2, so a maximum of 1 shows that the descriptor's 4
    // vertices were measured and not the whole buffer.
    EXPECT_EQ(mesh.bounds.Max(), Vector3(1, 1, 0)) << "bounds of the first quad's vertices";
    d.indexCount = 99;
    d.bounds.SetMinMax(Vector3(-5.0f), Vector3(5.0f));
    mesh.SetSubMesh(0, d, MeshUpdateFlags::DontRecalculateBounds);
    EXPECT_EQ(mesh.SubMeshIndexCount(0), 12u) << "clamped to the buffer";
    EXPECT_EQ(mesh.GetSubMesh(0).bounds.Max(), Vector3(5.0f));
    // Still the bounds from the first call: with DontRecalculateBounds the descriptor keeps its
    // own box of 5 while the mesh's box is left alone.
    EXPECT_EQ(mesh.bounds.Max(), Vector3(1, 1, 0)) << "the mesh's bounds are the caller's to set";
}

// The null backend takes exactly the ranges written since the last frame, in the buffers' own
// widths, and records them on the mesh.
TEST(ExplicitMeshBufferTest, NullBackendUploadsAndRecordsOnlyTheWrittenRanges) {
    Engine engine;
    auto* render = engine.AddModule(std::make_unique<RenderSystem>());
    auto mesh = std::make_shared<Mesh>("Explicit");
    mesh->MarkDynamic();
    const int quads = 100;
    const std::vector<SmallVertex> image = Row(quads);
    const std::vector<uint16_t> indices = RowIndices<uint16_t>(quads);
    mesh->SetVertexBufferParams(quads * 4, SmallLayout);
    mesh->SetIndexBufferParams(quads * 6, IndexFormat::UInt16);
    mesh->SetVertexBufferData(std::span<const SmallVertex>(image), 0, 0, quads * 4);
    mesh->SetIndexBufferData(std::span<const uint16_t>(indices), 0, 0, quads * 6);
    SubMeshDescriptor d;
    d.indexCount = quads * 6;
    d.vertexCount = quads * 4;
    mesh->SetSubMesh(0, d);
    // The row is 100 units long, so starting at x = -50 centres it in front of the camera.
    test::AddMeshObject("Row", mesh, std::make_shared<Material>("Unlit/Transparent"), {-50, 0, 5});
    test::AddCamera({0, 0, -60}, {0, 0, 5});
    engine.Tick(0.016);
    // The first frame takes the whole buffers: 400 * 24 = 9600 vertex bytes, 600 * 2 = 1200 index
    // bytes and 200 triangles.
    EXPECT_EQ(render->LastFrameStats().uploadedVertexBytes, quads * 4u * 24u);
    EXPECT_EQ(render->LastFrameStats().uploadedIndexBytes, quads * 6u * 2u);
    EXPECT_EQ(render->LastFrameStats().triangles, quads * 2u);
    EXPECT_TRUE(mesh->LastUpload().fullVertices);

    // Vertices 40 to 47 are quads 10 and 11; the indices 60 to 65 written next belong to quad 10.
    mesh->SetVertexBufferData(std::span<const SmallVertex>(image), 40, 40, 8, MeshUpdateFlags::DontValidateIndices);
    mesh->SetIndexBufferData(std::span<const uint16_t>(indices), 60, 60, 6, MeshUpdateFlags::DontValidateIndices);
    // Draws indices 0 to 59, that is 60 / 3 = 20 triangles. The index range just written lies
    // beyond them and is still expected to upload, so uploads follow what was written and not what
    // is drawn.
    d.indexCount = 60;
    mesh->SetSubMesh(0, d, MeshUpdateFlags::DontRecalculateBounds);
    engine.Tick(0.016);
    EXPECT_EQ(render->LastFrameStats().uploadedVertexBytes, 8u * 24u);
    EXPECT_EQ(render->LastFrameStats().uploadedIndexBytes, 6u * 2u);
    EXPECT_EQ(render->LastFrameStats().triangles, 20u) << "the descriptor's index count is drawn";
    EXPECT_FALSE(mesh->LastUpload().fullVertices);
    EXPECT_EQ(mesh->LastUpload().vertexRanges, (std::vector<ElementRange>{{40, 8}}));
    EXPECT_EQ(mesh->LastUpload().indexRanges, (std::vector<ElementRange>{{60, 6}}));
}

} // namespace
