#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

// Map bundles come from a server or from a player's archive: every size, count and depth a loader
// reads is held to one of these before anything is allocated for it.
namespace ob::BundleLimits {

// A bundle file (also the plaintext of a protected one).
inline constexpr uint64_t MaxFileBytes = 500ull * 1024ull * 1024ull;
// The JSON of a Resource file or a Scene document.
inline constexpr uint64_t MaxJsonBytes = 64ull * 1024ull * 1024ull;
// Arrays and objects inside one another; scanned before parsing, so no parser recursion runs deeper.
inline constexpr int MaxJsonDepth = 64;
// Entries of any one Resource table (buffer views, accessors, meshes, materials, images, textures).
inline constexpr size_t MaxTableEntries = 65536;
// Primitives (submeshes) of one mesh.
inline constexpr size_t MaxPrimitivesPerMesh = 256;
// Vertices of one mesh (all its primitives together); 4 Mi vertices is a whole map's road network.
inline constexpr uint64_t MaxVerticesPerMesh = 4ull * 1024ull * 1024ull;
// Indices of one mesh: three per triangle, four triangles per vertex at most on ordinary meshes.
inline constexpr uint64_t MaxIndicesPerMesh = 12ull * MaxVerticesPerMesh;
// Width and height of one texture.
inline constexpr int MaxTextureSize = 4096;
// Decoded texture pixels of one Resource file together (RGBA8: 512 MiB).
inline constexpr uint64_t MaxTotalTexturePixels = 128ull * 1024ull * 1024ull;
// Objects of one Scene document.
inline constexpr size_t MaxObjects = 100000;
// Parent links from any object up to its root.
inline constexpr int MaxHierarchyDepth = 128;
// Components of one object.
inline constexpr size_t MaxComponentsPerObject = 64;
// Scene paths one Scene document lists.
inline constexpr size_t MaxScenePaths = 64;
// Names, tags, item names and scene paths, in bytes.
inline constexpr size_t MaxNameBytes = 1024;
// Every number of either file; larger ones would turn into infinities in the engine's floats.
inline constexpr double MaxMagnitude = FLT_MAX;

} // namespace ob::BundleLimits
