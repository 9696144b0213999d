/*
 * Stores a line's points and turns them into a ribbon of triangles that faces the eye.
 * BuildGeometry brings local points into world space before the strip is built, so DrawMatrix is
 * the identity; another matrix would transform them twice. Every accepted change to the points
 * raises version.
 */
#include "platform/render/LineRenderer.h"

#include "platform/core/Transform.h"

namespace ob {

void BuildStrip(const Vector3* points, size_t count, bool loop, const Vector3& eye,
                float (*width)(const void* owner, float t), Color (*color)(const void* owner, float t),
                const void* owner, ProceduralGeometry& out) {
    if (count < 2) {
        return;
    }
    // A loop repeats its first point at the end, so that the closing segment is drawn and t still
    // reaches 1: three points give t = 0, 1/3, 2/3 and 1.
    size_t total = loop ? count + 1 : count;
    auto at = [&](size_t i) -> const Vector3& { return points[i % count]; };
    auto base = static_cast<uint32_t>(out.vertices.size());
    for (size_t i = 0; i < total; ++i) {
        const Vector3& p = at(i);
        // Open ends stand in for their own missing neighbour, while a loop wraps around, so both
        // ends of the seam get the same tangent.
        Vector3 prev = i > 0 ? at(i - 1) : (loop ? at(count - 1) : p);
        Vector3 next = i + 1 < total ? at(i + 1) : (loop ? at(1) : p);
        Vector3 tangent = Vec3::Normalized(next - prev);
        Vector3 side = Vec3::Normalized(glm::cross(tangent, eye - p));
        // The cross product vanishes where the line points at the eye, so world up takes the place
        // of the eye direction.
        if (glm::length2(side) < 0.5f) {
            side = Vec3::Normalized(glm::cross(tangent, Vector3(0, 1, 0)));
        }
        float t = total > 1 ? static_cast<float>(i) / static_cast<float>(total - 1) : 0.0f;
        Vector3 half = side * (width(owner, t) * 0.5f);
        uint32_t c = PackColor(color(owner, t));
        out.vertices.push_back({p - half, Vector2(t, 1.0f), c});
        out.vertices.push_back({p + half, Vector2(t, 0.0f), c});
    }
    // Each point has two vertices: with base 0, segment 1 has a = 2 and the triangles 2,3,4 and
    // 3,5,4. base keeps the indices right when out already holds vertices.
    for (uint32_t i = 0; i + 1 < total; ++i) {
        uint32_t a = base + i * 2;
        out.indices.insert(out.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    }
}

void LineRenderer::SetPositionCount(int count) {
    count = std::max(count, 0);
    // Added points repeat the last one, so they give the line no extra length until they are set.
    Vector3 fill = positions.empty() ? Vector3(0.0f) : positions.back();
    positions.resize(static_cast<size_t>(count), fill);
    ++version;
}

void LineRenderer::SetPosition(int index, const Vector3& position) {
    if (index < 0 || static_cast<size_t>(index) >= positions.size()) {
        return;
    }
    positions[static_cast<size_t>(index)] = position;
    ++version;
}

Vector3 LineRenderer::GetPosition(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= positions.size()) {
        return Vector3(0.0f);
    }
    return positions[static_cast<size_t>(index)];
}

void LineRenderer::SetPositions(std::vector<Vector3> values) {
    positions = std::move(values);
    ++version;
}

const Transform* LineRenderer::BoundsTransform() const { return useWorldSpace ? nullptr : GetTransform(); }

Bounds LineRenderer::GetLocalBounds() const {
    Bounds box;
    if (positions.empty()) {
        return box;
    }
    // Starts at a point of the line, so that the box does not take in the default centre.
    box.center = positions[0];
    for (const Vector3& p : positions) {
        box.Encapsulate(p);
    }
    box.Expand(std::max(startWidth, endWidth) * widthMultiplier);
    return box;
}

const Matrix4x4& LineRenderer::DrawMatrix() const {
    static const Matrix4x4 identity(1.0f);
    return identity;
}

bool LineRenderer::BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const {
    (void)forward;
    if (positions.size() < 2) {
        return false;
    }
    const Vector3* points = positions.data();
    std::vector<Vector3> world;
    if (!useWorldSpace && GetTransform() != nullptr) {
        const Matrix4x4& m = GetTransform()->LocalToWorldMatrix();
        world.reserve(positions.size());
        for (const Vector3& p : positions) {
            world.push_back(MultiplyPoint(m, p));
        }
        points = world.data();
    }
    BuildStripOf(*this, points, positions.size(), loop, eye, out);
    return true;
}

} // namespace ob
