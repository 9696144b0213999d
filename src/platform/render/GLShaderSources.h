/*
 * Holds the shader text for forward drawing, sky, post effects and UI as raw strings. None of them
 * has a #version line, so whoever compiles them must put one in front, followed by the variant
 * defines. Stages are joined by varying names: ForwardVertex feeds ForwardFragment, UIVertex feeds
 * UIFragment, and FullscreenVertex writes the vUV that SkyFragment and PostFragment read. Renaming
 * a varying or uniform means changing each place that uses it, and attribute locations must agree
 * with those the backend sets up.
 */
#pragma once

// GLSL 3.30 sources of the OpenGL backend. The forward program is compiled per variant with #defines
// (FAMILY_STANDARD / FAMILY_UNLIT / FAMILY_PARTICLES, SKINNED, NORMALMAP, DEPTH_ONLY).

namespace ob::gl {

inline constexpr const char* ForwardVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aTangent;
layout(location = 3) in vec2 aUV;
layout(location = 5) in vec4 aColor;
#ifdef SKINNED
layout(location = 6) in vec4 aWeights;
layout(location = 7) in ivec4 aBones;
uniform mat4 uBones[64];
#endif
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform vec4 uMainTexST;
uniform mat4 uShadowMatrix;
uniform float uShadowNormalBias;
out vec3 vWorldPos;
out vec3 vNormal;
out vec4 vTangent;
out vec2 vUV;
out vec4 vColor;
out vec4 vShadowPos;
void main() {
    vec4 local = vec4(aPosition, 1.0);
#ifdef SKINNED
    mat4 skin = uBones[aBones.x] * aWeights.x + uBones[aBones.y] * aWeights.y +
                uBones[aBones.z] * aWeights.z + uBones[aBones.w] * aWeights.w;
    vec4 world = skin * local;
    vec3 n = mat3(skin) * aNormal;
    vec3 t = mat3(skin) * aTangent.xyz;
#else
    vec4 world = uModel * local;
    vec3 n = uNormalMatrix * aNormal;
    vec3 t = mat3(uModel) * aTangent.xyz;
#endif
    vWorldPos = world.xyz;
    vNormal = normalize(n);
    vTangent = vec4(normalize(t), aTangent.w);
    vUV = aUV * uMainTexST.xy + uMainTexST.zw;
    vColor = aColor;
#ifndef DEPTH_ONLY
    vShadowPos = uShadowMatrix * vec4(world.xyz + vNormal * uShadowNormalBias, 1.0);
#endif
    gl_Position = uViewProj * world;
}
)";

// uLightPos.w selects the light: 0 directional, 2 spot, otherwise point. uLightDir.w is the range,
// and uLightSpot holds the outer and then the inner cosine. With r as distance over range, falloff
// is (1 - r²)² / (1 + 25r²), about 0.078 at half range and 0 at the edge. Light colours are
// multiplied by pi to cancel the division in the diffuse term. Smoothness 0.5 gives a specular
// power of 64. uLightCount must not exceed 8. Glass scales its fog colour by alpha because its
// colour is already premultiplied.
inline constexpr const char* ForwardFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec4 vTangent;
in vec2 vUV;
in vec4 vColor;
in vec4 vShadowPos;
out vec4 fragColor;

uniform vec4 uColor;
uniform sampler2D uMainTex;
uniform float uMetallic;
uniform float uGlossiness;
uniform vec3 uEmission;
uniform sampler2D uBumpMap;
uniform float uBumpScale;
uniform float uCutoff;
// 0 opaque, 1 cut-out, 2 alpha blend, 3 premultiplied (glass), 4 additive
uniform int uAlphaMode;
uniform vec3 uCameraPos;
uniform int uHasMainLight;
uniform vec3 uMainLightDir;
uniform vec3 uMainLightColor;
uniform int uLightCount;
uniform vec4 uLightPos[8];
uniform vec4 uLightDir[8];
uniform vec4 uLightColor[8];
uniform vec4 uLightSpot[8];
uniform int uAmbientMode;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientEquator;
uniform vec3 uAmbientGround;
uniform int uFogMode;
uniform vec3 uFogParams;
uniform vec3 uFogColor;
uniform sampler2DShadow uShadowMap;
uniform int uShadowsOn;
uniform float uShadowStrength;
uniform float uShadowBias;
uniform vec2 uShadowTexel;

float ShadowFactor() {
    if (uShadowsOn == 0) {
        return 1.0;
    }
    vec3 p = vShadowPos.xyz / vShadowPos.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) {
        return 1.0;
    }
    float z = p.z - uShadowBias;
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            lit += texture(uShadowMap, vec3(p.xy + vec2(x, y) * uShadowTexel, z));
        }
    }
    lit /= 9.0;
    return mix(1.0, lit, uShadowStrength);
}

vec3 Ambient(vec3 n) {
    if (uAmbientMode == 0) {
        return uAmbientSky;
    }
    float up = n.y;
    return up >= 0.0 ? mix(uAmbientEquator, uAmbientSky, up) : mix(uAmbientEquator, uAmbientGround, -up);
}

vec3 ApplyFog(vec3 colour, vec3 fogColour) {
    if (uFogMode == 0) {
        return colour;
    }
    float d = length(vWorldPos - uCameraPos);
    float f;
    if (uFogMode == 1) {
        f = clamp((uFogParams.z - d) / max(uFogParams.z - uFogParams.y, 1e-4), 0.0, 1.0);
    } else if (uFogMode == 2) {
        f = exp(-uFogParams.x * d);
    } else {
        float k = uFogParams.x * d;
        f = exp(-k * k);
    }
    return mix(fogColour, colour, f);
}

#ifdef FAMILY_STANDARD
vec3 Shade(vec3 albedo, vec3 n, vec3 v, vec3 l, vec3 radiance, vec3 f0, float power, vec3 diffuse) {
    float ndl = max(dot(n, l), 0.0);
    if (ndl <= 0.0) {
        return vec3(0.0);
    }
    vec3 h = normalize(l + v);
    float ndh = max(dot(n, h), 0.0);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    vec3 specular = fresnel * ((power + 8.0) / 25.1327) * pow(ndh, power);
    return (diffuse + specular) * radiance * ndl;
}
#endif

void main() {
#ifdef DEPTH_ONLY
    fragColor = vec4(1.0);
#else
    vec4 texel = texture(uMainTex, vUV);
#ifdef VERTEX_ALPHA_ONLY
    vec4 base = uColor * texel * vec4(1.0, 1.0, 1.0, vColor.a);
#else
    vec4 base = uColor * texel * vColor;
#endif
#if defined(FAMILY_STANDARD)
    if (uAlphaMode == 1 && base.a < uCutoff) {
        discard;
    }
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) {
        n = -n;
    }
#ifdef NORMALMAP
    vec3 t = normalize(vTangent.xyz - n * dot(n, vTangent.xyz));
    vec3 b = cross(n, t) * vTangent.w;
    vec3 m = texture(uBumpMap, vUV).xyz * 2.0 - 1.0;
    m.xy *= uBumpScale;
    n = normalize(t * m.x + b * m.y + n * max(m.z, 1e-3));
#endif
    vec3 v = normalize(uCameraPos - vWorldPos);
    float metallic = clamp(uMetallic, 0.0, 1.0);
    float smoothness = clamp(uGlossiness, 0.0, 1.0);
    vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
    vec3 diffuse = base.rgb * (1.0 - metallic) / 3.14159;
    float power = exp2(10.0 * smoothness + 1.0);
    vec3 colour = Ambient(n) * base.rgb * (1.0 - 0.5 * metallic);
    if (uHasMainLight != 0) {
        colour += Shade(base.rgb, n, v, -uMainLightDir, uMainLightColor * 3.14159 * ShadowFactor(), f0, power,
                        diffuse);
    }
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l;
        float attenuation = 1.0;
        if (uLightPos[i].w == 0.0) {
            l = -uLightDir[i].xyz;
        } else {
            vec3 toLight = uLightPos[i].xyz - vWorldPos;
            float d = length(toLight);
            l = toLight / max(d, 1e-4);
            float r = d / uLightDir[i].w;
            attenuation = clamp(1.0 - r * r, 0.0, 1.0);
            attenuation *= attenuation / (1.0 + 25.0 * r * r);
            if (uLightPos[i].w == 2.0) {
                float c = dot(-l, uLightDir[i].xyz);
                attenuation *= smoothstep(uLightSpot[i].x, uLightSpot[i].y, c);
            }
        }
        colour += Shade(base.rgb, n, v, l, uLightColor[i].rgb * 3.14159 * attenuation, f0, power, diffuse);
    }
    colour += uEmission;
    float alpha = base.a;
    if (uAlphaMode == 3) {
        // Glass: the surface's colour fades with alpha, its reflections do not.
        colour = colour * alpha;
    }
    if (uAlphaMode < 2) {
        alpha = 1.0;
    }
    fragColor = vec4(ApplyFog(colour, uAlphaMode == 3 ? uFogColor * alpha : uFogColor), alpha);
#else
    vec3 colour = base.rgb;
    float alpha = base.a;
    if (uAlphaMode == 4) {
        // Additive: fog fades it to nothing rather than to the fog's colour.
        fragColor = vec4(ApplyFog(colour * alpha, vec3(0.0)), 1.0);
    } else {
        fragColor = vec4(ApplyFog(colour, uFogColor), uAlphaMode < 2 ? 1.0 : alpha);
    }
#endif
#endif
}
)";

// Covers the screen with one triangle and no vertex buffer; draw three vertices. IDs 0, 1 and 2
// give p as (0,0), (2,0) and (0,2), so the corners land at (-1,-1), (3,-1) and (-1,3), and vUV
// runs from 0 to 1 across the visible part. uFlipSource mirrors only the lookup, not the triangle.
inline constexpr const char* FullscreenVertex = R"(
out vec2 vUV;
uniform int uFlipSource;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUV = uFlipSource != 0 ? vec2(p.x, 1.0 - p.y) : p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Unprojects the pixel at the near and far planes and takes the difference as the view direction,
// so the camera position cancels out. The square root makes colours leave the horizon quickly: a
// direction with y of 0.25 is already halfway to uTop. uFlipY mirrors the vertical axis before
// unprojecting.
inline constexpr const char* SkyFragment = R"(
in vec2 vUV;
out vec4 fragColor;
uniform mat4 uInverseViewProj;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uBottom;
uniform int uFlipY;
void main() {
    vec2 ndc = vUV * 2.0 - 1.0;
    if (uFlipY != 0) {
        ndc.y = -ndc.y;
    }
    vec4 a = uInverseViewProj * vec4(ndc, -1.0, 1.0);
    vec4 b = uInverseViewProj * vec4(ndc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float y = dir.y;
    vec3 c = y >= 0.0 ? mix(uHorizon, uTop, pow(y, 0.5)) : mix(uHorizon, uBottom, pow(-y, 0.5));
    fragColor = vec4(c, 1.0);
}
)";

inline constexpr const char* PostFragment = R"(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uSource;
uniform vec2 uTexel;
uniform int uEffect;
uniform vec4 uColor;
uniform float uStrength;
uniform float uRadius;
uniform float uAmplitude;
uniform float uFrequency;
uniform float uSpeed;
uniform float uTime;
void main() {
    if (uEffect == 2) {
        vec4 c = texture(uSource, vUV);
        fragColor = vec4(mix(c.rgb, c.rgb * uColor.rgb, clamp(uStrength, 0.0, 1.0)), 1.0);
    } else if (uEffect == 3) {
        vec3 sum = vec3(0.0);
        float weight = 0.0;
        for (int y = -2; y <= 2; ++y) {
            for (int x = -2; x <= 2; ++x) {
                float w = 1.0 / (1.0 + float(x * x + y * y));
                sum += texture(uSource, vUV + vec2(x, y) * uTexel * (uRadius * 0.5)).rgb * w;
                weight += w;
            }
        }
        fragColor = vec4(sum / weight, 1.0);
    } else if (uEffect == 4) {
        vec2 offset = vec2(sin(vUV.y * uFrequency + uTime * uSpeed), cos(vUV.x * uFrequency + uTime * uSpeed * 0.8));
        fragColor = vec4(texture(uSource, clamp(vUV + offset * uAmplitude, 0.0, 1.0)).rgb, 1.0);
    } else {
        fragColor = vec4(texture(uSource, vUV).rgb, 1.0);
    }
}
)";

// Positions are in the units of uScreenSize with the origin at the top left and y pointing down,
// hence the inverted y. On a 1280 by 720 screen, (0, 0) maps to (-1, 1) and (640, 360) to the
// centre. Neither screen dimension may be zero.
inline constexpr const char* UIVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 3) in vec2 aUV;
layout(location = 5) in vec4 aColor;
uniform vec2 uScreenSize;
out vec2 vUV;
out vec4 vColor;
void main() {
    vUV = aUV;
    vColor = aColor;
    gl_Position = vec4(aPosition.x / uScreenSize.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreenSize.y * 2.0, 0.0, 1.0);
}
)";

// Vertex colour multiplies the texel, alpha included, so a white texture draws a flat colour and a
// white vertex colour leaves the texture as it is.
inline constexpr const char* UIFragment = R"(
in vec2 vUV;
in vec4 vColor;
out vec4 fragColor;
uniform sampler2D uTexture;
void main() {
    fragColor = texture(uTexture, vUV) * vColor;
}
)";

} // namespace ob::gl
