/*
 * Turns convex side profiles into car panel meshes and collision shells, and builds the wheel
 * model. Builder::AddPrism cuts a prism's two ends and the strips along its profile edges into
 * grids, asks the classifier where each cell belongs and passes it to Quad, which copies the
 * vertices it needs into that part. Build then makes a mesh from what a part has collected, so
 * prisms have to be added before it is called. ConvexShell runs the same path with one part and
 * welds the result by position. InnerSide and Wheel work without the Builder: one turns a finished
 * panel round, the other lays out rings about the X axis.
 */
#include "vehicle/templates/CarMesh.h"

#include "platform/physics/CollisionMesh.h"
#include "platform/render/Mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace {

// Rounds up, so a cell comes out no longer than cellSize, within the tolerance. The small
// subtraction stops rounding noise from adding a cell to an exact multiple: 0.24 over 0.12 gives
// 2, while 0.25 over 0.12 gives 3. The minimum of 1 keeps the callers' divisions by the cell count
// valid for a zero length.
int Cells(float length, float cellSize) { return std::max(1, static_cast<int>(std::ceil(length / cellSize - 1e-4f))); }

} // namespace

namespace CarMesh {

// Intersects the line with each edge in turn and keeps the smallest and largest z found. Points
// store z in x and height in y, and the result does the same with low in x and high in y. The
// profile must be convex, because a gap between two stretches at the same height would be bridged.
ob::Vector2 ProfileSpan(const std::vector<ob::Vector2>& points, float y) {
    float low = std::numeric_limits<float>::max();
    float high = std::numeric_limits<float>::lowest();
    for (size_t i = 0; i < points.size(); ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % points.size()];
        const float lo = std::min(a.y, b.y);
        const float hi = std::max(a.y, b.y);
        // The slack keeps a row that lies on the top or bottom corner from being missed through
        // rounding.
        if (y < lo - 1e-5f || y > hi + 1e-5f) {
            continue;
        }
        // A level edge would divide by almost zero below, so both of its ends count instead.
        if (hi - lo < 1e-5f) {
            low = std::min({low, a.x, b.x});
            high = std::max({high, a.x, b.x});
            continue;
        }
        // For an edge from (1.0, 0.5) to (0.6, 0.9), y = 0.7 is halfway and gives z = 0.8. The
        // clamp stops a y admitted by the slack from running past the end of the edge.
        const float z = a.x + (b.x - a.x) * std::clamp((y - a.y) / (b.y - a.y), 0.0f, 1.0f);
        low = std::min(low, z);
        high = std::max(high, z);
    }
    // low stays above high when no edge was hit, which is also how an empty profile ends up as
    // zero.
    return low <= high ? ob::Vector2(low, high) : ob::Vector2(0.0f);
}

// Out-of-range arguments are raised to usable values: at least one submesh, so Quad's clamp has a
// valid range, and cells of at least 0.01 m, so Cells cannot divide by zero.
Builder::Builder(int partCount, int submeshCount, float cellSize)
    : submeshCount(std::max(submeshCount, 1)), cellSize(std::max(cellSize, 0.01f)) {
    parts.resize(static_cast<size_t>(std::max(partCount, 0)));
    for (Part& part : parts) {
        // The parameter hides the member of the same name, and only the member has the minimum
        // applied.
        part.submeshes.resize(static_cast<size_t>(this->submeshCount));
    }
}

// remap holds, for each part, the part's vertex index for every vertex of the current face, or -1
// while unused. A vertex is copied on first use, so neighbouring cells of one part share it, and a
// part receives no vertices from cells that went elsewhere.
void Builder::Quad(const Slot& slot, const std::vector<ob::Vector3>& face, std::vector<std::vector<int>>& remap,
                   uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Returns before any vertex is copied, so a dropped cell leaves nothing behind.
    if (slot.part < 0 || slot.part >= static_cast<int>(parts.size())) {
        return;
    }
    Part& part = parts[static_cast<size_t>(slot.part)];
    std::vector<int>& ids = remap[static_cast<size_t>(slot.part)];
    // An empty table means this is the part's first cell on this face. The table is sized here, so
    // the face must have all its vertices before the first Quad call.
    if (ids.empty()) {
        ids.assign(face.size(), -1);
    }
    auto id = [&](uint32_t local) {
        int& known = ids[local];
        if (known < 0) {
            known = static_cast<int>(part.vertices.size());
            part.vertices.push_back(face[local]);
        }
        return static_cast<uint32_t>(known);
    };
    const uint32_t ia = id(a), ib = id(b), ic = id(c), iface = id(d);
    const int submesh = std::clamp(slot.submesh, 0, submeshCount - 1);
    // Both triangles share the a-c diagonal and run against the a-b-c-d order: ids 0, 1, 2, 3
    // become 0, 2, 1 and 0, 3, 2. Callers choose their corner order with this reversal in mind.
    part.submeshes[static_cast<size_t>(submesh)].insert(part.submeshes[static_cast<size_t>(submesh)].end(),
                                                        {ia, ic, ib, ia, iface, ic});
}

// Adds to whatever the parts already hold, so several prisms can build up one part. The classifier
// is called once per cell, before the cell's geometry is stored.
void Builder::AddPrism(const Prism& prism, const Classifier& classify) {
    const std::vector<ob::Vector2>& points = prism.profile;
    const size_t n = points.size();
    if (n < 3) {
        return;
    }
    const float halfWidth = prism.halfWidth;
    float area = 0.0f;
    float front = points[0].x, rear = points[0].x;
    std::vector<float> corners;
    for (size_t i = 0; i < n; ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % n];
        // Sums to twice the signed area, of which only the sign is used. It is positive when the
        // outline runs counter-clockwise with z drawn to the right and y up.
        area += a.x * b.y - b.x * a.y;
        front = std::max(front, a.x);
        rear = std::min(rear, a.x);
        corners.push_back(a.y);
    }
    // Rows pass through every corner's height, so that between two rows the outline is straight and
    // the grid keeps the profile's exact shape.
    std::sort(corners.begin(), corners.end());
    // Heights closer than 0.1 mm become one row, which avoids sliver cells. This relies on the
    // sort above, since unique compares neighbours and b - a must not be negative.
    corners.erase(std::unique(corners.begin(), corners.end(), [](float a, float b) { return b - a < 1e-4f; }),
                  corners.end());
    // Each band leaves out its upper end, which the next band or the final push supplies, so no
    // height appears twice. With 0.12 m cells, corners at 0.2, 0.5 and 0.74 give rows 0.2, 0.3,
    // 0.4, 0.5, 0.62 and 0.74.
    std::vector<float> rows;
    for (size_t i = 0; i + 1 < corners.size(); ++i) {
        const int cells = Cells(corners[i + 1] - corners[i], cellSize);
        for (int c = 0; c < cells; ++c) {
            rows.push_back(corners[i] + (corners[i + 1] - corners[i]) * static_cast<float>(c) / cells);
        }
    }
    rows.push_back(corners.back());
    // All rows get the same number of columns, taken from the profile's full length, so that they
    // join into a regular grid. Cells therefore narrow where the profile does, down to zero width
    // at a pointed corner.
    const int columns = Cells(front - rear, cellSize);
    std::vector<ob::Vector3> face;
    std::vector<std::vector<int>> remap(parts.size());
    // Clearing the tables makes Quad copy vertices afresh, which keeps faces from sharing any and
    // leaves the edges between them sharp.
    auto startFace = [&] {
        face.clear();
        for (auto& ids : remap) {
            ids.clear();
        }
    };

    for (float side : {-1.0f, 1.0f}) {
        startFace();
        for (float y : rows) {
            const ob::Vector2 span = ProfileSpan(points, y);
            for (int c = 0; c <= columns; ++c) {
                face.emplace_back(prism.centreX + side * halfWidth, y,
                                  span.x + (span.y - span.x) * static_cast<float>(c) / columns);
            }
        }
        // The grid runs forward along z and up along y; its winding follows the profile's on the +x side.
        const bool forward = (side > 0.0f) == (area > 0.0f);
        const auto stride = static_cast<uint32_t>(columns + 1);
        const auto lastRow = static_cast<uint32_t>(rows.size() - 2);
        for (uint32_t r = 0; r + 1 < rows.size(); ++r) {
            for (uint32_t c = 0; c < static_cast<uint32_t>(columns); ++c) {
                // a and b lie on the lower row, d and e above them. With 4 columns the stride is
                // 5, so row 1, column 2 gives a = 7, b = 8, d = 12 and e = 13.
                const uint32_t a = r * stride + c, b = a + 1, d = a + stride, e = d + 1;
                Cell cell;
                cell.side = true;
                cell.centre = (face[a] + face[b] + face[d] + face[e]) * 0.25f;
                cell.normal = {side, 0.0f, 0.0f};
                cell.border = r == 0 || r == lastRow || c == 0 || c + 1 == static_cast<uint32_t>(columns);
                cell.column = static_cast<int>(c);
                const Slot slot = classify(cell);
                if (forward) {
                    Quad(slot, face, remap, a, b, e, d);
                } else {
                    Quad(slot, face, remap, a, d, e, b);
                }
            }
        }
    }
    const int across = Cells(2.0f * halfWidth, cellSize);
    for (size_t i = 0; i < n; ++i) {
        const ob::Vector2 a = points[i];
        const ob::Vector2 b = points[(i + 1) % n];
        const ob::Vector2 d = b - a;
        // Skips repeated points, such as a last point equal to the first, which have no direction
        // to derive a normal from.
        if (glm::length(d) < 1e-5f) {
            continue;
        }
        // The edge turned by a right angle, on the side that faces out for the profile's
        // direction. A bottom edge running forward in a positive-area profile has d = (1, 0) and
        // gets (0, -1, 0), straight down.
        const ob::Vector3 normal =
            ob::Vec3::Normalized(area > 0.0f ? ob::Vector3(0.0f, -d.x, d.y) : ob::Vector3(0.0f, d.x, -d.y));
        const int along = Cells(glm::length(d), cellSize);
        startFace();
        for (int s = 0; s <= along; ++s) {
            const ob::Vector2 p = a + d * (static_cast<float>(s) / along);
            for (int k = 0; k <= across; ++k) {
                face.emplace_back(prism.centreX - halfWidth + 2.0f * halfWidth * static_cast<float>(k) / across, p.y,
                                  p.x);
            }
        }
        const auto stride = static_cast<uint32_t>(across + 1);
        for (uint32_t s = 0; s < static_cast<uint32_t>(along); ++s) {
            for (uint32_t k = 0; k < static_cast<uint32_t>(across); ++k) {
                const uint32_t c0 = s * stride + k, c1 = c0 + 1, c3 = c0 + stride, c2 = c3 + 1;
                Cell cell;
                cell.centre = (face[c0] + face[c1] + face[c2] + face[c3]) * 0.25f;
                cell.normal = normal;
                // On these strips the border means the two ends across x; the first and last cells
                // along the profile edge do not set it.
                cell.border = k == 0 || k + 1 == static_cast<uint32_t>(across);
                const Slot slot = classify(cell);
                if (area > 0.0f) {
                    Quad(slot, face, remap, c0, c3, c2, c1);
                } else {
                    Quad(slot, face, remap, c0, c1, c2, c3);
                }
            }
        }
    }
}

std::shared_ptr<ob::Mesh> Builder::Build(int part, const std::string& name) const {
    // The range tests come first so that the vertex lookup never indexes outside parts. An unknown
    // part gives null just as an empty one does.
    if (part < 0 || part >= static_cast<int>(parts.size()) || parts[static_cast<size_t>(part)].vertices.empty()) {
        return nullptr;
    }
    const Part& source = parts[static_cast<size_t>(part)];
    auto mesh = std::make_shared<ob::Mesh>(name);
    mesh->SetVertices(source.vertices);
    // Submeshes that received no cells are still set, so submesh numbers stay the ones the
    // classifier used.
    mesh->SetSubMeshCount(submeshCount);
    for (int s = 0; s < submeshCount; ++s) {
        mesh->SetTriangles(source.submeshes[static_cast<size_t>(s)], s);
    }
    mesh->RecalculateNormals();
    // Must follow RecalculateNormals, because the projection plane is picked from the normals.
    mesh->SetUVs(PlanarUVs(mesh->vertices, mesh->normals));
    mesh->RecalculateBounds();
    return mesh;
}

std::vector<ob::Vector2> PlanarUVs(const std::vector<ob::Vector3>& vertices, const std::vector<ob::Vector3>& normals) {
    std::vector<ob::Vector2> uvs(vertices.size(), ob::Vector2(0.0f));
    for (size_t i = 0; i < vertices.size() && i < normals.size(); ++i) {
        const ob::Vector3& v = vertices[i];
        const ob::Vector3 n = glm::abs(normals[i]);
        // Faces keep their own vertices, so each face takes the projection of its own normal.
        ob::Vector2 planar;
        // Ties go to x first and then to y, so a pane sloping at exactly 45 degrees between up and
        // forward is projected from above. The sign of the normal is ignored: left and right sides
        // both use (z, y).
        if (n.x >= n.y && n.x >= n.z) {
            planar = {v.z, v.y};
        } else if (n.y >= n.z) {
            planar = {v.x, v.z};
        } else {
            planar = {v.x, v.y};
        }
        uvs[i] = planar / UvTileSize;
    }
    return uvs;
}

// Every try rebuilds the whole shell from the prisms at one cell size, because vertices can only
// be counted after welding.
std::shared_ptr<ob::CollisionMesh> ConvexShell(const std::vector<Prism>& prisms, int maximumVertices) {
    // Each face of a prism keeps its own vertices; welding them by position gives the shell.
    auto build = [&prisms](float cellSize) {
        Builder builder(1, 1, cellSize);
        for (const Prism& prism : prisms) {
            builder.AddPrism(prism, [](const Cell&) { return Slot{0, 0}; });
        }
        std::shared_ptr<ob::Mesh> mesh = builder.Build(0, "shell");
        auto shell = std::make_shared<ob::CollisionMesh>();
        // An empty shell passes through the loop below and becomes null at the end.
        if (!mesh) {
            return shell;
        }
        // Millimetre keys: face grids meet on exactly computed edges, so this only merges true twins.
        std::map<std::tuple<long, long, long>, uint32_t> welded;
        std::vector<uint32_t> remap(mesh->vertices.size());
        for (size_t i = 0; i < mesh->vertices.size(); ++i) {
            const ob::Vector3& v = mesh->vertices[i];
            // Coordinates of 1.0 and 1.0004 both round to 1000 and weld. The first vertex to
            // arrive keeps its exact position for the whole group.
            const auto key =
                std::make_tuple(std::lround(v.x * 1000.0f), std::lround(v.y * 1000.0f), std::lround(v.z * 1000.0f));
            auto [found, added] = welded.emplace(key, static_cast<uint32_t>(shell->positions.size()));
            if (added) {
                shell->positions.push_back(v);
            }
            remap[i] = found->second;
        }
        const std::vector<uint32_t>& triangles = mesh->GetIndices(0);
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const uint32_t a = remap[triangles[t]], b = remap[triangles[t + 1]], c = remap[triangles[t + 2]];
            // Welding can collapse a triangle, for instance where a row shrinks to a point;
            // indices such as 4, 7, 7 enclose no area and are left out.
            if (a != b && b != c && a != c) {
                shell->indices.insert(shell->indices.end(), {a, b, c});
            }
        }
        return shell;
    };
    // Coarser cells until the shell fits its budget; a dozen tries span a factor of about 5.
    float cellSize = CellSize;
    std::shared_ptr<ob::CollisionMesh> shell = build(cellSize);
    // Twelve steps of 1.15 multiply to about 5.35, so the last try uses cells of about 0.64 m. The
    // loop ends there whatever the count is.
    for (int attempt = 0; attempt < 12 && static_cast<int>(shell->positions.size()) > maximumVertices; ++attempt) {
        cellSize *= 1.15f;
        shell = build(cellSize);
    }
    return shell->TriangleCount() > 0 ? shell : nullptr;
}

std::shared_ptr<ob::Mesh> InnerSide(const ob::Mesh& panel, const std::string& name) {
    std::vector<uint32_t> triangles = panel.GetAllIndices();
    if (triangles.size() < 3) {
        return nullptr;
    }
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        // Exchanging two corners reverses the winding, which turns the triangle to face the other
        // way.
        std::swap(triangles[t + 1], triangles[t + 2]);
    }
    // The panel's own normals are negated and not recalculated, so the shading matches the outside
    // vertex for vertex. They have to turn together with the winding, or the inside would be lit
    // as if it faced outwards.
    std::vector<ob::Vector3> normals = panel.normals;
    for (ob::Vector3& n : normals) {
        n = -n;
    }
    auto mesh = std::make_shared<ob::Mesh>(name);
    mesh->SetVertices(panel.vertices);
    mesh->SetNormals(std::move(normals));
    mesh->SetUVs(panel.uv);
    mesh->SetTriangles(std::move(triangles));
    mesh->RecalculateBounds();
    return mesh;
}

std::shared_ptr<ob::Mesh> Wheel(float radius, float width) {
    constexpr int Segments = 20;
    // Where the rim meets the sidewall, as a share of the radius.
    constexpr float RimShare = 0.62f;
    std::vector<ob::Vector3> vertices;
    std::vector<uint32_t> tyre, rim;
    const float h = width * 0.5f;
    // Adds Segments points around the axle, starting at the top, and returns the index of the
    // first. No closing point is added, so users wrap round with a modulo: after point 19 comes
    // point 0.
    auto ring = [&](float x, float r) {
        const auto first = static_cast<uint32_t>(vertices.size());
        for (int i = 0; i < Segments; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / Segments;
            vertices.emplace_back(x, std::cos(a) * r, std::sin(a) * r);
        }
        return first;
    };
    // Triangles between two rings, wound to face `outwards`.
    auto band = [&](std::vector<uint32_t>& into, uint32_t inner, uint32_t outer, bool flip) {
        for (uint32_t i = 0; i < Segments; ++i) {
            const uint32_t j = (i + 1) % Segments;
            // Both branches cover the same quad with opposite winding. Without flip, two
            // concentric rings face +x, which suits the right side; the left side needs the flip.
            if (flip) {
                into.insert(into.end(), {inner + i, outer + j, outer + i, inner + i, inner + j, outer + j});
            } else {
                into.insert(into.end(), {inner + i, outer + i, outer + j, inner + i, outer + j, inner + j});
            }
        }
    };
    uint32_t treadRings[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        const float x = s == 0 ? -h : h;
        const bool flip = s == 0;
        const auto centre = static_cast<uint32_t>(vertices.size());
        vertices.emplace_back(x, 0.0f, 0.0f);
        // The rim fan and the sidewall share this ring. They lie in the same plane, so sharing
        // does not bend the normals.
        const uint32_t rimRing = ring(x, radius * RimShare);
        const uint32_t outerRing = ring(x, radius);
        for (uint32_t i = 0; i < Segments; ++i) {
            const uint32_t a = rimRing + i, b = rimRing + (i + 1) % Segments;
            if (flip) {
                rim.insert(rim.end(), {centre, b, a});
            } else {
                rim.insert(rim.end(), {centre, a, b});
            }
        }
        band(tyre, rimRing, outerRing, flip);
        // The tread gets its own ring, so its normals point outwards and not along the axle.
        treadRings[s] = ring(x, radius);
    }
    // Runs after the loop because it joins a ring from each side. Here the two rings differ in x
    // and not in radius, and the flipped order makes the band face away from the axle.
    band(tyre, treadRings[0], treadRings[1], true);
    auto mesh = std::make_shared<ob::Mesh>("Wheel");
    mesh->SetVertices(std::move(vertices));
    mesh->SetSubMeshCount(2);
    mesh->SetTriangles(std::move(tyre), 0);
    mesh->SetTriangles(std::move(rim), 1);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

} // namespace CarMesh
