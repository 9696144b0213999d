#pragma once

#include <cstdint>

namespace ob {
class Material;
class Mesh;
} // namespace ob

// The run-time memory size of a recorded copy, booked when the copy is made. The renderer keeps no
// size of its own yet, so the size is counted from the CPU arrays the copy holds (a GPU copy made
// when it is drawn is about as large again, and is not counted).
namespace ReplayResourceMeasure {
int64_t MeshBytes(const ob::Mesh& mesh);
int64_t MaterialBytes(const ob::Material& material);
} // namespace ReplayResourceMeasure
