#pragma once

#include "platform/render/Gradient.h"
#include "platform/render/Renderer.h"

#include <vector>

namespace ob {

// A strip through a list of points, turned to face the camera, its width and colour interpolated from
// start to end. Points are in world space, or in the object's space when useWorldSpace is false.
class LineRenderer final : public Renderer {
    OB_COMPONENT(LineRenderer)

    LineRenderer() = default;
    LineRenderer(const LineRenderer& other) = default;

    bool useWorldSpace = true;
    // Joins the last point back to the first.
    bool loop = false;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    float widthMultiplier = 1.0f;
    Color startColor = Color::White();
    Color endColor = Color::White();

    int GetPositionCount() const { return static_cast<int>(positions.size()); }
    // Grows with copies of the last point (or the origin) and shrinks from the end.
    void SetPositionCount(int count);
    void SetPosition(int index, const Vector3& position);
    Vector3 GetPosition(int index) const;
    void SetPositions(std::vector<Vector3> values);
    const std::vector<Vector3>& GetPositions() const { return positions; }

    Bounds GetLocalBounds() const override;
    Kind GetKind() const override { return Kind::Procedural; }
    bool BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const override;
    const Matrix4x4& DrawMatrix() const override;

protected:
    uint64_t LocalBoundsVersion() const override { return version; }
    const Transform* BoundsTransform() const override;

private:
    std::vector<Vector3> positions;
    uint64_t version = 1;
};

// Builds a camera-facing strip through world points with per-point width and colour; shared by lines and
// trails.
void BuildStrip(const Vector3* points, size_t count, bool loop, const Vector3& eye,
                float (*width)(const void* owner, float t), Color (*color)(const void* owner, float t),
                const void* owner, ProceduralGeometry& out);

// The same for a strip renderer whose width and colour run from its start to its end values
// (startWidth, endWidth, widthMultiplier, startColor, endColor), as lines and trails have.
template <typename Strip>
void BuildStripOf(const Strip& strip, const Vector3* points, size_t count, bool loop, const Vector3& eye,
                  ProceduralGeometry& out) {
    BuildStrip(
        points, count, loop, eye,
        [](const void* o, float t) {
            auto* self = static_cast<const Strip*>(o);
            return Mathf::LerpUnclamped(self->startWidth, self->endWidth, t) * self->widthMultiplier;
        },
        [](const void* o, float t) {
            auto* self = static_cast<const Strip*>(o);
            const Color& a = self->startColor;
            const Color& b = self->endColor;
            return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
        },
        &strip, out);
}

} // namespace ob
