/*
 * Records where an object has been as timed points, oldest first, and builds a strip from them.
 * Sample drops old points at the front and moves or adds the head at the back, so it relies on
 * `now` not going backwards. The points are world positions, which is why DrawMatrix is the
 * identity. Each change to the points raises the version that the bounds depend on.
 */
#include "platform/render/TrailRenderer.h"

#include "platform/core/Transform.h"
#include "platform/render/LineRenderer.h"

namespace ob {

// Copies the settings but not the points, so a copy starts with an empty trail.
TrailRenderer::TrailRenderer(const TrailRenderer& other)
    : Renderer(other), time(other.time), minVertexDistance(other.minVertexDistance), startWidth(other.startWidth),
      endWidth(other.endWidth), widthMultiplier(other.widthMultiplier), startColor(other.startColor),
      endColor(other.endColor), emitting(other.emitting) {}

void TrailRenderer::Clear() {
    points.clear();
    ++version;
}

Vector3 TrailRenderer::GetPosition(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= points.size()) {
        return Vector3(0.0f);
    }
    return points[static_cast<size_t>(index)].position;
}

void TrailRenderer::Sample(double now) {
    lastSample = now;
    size_t expired = 0;
    // Points are in order of birth, so the scan can stop at the first one still young enough.
    while (expired < points.size() && now - points[expired].birth > static_cast<double>(time)) {
        ++expired;
    }
    if (expired > 0) {
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(expired));
        ++version;
    }
    const Transform* t = GetTransform();
    if (!emitting || t == nullptr) {
        return;
    }
    Vector3 here = t->GetPosition();
    // The newest point follows the object until it is far enough from the one before to stay.
    if (points.size() >= 2 &&
        Vec3::Distance(points[points.size() - 2].position, points.back().position) < minVertexDistance) {
        // With a distance of 0.1 and samples at 0, 0.04, 0.08, 0.12 and 0.16, the head moves from
        // 0.04 to 0.08 to 0.12; there it stays, and 0.16 becomes the new head.
        points.back() = {here, now};
    } else if (points.empty() || Vec3::Distance(points.back().position, here) > 0.0f) {
        points.push_back({here, now});
    } else {
        // The object rests on a settled head, so nothing changed and the version stays.
        return;
    }
    ++version;
}

Bounds TrailRenderer::GetLocalBounds() const {
    Bounds box;
    if (points.empty()) {
        return box;
    }
    box.center = points[0].position;
    for (const Point& p : points) {
        box.Encapsulate(p.position);
    }
    // The points carry no width, so the box grows by the wider end.
    box.Expand(std::max(startWidth, endWidth) * widthMultiplier);
    return box;
}

const Matrix4x4& TrailRenderer::DrawMatrix() const {
    static const Matrix4x4 identity(1.0f);
    return identity;
}

bool TrailRenderer::BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const {
    (void)forward;
    if (points.size() < 2) {
        return false;
    }
    // Head first, so that t = 0 is the newest point (start width and colour).
    scratch.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        scratch[i] = points[points.size() - 1 - i].position;
    }
    BuildStripOf(*this, scratch.data(), scratch.size(), false, eye, out);
    return true;
}

} // namespace ob
