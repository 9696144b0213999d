// Renderer CPU costs on the null backend: preparing a frame of 2,000 renderers and 50 lights
// (LOD choice, culling, light choice, sorting, shadow casters, draw lists) and the partial upload
// of a 20,000-vertex dynamic mesh (2,000 vertices changed a frame, as damage and skidmarks do), and,
// with a display, the GPU time of sending that change to OpenGL.
// The interface's 300 widgets are the UI toolkit's part and are not built here.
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
#include "support/AllocationCounter.h"

#include <epoxy/gl.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// Takes its samples by value, since nth_element reorders them and the caller's vector must stay as
// it was. Needs at least one sample: there is no check for an empty vector, so callers test first
// where a list may be empty. With an even count it gives the upper of the two middle values, for
// 300 samples the 151st smallest.
double Median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

// Runs the work the given number of times, at least once, and returns the median wall time of one
// run in microseconds. The work may carry state from run to run, as the mesh upload's frame
// counter does. A median keeps a few interrupted runs from shifting the figure, as they would a
// mean.
template <typename F> double MedianMicros(int runs, F&& work) {
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        auto begin = std::chrono::steady_clock::now();
        work();
        // The clock is read before push_back is entered, so storing the sample is not part of the
        // time.
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::nth_element(samples.begin(), samples.begin() + runs / 2, samples.end());
    return samples[static_cast<size_t>(runs / 2)];
}

// Mesh and material are shared by the boxes that are given the same pointers, so 2,000 boxes need
// one mesh and 20 materials.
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

    // Declared outside the scene's block because the engine and its render system are gone when
    // the results are printed.
    double prepareMicros = 0;
    long prepareAllocations = 0;
    ob::RenderStats frameStats;
    size_t drawItems = 0;
    double uploadMicros = 0;
    uint64_t uploadBytes = 0;
    {
        ob::Engine engine;
        // The engine takes ownership; the plain pointer kept here is used only inside this block,
        // while the engine lives.
        auto* render = engine.AddModule(std::make_unique<ob::RenderSystem>());
        ob::GameObject* cam = ob::GameObject::Create("Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform()->SetPosition({0, 15, -60});
        cam->GetTransform()->LookAt({0, 0, 40});
        // The farthest boxes, at (-100, 0, 156), are about 239 m from the camera, so the far plane
        // cuts none of them off and only the sides of the view can.
        cam->AddComponent<ob::Camera>()->farClipPlane = 400.0f;

        // A town of boxes on a 50 x 40 grid, 4 m apart, 20 materials of which a quarter transparent.
        auto cube = ob::Primitives::Cube(2.0f);
        std::vector<std::shared_ptr<ob::Material>> materials;
        for (int m = 0; m < 20; ++m) {
            auto material = std::make_shared<ob::Material>("Standard");
            material->SetMainColor({m / 20.0f, 0.5f, 0.5f, 1.0f});
            // True for m = 0, 4, 8, 12 and 16: five of the 20 materials, and so 500 of the 2,000
            // boxes.
            if (m % 4 == 0) {
                material->EnableKeyword("_ALPHABLEND_ON");
            }
            materials.push_back(material);
        }
        // The column is i % 50 and the row i / 50: box 1999 stands at x = 49 * 4 - 100 = 96 and z
        // = 39 * 4 = 156. Neighbours in a row have different materials, so creation order does not
        // group the boxes by material.
        for (int i = 0; i < renderers; ++i) {
            AddBox(cube, materials[static_cast<size_t>(i % 20)],
                   {static_cast<float>(i % 50) * 4.0f - 100.0f, 0.0f, static_cast<float>(i / 50) * 4.0f});
        }
        ob::GameObject* sun = ob::GameObject::Create("Sun");
        sun->GetTransform()->SetForward({0.3f, -1.0f, 0.4f});
        auto* sunLight = sun->AddComponent<ob::Light>();
        sunLight->type = ob::LightType::Directional;
        sunLight->shadows = ob::LightShadows::Soft;
        // Starts at 1 because the sun is the first of the 50 lights. Of the 49 lamps, the 16 whose
        // number divides by 3 are spots and the other 33 are points.
        for (int i = 1; i < lights; ++i) {
            ob::GameObject* lamp = ob::GameObject::Create("Lamp");
            lamp->GetTransform()->SetPosition(
                {static_cast<float>(i % 10) * 20.0f - 100.0f, 4.0f, static_cast<float>(i / 10) * 32.0f});
            auto* l = lamp->AddComponent<ob::Light>();
            l->type = i % 3 == 0 ? ob::LightType::Spot : ob::LightType::Point;
            l->range = 18.0f;
        }
        // Untimed frames first, so that what only the first frames have to set up counts neither
        // in the median nor in the allocations.
        for (int i = 0; i < 20; ++i) {
            render->PrepareFrame();
        }
        prepareMicros = MedianMicros(300, [&] { render->PrepareFrame(); });
        frameStats = render->LastFrameStats();
        drawItems = render->LastFramePlan().items.size();
        // Counted over one more frame, apart from the timed ones, so the figure is per frame and
        // the counting does not touch the times.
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
        // Takes the plan for the newly filled mesh before the timing starts, so that the timed
        // runs plan only their own changes.
        mesh.TakeUploadPlan(plan);
        int frame = 0;
        // Each frame a different dent: 2,000 vertices moved in place, marked and planned for upload
        // (what the backend then sends with one glBufferSubData per stream and range).
        uploadMicros = MedianMicros(300, [&] {
            // Moves the dent about without leaving the mesh: the start stays below 18,000, so the
            // last vertex touched is at most 19,998. Frames 0, 1, 5 and 6 start at 0, 3331, 16655
            // and 1986.
            int first = (frame++ * 3331) % (meshVertices - changedVertices);
            for (int v = first; v < first + changedVertices; ++v) {
                mesh.vertices[static_cast<size_t>(v)].z -= 0.001f;
            }
            // The vertices were written straight into the array, so the range has to be marked
            // before the plan is taken.
            mesh.MarkVerticesDirty(first, changedVertices);
            mesh.TakeUploadPlan(plan);
            uploadBytes = ob::MeshUploadVertexBytes(mesh, plan);
        });
    }

    // With a display, the same change sent to OpenGL as the backend sends it (one glBufferSubData per
    // stream and range into a buffer laid out stream after stream): the CPU time of the calls (the
    // driver's copy) and, on a hardware driver, the GPU time of the transfer by GL_TIME_ELAPSED
    // queries. A software renderer copies inside the call and has no GPU time to report.
    nlohmann::json glCallMicros = nullptr;
    // Stays null unless measured, so that the JSON tells "not measured" from a time of zero.
    nlohmann::json glGpuMicros = nullptr;
    std::string glRenderer;
    std::string why;
    const char* display = std::getenv("DISPLAY");
    ob::WindowSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.vsync = false;
    std::unique_ptr<ob::Window> window;
    // Without a display no window is tried and the reason stays empty; the message at the end then
    // says "no display".
    if (display != nullptr && *display != '\0') {
        window = ob::Window::Open(settings, why);
    }
    GLint timerBits = 0;
    if (window) {
        // The context must be current before any of the OpenGL calls below.
        window->MakeCurrent();
        glGetQueryiv(GL_TIME_ELAPSED, GL_QUERY_COUNTER_BITS, &timerBits);
        glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        if (timerBits == 0) {
            why = "the driver's timer queries count nothing";
        }
    }
    const bool software = glRenderer.find("llvmpipe") != std::string::npos ||
                          glRenderer.find("softpipe") != std::string::npos ||
                          glRenderer.find("swrast") != std::string::npos;
    // Without a window the counter bits are still 0, so this is false then too.
    const bool timed = timerBits > 0 && !software;
    if (window) {
        ob::Mesh mesh("Damage");
        mesh.MarkDynamic();
        for (int i = 0; i < meshVertices; ++i) {
            mesh.vertices.push_back({static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
        }
        mesh.normals.assign(mesh.vertices.size(), {0, 0, -1});
        mesh.uv.assign(mesh.vertices.size(), {0, 0});
        struct Stream {
            const void* data;
            size_t stride;
            size_t offset;
        };
        const size_t count = mesh.vertices.size();
        // Points into the mesh's own arrays, which must not be resized from here on; the loop
        // changes vertices in place only. With a 12-byte Vector3 and an 8-byte Vector2, normals
        // would start at byte 240,000, uv at 480,000, and the total would be 640,000.
        const Stream streams[] = {{mesh.vertices.data(), sizeof(ob::Vector3), 0},
                                  {mesh.normals.data(), sizeof(ob::Vector3), sizeof(ob::Vector3) * count},
                                  {mesh.uv.data(), sizeof(ob::Vector2), 2 * sizeof(ob::Vector3) * count}};
        const size_t total = (2 * sizeof(ob::Vector3) + sizeof(ob::Vector2)) * count;
        GLuint buffer = 0;
        GLuint query = 0;
        glGenBuffers(1, &buffer);
        glGenQueries(1, &query);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Null data only reserves the storage; the loop after it fills each stream at its offset.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_DYNAMIC_DRAW);
        for (const Stream& stream : streams) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(stream.offset),
                            static_cast<GLsizeiptr>(stream.stride * count), stream.data);
        }
        ob::MeshUploadPlan plan;
        mesh.TakeUploadPlan(plan);
        // Waits for the initial fill to complete, so that its cost does not fall into the first
        // measured frame.
        glFinish();
        std::vector<double> callMicros;
        std::vector<double> gpuMicros;
        for (int frame = 0; frame < 300; ++frame) {
            int first = (frame * 3331) % (meshVertices - changedVertices);
            for (int v = first; v < first + changedVertices; ++v) {
                mesh.vertices[static_cast<size_t>(v)].z -= 0.001f;
            }
            mesh.MarkVerticesDirty(first, changedVertices);
            mesh.TakeUploadPlan(plan);
            if (timed) {
                glBeginQuery(GL_TIME_ELAPSED, query);
            }
            // Started after the query begins and read before it ends, so that the query calls do
            // not count as upload time.
            auto begin = std::chrono::steady_clock::now();
            for (const ob::ElementRange& range : plan.vertexRanges) {
                for (const Stream& stream : streams) {
                    // A range counts vertices, so offset and size are scaled by each stream's
                    // stride. The same byte distance applies in the buffer's stream and in the
                    // source array.
                    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(stream.offset + stream.stride * range.first),
                                    static_cast<GLsizeiptr>(stream.stride * range.count),
                                    static_cast<const uint8_t*>(stream.data) + stream.stride * range.first);
                }
            }
            callMicros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            if (timed) {
                glEndQuery(GL_TIME_ELAPSED);
                GLuint64 nanoseconds = 0;
                // Blocks until the GPU has finished, which is why it comes after the CPU time was
                // taken. It also leaves the query free for the next frame.
                glGetQueryObjectui64v(query, GL_QUERY_RESULT, &nanoseconds);
                gpuMicros.push_back(static_cast<double>(nanoseconds) / 1000.0);
            }
        }
        glDeleteQueries(1, &query);
        glDeleteBuffers(1, &buffer);
        glCallMicros = Median(callMicros);
        fmt::print("OpenGL partial upload of {} vertices ({}): {:.1f} us in the calls\n", changedVertices, glRenderer,
                   glCallMicros.get<double>());
        if (software) {
            fmt::print("OpenGL partial upload, GPU time: not measured (a software renderer has no GPU)\n");
        } else if (gpuMicros.empty()) {
            // Reached only on a driver not known as software whose counter has 0 bits, so the
            // reason set above is what gets printed.
            fmt::print("OpenGL partial upload, GPU time: not measured ({})\n", why);
        } else {
            glGpuMicros = Median(gpuMicros);
            fmt::print("OpenGL partial upload, GPU time by timer queries: {:.1f} us\n", glGpuMicros.get<double>());
        }
    } else {
        fmt::print("OpenGL partial upload: not measured ({})\n", why.empty() ? "no display" : why);
    }

    double prepareMs = prepareMicros / 1000.0;
    fmt::print("frame preparation, {} renderers and {} lights: {:.3f} ms ({} visible, {} draws, {} shadow "
               "casters, {} allocations)\n",
               renderers, lights, prepareMs, frameStats.visibleRenderers, drawItems, frameStats.shadowCasters,
               prepareAllocations);
    fmt::print("partial upload of {} of {} vertices: {:.1f} us, {} bytes sent\n", changedVertices, meshVertices,
               uploadMicros, uploadBytes);
    fmt::print("not measured here: the 300-widget interface (built by the UI toolkit)\n");
    // The goal is judged on frame preparation alone: 1,950 us is 1.95 ms and passes, but a single
    // allocation in the counted frame fails it. The upload and OpenGL figures are only reported.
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
        {"glPartialUploadCallMicros", glCallMicros},
        {"glPartialUploadGpuMicros", glGpuMicros},
        {"glRenderer", glRenderer},
        {"goal", {{"framePrepareMs", "< 2"}, {"framePrepareAllocations", "0"}}},
        {"goalMet", prepareMs < 2.0 && prepareAllocations == 0},
    };
    fmt::print("{}\n", result.dump());
    return 0;
}
