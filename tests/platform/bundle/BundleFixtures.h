/*
 * Supplies tests with a small valid GLB held in memory and with the means to alter it. The GLB can
 * be split into parsed JSON and raw binary bytes, changed in either part and packed again with
 * fresh lengths, so a test reaches the check it aims at instead of failing on the container's
 * sizes. Tests compare against the names, counts and numbers set here, so a change to one has to
 * be followed there.
 */
#pragma once

#include "platform/bundle/GlbFormat.h"
#include "platform/bundle/ResourceWriter.h"
#include "platform/render/ImageCodec.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ob::test {

// A small Resource: a two-submesh box with a textured and a plain material, and a collision mesh.
inline std::vector<uint8_t> SmallResource() {
    ResourceWriter writer;
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Byte i holds i * 7 modulo 256: byte 5 is 35, and byte 63 is 441 - 256 = 185.
        pixels[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> png;
    std::string error;
    ImageCodec::EncodePng(pixels.data(), 4, 4, png, error);
    // The texture goes in first because the road material needs the index returned here; the kerb
    // material passes -1 and has no texture.
    int texture = writer.AddTexture("checker", png);
    int textured = writer.AddMaterial({"road", Color{0.5f, 0.5f, 0.5f, 1.0f}, 0.0f, 0.25f, {0, 0, 0, 1}, texture});
    int plain =
        writer.AddMaterial({"kerb", Color{1.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 0.75f, {0.1f, 0.2f, 0.3f, 1}, -1, true});
    Mesh mesh("block");
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}};
    mesh.normals = std::vector<Vector3>(6, Vector3(0, 0, 1));
    mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}};
    mesh.SetTriangles({0, 1, 2, 0, 2, 3}, 0, false);
    mesh.SetTriangles({0, 4, 5, 0, 5, 1}, 1, false);
    writer.AddMesh("block", mesh, {textured, plain});
    CollisionMesh collision;
    collision.positions = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}};
    collision.indices = {0, 1, 2};
    writer.AddCollisionMesh("block_collider", collision);
    return writer.Write();
}

// A GLB split into its JSON and its binary chunk, and packed again after a change.
struct GlbParts {
    nlohmann::json json;
    std::vector<uint8_t> bin;

    static GlbParts Split(const std::vector<uint8_t>& glb) {
        auto u32 = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, glb.data() + at, 4);
            return v;
        };
        GlbParts parts;
        // The file header takes 12 bytes and a chunk header 8, so the JSON text starts at byte 20.
        // With 100 bytes of JSON the next chunk header is at 120 and its data at 128.
        uint32_t jsonLength = u32(12);
        parts.json = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
        size_t binAt = 20 + jsonLength;
        if (binAt + 8 <= glb.size()) {
            uint32_t binLength = u32(binAt);
            parts.bin.assign(glb.begin() + static_cast<long>(binAt) + 8,
                             glb.begin() + static_cast<long>(binAt + 8 + binLength));
        }
        return parts;
    }

    // Takes the JSON as text so that a caller can pack what a json value would not carry
    // unchanged, such as the number 1e999.
    std::vector<uint8_t> Pack(const std::string& text) const {
        std::string padded = text;
        // GLB chunks end on a 4-byte boundary, and trailing spaces do not change the JSON.
        while (padded.size() % 4 != 0) {
            padded.push_back(' ');
        }
        std::vector<uint8_t> out;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        };
        put(GlbFormat::Magic);
        put(GlbFormat::ContainerVersion);
        // The total covers both headers: 12 bytes of JSON and 16 of binary give 12 + 8 + 12 + 8 +
        // 16 = 56.
        put(static_cast<uint32_t>(12 + 8 + padded.size() + (bin.empty() ? 0 : 8 + bin.size())));
        put(static_cast<uint32_t>(padded.size()));
        put(GlbFormat::ChunkJson);
        out.insert(out.end(), padded.begin(), padded.end());
        if (!bin.empty()) {
            put(static_cast<uint32_t>(bin.size()));
            put(GlbFormat::ChunkBin);
            out.insert(out.end(), bin.begin(), bin.end());
        }
        return out;
    }
    std::vector<uint8_t> Pack() const { return Pack(json.dump()); }
};

// "[[[[...]]]]" nested `depth` deep.
inline std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

} // namespace ob::test
