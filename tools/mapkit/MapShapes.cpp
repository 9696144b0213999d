/*
 * Turns a shape description into render triangles, collision triangles or bare corner points.
 * Faces is the common source: it lists the shape's flat faces as corner loops with outward
 * normals, and Fan cuts a loop into triangles wound to agree with the normal. ShapeMesh gives each
 * triangle corner a vertex of its own, whereas ShapeCollision shares equal positions through an
 * index. A new kind therefore needs its name in ParseShapeKind and its faces in Faces, and the
 * three outputs follow.
 */
#include "mapkit/MapShapes.h"

#include <cmath>
#include <map>

namespace ob::mapkit {

// The match is exact and case-sensitive; on failure `out` keeps the value it had.
bool ParseShapeKind(std::string_view name, ShapeKind& out) {
    const std::pair<std::string_view, ShapeKind> kinds[] = {{"box", ShapeKind::Box},
                                                            {"plane", ShapeKind::Plane},
                                                            {"ramp", ShapeKind::Ramp},
                                                            {"cylinder", ShapeKind::Cylinder}};
    for (const auto& [text, kind] : kinds) {
        if (name == text) {
            out = kind;
            return true;
        }
    }
    return false;
}

namespace {

// Convex faces of a shape, each a corner loop in any order of winding plus its outward normal.
struct Face {
    std::vector<Vector3> corners;
    Vector3 normal;
};

std::vector<Face> Faces(const ShapeDesc& shape) {
    Vector3 h = shape.size * 0.5f;
    std::vector<Face> faces;
    switch (shape.kind) {
    case ShapeKind::Plane:
        faces.push_back({{{-h.x, 0, -h.z}, {-h.x, 0, h.z}, {h.x, 0, h.z}, {h.x, 0, -h.z}}, {0, 1, 0}});
        break;
    case ShapeKind::Box: {
        for (int axis = 0; axis < 3; ++axis) {
            for (float sign : {-1.0f, 1.0f}) {
                // The other two axes in cyclic order: for axis 1 (y), u is 2 (z) and v is 0 (x).
                int u = (axis + 1) % 3;
                int v = (axis + 2) % 3;
                Face face;
                face.normal = Vector3(0);
                face.normal[axis] = sign;
                // Read together, the two tables walk round the square: (-1,-1), (-1,1), (1,1),
                // (1,-1). Fan relies on neighbours in the list being neighbours on the face.
                const float du[] = {-1, -1, 1, 1};
                const float dv[] = {-1, 1, 1, -1};
                for (int i = 0; i < 4; ++i) {
                    Vector3 p;
                    p[axis] = sign * h[axis];
                    p[u] = du[i] * h[u];
                    p[v] = dv[i] * h[v];
                    face.corners.push_back(p);
                }
                faces.push_back(face);
            }
        }
        break;
    }
    case ShapeKind::Ramp: {
        Vector3 a{-h.x, -h.y, -h.z}, b{h.x, -h.y, -h.z}, c{h.x, -h.y, h.z}, d{-h.x, -h.y, h.z};
        Vector3 e{h.x, h.y, h.z}, f{-h.x, h.y, h.z};
        faces.push_back({{a, b, c, d}, {0, -1, 0}});
        faces.push_back({{c, d, f, e}, {0, 0, 1}});
        // The slope runs along (0, size.y, size.z), and (0, size.z, -size.y) is perpendicular to
        // it, pointing up and back towards -z. For a height of 3 and a length of 4 the normal is
        // (0, 0.8, -0.6).
        faces.push_back({{a, b, e, f}, glm::normalize(Vector3(0, shape.size.z, -shape.size.y))});
        faces.push_back({{a, d, f}, {-1, 0, 0}});
        faces.push_back({{b, c, e}, {1, 0, 0}});
        break;
    }
    case ShapeKind::Cylinder: {
        // Fewer than three sides would enclose no volume, so smaller values, zero and negatives
        // included, are raised to 3.
        int n = std::max(3, shape.segments);
        std::vector<Vector3> top, bottom;
        for (int i = 0; i < n; ++i) {
            float angle = 2.0f * Mathf::Pi * static_cast<float>(i) / static_cast<float>(n);
            float x = std::sin(angle) * h.x;
            // The radius is h.x on both axes, which keeps the section round; size.z has no effect
            // on a cylinder.
            float z = std::cos(angle) * h.x;
            top.push_back({x, h.y, z});
            bottom.push_back({x, -h.y, z});
        }
        faces.push_back({top, {0, 1, 0}});
        faces.push_back({bottom, {0, -1, 0}});
        for (int i = 0; i < n; ++i) {
            // Wraps the last side back to corner 0, reusing its stored point. Computing it again
            // at a full turn could differ by rounding and leave ShapeCollision with two positions
            // for one corner.
            int j = (i + 1) % n;
            // The normal points through the middle of the side, half a step past corner i: with
            // four sides, side 0 spans 0 to 90 degrees and faces 45.
            float mid = 2.0f * Mathf::Pi * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
            faces.push_back({{bottom[i], bottom[j], top[j], top[i]}, {std::sin(mid), 0, std::cos(mid)}});
        }
        break;
    }
    }
    return faces;
}

// Triangles of a convex face as a fan, each turned so that it is clockwise seen from the normal's
// side: in the engine's left-handed space that is the side (b - a) x (c - a) points to.
void Fan(const Face& face, std::vector<std::array<Vector3, 3>>& out) {
    // A loop of n corners gives n - 2 triangles, all sharing corner 0. Writing the test as i + 1 <
    // size avoids an unsigned underflow for an empty loop.
    for (size_t i = 1; i + 1 < face.corners.size(); ++i) {
        Vector3 a = face.corners[0], b = face.corners[i], c = face.corners[i + 1];
        if (glm::dot(glm::cross(b - a, c - a), face.normal) < 0.0f) {
            std::swap(b, c);
        }
        out.push_back({a, b, c});
    }
}

} // namespace

Mesh ShapeMesh(const ShapeDesc& shape) {
    Mesh mesh;
    std::vector<uint32_t> indices;
    for (const Face& face : Faces(shape)) {
        std::vector<std::array<Vector3, 3>> triangles;
        Fan(face, triangles);
        // uv from the two axes the face spreads along most.
        Vector3 n = glm::abs(face.normal);
        // Picks the axis the normal leans on most, the lower axis winning a tie; the other two
        // become uv. The top of a box has normal (0, 1, 0), so drop is 1 and uv is (x, z).
        int drop = n.x >= n.y && n.x >= n.z ? 0 : (n.y >= n.z ? 1 : 2);
        for (const auto& triangle : triangles) {
            for (const Vector3& p : triangle) {
                // Taken before the push, so it is the index of the vertex about to be added. No
                // vertex is shared, so a box has 36 of them and neighbouring faces keep their own
                // normals.
                indices.push_back(static_cast<uint32_t>(mesh.vertices.size()));
                mesh.vertices.push_back(p);
                mesh.normals.push_back(face.normal);
                mesh.uv.push_back(drop == 0 ? Vector2(p.z, p.y) : drop == 1 ? Vector2(p.x, p.z) : Vector2(p.x, p.y));
            }
        }
    }
    mesh.SetTriangles(std::move(indices), 0, true);
    return mesh;
}

CollisionMesh ShapeCollision(const ShapeDesc& shape) {
    CollisionMesh mesh;
    auto key = [](const Vector3& p) { return std::array<float, 3>{p.x, p.y, p.z}; };
    std::map<std::array<float, 3>, uint32_t> index;
    for (const Face& face : Faces(shape)) {
        std::vector<std::array<Vector3, 3>> triangles;
        Fan(face, triangles);
        for (const auto& triangle : triangles) {
            for (const Vector3& p : triangle) {
                // Emplace leaves an existing entry alone, so a repeated corner gets its first
                // index back. Only exactly equal coordinates merge, which works because Faces
                // builds a corner from the same values on each face it belongs to; a box ends with
                // 8 positions and 36 indices.
                auto [at, added] = index.emplace(key(p), static_cast<uint32_t>(mesh.positions.size()));
                if (added) {
                    mesh.positions.push_back(p);
                }
                mesh.indices.push_back(at->second);
            }
        }
    }
    return mesh;
}

// A corner is repeated for each face that meets there: a box returns 24 points, its 8 corners
// three times over.
std::vector<Vector3> ShapeCorners(const ShapeDesc& shape) {
    std::vector<Vector3> corners;
    for (const Face& face : Faces(shape)) {
        corners.insert(corners.end(), face.corners.begin(), face.corners.end());
    }
    return corners;
}

} // namespace ob::mapkit
