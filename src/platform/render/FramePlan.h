#pragma once

#include "platform/core/Math.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture2D.h"

#include <cstdint>
#include <vector>

namespace ob {

class Mesh;
class Material;
class MaterialPropertySheet;
struct UIDrawList;

// A light as the shaders see it, in world space.
struct LightData {
    LightType type = LightType::Point;
    Vector3 position{0.0f};
    // Where the light shines to (unit).
    Vector3 direction{0.0f, 0.0f, 1.0f};
    // Colour times intensity.
    Vector3 color{1.0f};
    float range = 10.0f;
    // Cosines of the outer and inner cone half-angles.
    float spotCosOuter = 0.0f;
    float spotCosInner = 0.0f;
    uint32_t cullingMask = ~0u;
    // LightRenderMode::ForcePixel: chosen before the others.
    bool important = false;
};

// One draw of one submesh with one material.
struct DrawItem {
    Renderer* renderer = nullptr;
    // Null for procedural geometry.
    Mesh* mesh = nullptr;
    const Material* material = nullptr;
    // Null when the renderer has no property block for the slot.
    const MaterialPropertySheet* block = nullptr;
    const Matrix4x4* model = nullptr;
    int submesh = 0;
    // From the camera to the bounds' centre.
    float distance = 0.0f;
    // Into FramePlan::lightIndices: the additional lights lighting it, most important first.
    uint32_t firstLight = 0;
    uint8_t lightCount = 0;
    Renderer::Kind kind = Renderer::Kind::Mesh;
    bool receiveShadows = true;
    // Skinned on the GPU with the renderer's skin matrices.
    bool gpuSkinned = false;
};

// Where one camera draws and what, in drawing order.
struct CameraPass {
    Camera* camera = nullptr;
    Matrix4x4 view{1.0f};
    Matrix4x4 projection{1.0f};
    Matrix4x4 viewProjection{1.0f};
    Vector3 position{0.0f};
    Vector3 forward{0.0f, 0.0f, 1.0f};
    // Pixels of the target, from the bottom-left.
    int x = 0, y = 0, width = 1, height = 1;
    RenderTexture* target = nullptr;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color background;
    // Front faces are counter-clockwise for this pass (Camera::invertCulling).
    bool invertCulling = false;
    // Into FramePlan::order: opaque draws (front to back by state), then transparent ones (back to front).
    uint32_t firstOpaque = 0, opaqueCount = 0;
    uint32_t firstTransparent = 0, transparentCount = 0;
    // Into FramePlan::lights; -1 when no directional light is the main one.
    int mainLight = -1;
    bool shadows = false;
    Matrix4x4 shadowViewProjection{1.0f};
    float shadowStrength = 1.0f;
    float shadowBias = 0.05f;
    float shadowNormalBias = 0.4f;
    // Into FramePlan::casters.
    uint32_t firstCaster = 0, casterCount = 0;
    // Into FramePlan::flares.
    uint32_t firstFlare = 0, flareCount = 0;
    const std::vector<PostProcessPass>* postProcess = nullptr;
};

// A flare sprite in pixels of the camera's target, from the bottom-left.
struct FlareSprite {
    Vector2 center{0.0f};
    float sizePixels = 0.0f;
    Color color;
    const Texture2D* texture = nullptr;
};

// Everything a backend needs for one frame; built by RenderSystem::PrepareFrame and reused frame to
// frame (cleared, capacity kept).
struct FramePlan {
    uint64_t frame = 0;
    int screenWidth = 1;
    int screenHeight = 1;
    float time = 0.0f;
    std::vector<CameraPass> cameras;
    std::vector<DrawItem> items;
    std::vector<uint32_t> order;
    std::vector<DrawItem> casters;
    std::vector<LightData> lights;
    std::vector<uint16_t> lightIndices;
    std::vector<FlareSprite> flares;
    const UIDrawList* ui = nullptr;

    void Clear() {
        cameras.clear();
        items.clear();
        order.clear();
        casters.clear();
        lights.clear();
        lightIndices.clear();
        flares.clear();
        ui = nullptr;
    }
};

// What the last frame did, for tests, benchmarks and an on-screen counter.
struct RenderStats {
    int cameras = 0;
    // Renderers with at least one draw in some camera.
    int visibleRenderers = 0;
    int culledRenderers = 0;
    int drawCalls = 0;
    int shadowCasters = 0;
    int lights = 0;
    uint64_t triangles = 0;
    int meshUploads = 0;
    uint64_t uploadedVertexBytes = 0;
    uint64_t uploadedIndexBytes = 0;
    int uiCommands = 0;
    int postProcessPasses = 0;
    int flares = 0;
};

} // namespace ob
