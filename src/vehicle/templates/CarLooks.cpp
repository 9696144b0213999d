/*
 * Draws car body and glass textures texel by texel on the CPU and builds the materials that show
 * them. Register ties the two together through path strings: it stores a loader for each path, and
 * a surface or cracked glass material fetches its texture by path when it is itself made, which
 * leads to Intact, Damaged or Cracks. Those drawings rest on integer hashing, noise that wraps at
 * the edges and a seeded random generator. Damage patterns are the one state cars share: they stay
 * in a static array and are coloured in separately for each car.
 */
#include "vehicle/templates/CarLooks.h"

#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/Texture2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace CarLooks {

namespace {

constexpr int Size = TextureSize;
constexpr float SizeF = static_cast<float>(TextureSize);
// What paint scrapes down to.
constexpr ob::Color BareMetal{0.74f, 0.75f, 0.77f, 1.0f};
// Road dirt and soot that collect in dents.
constexpr ob::Color Grime{0.22f, 0.2f, 0.17f, 1.0f};
// Grey primer of a panel's inner side.
constexpr ob::Color PrimerGrey{0.56f, 0.57f, 0.58f, 1.0f};
// The body paint's surface (metallic, smoothness) intact and damaged.
constexpr float PaintMetallic = 0.45f, PaintSmoothness = 0.75f;
constexpr float LiveryMetallic = 0.3f, LiverySmoothness = 0.7f;
constexpr float TrimMetallic = 0.0f, TrimSmoothness = 0.3f;
constexpr float DamagedMetallic = 0.3f, DamagedSmoothness = 0.35f;
constexpr float PrimerMetallic = 0.0f, PrimerSmoothness = 0.2f;
// The damage patterns of the livery, the trim and the primer, among the paint's variants.
constexpr int LiveryPattern = 1, TrimPattern = 2, PrimerPattern = 1;
// How much lighter than clear glass the cracks of a cracked pane show.
constexpr float CrackBrightness = 3.0f;

std::string Under(std::string_view car, std::string_view name) { return std::string(car) + "/" + std::string(name); }
std::string Material(std::string_view car, std::string_view name) {
    return std::string(car) + "/Materials/" + std::string(name);
}
// The remainder of a negative number is negative in C++, hence the second step: -1 gives -1, then
// 2, then 2, while 3 gives 0. The result can index the pattern array directly.
int Variant(int variant) { return ((variant % DamageVariants) + DamageVariants) % DamageVariants; }

// Mixes a seed and a texel or lattice position into 32 well-spread bits. The arithmetic is
// unsigned, so overflow wraps by definition and negative coordinates are allowed.
uint32_t Hash(uint32_t seed, int x, int y) {
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x27d4eb2du) ^ (static_cast<uint32_t>(y) * 0x165667b1u);
    h ^= h >> 15;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}
// Keeps the low 24 bits because a float holds integers of that size exactly. Both ends can occur:
// 0 gives 0.0 and 0xFFFFFF gives 1.0.
float Unit(uint32_t h) { return static_cast<float>(h & 0xFFFFFFu) / static_cast<float>(0xFFFFFFu); }

// Smooth value noise in 0..1 over `cells` lattice cells a side, wrapping at the texture's edge.
float ValueNoise(uint32_t seed, float u, float v, int cells) {
    const float x = u * static_cast<float>(cells), y = v * static_cast<float>(cells);
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    auto at = [&](int ix, int iy) {
        // Wrapping the lattice index is what makes the noise tile. With 3 cells and u = 0.9, x is
        // 2.7, so the right-hand neighbour is cell 3, which wraps to cell 0, the one the next tile
        // starts with.
        return Unit(Hash(seed, ((ix % cells) + cells) % cells, ((iy % cells) + cells) % cells));
    };
    // Eases the blend so that its slope is zero at the lattice points; a plain linear blend would
    // show the cell borders as edges.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Four octaves from `cells` upwards, in 0..1.
float Fractal(uint32_t seed, float u, float v, int cells) {
    float sum = 0.0f, weight = 0.5f, total = 0.0f;
    for (int octave = 0; octave < 4; ++octave) {
        // Doubling the cells keeps a whole number of them a side (3, 6, 12, 24), so the sum still
        // tiles. Each octave has its own seed, or the same lattice values would turn up again at
        // every scale.
        sum += ValueNoise(seed + static_cast<uint32_t>(octave) * 7919u, u, v, cells << octave) * weight;
        total += weight;
        weight *= 0.5f;
    }
    // The weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375; dividing by that brings the range
    // back to 0..1.
    return sum / total;
}

// The two edges must differ, since their difference is the divisor. Outside them the result stays
// at 0 or 1.
float Smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

ob::Color Mix(const ob::Color& a, const ob::Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// Leaves alpha alone, so shading never changes opacity. Channels may pass 1 here; Byte clamps them
// on writing.
ob::Color Scaled(const ob::Color& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }

// Clamps before the cast, because converting an out-of-range float to an integer is undefined.
// Adding 0.5 rounds to the nearest step, and 1.0 becomes 255.5, which truncates to 255.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

std::shared_ptr<ob::Texture2D> NewTexture(const std::string& name) {
    auto texture = std::make_shared<ob::Texture2D>(Size, Size);
    texture->name = name;
    texture->wrapMode = ob::TextureWrapMode::Repeat;
    texture->filterMode = ob::FilterMode::Bilinear;
    return texture;
}

// Takes coordinates off the texture too and wraps them to the opposite edge, so cracks that run
// over the border continue there.
void Put(ob::Texture2D& texture, int x, int y, const ob::Color& c) {
    texture.SetPixel(((x % Size) + Size) % Size, ((y % Size) + Size) % Size, Byte(c.r), Byte(c.g), Byte(c.b),
                     Byte(c.a));
}

// Every texel from `texel(u, v, x, y)`, written straight into the pixels.
template <typename F> void Fill(ob::Texture2D& texture, const F& texel) {
    std::vector<uint8_t>& pixels = texture.Pixels();
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            // Samples at texel centres: the first lies at 0.5 / 128, the last at 127.5 / 128, so
            // neither edge of the tile is sampled twice.
            const float u = (static_cast<float>(x) + 0.5f) / SizeF, v = (static_cast<float>(y) + 0.5f) / SizeF;
            const ob::Color c = texel(u, v, x, y);
            // Rows follow one another with four bytes a texel. DamagePattern uses the same y *
            // Size + x order without the factor of four.
            uint8_t* p = &pixels[(static_cast<size_t>(y) * Size + static_cast<size_t>(x)) * 4];
            p[0] = Byte(c.r);
            p[1] = Byte(c.g);
            p[2] = Byte(c.b);
            p[3] = Byte(c.a);
        }
    }
}

// Walks a line from (x, y) along `angle` for `length` texels, wrapping at the edges, handing each
// texel it crosses to `mark`.
void Line(float x, float y, float angle, float length, const std::function<void(int, int)>& mark) {
    // Half-texel steps keep slanted lines from leaving gaps. The same texel is often visited more
    // than once, so `mark` must bear repeats.
    const float dx = std::cos(angle) * 0.5f, dy = std::sin(angle) * 0.5f;
    for (float t = 0.0f; t <= length; t += 0.5f) {
        // Coordinates are handed over unwrapped and may be negative or past Size; `mark` has to
        // wrap them before it indexes anything.
        mark(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
        x += dx;
        y += dy;
    }
}

std::shared_ptr<ob::Texture2D> Intact(const ob::Color& colour, uint32_t seed, const std::string& name) {
    auto texture = NewTexture(name);
    // A faint orange peel, so that the paint is not flat in close-ups.
    Fill(*texture,
         [&](float, float, int x, int y) { return Scaled(colour, 1.0f + 0.03f * (Unit(Hash(seed, x, y)) - 0.5f)); });
    texture->Apply();
    return texture;
}

// The colour-free part of a damaged look, drawn once per variant and shared by every car: the
// noise behind it is the slow part, colouring it in is not.
struct DamagePattern {
    std::vector<float> shade;   // multiplies the colour: broad crumples and their darker creases
    std::vector<float> grime;   // 0..1: how far towards grime
    std::vector<float> scratch; // 0: paint; else the bare metal's brightness
};

DamagePattern DrawPattern(uint32_t seed) {
    DamagePattern pattern;
    const size_t texels = static_cast<size_t>(Size) * Size;
    pattern.shade.resize(texels);
    pattern.grime.resize(texels);
    pattern.scratch.assign(texels, 0.0f);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / Size, v = (static_cast<float>(y) + 0.5f) / Size;
            const float fold = Fractal(seed, u, v, 3);
            // Creases follow the winding lines where a second noise passes through 0.5. The value
            // is 1 on such a line and falls to 0 once the noise is 0.05 away from it.
            const float crease = 1.0f - Smoothstep(0.0f, 0.05f, std::fabs(Fractal(seed + 101u, u, v, 2) - 0.5f));
            const size_t i = static_cast<size_t>(y) * Size + static_cast<size_t>(x);
            // Ranges from 0.65 (fold 0, on a crease) to 1.15 (fold 1, off any crease). A middling
            // fold of 0.5 on a crease gives 0.85 + 0.15 - 0.2 = 0.8.
            pattern.shade[i] = 0.85f + 0.3f * fold - 0.2f * crease;
            // Grime collects in patches.
            pattern.grime[i] = Smoothstep(0.5f, 0.8f, Fractal(seed + 202u, u, v, 4)) * 0.55f;
        }
    }
    // Scratches down to bare metal: most run one way, as a scrape along a wall leaves them.
    ob::Random random(seed);
    // Half a turn covers every direction, since a line looks the same when walked backwards.
    const float along = random.Range(0.0f, 3.1415927f);
    const int scratches = random.Range(30, 50);
    for (int i = 0; i < scratches; ++i) {
        const bool stray = random.Value() < 0.25f;
        const float angle = stray ? random.Range(0.0f, 6.2831853f) : along + random.Range(-0.25f, 0.25f);
        // Must stay above 0, because a scratch value of 0 means paint. Where scratches cross, the
        // later one replaces the earlier.
        const float brightness = random.Range(0.85f, 1.05f);
        Line(random.Range(0.0f, SizeF), random.Range(0.0f, SizeF), angle, random.Range(8.0f, 50.0f), [&](int x, int y) {
            const int px = ((x % Size) + Size) % Size, py = ((y % Size) + Size) % Size;
            pattern.scratch[static_cast<size_t>(py) * Size + static_cast<size_t>(px)] = brightness;
        });
    }
    return pattern;
}

// Main thread only, as every resource load.
const DamagePattern& Pattern(int variant) {
    static std::array<std::optional<DamagePattern>, DamageVariants> patterns;
    // Wrapped to 0..2 before indexing. The returned reference stays valid, as the static array
    // never moves and a filled entry is not reset.
    std::optional<DamagePattern>& pattern = patterns[static_cast<size_t>(Variant(variant))];
    if (!pattern) {
        // The seed text holds no car path, which is why all cars can share the pattern.
        pattern = DrawPattern(Seed("Damaged" + std::to_string(Variant(variant) + 1)));
    }
    return *pattern;
}

std::shared_ptr<ob::Texture2D> Damaged(const ob::Color& colour, int variant, const std::string& name) {
    const DamagePattern& pattern = Pattern(variant);
    auto texture = NewTexture(name);
    Fill(*texture, [&](float, float, int x, int y) {
        const size_t i = static_cast<size_t>(y) * Size + static_cast<size_t>(x);
        // A scratch replaces shade and grime altogether, so bare metal looks the same whatever the
        // car's colour.
        if (pattern.scratch[i] > 0.0f) {
            return Scaled(BareMetal, pattern.scratch[i]);
        }
        // Shades first, then blends towards grime, so the grime itself is not darkened by creases.
        // A channel of 0.62 with shade 0.8 and grime 0.275 becomes 0.496, then about 0.42 on the
        // way to 0.22.
        return Mix(Scaled(colour, pattern.shade[i]), Grime, pattern.grime[i]);
    });
    texture->Apply();
    return texture;
}

std::shared_ptr<ob::Texture2D> Cracks(uint32_t seed, const std::string& name) {
    auto texture = NewTexture(name);
    const uint8_t clear = Byte(1.0f / CrackBrightness);
    texture->Fill(clear, clear, clear, 255);
    ob::Random random(seed);
    // Cracks scatter light: white at their core, half as bright again around it.
    const ob::Color crack{1.0f, 1.0f, 1.0f, 1.0f};
    const float haloLevel = 0.5f * (1.0f + 1.0f / CrackBrightness);
    const ob::Color halo{haloLevel, haloLevel, haloLevel, 1.0f};
    // Draws the 3 by 3 halo first and the white core last. The brightness test keeps the halo of a
    // later step or crack from dimming a core that is already there.
    auto mark = [&](int x, int y) {
        for (int oy = -1; oy <= 1; ++oy) {
            for (int ox = -1; ox <= 1; ++ox) {
                const int px = ((x + ox) % Size + Size) % Size, py = ((y + oy) % Size + Size) % Size;
                if (texture->GetPixel(px, py).r < halo.r) {
                    Put(*texture, px, py, halo);
                }
            }
        }
        Put(*texture, x, y, crack);
    };
    // A star of jagged cracks from the point of impact, with rings of shorter ones around it.
    const float cx = random.Range(SizeF * 0.3f, SizeF * 0.7f), cy = random.Range(SizeF * 0.3f, SizeF * 0.7f);
    const int rays = random.Range(9, 15);
    for (int r = 0; r < rays; ++r) {
        // Spaces the rays evenly and shifts each by up to 0.3 of the spacing, so neighbours cannot
        // swap places at the start. With 10 rays, ray 2 shifted by 0.3 starts at 2.3 tenths of a
        // turn, about 1.45 radians.
        float angle = 6.2831853f * (static_cast<float>(r) + random.Range(-0.3f, 0.3f)) / static_cast<float>(rays);
        float x = cx, y = cy;
        const float length = random.Range(40.0f, 90.0f);
        for (float walked = 0.0f; walked < length;) {
            const float step = random.Range(4.0f, 8.0f);
            // Each segment starts where the last one ended and only then does the angle turn,
            // which keeps a ray jagged but unbroken. The last segment may run a little past
            // `length`.
            Line(x, y, angle, step, mark);
            x += std::cos(angle) * step;
            y += std::sin(angle) * step;
            walked += step;
            angle += random.Range(-0.35f, 0.35f);
        }
    }
    const int rings = random.Range(2, 4);
    for (int ring = 0; ring < rings; ++ring) {
        const float radius = random.Range(10.0f, 36.0f);
        for (float a = 0.0f; a < 6.2831853f; a += 0.3f) {
            // Leaves out about three in ten pieces, so the rings look broken up.
            if (random.Value() < 0.3f) {
                continue;
            }
            const float rr = radius * random.Range(0.9f, 1.1f);
            const float x = cx + std::cos(a) * rr, y = cy + std::sin(a) * rr;
            // A quarter turn from the radius runs along the ring, and rr * 0.3 is the arc that one
            // 0.3 radian step covers: 6 texels at a radius of 20.
            Line(x, y, a + 1.5707963f, rr * 0.3f, mark);
        }
    }
    texture->Apply();
    return texture;
}

void RegisterTexture(std::string path, std::function<std::shared_ptr<ob::Texture2D>(const std::string&)> draw) {
    // Registered as the base type ob::Texture, the same type the materials ask for when they load
    // it. The path is handed to `draw`, which uses it as the texture's name and, for intact and
    // cracked looks, as the text for its seed.
    ob::Resources::Register<ob::Texture>(
        path, [path, draw = std::move(draw)]() -> std::shared_ptr<ob::Texture> { return draw(path); });
}

// `texture` is a resource path, looked up when the material is made. It must be registered by
// then, but not before the material is registered.
std::shared_ptr<ob::Material> Surface(const std::string& name, const std::string& texture, float metallic,
                                      float smoothness) {
    auto material = std::make_shared<ob::Material>("Standard");
    material->name = name;
    // White: the colour is in the texture, and damage tints multiply it.
    material->SetMainColor(ob::Color::White());
    material->SetMainTexture(ob::Resources::Load<ob::Texture>(texture));
    material->SetFloat("_Metallic", metallic);
    material->SetFloat("_Glossiness", smoothness);
    return material;
}

// The glass shader multiplies its main colour, the window tint ("_BackgroundColor", whose alpha is
// the pane's opacity) and the texture.
std::shared_ptr<ob::Material> Glass(const std::string& name, const ob::Color& tint) {
    auto material = std::make_shared<ob::Material>(GlassShader);
    material->name = name;
    material->SetMainColor(ob::Color::White());
    material->SetColor("_BackgroundColor", tint);
    material->SetFloat("_IsInMaterial", 0.0f);
    material->SetFloat("_Metallic", 0.1f);
    material->SetFloat("_Glossiness", 0.95f);
    return material;
}

} // namespace

std::string PaintTexture(std::string_view car) { return Under(car, "Paint"); }
std::string DamagedPaintTexture(std::string_view car, int variant) {
    // Variants count from 0 but the paths from 1: variant 0 is "Damaged1", and variant 3 wraps
    // back to it.
    return Under(car, "Damaged" + std::to_string(Variant(variant) + 1));
}
std::string LiveryTexture(std::string_view car) { return Under(car, "Livery"); }
std::string DamagedLiveryTexture(std::string_view car) { return Under(car, "LiveryDamaged"); }
std::string TrimTexture(std::string_view car) { return Under(car, "Trim"); }
std::string DamagedTrimTexture(std::string_view car) { return Under(car, "TrimDamaged"); }
std::string PrimerDamagedTexture(std::string_view car) { return Under(car, "PrimerDamaged"); }

std::string PaintMaterial(std::string_view car) { return Material(car, "Paint"); }
std::string LiveryMaterial(std::string_view car) { return Material(car, "Livery"); }
std::string DamagedPaintMaterial(std::string_view car, int variant) {
    return Material(car, "PaintDamaged" + std::to_string(Variant(variant) + 1));
}
std::string DamagedLiveryMaterial(std::string_view car) { return Material(car, "LiveryDamaged"); }
std::string TrimMaterial(std::string_view car) { return Material(car, "Trim"); }
std::string DamagedTrimMaterial(std::string_view car) { return Material(car, "TrimDamaged"); }
std::string PrimerMaterial(std::string_view car) { return Material(car, "Primer"); }
std::string GlassMaterial(std::string_view car) { return Material(car, "Glass"); }
std::string CrackedGlassMaterial(std::string_view car) { return Material(car, "CrackedGlass"); }

uint32_t Seed(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        // The 32-bit FNV-1a hash. Going through uint8_t keeps bytes above 127 the same whether
        // char is signed or not, and the product wraps modulo 2^32.
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return h;
}

// Takes the seed from the caller, while the registered loaders derive theirs from the path.
std::shared_ptr<ob::Texture2D> IntactPaint(const ob::Color& paint, uint32_t seed) {
    return Intact(paint, seed, "Paint");
}
std::shared_ptr<ob::Texture2D> DamagedPaint(const ob::Color& paint, int variant) {
    return Damaged(paint, variant, "Damaged");
}
std::shared_ptr<ob::Texture2D> CrackedGlass(uint32_t seed) { return Cracks(seed, "CrackedGlass"); }

void Register(const std::string& car, const Colors& colors) {
    auto intact = [](const ob::Color& colour) {
        // The loaders run after Register has returned, so they hold copies of the colour and never
        // refer to `colors`.
        return [colour](const std::string& path) { return Intact(colour, Seed(path), path); };
    };
    auto damaged = [](const ob::Color& colour, int variant) {
        return [colour, variant](const std::string& path) { return Damaged(colour, variant, path); };
    };
    auto material = [](std::string path, std::function<std::shared_ptr<ob::Material>()> make) {
        ob::Resources::Register<ob::Material>(std::move(path), std::move(make));
    };
    auto surface = [&material](std::string path, const char* name, std::string texture, float metallic,
                               float smoothness) {
        // `name` is kept as a bare pointer, so callers must pass a string literal or other text
        // that outlives the loader; the texture path is owned by the lambda.
        material(std::move(path), [name, texture = std::move(texture), metallic, smoothness] {
            return Surface(name, texture, metallic, smoothness);
        });
    };
    RegisterTexture(PaintTexture(car), intact(colors.paint));
    RegisterTexture(LiveryTexture(car), intact(colors.livery));
    RegisterTexture(DamagedLiveryTexture(car), damaged(colors.livery, LiveryPattern));
    RegisterTexture(TrimTexture(car), intact(colors.trim));
    RegisterTexture(DamagedTrimTexture(car), damaged(colors.trim, TrimPattern));
    const std::string primer = Under(car, "Primer"), cracked = Under(car, "CrackedGlass");
    RegisterTexture(primer, intact(PrimerGrey));
    RegisterTexture(PrimerDamagedTexture(car), damaged(PrimerGrey, PrimerPattern));
    RegisterTexture(cracked, [](const std::string& path) { return Cracks(Seed(path), path); });

    surface(PaintMaterial(car), "paint", PaintTexture(car), PaintMetallic, PaintSmoothness);
    surface(LiveryMaterial(car), "livery", LiveryTexture(car), LiveryMetallic, LiverySmoothness);
    surface(TrimMaterial(car), "trim", TrimTexture(car), TrimMetallic, TrimSmoothness);
    for (int v = 0; v < DamageVariants; ++v) {
        RegisterTexture(DamagedPaintTexture(car, v), damaged(colors.paint, v));
        surface(DamagedPaintMaterial(car, v), "paint damaged", DamagedPaintTexture(car, v), DamagedMetallic,
                DamagedSmoothness);
    }
    surface(DamagedLiveryMaterial(car), "livery damaged", DamagedLiveryTexture(car), DamagedMetallic,
            DamagedSmoothness);
    // Unlike the other damaged surfaces, the trim keeps its own metallic value of 0 and only loses
    // its smoothness to the damaged one.
    surface(DamagedTrimMaterial(car), "trim damaged", DamagedTrimTexture(car), TrimMetallic, DamagedSmoothness);
    surface(PrimerMaterial(car), "primer", primer, PrimerMetallic, PrimerSmoothness);
    const ob::Color glass = colors.glass;
    material(GlassMaterial(car), [glass] { return Glass("glass", glass); });
    material(CrackedGlassMaterial(car), [glass, cracked] {
        std::shared_ptr<ob::Material> m = Glass("glass cracked", glass);
        // The texture's clear glass is CrackBrightness times darker than its cracks; brightened
        // back by as much, the clear parts match the intact pane and the cracks show lighter.
        m->SetMainColor({CrackBrightness, CrackBrightness, CrackBrightness, 1.0f});
        m->SetMainTexture(ob::Resources::Load<ob::Texture>(cracked));
        return m;
    });
}

} // namespace CarLooks
