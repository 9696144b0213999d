#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ob {
class Mesh;
struct CollisionMesh;
} // namespace ob

// Generated car geometry: bodies made of extruded side profiles whose faces are cut into cells of
// about CellSize, each cell handed to one part mesh, and the wheel model. Lengths in metres, in the
// car's space (+X right, +Y up, +Z forward).
namespace CarMesh {

// Panel cells: dense enough that a dent anywhere on a panel finds vertices to move, coarse enough
// that a dent stays cheap.
inline constexpr float CellSize = 0.12f;

// A convex side profile (z, y) extruded across x from centreX - halfWidth to centreX + halfWidth.
struct Prism {
    std::vector<ob::Vector2> profile;
    float halfWidth = 0.9f;
    float centreX = 0.0f;
};

// One cell of a prism face, as the classifier sees it.
struct Cell {
    // Side faces are the two profile-shaped ends (normal ±X); caps run along the profile's edges.
    bool side = false;
    ob::Vector3 centre{0.0f};
    // Outward face normal.
    ob::Vector3 normal{0.0f};
    // The cell touches the face's outline (pillars, roof rails and panel edges are made of these).
    bool border = false;
    // Column of a side-face cell from the front (0) backwards; -1 on caps.
    int column = -1;
};

// Where a cell goes: a part and its submesh; a negative part drops the cell (a hidden face).
struct Slot {
    int part = -1;
    int submesh = 0;
};

using Classifier = std::function<Slot(const Cell&)>;

// Metres of panel one texture tile covers: a damage texture covers about a door, before its random tiling.
inline constexpr float UvTileSize = 1.0f;

// Texture coordinates for flat-shaded faces: each vertex projected onto the car-space plane most
// square to its normal, in tiles of UvTileSize. One per vertex (zero where a normal is missing).
std::vector<ob::Vector2> PlanarUVs(const std::vector<ob::Vector3>& vertices, const std::vector<ob::Vector3>& normals);

// Collects cells into part meshes. Each face keeps its own vertices, so normals stay flat and the
// car reads as panels; within a face a part shares the vertices of its neighbouring cells.
class Builder {
public:
    // Faces are cut into cells of about `cellSize` metres.
    Builder(int partCount, int submeshCount, float cellSize = CellSize);

    // Cuts the prism's faces into cells and hands each to the part the classifier names.
    void AddPrism(const Prism& prism, const Classifier& classify);
    // The part's mesh with normals, planar texture coordinates and bounds; null when no cell went to the part.
    std::shared_ptr<ob::Mesh> Build(int part, const std::string& name) const;
    int VertexCount(int part) const { return static_cast<int>(parts[static_cast<size_t>(part)].vertices.size()); }

private:
    struct Part {
        std::vector<ob::Vector3> vertices;
        std::vector<std::vector<uint32_t>> submeshes;
    };
    // Adds the quad a-b-c-d (face-local vertex ids, wound outwards) to the slot's part.
    void Quad(const Slot& slot, const std::vector<ob::Vector3>& face, std::vector<std::vector<int>>& remap, uint32_t a,
              uint32_t b, uint32_t c, uint32_t d);

    std::vector<Part> parts;
    int submeshCount;
    float cellSize;
};

// A closed, welded collision shell around the prisms with at most `maximumVertices` vertices: faces
// are cut as coarsely as the budget asks (never finer than CellSize), so that a convex collider
// cooked from it stays cheap to rebuild yet has vertices across every face for a dent to move.
// Null without a usable prism.
std::shared_ptr<ob::CollisionMesh> ConvexShell(const std::vector<Prism>& prisms, int maximumVertices);

// The inner side of a panel: the same vertices and texture coordinates with every face turned
// round and the normals reversed, all in one submesh. Null for a mesh without triangles.
std::shared_ptr<ob::Mesh> InnerSide(const ob::Mesh& panel, const std::string& name);

// The wheel model about its axle (X): submesh 0 the tyre (tread and sidewalls), submesh 1 the rim.
std::shared_ptr<ob::Mesh> Wheel(float radius, float width);

// The z extent (low, high) of a convex profile of (z, y) points along the line at height y; zero
// when the line misses it.
ob::Vector2 ProfileSpan(const std::vector<ob::Vector2>& points, float y);

} // namespace CarMesh
