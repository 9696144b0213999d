#pragma once

#include "platform/render/Mesh.h"

#include <memory>

namespace ob {

// Simple meshes for built-in content, tools and tests, with normals, uv and tangents, front faces
// clockwise seen from outside (the engine's winding).
namespace Primitives {

// A cube of edge `size` centred on the origin, 24 vertices (flat faces).
std::shared_ptr<Mesh> Cube(float size = 1.0f);
// A square in the XZ plane facing +Y, `segments` cells a side (more vertices to dent).
std::shared_ptr<Mesh> Plane(float size = 10.0f, int segments = 1);
// A UV sphere of `radius` with `segments` around and segments/2 from pole to pole.
std::shared_ptr<Mesh> Sphere(float radius = 0.5f, int segments = 24);
// A quad in the XY plane facing -Z (towards a camera looking along +Z), for sprites and screens.
std::shared_ptr<Mesh> Quad(float size = 1.0f);

} // namespace Primitives

} // namespace ob
