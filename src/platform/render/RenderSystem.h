#pragma once

#include "platform/core/Engine.h"
#include "platform/render/FramePlan.h"
#include "platform/render/RenderBackend.h"
#include "platform/ui/UIDrawList.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ob {

class Camera;
class Light;
class LODGroup;
class LensFlare;
class ParticleSystem;
class Renderer;
class SkinnedMeshRenderer;
class TrailRenderer;
class Window;

// The renderer as an engine module. Each frame after LateUpdate it advances particle systems and
// samples trails; in OnRender it draws every enabled camera in depth order (each: LOD choice, culling,
// shadow casters, sorting, then the backend's draws and the camera's post-process passes) and then the
// interface's draw list over the screen. Without a window (headless) the null backend is used: the
// same API and state, nothing drawn.
//
// Components register themselves while active and enabled (the system also picks up those enabled
// before it was added). Preparing a frame allocates nothing per renderer once the lists have grown.
class RenderSystem : public EngineModule {
public:
    // The interface's list for this frame; null draws none. Called once per frame during OnRender.
    using UIDrawListProvider = std::function<const UIDrawList*()>;
    // True when something blocks the line between the two world points (flare occlusion).
    using OcclusionTest = std::function<bool(const Vector3& from, const Vector3& to)>;

    // The null backend with a virtual 1280x720 screen.
    RenderSystem();
    // Draws into `window` with OpenGL; null gives the null backend. The window must outlive the system.
    explicit RenderSystem(Window* window);
    ~RenderSystem() override;

    // The module of the running engine, or null.
    static RenderSystem* Find();

    bool IsHeadless() const { return backend->IsNull(); }
    Window* GetWindow() const { return window; }
    int ScreenWidth() const;
    int ScreenHeight() const;
    // The virtual screen of a headless run; ignored with a window.
    void SetScreenSize(int width, int height);

    // The interface: a provider asked once per frame (wins when set), or a list copied in and drawn
    // every frame until replaced or cleared.
    void SetUIDrawListProvider(UIDrawListProvider provider) { uiProvider = std::move(provider); }
    void SetUIDrawList(const UIDrawList& list);
    void ClearUIDrawList();

    void SetFlareOcclusionTest(OcclusionTest test) { occlusionTest = std::move(test); }

    // How many lights (directional ones first, then important, then the strongest nearby) light one
    // renderer: 0 to MaxLightsPerRenderer(), which is also the default.
    void SetMaxLightsPerRenderer(int count);
    int GetMaxLightsPerRenderer() const { return maxLightsPerRenderer; }
    // The most the shaders take.
    static int MaxLightsPerRenderer();

    // The CPU part of a frame (lights, LODs, culling, sorting, shadow casters, flares); public for
    // benchmarks and tests. Render calls it.
    const FramePlan& PrepareFrame();
    // Prepares and draws one frame and presents it.
    void Render();
    const RenderStats& LastFrameStats() const { return stats; }
    const FramePlan& LastFramePlan() const { return plan; }

    // Writes the next frame to a PNG file when it is complete.
    void RequestScreenshot(const std::filesystem::path& path);
    // What the screen shows now, top row first: the current scene and interface drawn again off the
    // swap chain (blank with the null backend).
    std::shared_ptr<Texture2D> CaptureScreen();
    // What a camera drew into a render texture, top row first (blank with the null backend).
    bool ReadRenderTexture(const RenderTexture& target, Texture2D& out);

    // Registration; components call these.
    void Add(Renderer& renderer);
    void Remove(Renderer& renderer);
    void Add(Camera& camera);
    void Remove(Camera& camera);
    void Add(Light& light);
    void Remove(Light& light);
    void Add(LODGroup& group);
    void Remove(LODGroup& group);
    void Add(LensFlare& flare);
    void Remove(LensFlare& flare);

    const std::vector<Renderer*>& Renderers() const { return renderers; }
    const std::vector<Light*>& Lights() const { return lights; }
    // Enabled cameras in drawing order (depth, then the order they were enabled).
    const std::vector<Camera*>& CamerasInOrder();

    void OnAfterLateUpdate() override;
    void OnRender() override;
    void OnShutdown() override;

private:
    void AdoptExisting();
    void PrepareCamera(Camera& camera, uint64_t passStamp);
    void SelectLODs(const Camera& camera, uint64_t passStamp);
    void CollectLights();
    void AddItems(CameraPass& pass, Renderer& renderer, const Bounds& bounds, float distance, int layer);
    void ChooseLights(const Bounds& bounds, int layer, uint32_t& first, uint8_t& count);
    void PrepareShadows(CameraPass& pass, const Camera& camera);
    void PrepareFlares(CameraPass& pass, const Camera& camera);
    void FinishScreenshots();

    Window* window = nullptr;
    std::unique_ptr<RenderBackend> backend;
    int headlessWidth = 1280;
    int headlessHeight = 720;

    std::vector<Renderer*> renderers;
    std::vector<ParticleSystem*> particleSystems;
    // The systems being advanced this frame (kept to reuse its storage).
    std::vector<ParticleSystem*> advancing;
    std::vector<TrailRenderer*> trails;
    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<LODGroup*> lodGroups;
    std::vector<LensFlare*> flares;
    std::vector<Camera*> cameraOrder;
    uint64_t nextCameraOrder = 1;

    FramePlan plan;
    RenderStats stats;
    uint64_t frameCounter = 0;
    uint64_t passCounter = 0;
    struct SortKey {
        uint64_t key;
        uint32_t item;
        bool operator<(const SortKey& other) const { return key != other.key ? key < other.key : item < other.item; }
    };
    std::vector<SortKey> sortScratch;
    std::vector<uint16_t> cameraLights;
    struct LightScore {
        float score;
        uint16_t index;
    };
    std::vector<LightScore> lightScratch;
    float lastFrameDelta = 0.0f;
    int mainLight = -1;
    int maxLightsPerRenderer = 8;
    bool shutDown = false;

    UIDrawListProvider uiProvider;
    UIDrawList ownUI;
    bool hasOwnUI = false;
    OcclusionTest occlusionTest;
    std::vector<std::filesystem::path> pendingScreenshots;
};

} // namespace ob
