/*
 * Builds four simple meshes in memory, each returned as a new shared mesh. A builder fills
 * positions, normals and uv in step, one entry of each per vertex, and collects triangle indices
 * in a local list. Cube and Quad do this through AddQuad, while Plane and Sphere walk a grid of
 * points and then join neighbouring points cell by cell. All of them end in Finish, which must
 * come last because tangents are worked out from the completed arrays.
 */
#include "platform/render/Primitives.h"

#include <algorithm>

namespace ob::Primitives {

namespace {
// Two triangles over corners 0..3 laid out as (-u,-v), (+u,-v), (+u,+v), (-u,+v) with cross(u, v)
// along the face's normal: that order is clockwise seen from the front.
void AddQuad(Mesh& mesh, std::vector<uint32_t>& indices, const Vector3& centre, const Vector3& u, const Vector3& v,
             const Vector3& normal) {
    // Indices count from the vertices already in the mesh, so several quads can share it: a second
    // quad starts at base 4 and adds 4, 5, 6 and 4, 6, 7.
    auto base = static_cast<uint32_t>(mesh.vertices.size());
    const Vector2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Vector2& c : corners) {
        // u and v are half edges, since the corners lie at -1 and +1 of each.
        mesh.vertices.push_back(centre + u * c.x + v * c.y);
        mesh.normals.push_back(normal);
        mesh.uv.push_back({(c.x + 1.0f) * 0.5f, (c.y + 1.0f) * 0.5f});
    }
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

std::shared_ptr<Mesh> Finish(std::shared_ptr<Mesh> mesh, std::vector<uint32_t> indices) {
    mesh->SetTriangles(std::move(indices), 0, true);
    mesh->RecalculateTangents();
    return mesh;
}
} // namespace

std::shared_ptr<Mesh> Cube(float size) {
    auto mesh = std::make_shared<Mesh>("Cube");
    std::vector<uint32_t> indices;
    // Half the edge is both the distance of a face from the origin and its reach along u and v, so
    // neighbouring faces meet exactly at the cube's edges.
    float h = size * 0.5f;
    struct Face {
        Vector3 n, u, v;
    };
    // cross(u, v) == n for each face.
    const Face faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Face& f : faces) {
        AddQuad(*mesh, indices, f.n * h, f.u * h, f.v * h, f.n);
    }
    return Finish(mesh, std::move(indices));
}

std::shared_ptr<Mesh> Plane(float size, int segments) {
    // At least one cell keeps the divisions below away from zero. The upper limit gives 1025 *
    // 1025 = 1050625 vertices, well inside the index type.
    segments = std::clamp(segments, 1, 1024);
    auto mesh = std::make_shared<Mesh>("Plane");
    // Vertices in a row outnumber cells by one, and this is also the step from one row to the
    // next: 2 segments give rows of 3 and 9 vertices.
    int row = segments + 1;
    for (int j = 0; j <= segments; ++j) {
        for (int i = 0; i <= segments; ++i) {
            float fx = static_cast<float>(i) / static_cast<float>(segments);
            float fz = static_cast<float>(j) / static_cast<float>(segments);
            mesh->vertices.push_back({(fx - 0.5f) * size, 0.0f, (fz - 0.5f) * size});
            mesh->normals.push_back({0, 1, 0});
            // v runs against z, so the +Z edge of the plane has v = 0.
            mesh->uv.push_back({fx, 1.0f - fz});
        }
    }
    std::vector<uint32_t> indices;
    for (int j = 0; j < segments; ++j) {
        for (int i = 0; i < segments; ++i) {
            auto p00 = static_cast<uint32_t>(j * row + i);
            uint32_t p10 = p00 + 1;
            auto p01 = static_cast<uint32_t>(p00 + static_cast<uint32_t>(row));
            uint32_t p11 = p01 + 1;
            // With 2 segments the first cell gives 0, 3, 4 and 0, 4, 1. Going along +Z before +X
            // makes the cross product of the edges point to +Y, like the normals.
            indices.insert(indices.end(), {p00, p01, p11, p00, p11, p10});
        }
    }
    return Finish(mesh, std::move(indices));
}

std::shared_ptr<Mesh> Sphere(float radius, int segments) {
    segments = std::clamp(segments, 4, 256);
    int rings = std::max(segments / 2, 2);
    auto mesh = std::make_shared<Mesh>("Sphere");
    for (int r = 0; r <= rings; ++r) {
        float theta = Mathf::Pi * static_cast<float>(r) / static_cast<float>(rings);
        // The last column repeats the positions of the first, so that u can end at 1 instead of
        // running back to 0 across the closing cells.
        for (int s = 0; s <= segments; ++s) {
            float phi = 2.0f * Mathf::Pi * static_cast<float>(s) / static_cast<float>(segments);
            // theta starts at the +Y pole, and the vector has unit length, so it serves as the
            // normal and, scaled, as the position.
            Vector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            mesh->vertices.push_back(n * radius);
            mesh->normals.push_back(n);
            mesh->uv.push_back({static_cast<float>(s) / static_cast<float>(segments),
                                static_cast<float>(r) / static_cast<float>(rings)});
        }
    }
    std::vector<uint32_t> indices;
    auto at = [&](int r, int s) { return static_cast<uint32_t>(r * (segments + 1) + s); };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        const Vector3& pa = mesh->vertices[a];
        Vector3 n = glm::cross(mesh->vertices[b] - pa, mesh->vertices[c] - pa);
        // The points of a pole's ring coincide, so one triangle of each cell there has no area and
        // is dropped.
        if (glm::length2(n) < 1e-12f) {
            return;
        }
        // Outward is front: flip any triangle the loop produced the other way round.
        if (glm::dot(n, pa + mesh->vertices[b] + mesh->vertices[c]) < 0.0f) {
            // The sphere is centred on the origin, so the sum of the three corners points outward,
            // and a negative dot product means the triangle faces inward.
            std::swap(b, c);
        }
        indices.insert(indices.end(), {a, b, c});
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            add(at(r, s), at(r + 1, s), at(r + 1, s + 1));
            add(at(r, s), at(r + 1, s + 1), at(r, s + 1));
        }
    }
    return Finish(mesh, std::move(indices));
}

std::shared_ptr<Mesh> Quad(float size) {
    auto mesh = std::make_shared<Mesh>("Quad");
    std::vector<uint32_t> indices;
    float h = size * 0.5f;
    // Facing -Z: u = +X, v = -Y gives cross(u, v) = -Z; uv (0, 0) lands on the top-left corner.
    AddQuad(*mesh, indices, Vector3(0.0f), Vector3(h, 0, 0), Vector3(0, -h, 0), Vector3(0, 0, -1));
    return Finish(mesh, std::move(indices));
}

} // namespace ob::Primitives
