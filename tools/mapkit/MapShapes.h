#pragma once

#include "platform/core/Math.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/render/Mesh.h"

#include <string_view>
#include <vector>

namespace ob::mapkit {

enum class ShapeKind : uint8_t { Box, Plane, Ramp, Cylinder };
// False for a name that is none of "box", "plane", "ramp", "cylinder".
bool ParseShapeKind(std::string_view name, ShapeKind& out);

// A shape centred on its object's origin: a box of `size`; a plane of size.x by size.z facing +Y
// (size.y unused); a ramp rising along +Z from the floor at -z/2 to height size.y at +z/2 (its
// base centred like the box's); a cylinder along Y of diameter size.x and height size.y.
struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    Vector3 size{1.0f};
    // Sides of a cylinder.
    int segments = 16;
};

// Flat-shaded mesh with normals and uv (one metre of texture per metre), front faces clockwise seen
// from outside.
Mesh ShapeMesh(const ShapeDesc& shape);
// The same triangles without the duplicated corners of flat shading, for mesh colliders.
CollisionMesh ShapeCollision(const ShapeDesc& shape);
// Corner points of the shape in its own space (the preview projects them).
std::vector<Vector3> ShapeCorners(const ShapeDesc& shape);

} // namespace ob::mapkit
