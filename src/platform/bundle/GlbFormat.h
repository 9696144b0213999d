#pragma once

#include <cstddef>
#include <cstdint>

// The numbers of the glTF 2.0 binary container and of the parts of glTF a Resource file uses.
namespace ob::GlbFormat {

inline constexpr uint32_t Magic = 0x46546C67; // "glTF", little-endian
inline constexpr uint32_t ContainerVersion = 2;
inline constexpr uint32_t ChunkJson = 0x4E4F534A; // "JSON"
inline constexpr uint32_t ChunkBin = 0x004E4942;  // "BIN\0"
inline constexpr size_t HeaderBytes = 12;
inline constexpr size_t ChunkHeaderBytes = 8;
inline constexpr const char* GltfVersion = "2.0";

// Accessor component types.
inline constexpr uint32_t UnsignedByte = 5121;
inline constexpr uint32_t UnsignedShort = 5123;
inline constexpr uint32_t UnsignedInt = 5125;
inline constexpr uint32_t Float = 5126;
// Primitive mode.
inline constexpr uint64_t Triangles = 4;

} // namespace ob::GlbFormat
