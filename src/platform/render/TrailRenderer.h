#pragma once

#include "platform/render/Renderer.h"

#include <vector>

namespace ob {

// A strip left behind a moving object: a point is added each frame the object has moved
// minVertexDistance from the last one, and points older than `time` seconds (game time) fade out and
// are dropped. The render system samples every live trail once a frame after LateUpdate.
class TrailRenderer final : public Renderer {
    OB_COMPONENT(TrailRenderer)

    TrailRenderer() = default;
    TrailRenderer(const TrailRenderer& other);

    // Lifetime of a point, in seconds.
    float time = 5.0f;
    float minVertexDistance = 0.1f;
    float startWidth = 0.1f;
    float endWidth = 0.0f;
    float widthMultiplier = 1.0f;
    // Colour at the head (newest point) and at the tail.
    Color startColor = Color::White();
    Color endColor = Color(1, 1, 1, 0);
    // While false, no new points are added (old ones still expire).
    bool emitting = true;

    // Drops every point.
    void Clear();
    int PositionCount() const { return static_cast<int>(points.size()); }
    Vector3 GetPosition(int index) const;
    // Adds or moves the head point for the object's position at game time `now`, drops expired points.
    void Sample(double now);

    Bounds GetLocalBounds() const override;
    Kind GetKind() const override { return Kind::Procedural; }
    bool BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const override;
    const Matrix4x4& DrawMatrix() const override;

protected:
    uint64_t LocalBoundsVersion() const override { return version; }
    const Transform* BoundsTransform() const override { return nullptr; }

private:
    struct Point {
        Vector3 position;
        double birth;
    };
    std::vector<Point> points;
    mutable std::vector<Vector3> scratch;
    double lastSample = 0.0;
    uint64_t version = 1;
};

} // namespace ob
