/*
 * Turns a sprite, or a plain colour, into the mesh of an interface rectangle. Setters store a
 * value and mark the mesh dirty, and also the layout where the preferred size depends on that
 * value. OnPopulateMesh then fits the area to the sprite's proportions if asked and hands it to
 * Simple, Sliced or Filled. These work in local units with y pointing up, and the latter two fall
 * back to the single quad of Simple when there is nothing to slice or cut.
 */
#include "platform/ui/Image.h"

#include "platform/render/Texture2D.h"
#include "platform/ui/RectTransform.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ob {

void Image::SetSprite(std::shared_ptr<const Sprite> value) {
    // Compares the pointers, so setting the same sprite object again does not rebuild anything.
    if (value == sprite) {
        return;
    }
    sprite = std::move(value);
    SetAllDirty();
}

void Image::SetType(Type value) {
    if (value != type) {
        type = value;
        SetAllDirty();
    }
}

void Image::SetPreserveAspect(bool value) {
    if (value != preserveAspect) {
        preserveAspect = value;
        SetVerticesDirty();
    }
}

void Image::SetFillCenter(bool value) {
    if (value != fillCenter) {
        fillCenter = value;
        SetVerticesDirty();
    }
}

void Image::SetFillMethod(FillMethod value) {
    if (value != fillMethod) {
        fillMethod = value;
        // An origin number means a different edge for each method, so the old one is dropped.
        // Callers must therefore set the method first and the origin after it.
        fillOrigin = 0;
        SetVerticesDirty();
    }
}

void Image::SetFillAmount(float value) {
    value = Mathf::Clamp01(value);
    if (value != fillAmount) {
        fillAmount = value;
        SetVerticesDirty();
    }
}

void Image::SetFillClockwise(bool value) {
    if (value != fillClockwise) {
        fillClockwise = value;
        SetVerticesDirty();
    }
}

void Image::SetFillOrigin(int value) {
    if (value != fillOrigin) {
        fillOrigin = value;
        SetVerticesDirty();
    }
}

void Image::SetPixelsPerUnitMultiplier(float value) {
    // The multiplier divides the border sizes, so it is kept away from zero and negative values.
    value = std::max(value, 0.01f);
    if (value != pixelsPerUnitMultiplier) {
        pixelsPerUnitMultiplier = value;
        SetAllDirty();
    }
}

void Image::SetNativeSize() {
    if (!sprite) {
        return;
    }
    RectTransform* rect = GetRectTransform();
    // Uses the sprite's full pixel size for each type; pixelsPerUnitMultiplier has no part in it.
    rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, sprite->rect.width);
    rect->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, sprite->rect.height);
}

std::shared_ptr<const Texture2D> Image::MainTexture() const { return sprite ? sprite->texture : nullptr; }

float Image::PreferredWidth() const {
    if (!sprite) {
        return 0.0f;
    }
    if (type == Type::Sliced) {
        // A sliced image can shrink until its middle is gone, so just the borders count: 12 on
        // each side with a multiplier of 2 gives 24 / 2 = 12.
        return (sprite->border.x + sprite->border.z) / pixelsPerUnitMultiplier;
    }
    return sprite->rect.width;
}

float Image::PreferredHeight() const {
    if (!sprite) {
        return 0.0f;
    }
    if (type == Type::Sliced) {
        return (sprite->border.y + sprite->border.w) / pixelsPerUnitMultiplier;
    }
    return sprite->rect.height;
}

// Maps a point of the mesh to texture coordinates by its position within the given rectangle. The
// small lower bound avoids dividing by zero in an empty rectangle. Without a sprite, v is flipped,
// so the bottom edge gets 1.
Vector2 Image::UVAt(const UIRect& rect, Vector2 point) const {
    Vector2 fraction((point.x - rect.x) / std::max(rect.width, 1e-6f),
                     (point.y - rect.y) / std::max(rect.height, 1e-6f));
    return sprite ? sprite->UV(fraction) : Vector2(fraction.x, 1.0f - fraction.y);
}

void Image::OnPopulateMesh(UIMesh& mesh, const UIRect& rect) {
    Color32 c = Color32::From(color);
    UIRect area = rect;
    // Sliced images are left out since they are meant to stretch between their borders. The size
    // checks protect the divisions by the sprite's height and by the aspect.
    if (preserveAspect && sprite && sprite->rect.width > 0.0f && sprite->rect.height > 0.0f && type != Type::Sliced) {
        float aspect = sprite->rect.width / sprite->rect.height;
        RectTransform* rt = GetRectTransform();
        Vector2 pivot = rt != nullptr ? rt->GetPivot() : Vector2(0.5f);
        if (area.width / std::max(area.height, 1e-6f) > aspect) {
            float w = area.height * aspect;
            // The pivot decides how the unused room is split: a square sprite in 200 by 100 with
            // pivot 0.5 becomes 100 wide and moves 50 to the right, and with pivot 0 it stays at
            // the left edge.
            area.x += (area.width - w) * pivot.x;
            area.width = w;
        } else {
            float h = area.width / aspect;
            area.y += (area.height - h) * pivot.y;
            area.height = h;
        }
    }
    switch (type) {
    case Type::Simple:
        Simple(mesh, area, c);
        break;
    case Type::Sliced:
        Sliced(mesh, area, c);
        break;
    case Type::Filled:
        Filled(mesh, area, c);
        break;
    }
}

void Image::Simple(UIMesh& mesh, const UIRect& rect, Color32 c) const {
    mesh.AddQuad(rect.Min(), rect.Max(), UVAt(rect, rect.Min()), UVAt(rect, rect.Max()), c);
}

void Image::Sliced(UIMesh& mesh, const UIRect& rect, Color32 c) const {
    if (!sprite || sprite->border == Vector4(0.0f)) {
        Simple(mesh, rect, c);
        return;
    }
    Vector4 border = sprite->border / pixelsPerUnitMultiplier;
    // Borders wider than the rectangle shrink together so that their ratio holds.
    float horizontal = border.x + border.z;
    if (horizontal > rect.width && horizontal > 0.0f) {
        // A width of 30 with borders of 20 and 40 scales both by 0.5, to 10 and 20, which leaves
        // no middle column.
        border.x *= rect.width / horizontal;
        border.z *= rect.width / horizontal;
    }
    float vertical = border.y + border.w;
    if (vertical > rect.height && vertical > 0.0f) {
        border.y *= rect.height / vertical;
        border.w *= rect.height / vertical;
    }
    // Texture coordinates use the sprite's unscaled borders, so a border that is shrunk on screen
    // still shows its complete strip of the texture.
    const Vector4& px = sprite->border;
    std::array<float, 4> xs = {rect.x, rect.x + border.x, rect.XMax() - border.z, rect.XMax()};
    std::array<float, 4> ys = {rect.y, rect.y + border.y, rect.YMax() - border.w, rect.YMax()};
    std::array<float, 4> us = {0.0f, px.x, sprite->rect.width - px.z, sprite->rect.width};
    std::array<float, 4> vs = {0.0f, px.y, sprite->rect.height - px.w, sprite->rect.height};
    for (int iy = 0; iy < 3; ++iy) {
        for (int ix = 0; ix < 3; ++ix) {
            if (ix == 1 && iy == 1 && !fillCenter) {
                continue;
            }
            // Skips cells without area, such as the middle when the borders fill the rectangle or
            // the side of a border that is 0.
            if (xs[ix + 1] - xs[ix] <= 0.0f || ys[iy + 1] - ys[iy] <= 0.0f) {
                continue;
            }
            mesh.AddQuad({xs[ix], ys[iy]}, {xs[ix + 1], ys[iy + 1]}, sprite->UVAtPixels({us[ix], vs[iy]}),
                         sprite->UVAtPixels({us[ix + 1], vs[iy + 1]}), c);
        }
    }
}

void Image::Filled(UIMesh& mesh, const UIRect& rect, Color32 c) const {
    if (fillAmount <= 0.0f) {
        return;
    }
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        // Cuts the quad but takes its texture coordinates from the full rectangle, so the picture
        // is uncovered rather than squashed. With a width of 200, an amount of 0.25 and origin 1,
        // the quad covers the last 50 units and the last quarter of the sprite.
        Vector2 lo = rect.Min();
        Vector2 hi = rect.Max();
        int axis = fillMethod == FillMethod::Horizontal ? 0 : 1;
        float length = (hi[axis] - lo[axis]) * fillAmount;
        if (fillOrigin == 1) {
            lo[axis] = hi[axis] - length;
        } else {
            hi[axis] = lo[axis] + length;
        }
        mesh.AddQuad(lo, hi, UVAt(rect, lo), UVAt(rect, hi), c);
        return;
    }
    if (fillAmount >= 1.0f) {
        Simple(mesh, rect, c);
        return;
    }
    // A fan from the centre: the start edge point, the corners the sweep passes, the end point.
    Vector2 centre = rect.Center();
    Vector2 half = rect.Size() * 0.5f;
    // Start angles in degrees, counterclockwise from the right, indexed by the RadialOrigin
    // values. The index is clamped because SetFillOrigin accepts any number.
    const float startAngles[4] = {-90.0f, 0.0f, 90.0f, 180.0f};
    float start = startAngles[std::clamp(fillOrigin, 0, 3)];
    float sweep = fillAmount * 360.0f;
    float direction = fillClockwise ? -1.0f : 1.0f;
    // Finds where a ray from the centre leaves the rectangle, by taking the nearer of the vertical
    // and the horizontal side. With half sizes of 100 and 50, a ray at 45 degrees meets the top
    // side first, at an offset of (50, 50). A ray parallel to a side gets infinity for it, so the
    // other side decides.
    auto edgePoint = [&](float degrees) {
        Vector2 d(std::cos(degrees * Mathf::Deg2Rad), std::sin(degrees * Mathf::Deg2Rad));
        float tx = std::fabs(d.x) > 1e-6f ? half.x / std::fabs(d.x) : INFINITY;
        float ty = std::fabs(d.y) > 1e-6f ? half.y / std::fabs(d.y) : INFINITY;
        return centre + d * std::min(tx, ty);
    };
    struct Point {
        float along;
        Vector2 position;
    };
    std::vector<Point> points = {{0.0f, edgePoint(start)}};
    const Vector2 corners[4] = {rect.Max(), {rect.x, rect.YMax()}, rect.Min(), {rect.XMax(), rect.y}};
    for (const Vector2& corner : corners) {
        Vector2 d = corner - centre;
        float angle = std::atan2(d.y, d.x) * Mathf::Rad2Deg;
        // Measures each corner as degrees travelled from the start in the sweep's direction. In a
        // square filled clockwise from the bottom, the lower left corner lies at -135 degrees and
        // so at 45 along. An amount of 0.25 sweeps 90 degrees and passes just that corner, giving
        // two triangles.
        float along = Mathf::Repeat((angle - start) * direction, 360.0f);
        // Strict on both ends: a corner exactly at the start or the end is already supplied by
        // edgePoint, and adding it again would make a triangle without area.
        if (along > 0.0f && along < sweep) {
            points.push_back({along, corner});
        }
    }
    // The corners are listed counterclockwise from the upper right, so they must be put in sweep
    // order for the fan. The start point stays first, and the end point is added after sorting.
    std::sort(points.begin() + 1, points.end(), [](const Point& a, const Point& b) { return a.along < b.along; });
    points.push_back({sweep, edgePoint(start + direction * sweep)});
    uint32_t middle = mesh.AddVertex(centre, UVAt(rect, centre), c);
    uint32_t previous = mesh.AddVertex(points[0].position, UVAt(rect, points[0].position), c);
    for (size_t i = 1; i < points.size(); ++i) {
        uint32_t next = mesh.AddVertex(points[i].position, UVAt(rect, points[i].position), c);
        mesh.AddTriangle(middle, previous, next);
        previous = next;
    }
}

} // namespace ob
