// Renderer CPU costs on the null backend: preparing a frame of 2,000 renderers and 50 lights
// (LOD choice, culling, light choice, sorting, shadow casters, draw lists) and the partial upload
// of a 20,000-vertex dynamic mesh (2,000 vertices changed a frame, as damage and skidmarks do).
// The interface's 300 widgets are the UI toolkit's part and are not built here.
#include "support/AllocationCounter.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Primitives.h"
#include "platform/render/RenderSystem.h"
#include "platform/render/Window.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

template <typename F> double MedianMicros(int runs, F&& work) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        auto begin = std::chrono::steady_clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(samples.begin(), samples.begin() + runs / 2, samples.end());
    return samples[static_cast<size_t>(runs / 2)];
}

ob::MeshRenderer* AddBox(const std::shared_ptr<ob::Mesh>& mesh, const std::shared_ptr<ob::Material>& material,
                         const ob::Vector3& position) {
    ob::GameObject* go = ob::GameObject::Create("Box");
    go->GetTransform()->SetPosition(position);
    go->AddComponent<ob::MeshFilter>()->SetSharedMesh(mesh);
    auto* r = go->AddComponent<ob::MeshRenderer>();
    r->SetSharedMaterial(material);
    return r;
}

} // namespace

int main() {
    constexpr int renderers = 2000;
    constexpr int lights = 50;
    constexpr int meshVertices = 20000;
    constexpr int changedVertices = 2000;

    double prepareMicros = 0;
    long prepareAllocations = 0;
    ob::RenderStats frameStats;
    size_t drawItems = 0;
    double uploadMicros = 0;
    uint64_t uploadBytes = 0;
    {
        ob::Engine engine;
        auto* render = engine.AddModule(std::make_unique<ob::RenderSystem>());
        ob::GameObject* cam = ob::GameObject::Create("Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform()->SetPosition({0, 15, -60});
        cam->GetTransform()->LookAt({0, 0, 40});
        cam->AddComponent<ob::Camera>()->farClipPlane = 400.0f;

        // A town of boxes on a 50 x 40 grid, 4 m apart, 20 materials of which a quarter transparent.
        auto cube = ob::Primitives::Cube(2.0f);
        std::vector<std::shared_ptr<ob::Material>> materials;
        for (int m = 0; m < 20; ++m) {
            auto material = std::make_shared<ob::Material>("Standard");
            material->SetMainColor({m / 20.0f, 0.5f, 0.5f, 1.0f});
            if (m % 4 == 0) {
                material->EnableKeyword("_ALPHABLEND_ON");
            }
            materials.push_back(material);
        }
        for (int i = 0; i < renderers; ++i) {
            AddBox(cube, materials[static_cast<size_t>(i % 20)],
                   {static_cast<float>(i % 50) * 4.0f - 100.0f, 0.0f, static_cast<float>(i / 50) * 4.0f});
        }
        ob::GameObject* sun = ob::GameObject::Create("Sun");
        sun->GetTransform()->SetForward({0.3f, -1.0f, 0.4f});
        auto* sunLight = sun->AddComponent<ob::Light>();
        sunLight->type = ob::LightType::Directional;
        sunLight->shadows = ob::LightShadows::Soft;
        for (int i = 1; i < lights; ++i) {
            ob::GameObject* lamp = ob::GameObject::Create("Lamp");
            lamp->GetTransform()->SetPosition(
                {static_cast<float>(i % 10) * 20.0f - 100.0f, 4.0f, static_cast<float>(i / 10) * 32.0f});
            auto* l = lamp->AddComponent<ob::Light>();
            l->type = i % 3 == 0 ? ob::LightType::Spot : ob::LightType::Point;
            l->range = 18.0f;
        }
        for (int i = 0; i < 20; ++i) {
            render->PrepareFrame();
        }
        prepareMicros = MedianMicros(300, [&] { render->PrepareFrame(); });
        frameStats = render->LastFrameStats();
        drawItems = render->LastFramePlan().items.size();
        prepareAllocations = ob::test::CountAllocations([&] { render->PrepareFrame(); });
    }
    {
        ob::Mesh mesh("Damage");
        mesh.MarkDynamic();
        for (int i = 0; i < meshVertices; ++i) {
            mesh.vertices.push_back({static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
        }
        mesh.normals.assign(mesh.vertices.size(), {0, 0, -1});
        mesh.uv.assign(mesh.vertices.size(), {0, 0});
        mesh.colors.assign(mesh.vertices.size(), ob::Color::White());
        ob::MeshUploadPlan plan;
        mesh.TakeUploadPlan(plan);
        int frame = 0;
        // Each frame a different dent: 2,000 vertices moved in place, marked and planned for upload
        // (what the backend then sends with one glBufferSubData per stream and range).
        uploadMicros = MedianMicros(300, [&] {
            int first = (frame++ * 3331) % (meshVertices - changedVertices);
            for (int v = first; v < first + changedVertices; ++v) {
                mesh.vertices[static_cast<size_t>(v)].z -= 0.001f;
            }
            mesh.MarkVerticesDirty(first, changedVertices);
            mesh.TakeUploadPlan(plan);
            uploadBytes = ob::MeshUploadVertexBytes(mesh, plan);
        });
    }

    // With a display, the same change sent to OpenGL: a frame drawing the mesh with the change minus
    // one without it (CPU time; the driver copies the data).
    nlohmann::json glUploadMicros = nullptr;
    std::string why;
    const char* display = std::getenv("DISPLAY");
    ob::WindowSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.vsync = false;
    std::unique_ptr<ob::Window> window;
    if (display != nullptr && *display != '\0') {
        window = ob::Window::Open(settings, why);
    }
    if (window) {
        ob::Engine engine;
        auto* render = engine.AddModule(std::make_unique<ob::RenderSystem>(window.get()));
        ob::GameObject* cam = ob::GameObject::Create("Camera");
        cam->GetTransform()->SetPosition({50, 100, -150});
        cam->GetTransform()->LookAt({50, 100, 0});
        cam->AddComponent<ob::Camera>();
        auto mesh = std::make_shared<ob::Mesh>("Damage");
        mesh->MarkDynamic();
        for (int i = 0; i < meshVertices; ++i) {
            mesh->vertices.push_back({static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
        }
        mesh->normals.assign(mesh->vertices.size(), {0, 0, -1});
        mesh->uv.assign(mesh->vertices.size(), {0, 0});
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i + 101 < static_cast<uint32_t>(meshVertices); ++i) {
            if (i % 100 != 99) {
                indices.insert(indices.end(), {i, i + 100, i + 101, i, i + 101, i + 1});
            }
        }
        mesh->SetTriangles(indices);
        AddBox(mesh, std::make_shared<ob::Material>("Standard"), {0, 0, 0});
        for (int i = 0; i < 10; ++i) {
            render->Render();
        }
        double still = MedianMicros(100, [&] { render->Render(); });
        int frame = 0;
        double changed = MedianMicros(100, [&] {
            int first = (frame++ * 3331) % (meshVertices - changedVertices);
            for (int v = first; v < first + changedVertices; ++v) {
                mesh->vertices[static_cast<size_t>(v)].z -= 0.001f;
            }
            mesh->MarkVerticesDirty(first, changedVertices);
            render->Render();
        });
        glUploadMicros = std::max(changed - still, 0.0);
        fmt::print("OpenGL partial upload of {} vertices: {:.1f} us over a frame of {:.1f} us\n", changedVertices,
                   changed - still, still);
    } else {
        fmt::print("OpenGL partial upload: not measured (no display{})\n", why.empty() ? "" : ": " + why);
    }

    double prepareMs = prepareMicros / 1000.0;
    fmt::print("frame preparation, {} renderers and {} lights: {:.3f} ms ({} visible, {} draws, {} shadow "
               "casters, {} allocations)\n",
               renderers, lights, prepareMs, frameStats.visibleRenderers, drawItems, frameStats.shadowCasters,
               prepareAllocations);
    fmt::print("partial upload of {} of {} vertices: {:.1f} us, {} bytes sent\n", changedVertices, meshVertices,
               uploadMicros, uploadBytes);
    fmt::print("not measured here: the 300-widget interface (built by the UI toolkit)\n");
    nlohmann::json result = {
        {"bench", "render"},
        {"framePrepareMs", prepareMs},
        {"framePrepareAllocations", prepareAllocations},
        {"renderers", renderers},
        {"lights", lights},
        {"visibleRenderers", frameStats.visibleRenderers},
        {"shadowCasters", frameStats.shadowCasters},
        {"partialUploadMicros", uploadMicros},
        {"partialUploadBytes", uploadBytes},
        {"glPartialUploadMicros", glUploadMicros},
        {"goal", {{"framePrepareMs", "< 2"}, {"framePrepareAllocations", "0"}}},
        {"goalMet", prepareMs < 2.0 && prepareAllocations == 0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
