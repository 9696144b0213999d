/*
 * Checks that a resource file either loads into the exact items that were written or fails with an
 * error that points at the fault. One test reads the sound fixture back by name and another looks
 * at the raw file's coordinates. The rest feed in damaged, oversized or randomly changed files,
 * mostly made by splitting the fixture, editing its JSON or binary part and packing it again. A
 * failed load returns null and fills the error string, and the tests check both.
 */
#include "platform/bundle/ResourceBundle.h"
#include "platform/bundle/BundleLimits.h"
#include "platform/render/Shader.h"

#include "BundleFixtures.h"
#include "platform/bundle/SceneBundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace ob {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Loads the fixture and compares each kind of item with the values it was written from.
TEST(ResourceBundleTest, MeshesMaterialsTexturesAndCollisionMeshesRoundTripByName) {
    std::string error;
    auto bundle = ResourceBundle::Load(test::SmallResource(), error);
    ASSERT_NE(bundle, nullptr) << error;

    // Joins name and kind, so a single comparison covers the order, the number and the type of the
    // items.
    std::vector<std::string> names;
    for (const auto& item : bundle->Items()) {
        names.push_back(item.name + ":" + std::string(ResourceItemKindName(item.kind)));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"checker:Texture", "road:Material", "kerb:Material", "block:Mesh",
                                               "block_collider:CollisionMesh"}));

    auto mesh = bundle->FindMesh("block");
    ASSERT_NE(mesh, nullptr);
    // The two submeshes share one vertex list, as written.
    ASSERT_EQ(mesh->VertexCount(), 6);
    // Index lists stay separate for each submesh, so submesh 1 returns only its own two triangles.
    ASSERT_EQ(mesh->SubMeshCount(), 2);
    EXPECT_EQ(mesh->vertices[4], Vector3(0, 0, 2));
    EXPECT_EQ(mesh->normals[0], Vector3(0, 0, 1));
    EXPECT_EQ(mesh->uv[2], Vector2(1, 1));
    EXPECT_EQ(mesh->GetIndices(1), (std::vector<uint32_t>{0, 4, 5, 0, 5, 1}));
    // The largest coordinate on each axis over the six vertices: x 1, y 1 and z 2.
    EXPECT_EQ(mesh->bounds.Max(), Vector3(1, 1, 2));

    // Slots come in submesh order, so slot 0 belongs to the first triangle list and slot 1 to the
    // second.
    auto slots = bundle->MaterialsOf("block");
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0], bundle->FindMaterial("road"));
    EXPECT_EQ(slots[1]->GetShaderName(), "Standard");
    EXPECT_EQ(slots[1]->GetColor(ShaderProperty::Color()), (Color{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(slots[1]->GetFloat(ShaderProperty::Glossiness()), 0.75f);
    EXPECT_FLOAT_EQ(slots[1]->GetFloat(ShaderProperty::Metallic()), 0.5f);
    // The kerb was written with its last flag set to true, while the road left it out.
    EXPECT_TRUE(slots[1]->IsTransparent());
    EXPECT_FALSE(slots[0]->IsTransparent());

    auto texture = bundle->FindTexture("checker");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 4);
    // The fixture sets byte i to i * 7, so byte 5 must survive the PNG round trip as 35.
    EXPECT_EQ(texture->Pixels()[5], 35);
    // The material refers to the same texture object that a lookup by name returns.
    EXPECT_EQ(slots[0]->GetTexture(ShaderProperty::MainTex()), texture);

    auto collision = bundle->FindCollisionMesh("block_collider");
    ASSERT_NE(collision, nullptr);
    EXPECT_EQ(collision->positions[2], Vector3(4, 0, 4));
    EXPECT_EQ(collision->indices, (std::vector<uint32_t>{0, 1, 2}));

    // Kinds are kept apart: a material's name finds no mesh.
    EXPECT_EQ(bundle->FindMesh("road"), nullptr);
    // Resolve searches by name alone and reports the kind it found; for an unknown name its asset
    // is null.
    EXPECT_EQ(bundle->Resolve("road").kind, "Material");
    EXPECT_EQ(bundle->Resolve("nothing").asset, nullptr);
}

TEST(ResourceBundleTest, PositionsAreMirroredInZAgainstTheFile) {
    // glTF is right-handed: a point at +Z in the engine is at -Z in the file.
    auto parts = test::GlbParts::Split(test::SmallResource());
    const json& position = parts.json["accessors"][0];
    // The fixture's z values run from 0 to 2. Mirrored they run from 0 to -2, so the old maximum
    // becomes the minimum.
    EXPECT_FLOAT_EQ(position["min"][2].get<float>(), -2.0f);
    EXPECT_FLOAT_EQ(position["max"][2].get<float>(), 0.0f);
}

// One damaged file: what is wrong with it, how to make it from the sound fixture, and a part of
// the error it must cause. The maker takes its bytes by value and can change them freely.
struct HostileCase {
    const char* what;
    std::function<std::vector<uint8_t>(std::vector<uint8_t> glb)> make;
    const char* error;
};

// Changes only the JSON. The binary bytes stay as they were and the container's lengths are
// written anew, so the loader gets past the header and meets the edited value.
std::vector<uint8_t> EditJson(const std::vector<uint8_t>& glb, const std::function<void(json&)>& edit) {
    auto parts = test::GlbParts::Split(glb);
    edit(parts.json);
    return parts.Pack();
}

// Each case damages one thing in an otherwise sound file, so the expected error can come only from
// that change.
TEST(ResourceBundleTest, HostileFilesFailWithAnErrorNamingTheItem) {
    const HostileCase cases[] = {
        {"truncated",
         [](std::vector<uint8_t> glb) {
             // The header still states the full length, which no longer matches the bytes present.
             glb.resize(glb.size() / 2);
             return glb;
         },
         "the header gives"},
        {"shorter than a header",
         [](std::vector<uint8_t> glb) {
             // Less than the 12 bytes of a GLB header, so not even the stated length can be read.
             glb.resize(10);
             return glb;
         },
         "truncated"},
        {"not a GLB",
         [](std::vector<uint8_t> glb) {
             glb[0] = 'X';
             return glb;
         },
         "not a glTF binary"},
        {"chunk past the end",
         [](std::vector<uint8_t> glb) {
             // Byte 12 holds the JSON chunk's length. 0x7FFFFFF0 is 2147483632, the number the
             // error must repeat.
             uint32_t huge = 0x7FFFFFF0u;
             std::memcpy(glb.data() + 12, &huge, 4);
             return glb;
         },
         "chunk 0: 2147483632 bytes run past the end"},
        {"accessor past its buffer view",
         [](std::vector<uint8_t> glb) { return EditJson(glb, [](json& j) { j["accessors"][0]["byteOffset"] = 8; }); },
         "accessor 0: 6 elements from byte 8 lie past the end of buffer view 1"},
        {"buffer view past its buffer",
         [](std::vector<uint8_t> glb) {
             // Claims 1 GiB, far more than the fixture's buffer holds.
             return EditJson(glb, [](json& j) { j["bufferViews"][1]["byteLength"] = 1u << 30; });
         },
         "buffer view 1: bytes"},
        {"ten million vertices declared",
         [](std::vector<uint8_t> glb) { return EditJson(glb, [](json& j) { j["accessors"][1]["count"] = 10000000; }); },
         "accessor 1: 10000000 elements from byte 0 lie past the end"},
        {"index at the vertex count",
         [](std::vector<uint8_t> glb) {
             // Works on the binary part, because index values are not in the JSON. The path leads
             // from primitive to accessor to buffer view, whose offset is where the index list
             // starts.
             auto parts = test::GlbParts::Split(glb);
             // The first index of the first primitive's index accessor.
             const json& accessor =
                 parts.json["accessors"][parts.json["meshes"][0]["primitives"][0]["indices"].get<size_t>()];
             size_t at = parts.json["bufferViews"][accessor["bufferView"].get<size_t>()]["byteOffset"];
             // The mesh has six vertices, so 5 is the highest valid index and 6 is the first one
             // out of range.
             uint32_t six = 6;
             std::memcpy(parts.bin.data() + at, &six, 4);
             return parts.Pack();
         },
         "mesh 0 (\"block\") primitive 0: index 0 is 6, not below the vertex count 6"},
        {"external image URI",
         [](std::vector<uint8_t> glb) {
             return EditJson(glb, [](json& j) { j["images"][0]["uri"] = "../../secret.png"; });
         },
         "image 0: external or data URIs are not allowed"},
        {"data URI buffer",
         [](std::vector<uint8_t> glb) {
             return EditJson(glb,
                             [](json& j) { j["buffers"][0]["uri"] = "data:application/octet-stream;base64,AAAA"; });
         },
         "buffer 0: external or data URIs"},
        {"JSON nested 100,000 deep",
         [](std::vector<uint8_t> glb) {
             auto parts = test::GlbParts::Split(glb);
             std::string text = parts.json.dump();
             // Inserting before the last character puts the new member inside the closing brace,
             // so the text stays well-formed and only its depth is at fault.
             text.insert(text.size() - 1, ",\"extras\":" + test::Nested(100000));
             return parts.Pack(text);
         },
         "JSON nested deeper than 64"},
        {"huge number",
         [](std::vector<uint8_t> glb) {
             // 1e300 fits a double, so the JSON parses, but it is far beyond the range of a float.
             return EditJson(glb, [](json& j) { j["materials"][0]["pbrMetallicRoughness"]["metallicFactor"] = 1e300; });
         },
         "not finite or beyond"},
        {"number overflowing a double",
         [](std::vector<uint8_t> glb) {
             auto parts = test::GlbParts::Split(glb);
             // Edited as text because a double cannot hold 1e999. The parser itself refuses it, so
             // the error differs from the one for 1e300.
             std::string text = parts.json.dump();
             text.insert(text.size() - 1, ",\"extras\":[1e999]");
             return parts.Pack(text);
         },
         "not valid JSON"},
        {"material index out of range",
         [](std::vector<uint8_t> glb) {
             // The fixture has two materials, so 9 refers to nothing.
             return EditJson(glb, [](json& j) { j["meshes"][0]["primitives"][1]["material"] = 9; });
         },
         "mesh 0 (\"block\") primitive 1: material 9 does not exist"},
        {"name used twice",
         [](std::vector<uint8_t> glb) { return EditJson(glb, [](json& j) { j["materials"][1]["name"] = "checker"; }); },
         "material 1: the name \"checker\" is used twice"},
        {"negative count",
         [](std::vector<uint8_t> glb) { return EditJson(glb, [](json& j) { j["accessors"][0]["count"] = -1; }); },
         "accessor 0: \"count\" is not a whole number"},
        {"wrong glTF version",
         [](std::vector<uint8_t> glb) { return EditJson(glb, [](json& j) { j["asset"]["version"] = "1.0"; }); },
         "asset.version"},
        {"unknown alpha mode",
         [](std::vector<uint8_t> glb) {
             return EditJson(glb, [](json& j) { j["materials"][0]["alphaMode"] = "GLOW"; });
         },
         "material 0: \"alphaMode\" is not OPAQUE, MASK or BLEND"},
        {"lines instead of triangles",
         [](std::vector<uint8_t> glb) {
             // In glTF mode 1 means lines and mode 4 triangles.
             return EditJson(glb, [](json& j) { j["meshes"][0]["primitives"][0]["mode"] = 1; });
         },
         "mode 1 is not triangles"},
    };
    for (const HostileCase& c : cases) {
        std::string error;
        // Starts from a newly built fixture each time, so no damage carries over to the next case.
        auto bundle = ResourceBundle::Load(c.make(test::SmallResource()), error);
        EXPECT_EQ(bundle, nullptr) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(error.rfind("Resource: ", 0), 0u) << c.what;
    }
}

TEST(ResourceBundleTest, TexturesOverTheSizeCapAreRefused) {
    ResourceWriter writer;
    // One pixel over the cap, and one pixel high, so the image breaks the width limit while its
    // data stays small.
    int width = BundleLimits::MaxTextureSize + 1;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * 4, 200);
    std::vector<uint8_t> png;
    std::string error;
    // Encoding has to succeed, or the refusal below would say nothing about the size check.
    ASSERT_TRUE(ImageCodec::EncodePng(pixels.data(), width, 1, png, error));
    writer.AddTexture("wide", png);
    auto bundle = ResourceBundle::Load(writer.Write(), error);
    EXPECT_EQ(bundle, nullptr);
    EXPECT_NE(error.find("texture 0 (\"wide\")"), std::string::npos) << error;
}

TEST(ResourceBundleTest, BundleFilesOverTheSizeCapAreRefusedBeforeTheyAreRead) {
    test::TempDir temp;
    fs::path big = temp.Path() / "Resource";
    // Sparse: the cap is checked against the size, so no disk or memory goes to the file.
    std::ofstream(big).put('g');
    // The temporary stream above has closed by now, so its one byte is on disk before the file is
    // stretched to one byte over the cap.
    fs::resize_file(big, BundleLimits::MaxFileBytes + 1);
    std::string error;
    EXPECT_EQ(ResourceBundle::LoadFile(big, error), nullptr);
    EXPECT_NE(error.find("Resource: "), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    // The scene loader gets the same file and must apply the same cap under its own prefix.
    EXPECT_EQ(SceneBundle::LoadFile(big, error), nullptr);
    EXPECT_NE(error.find("Scene: "), std::string::npos) << error;
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// Damages the fixture in 3000 random ways and accepts either outcome, as long as a loaded bundle
// has valid meshes and a failed one has an error.
TEST(ResourceBundleTest, SeededMutationsLoadOrFailCleanly) {
    // Under the sanitizers every mutation must end in a bundle or an error, never in a fault.
    const std::vector<uint8_t> original = test::SmallResource();
    // With a fixed seed each run makes the same mutations, so a round number in a failure message
    // is enough to find the bytes again.
    std::mt19937 random(20261227);
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = original;
        // One to eight edits, applied on top of one another.
        int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                break;
            case 2:
                // Digits, brackets and quotes turn the JSON into other JSON more often than noise does.
                bytes[at] = static_cast<uint8_t>("0123456789[]{}\",:-e."[random() % 21]);
                break;
            default:
                // Cuts the file off at a random place. At least one byte stays, since the next
                // edit takes a remainder by the size.
                bytes.resize(std::max<size_t>(at, 1));
                break;
            }
        }
        std::string error;
        auto bundle = ResourceBundle::Load(bytes, error);
        if (bundle != nullptr) {
            ++loaded;
            for (const auto& item : bundle->Items()) {
                if (item.kind == ResourceItemKind::Mesh) {
                    // A mesh that passed loading must also be consistent, so damage may not slip
                    // through as a half-valid mesh.
                    EXPECT_TRUE(bundle->FindMesh(item.name)->IsValid()) << round;
                }
            }
        } else {
            EXPECT_FALSE(error.empty()) << round;
        }
    }
    // Some mutations hit only unread bytes (padding, pixel values): both outcomes are exercised.
    EXPECT_GT(loaded, 0);
}

} // namespace
} // namespace ob
