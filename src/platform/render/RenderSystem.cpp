/*
 * Turns the scene's registered components into a frame plan and hands it to a backend to draw.
 * Components are added and removed by reference and each keeps a pointer to its system and its
 * place in the list. After the late update particles and trails move on; rendering then collects
 * the lights, prepares one pass per camera in depth order, executes the plan, saves screenshots
 * and presents. A pass appends its items, light indices, casters and flares to arrays shared by
 * the frame and remembers its own ranges. Frame and pass counters serve as stamps, so per-renderer
 * marks need no clearing.
 */
#include "platform/render/RenderSystem.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Frustum.h"
#include "platform/render/LODGroup.h"
#include "platform/render/LensFlare.h"
#include "platform/render/Light.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "platform/render/TrailRenderer.h"
#include "platform/render/Window.h"

#include <glm/ext/matrix_clip_space.hpp>

#include <algorithm>
#include <cstring>

namespace ob {

namespace {

// Additional (non-main) lights per draw; the shaders have room for this many.
constexpr int MaxLightsPerDraw = 8;
// Above any point or spot light's own score, below a directional light's.
constexpr float ImportantLightScore = 1e5f;
// Shadow casters behind the camera's slice still throw shadows into it up to this far.
constexpr float ShadowCasterReach = 200.0f;

// The item remembers its place in the list, which lets RemoveFrom find it without a search.
template <typename T> void AddTo(std::vector<T*>& list, T& item, uint32_t& index) {
    index = static_cast<uint32_t>(list.size());
    list.push_back(&item);
}

// Removes in constant time by moving the last item into the gap. From A, B, C, D, removing B at
// index 1 leaves A, D, C with D's index set to 1, so the lists do not keep their order. The item
// must still be at the given index, otherwise nothing happens.
template <typename T, typename Index> void RemoveFrom(std::vector<T*>& list, T& item, uint32_t index, Index indexOf) {
    if (index >= list.size() || list[index] != &item) {
        return;
    }
    list[index] = list.back();
    indexOf(*list[index]) = index;
    list.pop_back();
}

// The bits of non-negative IEEE floats, read as unsigned integers, sort like the floats
// themselves: 1.0 is 0x3F800000 and 2.0 is 0x40000000. Negative values are raised to 0 first
// because their sign bit would place them above the positive ones.
uint32_t FloatBits(float f) {
    uint32_t bits;
    f = std::max(f, 0.0f);
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

RenderSystem::RenderSystem() : RenderSystem(nullptr) {}

RenderSystem::RenderSystem(Window* targetWindow) : window(targetWindow) {
    if (window != nullptr) {
        backend = CreateGLBackend(*window);
        if (!backend) {
            Log::Error("Render", "the OpenGL renderer could not start; nothing will be drawn");
            // Dropping the window also makes the screen size fall back to the headless one, to
            // match the null backend chosen next.
            window = nullptr;
        }
    }
    if (!backend) {
        backend = CreateNullBackend();
    }
    // The reset has to come before the quality values are written, or it would put the defaults
    // back over them.
    RenderSettings::Reset();
    // A quality level chosen before the renderer started still holds.
    const QualityLevel& quality = QualitySettings::Levels()[static_cast<size_t>(QualitySettings::GetQualityLevel())];
    RenderSettings::Current().shadowMapResolution = quality.shadowMapResolution;
    RenderSettings::Current().shadowDistance = quality.shadowDistance;
    SetMaxLightsPerRenderer(quality.pixelLightCount);
    AdoptExisting();
}

// Registered components hold a pointer to this system, so it is cleared before the object goes
// away. A second run after an earlier shutdown finds empty lists and changes nothing.
RenderSystem::~RenderSystem() { OnShutdown(); }

RenderSystem* RenderSystem::Find() {
    return Engine::HasInstance() ? Engine::Instance().GetModule<RenderSystem>() : nullptr;
}

// Picks up components that were enabled before this system existed. Add ignores those that already
// belong to it, so nothing is listed twice.
void RenderSystem::AdoptExisting() {
    if (!Engine::HasInstance()) {
        return;
    }
    for (Renderer* r : detail::FindAllOfType<Renderer>(false, true)) {
        if (r->IsActiveAndEnabled()) {
            Add(*r);
        }
    }
    for (Camera* c : detail::FindAllOfType<Camera>(false, true)) {
        if (c->IsActiveAndEnabled()) {
            Add(*c);
        }
    }
    for (Light* l : detail::FindAllOfType<Light>(false, true)) {
        if (l->IsActiveAndEnabled()) {
            Add(*l);
        }
    }
    for (LODGroup* g : detail::FindAllOfType<LODGroup>(false, true)) {
        if (g->IsActiveAndEnabled()) {
            Add(*g);
        }
    }
    for (LensFlare* f : detail::FindAllOfType<LensFlare>(false, true)) {
        if (f->IsActiveAndEnabled()) {
            Add(*f);
        }
    }
}

void RenderSystem::OnShutdown() {
    // Set first, so that a component enabled from here on is refused by Add. With their system
    // pointers cleared below, later calls to Remove return at once.
    shutDown = true;
    for (Renderer* r : renderers) {
        r->system = nullptr;
    }
    for (Camera* c : cameras) {
        c->system = nullptr;
    }
    for (Light* l : lights) {
        l->system = nullptr;
    }
    for (LODGroup* g : lodGroups) {
        g->system = nullptr;
    }
    for (LensFlare* f : flares) {
        f->system = nullptr;
    }
    renderers.clear();
    particleSystems.clear();
    trails.clear();
    cameras.clear();
    cameraOrder.clear();
    lights.clear();
    lodGroups.clear();
    flares.clear();
    plan.Clear();
}

// A window can report a size of 0, for example when minimised; at least one pixel keeps later size
// arithmetic away from zero.
int RenderSystem::ScreenWidth() const { return window != nullptr ? std::max(window->Width(), 1) : headlessWidth; }
int RenderSystem::ScreenHeight() const { return window != nullptr ? std::max(window->Height(), 1) : headlessHeight; }

void RenderSystem::SetScreenSize(int width, int height) {
    headlessWidth = std::max(width, 1);
    headlessHeight = std::max(height, 1);
}

void RenderSystem::SetUIDrawList(const UIDrawList& list) {
    // Assigning into the kept list reuses its capacity frame after frame.
    ownUI.vertices.assign(list.vertices.begin(), list.vertices.end());
    ownUI.indices.assign(list.indices.begin(), list.indices.end());
    ownUI.commands.assign(list.commands.begin(), list.commands.end());
    hasOwnUI = true;
}

void RenderSystem::ClearUIDrawList() {
    ownUI.Clear();
    hasOwnUI = false;
    // Also forgets the provider, which would otherwise still supply an interface, since it takes
    // precedence over the kept list.
    uiProvider = nullptr;
}

void RenderSystem::Add(Renderer& renderer) {
    if (shutDown || renderer.system == this) {
        return;
    }
    if (renderer.system != nullptr) {
        // A renderer belongs to one system at a time. It leaves the old one first, while its
        // stored indices still describe that system's lists.
        renderer.system->Remove(renderer);
    }
    renderer.system = this;
    AddTo(renderers, renderer, renderer.registryIndex);
    // auxList records which second list holds the renderer: 0 for none, 1 for particleSystems, 2
    // for trails. Remove depends on this number, so a new list needs a new value in both places.
    renderer.auxList = 0;
    if (auto* ps = dynamic_cast<ParticleSystem*>(&renderer)) {
        AddTo(particleSystems, *ps, renderer.auxIndex);
        renderer.auxList = 1;
    } else if (auto* trail = dynamic_cast<TrailRenderer*>(&renderer)) {
        AddTo(trails, *trail, renderer.auxIndex);
        renderer.auxList = 2;
    }
}

void RenderSystem::Remove(Renderer& renderer) {
    if (renderer.system != this) {
        return;
    }
    RemoveFrom(renderers, renderer, renderer.registryIndex, [](Renderer& r) -> uint32_t& { return r.registryIndex; });
    // By the list recorded at Add and by address: a renderer removed from its base destructor is no
    // longer of its own type.
    auto removeAux = [&renderer](auto& list) {
        uint32_t index = renderer.auxIndex;
        if (index < list.size() && static_cast<Renderer*>(list[index]) == &renderer) {
            // The same swap with the last entry as in RemoveFrom, but on auxIndex, the place in
            // the second list.
            list[index] = list.back();
            static_cast<Renderer*>(list[index])->auxIndex = index;
            list.pop_back();
        }
    };
    if (renderer.auxList == 1) {
        removeAux(particleSystems);
    } else if (renderer.auxList == 2) {
        removeAux(trails);
    }
    renderer.auxList = 0;
    renderer.system = nullptr;
}

void RenderSystem::Add(Camera& camera) {
    if (shutDown || camera.system == this) {
        return;
    }
    camera.system = this;
    // Breaks ties between cameras of equal depth: the one enabled first draws first. A camera
    // removed and added again gets a new number and moves behind its equals.
    camera.enableOrder = nextCameraOrder++;
    AddTo(cameras, camera, camera.registryIndex);
}

void RenderSystem::Remove(Camera& camera) {
    if (camera.system != this) {
        return;
    }
    RemoveFrom(cameras, camera, camera.registryIndex, [](Camera& c) -> uint32_t& { return c.registryIndex; });
    camera.system = nullptr;
}

void RenderSystem::Add(Light& light) {
    if (shutDown || light.system == this) {
        return;
    }
    light.system = this;
    AddTo(lights, light, light.registryIndex);
}

void RenderSystem::Remove(Light& light) {
    if (light.system != this) {
        return;
    }
    RemoveFrom(lights, light, light.registryIndex, [](Light& l) -> uint32_t& { return l.registryIndex; });
    light.system = nullptr;
}

void RenderSystem::Add(LODGroup& group) {
    if (shutDown || group.system == this) {
        return;
    }
    group.system = this;
    AddTo(lodGroups, group, group.registryIndex);
}

void RenderSystem::Remove(LODGroup& group) {
    if (group.system != this) {
        return;
    }
    RemoveFrom(lodGroups, group, group.registryIndex, [](LODGroup& g) -> uint32_t& { return g.registryIndex; });
    group.system = nullptr;
}

void RenderSystem::Add(LensFlare& flare) {
    if (shutDown || flare.system == this) {
        return;
    }
    flare.system = this;
    AddTo(flares, flare, flare.registryIndex);
}

void RenderSystem::Remove(LensFlare& flare) {
    if (flare.system != this) {
        return;
    }
    RemoveFrom(flares, flare, flare.registryIndex, [](LensFlare& f) -> uint32_t& { return f.registryIndex; });
    flare.system = nullptr;
}

// Sorts a copy, because each camera's registryIndex is its place in the unsorted list and Remove
// relies on it. The returned list is a member that the next call overwrites.
const std::vector<Camera*>& RenderSystem::CamerasInOrder() {
    cameraOrder.assign(cameras.begin(), cameras.end());
    std::sort(cameraOrder.begin(), cameraOrder.end(), [](const Camera* a, const Camera* b) {
        return a->depth != b->depth ? a->depth < b->depth : a->enableOrder < b->enableOrder;
    });
    return cameraOrder;
}

void RenderSystem::OnAfterLateUpdate() {
    lastFrameDelta = Time::DeltaTime();
    ParticleSystem::BeginCollisionFrame();
    // A system's stop action may switch objects off and so shrink the list while it is walked.
    advancing.assign(particleSystems.begin(), particleSystems.end());
    for (ParticleSystem* ps : advancing) {
        // A system taken out by an earlier one during this walk no longer points here and is
        // skipped.
        if (ps->system == this) {
            ps->Advance(lastFrameDelta);
        }
    }
    double now = Time::GameTimeAsDouble();
    for (TrailRenderer* trail : trails) {
        trail->Sample(now);
    }
}

void RenderSystem::OnRender() { Render(); }

void RenderSystem::Render() {
    PrepareFrame();
    backend->Execute(plan, stats);
    // Screenshots are read after drawing and before Present, because the finished image may be out
    // of reach once the buffers are swapped.
    FinishScreenshots();
    backend->Present();
}

void RenderSystem::CollectLights() {
    const RenderSettings& settings = RenderSettings::Current();
    mainLight = -1;
    float best = -1.0f;
    bool bestShadows = false;
    Light* sun = settings.sun.Get();
    // Each light adds exactly one entry to the plan, in list order, even when it is dark.
    // PrepareShadows uses the same index for both lists, so skipping a light before the push would
    // pair it with the wrong data.
    for (Light* light : lights) {
        const Transform* t = light->GetTransform();
        LightData data;
        data.type = light->type;
        data.position = t->GetPosition();
        data.direction = t->Forward();
        // A negative intensity counts as 0, so a light cannot take light away.
        float k = std::max(light->intensity, 0.0f);
        data.color = Vector3(light->color.r, light->color.g, light->color.b) * k;
        data.range = std::max(light->range, 1e-3f);
        // spotAngle is the full cone in degrees, while the cosines need the half angle in radians.
        // An angle of 60 gives an outer half angle of 30 degrees (cosine 0.866) and an inner one
        // of 24 (cosine 0.914).
        float outer = Mathf::Clamp(light->spotAngle, 1.0f, 179.0f) * 0.5f * Mathf::Deg2Rad;
        data.spotCosOuter = std::cos(outer);
        // A fixed soft edge: the inner cone is 80% of the outer one.
        data.spotCosInner = std::cos(outer * 0.8f);
        data.cullingMask = light->cullingMask.value;
        data.important = light->renderMode == LightRenderMode::ForcePixel;
        auto index = static_cast<int>(plan.lights.size());
        plan.lights.push_back(data);
        if (light->type != LightType::Directional) {
            continue;
        }
        bool shadows = light->shadows != LightShadows::None;
        // The chosen sun wins wherever it stands in the list: it replaces an earlier pick, and the
        // huge score with bestShadows set keeps later lights from replacing it. It must be
        // directional, since other types have already been passed over.
        if (light == sun) {
            mainLight = index;
            best = 1e30f;
            bestShadows = true;
        } else if ((shadows && !bestShadows) || (shadows == bestShadows && k > best)) {
            // A light with shadows beats one without, whatever their brightness; between equals
            // the brighter wins. After a shadowless light of intensity 3, a shadowing one of 1
            // takes over, and a later shadowless one of 5 does not. best starts at -1, so even a
            // first light of intensity 0 is taken.
            mainLight = index;
            best = k;
            bestShadows = shadows;
        }
    }
    stats.lights = static_cast<int>(plan.lights.size());
}

void RenderSystem::SelectLODs(const Camera& camera, uint64_t passStamp) {
    for (LODGroup* group : lodGroups) {
        int chosen = group->SelectLOD(camera);
        const double now = Time::RealtimeSinceStartup();
        // currentLOD is negative before a level has been shown, so there is then no old level to
        // fade from.
        if (chosen != group->currentLOD && group->currentLOD >= 0) {
            group->fadingFromLOD = group->currentLOD;
            group->fadeStart = now;
        }
        const int fading = group->SelectFadeLOD(camera, chosen, now);
        group->currentLOD = chosen;
        for (int level = 0; level < group->LODCount(); ++level) {
            for (const Ref<Renderer>& ref : group->lods[static_cast<size_t>(level)].renderers) {
                Renderer* r = ref.Get();
                if (r == nullptr) {
                    continue;
                }
                // A renderer listed in several levels shows when any of them is the chosen one.
                if (r->lodPass != passStamp) {
                    // The first visit in this pass resets the mark, so no sweep over the renderers
                    // is needed. Renderers outside any group keep an old stamp, which the drawing
                    // loops read as "not controlled by detail levels".
                    r->lodPass = passStamp;
                    r->lodShown = false;
                }
                r->lodShown = r->lodShown || level == chosen || level == fading;
            }
        }
    }
}

// The limit may not exceed MaxLightsPerDraw, the size of the array that ChooseLights fills.
void RenderSystem::SetMaxLightsPerRenderer(int count) { maxLightsPerRenderer = std::clamp(count, 0, MaxLightsPerDraw); }

int RenderSystem::MaxLightsPerRenderer() { return MaxLightsPerDraw; }

// Appends the strongest lights for these bounds to plan.lightIndices, strongest first, and returns
// them as a start and a count. It reads cameraLights, so PrepareCamera must have filled that for
// the current camera.
void RenderSystem::ChooseLights(const Bounds& bounds, int layer, uint32_t& first, uint8_t& count) {
    LightScore best[MaxLightsPerDraw];
    int found = 0;
    // A layer outside 0 to 31 gets no bit and so matches no light; shifting by it would be
    // undefined.
    uint32_t layerBit = layer >= 0 && layer < 32 ? (1u << layer) : 0u;
    for (uint16_t index : cameraLights) {
        const LightData& light = plan.lights[index];
        if ((light.cullingMask & layerBit) == 0) {
            continue;
        }
        float score;
        if (light.type == LightType::Directional) {
            score = 1e6f + glm::length(light.color);
        } else {
            float d2 = bounds.SqrDistance(light.position);
            if (d2 > light.range * light.range) {
                continue;
            }
            // The score falls with squared distance, and the 1 keeps the division defined at
            // distance 0. A colour of length 10 at squared distance 9 scores 10 / (1 + 9) = 1, or
            // 100001 when marked important, while a directional light starts at 1000000.
            score = glm::length(light.color) / (1.0f + d2) + (light.important ? ImportantLightScore : 0.0f);
        }
        // With a limit of 0 the code below would look at best[-1], so the search ends with nothing
        // found.
        if (maxLightsPerRenderer == 0) {
            break;
        }
        // Insertion into a small sorted array: no allocation per draw.
        int at = found < maxLightsPerRenderer ? found++ : maxLightsPerRenderer;
        // The array is full here. A newcomer must beat the weakest kept light, whose slot it then
        // takes; on a tie the earlier light stays.
        if (at == maxLightsPerRenderer) {
            if (score <= best[maxLightsPerRenderer - 1].score) {
                continue;
            }
            at = maxLightsPerRenderer - 1;
        }
        // Moves weaker lights down one place to keep the order. With a limit of 2 and scores 5 and
        // 3 kept, a 4 replaces the 3 and stops below the 5.
        while (at > 0 && best[at - 1].score < score) {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = {score, index};
    }
    first = static_cast<uint32_t>(plan.lightIndices.size());
    count = static_cast<uint8_t>(found);
    for (int i = 0; i < found; ++i) {
        plan.lightIndices.push_back(best[i].index);
    }
}

void RenderSystem::AddItems(CameraPass& pass, Renderer& renderer, const Bounds& bounds, float distance, int layer) {
    (void)pass;
    Renderer::Kind kind = renderer.GetKind();
    bool gpuSkinned = false;
    if (kind == Renderer::Kind::Skinned) {
        auto& skinned = static_cast<SkinnedMeshRenderer&>(renderer);
        // Skinned once a frame, by the first camera that sees it.
        if (renderer.visibleFrame != frameCounter) {
            // UpdateSkin is told whether the blending has to happen on the CPU, which is the case
            // when the GPU path is not used.
            gpuSkinned = skinned.UsesGpuSkinning(backend->SupportsGpuSkinning());
            skinned.UpdateSkin(!gpuSkinned);
        } else {
            gpuSkinned = skinned.UsesGpuSkinning(backend->SupportsGpuSkinning());
        }
    }
    // Fetched after the skin update, so that a skinned renderer hands out this frame's mesh. A
    // procedural renderer may go on without a mesh and is then treated as having one submesh.
    Mesh* mesh = renderer.GetDrawMesh();
    if (kind != Renderer::Kind::Procedural &&
        (mesh == nullptr || mesh->VertexCount() == 0 || mesh->SubMeshCount() == 0)) {
        return;
    }
    // visibleFrame doubles as the mark that a skinned renderer is up to date this frame, so it is
    // set only after the test above. visible is separate and feeds the statistics.
    renderer.visibleFrame = frameCounter;
    renderer.visible = true;
    uint32_t firstLight = 0;
    uint8_t lightCount = 0;
    ChooseLights(bounds, layer, firstLight, lightCount);
    // The items keep a pointer to the renderer's matrix, not a copy, so the renderer must stay
    // alive and unchanged until the plan has been drawn.
    const Matrix4x4* model = &renderer.DrawMatrix();
    const auto& materials = renderer.materials;
    int submeshes = mesh != nullptr ? mesh->SubMeshCount() : 1;
    for (size_t slot = 0; slot < materials.size(); ++slot) {
        const Material* material = materials[slot].get();
        if (material == nullptr) {
            continue;
        }
        DrawItem item;
        item.renderer = &renderer;
        item.mesh = mesh;
        item.material = material;
        const MaterialPropertyBlock* block = renderer.PropertyBlockFor(static_cast<int>(slot));
        item.block = block != nullptr ? &block->Sheet() : nullptr;
        item.model = model;
        // Slots beyond the last submesh draw that submesh again: 3 materials on 2 submeshes give
        // 0, 1, 1. Submeshes without a material slot are not drawn.
        item.submesh = std::min(static_cast<int>(slot), submeshes - 1);
        item.distance = distance;
        item.firstLight = firstLight;
        item.lightCount = lightCount;
        item.kind = kind;
        item.receiveShadows = renderer.receiveShadows;
        item.gpuSkinned = gpuSkinned;
        plan.items.push_back(item);
    }
}

void RenderSystem::PrepareCamera(Camera& camera, uint64_t passStamp) {
    CameraPass pass;
    pass.camera = &camera;
    pass.view = camera.WorldToCameraMatrix();
    pass.projection = camera.ProjectionMatrix();
    pass.viewProjection = pass.projection * pass.view;
    pass.position = camera.GetPosition();
    pass.forward = camera.GetForward();
    ViewportRect r = camera.PixelRect();
    pass.x = static_cast<int>(r.x);
    pass.y = static_cast<int>(r.y);
    pass.width = static_cast<int>(r.width);
    pass.height = static_cast<int>(r.height);
    pass.target = camera.targetTexture.get();
    pass.clearFlags = camera.clearFlags;
    pass.invertCulling = camera.invertCulling;
    pass.background = camera.backgroundColor;
    pass.mainLight = mainLight;
    pass.postProcess = camera.postProcess.empty() ? nullptr : &camera.postProcess;

    // Must run before the loop below and before PrepareShadows, as both read the marks it leaves
    // for this pass.
    SelectLODs(camera, passStamp);
    Frustum frustum = Frustum::FromMatrix(pass.viewProjection);

    cameraLights.clear();
    for (size_t i = 0; i < plan.lights.size(); ++i) {
        const LightData& light = plan.lights[i];
        if (static_cast<int>(i) == mainLight) {
            // The main light reaches the pass through pass.mainLight, so listing it here would
            // light objects with it twice.
            continue;
        }
        // A dark lamp lights nothing: left out here rather than passed over for every renderer.
        if (light.type != LightType::Directional && light.color == Vector3(0.0f)) {
            continue;
        }
        // Directional lights have no reach to test; the others count only if their sphere of range
        // touches the view.
        if (light.type == LightType::Directional || frustum.Intersects(light.position, light.range)) {
            cameraLights.push_back(static_cast<uint16_t>(i));
        }
    }

    auto firstItem = static_cast<uint32_t>(plan.items.size());
    uint32_t mask = camera.cullingMask.value;
    for (Renderer* renderer : renderers) {
        // Renderers that only cast shadows are left to PrepareShadows.
        if (renderer->forceRenderingOff || renderer->shadowCastingMode == ShadowCastingMode::ShadowsOnly) {
            continue;
        }
        int layer = renderer->GetGameObject()->GetLayer();
        if (((mask >> layer) & 1u) == 0) {
            continue;
        }
        // Hides a renderer only if a detail group marked it in this very pass; an old stamp means
        // that no group controls it.
        if (renderer->lodPass == passStamp && !renderer->lodShown) {
            continue;
        }
        Bounds bounds = renderer->GetBounds();
        if (!frustum.Intersects(bounds)) {
            ++stats.culledRenderers;
            continue;
        }
        AddItems(pass, *renderer, bounds, glm::length(bounds.center - pass.position), layer);
    }

    // Opaque draws: by queue, then material (fewer state changes), then near to far. Transparent
    // ones: by queue, then sorting order, then far to near.
    sortScratch.clear();
    for (auto i = firstItem; i < plan.items.size(); ++i) {
        const DrawItem& item = plan.items[i];
        auto queue = static_cast<uint64_t>(std::clamp(item.material->GetRenderQueue(), 0, 0xFFFF));
        // The key holds the render queue in its top 16 bits, the sorting order or material in the
        // next 16 and the distance in the low 32, so one integer comparison applies all three in
        // turn.
        uint64_t key = queue << 48;
        if (item.material->IsTransparent()) {
            // The offset turns signed orders into unsigned ones that sort alike: -1 becomes 32767
            // and 0 becomes 32768. Orders outside -32768 to 32767 are clamped to the ends.
            auto order = static_cast<uint64_t>(std::clamp(item.renderer->sortingOrder + 32768, 0, 0xFFFF));
            // Inverting the distance bits reverses their order, so the farthest item comes first.
            key |= (order << 32) | (~FloatBits(item.distance) & 0xFFFFFFFFu);
        } else {
            // Hashing the material's address brings draws of one material together. Two materials
            // that share the 16 bits merely mix by distance; the order between materials has no
            // meaning and can differ from run to run.
            uint64_t materialKey = MixHash(reinterpret_cast<uintptr_t>(item.material)) & 0xFFFFu;
            key |= (materialKey << 32) | FloatBits(item.distance);
        }
        sortScratch.push_back({key, i});
    }
    std::sort(sortScratch.begin(), sortScratch.end());
    // Two walks over the sorted keys split them into an opaque range followed by a transparent
    // one, each still in key order.
    pass.firstOpaque = static_cast<uint32_t>(plan.order.size());
    for (const SortKey& k : sortScratch) {
        if (!plan.items[k.item].material->IsTransparent()) {
            plan.order.push_back(k.item);
        }
    }
    pass.opaqueCount = static_cast<uint32_t>(plan.order.size()) - pass.firstOpaque;
    pass.firstTransparent = static_cast<uint32_t>(plan.order.size());
    for (const SortKey& k : sortScratch) {
        if (plan.items[k.item].material->IsTransparent()) {
            plan.order.push_back(k.item);
        }
    }
    pass.transparentCount = static_cast<uint32_t>(plan.order.size()) - pass.firstTransparent;

    // Both calls write into the pass, so they must come before it is copied into the plan.
    PrepareShadows(pass, camera);
    PrepareFlares(pass, camera);
    plan.cameras.push_back(pass);
}

void RenderSystem::PrepareShadows(CameraPass& pass, const Camera& camera) {
    // Set before the early returns, so a pass without shadows still has a valid, empty range.
    pass.firstCaster = static_cast<uint32_t>(plan.casters.size());
    pass.casterCount = 0;
    if (mainLight < 0 || static_cast<size_t>(mainLight) >= lights.size()) {
        return;
    }
    // lights and plan.lights share their order.
    const Light& light = *lights[static_cast<size_t>(mainLight)];
    if (light.shadows == LightShadows::None || light.shadowStrength <= 0.0f) {
        return;
    }
    const RenderSettings& settings = RenderSettings::Current();
    float nearPlane = std::max(camera.nearClipPlane, 1e-3f);
    // Shadows end at the shadow distance or the camera's far plane, whichever is nearer. The
    // distance is first raised to at least 0.1 beyond the near plane, so a setting of 0 does not
    // collapse the slice.
    float farPlane = std::min(camera.farClipPlane, std::max(settings.shadowDistance, nearPlane + 0.1f));
    // A sphere around the camera's shadowed slice keeps the map's size steady as the camera turns.
    Vector3 corners[8];
    int n = 0;
    for (float depth : {nearPlane, farPlane}) {
        for (float vx : {0.0f, 1.0f}) {
            for (float vy : {0.0f, 1.0f}) {
                corners[n++] = camera.ViewportToWorldPoint({vx, vy, depth});
            }
        }
    }
    Vector3 centre(0.0f);
    for (const Vector3& c : corners) {
        centre += c * 0.125f;
    }
    float radius = 0.0f;
    for (const Vector3& c : corners) {
        radius = std::max(radius, Vec3::Distance(c, centre));
    }
    // Rounds up to a sixteenth, so tiny float differences between frames do not change the texel
    // size: 10.03 becomes 161 / 16 = 10.0625.
    radius = std::ceil(radius * 16.0f) / 16.0f;
    const LightData& data = plan.lights[static_cast<size_t>(mainLight)];
    // The up vector must not be parallel to the light, so a nearly vertical light uses Z in place
    // of Y.
    Quaternion rotation =
        Quat::LookRotation(data.direction, std::fabs(data.direction.y) > 0.99f ? Vector3(0, 0, 1) : Vector3(0, 1, 0));
    // Moving the centre in whole texels keeps shadow edges from crawling as the camera moves.
    int resolution = std::max(settings.shadowMapResolution, 16);
    // The width of one shadow texel in world units: a radius of 80 at 2048 texels gives 160 / 2048
    // = 0.078125.
    float texel = 2.0f * radius / static_cast<float>(resolution);
    Vector3 local = Quat::Inverse(rotation) * centre;
    // Only x and y are snapped, in the light's own axes; a shift along the light's direction does
    // not move shadow edges across the map.
    local.x = std::floor(local.x / texel) * texel;
    local.y = std::floor(local.y / texel) * texel;
    centre = rotation * local;
    Matrix4x4 view = glm::inverse(TRS(centre, rotation, Vector3(1.0f)));
    // The depth range starts ShadowCasterReach before the sphere on the light's side, so objects
    // outside the slice can still cast into it. With a radius of 80 it runs from -280 to 80.
    Matrix4x4 projection = glm::orthoLH_NO(-radius, radius, -radius, radius, -radius - ShadowCasterReach, radius);
    pass.shadows = true;
    pass.shadowViewProjection = projection * view;
    pass.shadowStrength = Mathf::Clamp01(light.shadowStrength);
    pass.shadowBias = light.shadowBias;
    pass.shadowNormalBias = light.shadowNormalBias;

    Frustum frustum = Frustum::FromMatrix(pass.shadowViewProjection);
    uint32_t lightMask = light.cullingMask.value;
    // passCounter is still this camera's stamp, so shadows follow the detail levels the camera has
    // just chosen.
    uint64_t stamp = passCounter;
    for (Renderer* renderer : renderers) {
        if (renderer->forceRenderingOff || renderer->shadowCastingMode == ShadowCastingMode::Off) {
            continue;
        }
        int layer = renderer->GetGameObject()->GetLayer();
        if (((lightMask >> layer) & 1u) == 0) {
            continue;
        }
        if (renderer->lodPass == stamp && !renderer->lodShown) {
            continue;
        }
        if (renderer->GetKind() == Renderer::Kind::Procedural) {
            continue;
        }
        if (!frustum.Intersects(renderer->GetBounds())) {
            continue;
        }
        bool gpuSkinned = false;
        if (renderer->GetKind() == Renderer::Kind::Skinned) {
            auto& skinned = static_cast<SkinnedMeshRenderer&>(*renderer);
            gpuSkinned = skinned.UsesGpuSkinning(backend->SupportsGpuSkinning());
            // Skins a caster that no camera has brought up to date this frame, and marks it so
            // that later passes do not repeat the work. visible stays unset, because casting a
            // shadow does not count as being seen.
            if (renderer->visibleFrame != frameCounter) {
                skinned.UpdateSkin(!gpuSkinned);
                renderer->visibleFrame = frameCounter;
            }
        }
        Mesh* mesh = renderer->GetDrawMesh();
        if (mesh == nullptr || mesh->VertexCount() == 0) {
            continue;
        }
        ++pass.casterCount;
        for (int s = 0; s < mesh->SubMeshCount(); ++s) {
            if (mesh->GetTopology(s) != MeshTopology::Triangles) {
                continue;
            }
            // Caster items carry no material or lights, and they keep the order of the renderer
            // list.
            DrawItem item;
            item.renderer = renderer;
            item.mesh = mesh;
            item.model = &renderer->DrawMatrix();
            item.submesh = s;
            item.kind = renderer->GetKind();
            item.gpuSkinned = gpuSkinned;
            plan.casters.push_back(item);
        }
    }
    // Up to here casterCount has counted renderers, which is what the statistics want. It then
    // becomes the number of items in the range: a renderer with 3 triangle submeshes adds 1 to the
    // statistics and 3 to the range.
    stats.shadowCasters += static_cast<int>(pass.casterCount);
    pass.casterCount = static_cast<uint32_t>(plan.casters.size()) - pass.firstCaster;
}

void RenderSystem::PrepareFlares(CameraPass& pass, const Camera& camera) {
    pass.firstFlare = static_cast<uint32_t>(plan.flares.size());
    if (!camera.allowFlares) {
        return;
    }
    for (LensFlare* flare : flares) {
        const Transform* t = flare->GetTransform();
        const Light* light = flare->GetGameObject()->GetComponent<Light>();
        bool directional = light != nullptr && light->type == LightType::Directional;
        // A directional light has no position, so its flare is placed against the light's
        // direction, just inside the far plane. Other flares sit at their own transform.
        Vector3 source = directional ? pass.position - t->Forward() * (camera.farClipPlane * 0.99f) : t->GetPosition();
        Vector3 vp = camera.WorldToViewportPoint(source);
        bool inView = vp.z > camera.nearClipPlane && vp.x >= 0.0f && vp.x <= 1.0f && vp.y >= 0.0f && vp.y <= 1.0f;
        // The occlusion test is optional, and it runs only for flares within the viewport.
        bool seen = inView && !(occlusionTest && occlusionTest(pass.position, source));
        // The fade moves once a frame, with the first camera that shows flares; a hidden flare fades
        // out where it was.
        if (flare->fadeFrame != frameCounter) {
            flare->fadeFrame = frameCounter;
            float step = std::max(flare->fadeSpeed, 0.0f) * lastFrameDelta;
            // A fade speed of 0 or less switches at once. Otherwise the fade moves by speed times
            // frame time, so a speed of 2 takes half a second from 0 to 1.
            flare->fade = flare->fadeSpeed <= 0.0f ? (seen ? 1.0f : 0.0f)
                                                   : Mathf::MoveTowards(flare->fade, seen ? 1.0f : 0.0f, step);
        }
        if (!inView || flare->fade <= 0.0f) {
            continue;
        }
        FlareSprite sprite;
        sprite.center = {static_cast<float>(pass.x) + vp.x * static_cast<float>(pass.width),
                         static_cast<float>(pass.y) + vp.y * static_cast<float>(pass.height)};
        // size is a share of the viewport's height: 0.1 at brightness 1 in a viewport 1080 high
        // gives 108 pixels.
        sprite.sizePixels = flare->size * flare->brightness * static_cast<float>(pass.height);
        Color c = flare->color;
        if (light != nullptr) {
            c = {c.r * light->color.r, c.g * light->color.g, c.b * light->color.b, c.a};
        }
        // Brightness above 1 enlarges the flare but does not strengthen its colour.
        float k = flare->fade * std::min(flare->brightness, 1.0f);
        sprite.color = {c.r * k, c.g * k, c.b * k, c.a * k};
        sprite.texture = flare->texture.get();
        plan.flares.push_back(sprite);
    }
    pass.flareCount = static_cast<uint32_t>(plan.flares.size()) - pass.firstFlare;
    stats.flares += static_cast<int>(pass.flareCount);
}

const FramePlan& RenderSystem::PrepareFrame() {
    // Advanced first, which makes the stamps of the previous frame stale, among them those for
    // skinning and flare fades.
    ++frameCounter;
    plan.Clear();
    stats = RenderStats{};
    plan.frame = frameCounter;
    plan.screenWidth = ScreenWidth();
    plan.screenHeight = ScreenHeight();
    plan.time = Engine::HasInstance() ? Time::GameTime() : 0.0f;
    for (Renderer* r : renderers) {
        r->visible = false;
        // Skinned now whether or not a camera sees it; the cameras then skin it no more this frame.
        if (r->GetKind() == Renderer::Kind::Skinned && !r->forceRenderingOff) {
            auto& skinned = static_cast<SkinnedMeshRenderer&>(*r);
            if (skinned.updateWhenOffscreen) {
                skinned.UpdateSkin(!skinned.UsesGpuSkinning(backend->SupportsGpuSkinning()));
                r->visibleFrame = frameCounter;
            }
        }
    }
    // Lights are collected once, ahead of the cameras, because each pass refers to them by index
    // in the plan.
    CollectLights();
    for (Camera* camera : CamerasInOrder()) {
        // Not reset between frames, so a stamp left by an earlier pass is not mistaken for the
        // current one.
        ++passCounter;
        PrepareCamera(*camera, passCounter);
    }
    stats.cameras = static_cast<int>(plan.cameras.size());
    // Counted after the cameras have run, so a renderer seen by two of them counts once.
    for (Renderer* r : renderers) {
        stats.visibleRenderers += r->visible ? 1 : 0;
    }
    // A provider takes precedence over the kept list; null means that there is no interface to
    // draw.
    plan.ui = uiProvider ? uiProvider() : (hasOwnUI ? &ownUI : nullptr);
    return plan;
}

void RenderSystem::RequestScreenshot(const std::filesystem::path& path) { pendingScreenshots.push_back(path); }

void RenderSystem::FinishScreenshots() {
    if (pendingScreenshots.empty()) {
        return;
    }
    Texture2D image(ScreenWidth(), ScreenHeight());
    // One read serves all waiting requests. They are cleared at the end even when reading or
    // saving failed, so a failure is logged once and not retried each frame.
    bool read = backend->ReadScreen(image);
    for (const auto& path : pendingScreenshots) {
        std::string error;
        if (!read) {
            Log::Error("Render", "screenshot '{}': the screen could not be read", path.string());
        } else if (!image.SaveToPNG(path, error)) {
            Log::Error("Render", "screenshot '{}': {}", path.string(), error);
        }
    }
    pendingScreenshots.clear();
}

std::shared_ptr<Texture2D> RenderSystem::CaptureScreen() {
    auto image = std::make_shared<Texture2D>(ScreenWidth(), ScreenHeight());
    image->name = "Screenshot";
    if (!backend->IsNull()) {
        // After a swap the finished image is out of reach on many drivers: the scene is drawn again
        // as it stands and read before any swap.
        PrepareFrame();
        // Present is not called, so this extra draw is not shown, and waiting screenshot requests
        // stay queued for the next Render.
        backend->Execute(plan, stats);
    }
    if (!backend->ReadScreen(*image)) {
        return nullptr;
    }
    return image;
}

bool RenderSystem::ReadRenderTexture(const RenderTexture& target, Texture2D& out) {
    return backend->ReadTarget(target, out);
}

} // namespace ob
