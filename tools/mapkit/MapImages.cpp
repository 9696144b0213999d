/*
 * Paints two kinds of picture into RGBA8 byte vectors: the textures a description defines by
 * pattern, colours and seed, and a top view of a map. For the top view, each drawn object's shape
 * corners go through its world matrix, are flattened to x/z and wrapped in a convex hull; the
 * hulls are then sorted by height and tested pixel by pixel. A material's colour there comes from
 * averaging the same generated texture pixels. Parents have to precede their children in the
 * description, because world matrices are built in a single pass.
 */
#include "mapkit/MapImages.h"

#include "platform/core/Random.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace ob::mapkit {

namespace {

uint8_t Byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// `at` counts pixels, not bytes: pixel 3 fills bytes 12 to 15.
void Put(std::vector<uint8_t>& pixels, size_t at, const Color& c) {
    pixels[at * 4] = Byte(c.r);
    pixels[at * 4 + 1] = Byte(c.g);
    pixels[at * 4 + 2] = Byte(c.b);
    pixels[at * 4 + 3] = Byte(c.a);
}

Color Mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Points on the left of the edge from a to b, counter-clockwise hull in the picture's x/z plane.
float Cross(const Vector2& o, const Vector2& a, const Vector2& b) {
    // Positive when b lies to the left of the line from o to a, zero when the three are collinear:
    // (0,0), (1,0), (0,1) gives 1.
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Monotone chain: after sorting by x, then y, one sweep builds the lower chain and a sweep back
// builds the upper one.
std::vector<Vector2> Hull(std::vector<Vector2> points) {
    std::sort(points.begin(), points.end(),
              [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3) {
        return points;
    }
    std::vector<Vector2> hull(points.size() * 2);
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // Popping on zero as well as on a right turn removes collinear and duplicate points.
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) {
            --k;
        }
        hull[k++] = points[i];
    }
    // t stops the upper chain from popping the point where the lower chain ended.
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0) {
            --k;
        }
        hull[k++] = points[i - 1];
    }
    // The sweep back ends on the starting point, so the last entry repeats the first and is
    // dropped.
    hull.resize(k - 1);
    return hull;
}

bool Inside(const std::vector<Vector2>& hull, const Vector2& p) {
    // Points that all lie on one line leave a hull of two, so a flat shape seen edge-on paints
    // nothing.
    if (hull.size() < 3) {
        return false;
    }
    for (size_t i = 0; i < hull.size(); ++i) {
        // Relies on Hull's counter-clockwise order. A point exactly on an edge gives 0 and counts
        // as inside.
        if (Cross(hull[i], hull[(i + 1) % hull.size()], p) < 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<uint8_t> TexturePixels(const TextureDesc& texture) {
    int n = texture.size;
    std::vector<uint8_t> pixels(static_cast<size_t>(n) * static_cast<size_t>(n) * 4);
    // Seeding afresh on each call makes repeated calls agree, so the mean in MaterialTopColour
    // matches the texture that gets packed.
    Random random(texture.seed);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Integer division picks the cell: with 256 pixels and 8 cells, x = 31 gives 0 and x =
            // 32 gives 1.
            int cx = x * texture.cells / n;
            int cy = y * texture.cells / n;
            Color c = texture.colors[0];
            if (texture.pattern == "checker") {
                c = (cx + cy) % 2 == 0 ? texture.colors[0] : texture.colors[1];
            } else if (texture.pattern == "stripes") {
                c = cy % 2 == 0 ? texture.colors[0] : texture.colors[1];
            } else if (texture.pattern == "noise") {
                // Two draws are used per pixel in row order, so changing the loops changes the
                // picture. Their evaluation order does not matter, as the product is the same.
                c = Mix(texture.colors[0], texture.colors[1], random.Value() * random.Value());
            }
            Put(pixels, static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x), c);
        }
    }
    return pixels;
}

Color MaterialTopColour(const MapDescription& map, const MaterialDesc& material) {
    Color c = material.color;
    for (const TextureDesc& texture : map.textures) {
        if (texture.name != material.texture) {
            continue;
        }
        std::vector<uint8_t> pixels = TexturePixels(texture);
        double sum[3] = {0, 0, 0};
        for (size_t i = 0; i < pixels.size(); i += 4) {
            for (int k = 0; k < 3; ++k) {
                sum[k] += pixels[i + static_cast<size_t>(k)];
            }
        }
        // Folds the byte range into the divisor: 4 pixels give 1020, so a channel sum of 510
        // scales the colour by 0.5.
        double count = static_cast<double>(pixels.size() / 4) * 255.0;
        c.r *= static_cast<float>(sum[0] / count);
        c.g *= static_cast<float>(sum[1] / count);
        c.b *= static_cast<float>(sum[2] / count);
    }
    c.a = 1.0f;
    return c;
}

std::vector<uint8_t> PreviewPixels(const MapDescription& map) {
    struct Footprint {
        std::vector<Vector2> hull;
        float top;
        size_t order;
        Color colour;
    };
    std::map<std::string, Matrix4x4> world;
    std::vector<Footprint> footprints;
    Vector2 lo(INFINITY), hi(-INFINITY);
    for (const ObjectDesc& object : map.objects) {
        Matrix4x4 local = TRS(object.position, Quat::Euler(object.rotationDegrees), object.scale);
        Matrix4x4 m = object.parent.empty() ? local : world.at(object.parent) * local;
        // Stored before the shape check, so that an object without a drawn shape still positions
        // its children.
        world[object.name] = m;
        if (!object.shape || !object.shape->render) {
            continue;
        }
        Footprint f{{}, -INFINITY, footprints.size(), Color::White()};
        std::vector<Vector2> points;
        for (const Vector3& corner : ShapeCorners(object.shape->shape)) {
            Vector3 p = MultiplyPoint(m, corner);
            points.push_back({p.x, p.z});
            f.top = std::max(f.top, p.y);
            lo = glm::min(lo, points.back());
            hi = glm::max(hi, points.back());
        }
        f.hull = Hull(points);
        for (const MaterialDesc& material : map.materials) {
            if (material.name == object.shape->material) {
                f.colour = MaterialTopColour(map, material);
            }
        }
        footprints.push_back(std::move(f));
    }
    // Lowest first, so the pixel loop's last match is the highest. Equal tops keep description
    // order and the later object wins.
    std::stable_sort(footprints.begin(), footprints.end(),
                     [](const Footprint& a, const Footprint& b) { return a.top < b.top; });
    std::vector<uint8_t> pixels(static_cast<size_t>(PreviewSize) * PreviewSize * 4);
    // The footprints' square, with a margin, fills the picture.
    Vector2 centre = footprints.empty() ? Vector2(0) : (lo + hi) * 0.5f;
    // Half the longer side plus a tenth of that half: a span of 100 gives 56, so the picture
    // covers 112 units. The added 1 keeps the extent above zero.
    float extent = footprints.empty() ? 1.0f : std::max(hi.x - lo.x, hi.y - lo.y) * 0.55f + 1.0f;
    for (int y = 0; y < PreviewSize; ++y) {
        for (int x = 0; x < PreviewSize; ++x) {
            Vector2 p(centre.x + ((static_cast<float>(x) + 0.5f) / PreviewSize * 2.0f - 1.0f) * extent,
                      centre.y - ((static_cast<float>(y) + 0.5f) / PreviewSize * 2.0f - 1.0f) * extent);
            Color c = map.background;
            for (const Footprint& f : footprints) {
                if (Inside(f.hull, p)) {
                    c = f.colour;
                }
            }
            c.a = 1.0f;
            Put(pixels, static_cast<size_t>(y) * PreviewSize + static_cast<size_t>(x), c);
        }
    }
    return pixels;
}

} // namespace ob::mapkit
