/*
 * Builds flat, evenly spaced grids, as bare points or as a ready mesh, for the damage tests to
 * deform.
 */
#pragma once

#include "platform/core/Math.h"
#include "platform/render/Mesh.h"

#include <memory>
#include <string>
#include <vector>

namespace damage_test {

// The vertices origin + i·step·axisA + j·step·axisB for i in 0..cellsA, j in 0..cellsB (i fastest).
inline std::vector<ob::Vector3> GridVertices(const ob::Vector3& origin, const ob::Vector3& axisA,
                                             const ob::Vector3& axisB, int cellsA, int cellsB, float step) {
    // Both ends are included: 2 by 1 cells give 3 * 2 = 6 vertices.
    std::vector<ob::Vector3> vertices;
    for (int j = 0; j <= cellsB; ++j) {
        for (int i = 0; i <= cellsA; ++i) {
            vertices.push_back(origin + axisA * (static_cast<float>(i) * step) +
                               axisB * (static_cast<float>(j) * step));
        }
    }
    return vertices;
}

// The same grid as a triangle mesh with computed normals and bounds.
inline std::shared_ptr<ob::Mesh> GridMesh(std::string name, const ob::Vector3& origin, const ob::Vector3& axisA,
                                          const ob::Vector3& axisB, int cellsA, int cellsB, float step) {
    auto mesh = std::make_shared<ob::Mesh>(std::move(name));
    mesh->SetVertices(GridVertices(origin, axisA, axisB, cellsA, cellsB, step));
    std::vector<uint32_t> triangles;
    // Index of a grid point in the order GridVertices writes them, i fastest: with cellsA = 2,
    // point (1, 1) is 1 * 3 + 1 = 4.
    auto at = [cellsA](int i, int j) { return static_cast<uint32_t>(j * (cellsA + 1) + i); };
    for (int j = 0; j < cellsB; ++j) {
        for (int i = 0; i < cellsA; ++i) {
            // Both triangles of a cell wind the same way, so swapping axisA and axisB turns the
            // surface over.
            triangles.insert(triangles.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            triangles.insert(triangles.end(), {at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)});
        }
    }
    mesh->SetTriangles(std::move(triangles));
    // Needs the vertices and triangles set above.
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

} // namespace damage_test
