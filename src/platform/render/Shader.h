#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ob {

namespace RenderQueue {
inline constexpr int Background = 1000;
inline constexpr int Geometry = 2000;
inline constexpr int AlphaTest = 2450;
// Queues from here on draw back to front without depth writes.
inline constexpr int FirstTransparent = 2501;
inline constexpr int Transparent = 3000;
inline constexpr int Overlay = 4000;
} // namespace RenderQueue

// Skybox shaders draw a camera's sky from RenderSettings::skybox, never a renderer.
enum class ShaderFamily : uint8_t { Standard, Unlit, Particles, PostProcess, Skybox };
enum class BlendMode : uint8_t { Opaque, AlphaBlend, Premultiplied, Additive };
enum class PostEffect : uint8_t { None, Copy, Tint, Blur, Distortion };

// A value a built-in shader gives one of its properties while a material sets none: a colour as
// r, g, b, a; a float in x.
struct ShaderPropertyDefault {
    int id = -1;
    Vector4 value{0.0f};
};

// A built-in shader: how the backend draws a material that names it.
struct ShaderInfo {
    std::string name;
    ShaderFamily family = ShaderFamily::Standard;
    BlendMode blend = BlendMode::Opaque;
    int renderQueue = RenderQueue::Geometry;
    PostEffect effect = PostEffect::None;
    // Tinted by _BackgroundColor, and the inner side of a pane (_IsInMaterial 1) shows from both
    // faces, so the glass is seen from inside the cabin too.
    bool glass = false;
    std::vector<ShaderPropertyDefault> defaults{};
    // Takes only the alpha of the vertex colour (the texture and the material colour give the
    // colour): layers whose vertices carry an opacity, as skidmarks do.
    bool vertexAlphaOnly = false;

    // Null when the shader gives the property no value of its own.
    const ShaderPropertyDefault* FindDefault(int id) const {
        for (const ShaderPropertyDefault& d : defaults) {
            if (d.id == id) {
                return &d;
            }
        }
        return nullptr;
    }
};

// The built-in shaders and the property-name table. Shaders by name:
//   "Standard"                 lit: _Color, _MainTex, _Metallic, _Glossiness, _EmissionColor, _BumpMap,
//                              _BumpScale, _Cutoff; keywords _ALPHABLEND_ON (fade), _ALPHAPREMULTIPLY_ON
//                              (glass: reflections stay), _ALPHATEST_ON (cut-out) change its blending
//   "Unlit/Color", "Unlit/Texture", "Unlit/Transparent"   _Color, _MainTex
//   "Particles/Additive", "Particles/Alpha Blended"        _TintColor, _MainTex, times vertex colour
//   "PostProcess/Copy", "PostProcess/Tint" (_Color, _Strength), "PostProcess/Blur" (_Radius in pixels),
//   "PostProcess/Distortion" (_Amplitude in uv units, _Frequency, _Speed)
//   "Custom/CarGlassShader"    Standard lit and blended in the transparent queue without keywords:
//                              _BackgroundColor (tint times _Color; its alpha is the opacity,
//                              default a light grey-blue at 0.35), _IsInMaterial (0 default; 1 marks
//                              the inner side of a pane, drawn from both faces), plus Standard's
//   "Custom/Skidmarks"         unlit, alpha-blended: _Color times _MainTex, opacity times the vertex
//                              alpha (the vertex colour's red, green and blue are not read)
//   "Skybox/Gradient"          a sky for RenderSettings::skybox: _SkyTopColor overhead, _SkyHorizonColor
//                              at the horizon, _SkyBottomColor below (defaults: RenderSettings' own)
class Shader {
public:
    // Null for an unknown name.
    static const ShaderInfo* Find(std::string_view name);
    static std::vector<std::string> BuiltInNames();

    // A stable small integer for a property name, the same for the whole process.
    static int PropertyToID(std::string_view name);
    // Empty for an unknown id.
    static const std::string& PropertyName(int id);
    // A hash of the name itself, the same on every run (checksums use it).
    static uint64_t PropertyNameHash(int id);
};

// The ids of the names the built-in shaders read.
namespace ShaderProperty {
int Color();
int MainTex();
int Metallic();
int Glossiness();
int EmissionColor();
int BumpMap();
int BumpScale();
int Cutoff();
int TintColor();
int Strength();
int Radius();
int Amplitude();
int Frequency();
int SkyTopColor();
int SkyHorizonColor();
int SkyBottomColor();
int Speed();
int BackgroundColor();
int IsInMaterial();
} // namespace ShaderProperty

// FNV-1a over bytes, and a mixer for combining hashes.
uint64_t HashBytes(const void* data, size_t size, uint64_t seed = 14695981039346656037ull);
inline uint64_t MixHash(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

} // namespace ob
