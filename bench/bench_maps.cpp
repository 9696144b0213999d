// A generated map (a Resource of about 100 MiB of meshes, a Scene of 50,000 objects) installed in a
// temporary data folder and played through the map screen's Play button in the real game, once
// plain and once protected (decrypted with a key file into the cache), each time back to the menu
// in between, after an unmeasured plain play. The engine runs on a manual clock of 1/60 s frames; each frame's real
// duration is measured. Figures: decrypt MiB/s, the time from Play to the map's scene active, the activation frame
// (scene wake and preparation), the longest frame overall and while decrypting, and the ratio of the protected load's
// time to the plain one's. Last line: one JSON object with the figures and their goals.
//
// Usage: bench_maps [--resource-mib N] [--objects N]

#include "app/GameSetup.h"
#include "core/GameState.h"
#include "maps/DataMapUi.h"
#include "maps/MapBundleKey.h"
#include "maps/MapKeys.h"
#include "maps/MapSelectorManager.h"
#include "maps/MapsInGameManager.h"
#include "platform/bundle/ResourceWriter.h"
#include "platform/core/Crypto.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Transform.h"
#include "services/ServiceEndpoints.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double RatioGoal = 1.3;
constexpr double FrameGoalMs = 33.0;
constexpr double FrameSeconds = 1.0 / 60.0;
constexpr double Mib = 1024.0 * 1024.0;
constexpr int VerticesPerMesh = 65536;
constexpr int ObjectsPerDrawn = 10; // one object in this many draws a mesh
constexpr const char* MapId = "bench_map";
const ob::Crypto::AesKey Key = {0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb, 0xed, 0x0f,
                                0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
const ob::Crypto::AesIv Iv = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                              0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "oblimar-bench-maps-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("bench_maps: mkdtemp");
            std::exit(1);
        }
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& Path() const { return path; }
    fs::path operator/(const fs::path& child) const { return path / child; }

private:
    fs::path path;
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Meshes of VerticesPerMesh vertices (position, normal, uv: 32 bytes each) until `mib` is reached.
std::vector<uint8_t> GenerateResource(int mib, int& meshCount) {
    ob::ResourceWriter writer;
    const int material = writer.AddMaterial({"ground", ob::Color{0.4f, 0.5f, 0.3f, 1.0f}});
    const std::uint64_t perMesh = VerticesPerMesh * 32ull + (VerticesPerMesh / 4) * 6ull * 4ull;
    meshCount = std::max(1, static_cast<int>(static_cast<std::uint64_t>(mib) * (1u << 20) / perMesh));
    ob::Mesh mesh("tile");
    mesh.vertices.resize(VerticesPerMesh);
    mesh.normals.assign(VerticesPerMesh, ob::Vector3(0.0f, 1.0f, 0.0f));
    mesh.uv.resize(VerticesPerMesh);
    const int side = 256;
    for (int i = 0; i < VerticesPerMesh; ++i) {
        const float x = static_cast<float>(i % side);
        const float z = static_cast<float>(i / side);
        mesh.vertices[static_cast<size_t>(i)] = {x, std::sin(x * 0.1f) * std::cos(z * 0.1f), z};
        mesh.uv[static_cast<size_t>(i)] = {x / side, z / side};
    }
    std::vector<uint32_t> triangles;
    for (int quad = 0; quad < VerticesPerMesh / 4; ++quad) {
        const int row = quad / (side / 2);
        const int column = quad % (side / 2);
        const int a = row * side + column * 2;
        const int b = a + 1;
        const int c = std::min(a + side, VerticesPerMesh - 1);
        const int d = std::min(b + side, VerticesPerMesh - 1);
        triangles.insert(triangles.end(),
                         {uint32_t(a), uint32_t(c), uint32_t(b), uint32_t(b), uint32_t(c), uint32_t(d)});
    }
    mesh.SetTriangles(triangles, 0, false);
    for (int i = 0; i < meshCount; ++i) {
        mesh.vertices[0].y = static_cast<float>(i); // no two meshes alike
        writer.AddMesh(fmt::format("tile_{}", i), mesh, {material});
    }
    return writer.Write();
}

std::vector<uint8_t> GenerateScene(int objects, int meshCount) {
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"id", 1}, {"name", "spawn_point"}, {"position", {0, 2, 0}}});
    list.push_back({{"id", 2}, {"name", "ground_grass_effect"}});
    for (int i = 3; i <= objects; ++i) {
        nlohmann::json object = {
            {"id", i}, {"name", fmt::format("prop_{}", i)}, {"parent", 2}, {"position", {i % 500, 0, i / 500}}};
        if (i % ObjectsPerDrawn == 0) {
            object["components"] = {
                {{"type", "MeshFilter"}, {"fields", {{"mesh", fmt::format("tile_{}", i % meshCount)}}}},
                {{"type", "MeshRenderer"}, {"fields", {{"materials", {"ground"}}}}}};
        }
        list.push_back(std::move(object));
    }
    const nlohmann::json document = {{"format", "OblimarScene"},
                                     {"version", 1},
                                     {"scenes", {"Assets/Maps/Bench/BenchMap.scene"}},
                                     {"objects", std::move(list)}};
    const std::string text = document.dump();
    return {text.begin(), text.end()};
}

std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain) {
    std::vector<uint8_t> sealed;
    std::string error;
    if (!ob::Crypto::AesCbcTransform(ob::Crypto::CipherDirection::Encrypt, plain, Key, Iv, sealed, error)) {
        std::fprintf(stderr, "bench_maps: %s\n", error.c_str());
        std::exit(1);
    }
    return sealed;
}

struct Run {
    double loadSeconds = 0.0;       // Play pressed to the map's scene active
    double decryptSeconds = 0.0;    // frames with a decryption running
    double activationFrameMs = 0.0; // the frame the scene woke and was prepared in
    double longestFrameMs = 0.0;    // any frame of the load
    double longestDecryptFrameMs = 0.0;
    int frames = 0;
    bool ok = false;
};

std::string ActiveScene(ob::Engine& engine) {
    ob::Scene* scene = engine.Scenes().GetActiveScene();
    return scene != nullptr ? scene->GetName() : std::string();
}

// Frames until `done`, at most `limit` seconds of real time; each frame's duration goes to `frame`.
bool Until(ob::Engine& engine, double limit, const std::function<bool()>& done,
           const std::function<void(double ms)>& frame = {}) {
    const double end = Now() + limit;
    while (!done()) {
        if (Now() > end) {
            return false;
        }
        const double start = Now();
        engine.Tick(FrameSeconds);
        if (frame) {
            frame((Now() - start) * 1000.0);
        }
    }
    return true;
}

Run PlayOnce(ob::Engine& engine, bool protect) {
    Run run;
    MapSelectorManager* selector = ob::FindObjectOfType<MapSelectorManager>();
    if (selector == nullptr) {
        return run;
    }
    ob::GameObject* tileObject = ob::GameObject::Create("BenchTile");
    DataMapUi* tile = tileObject->AddComponent<DataMapUi>();
    tile->values.IndividualId = MapId;
    tile->values.UseProtect = protect;
    tile->mapselector = selector;
    selector->nowselected = tile;
    const double start = Now();
    selector->PlayButton();
    bool activated = false;
    run.ok = Until(
        engine, 600.0,
        [&] {
            activated = ActiveScene(engine) == "BenchMap" && MapsInGameManager::instance != nullptr &&
                        MapsInGameManager::instance->MainObjects.SpawnPoint != nullptr;
            return activated;
        },
        [&](double ms) {
            ++run.frames;
            run.longestFrameMs = std::max(run.longestFrameMs, ms);
            run.activationFrameMs = ms; // the last one is the frame the map's scene woke in
            MapSelectorManager* screen = ob::FindObjectOfType<MapSelectorManager>();
            if (screen != nullptr && !screen->preparingFiles.empty()) {
                run.decryptSeconds += ms / 1000.0;
                run.longestDecryptFrameMs = std::max(run.longestDecryptFrameMs, ms);
            }
        });
    run.loadSeconds = Now() - start;
    // Back to the menu, whose map screen releases the bundles.
    engine.Scenes().LoadScene("menu");
    Until(engine, 120.0, [&] {
        MapSelectorManager* screen =
            ActiveScene(engine) == "menu" ? ob::FindObjectOfType<MapSelectorManager>() : nullptr;
        return screen != nullptr && !ob::Routines::IsRunning(screen->bundleCleanup) &&
               MapSelectorManager::ownedBundles.empty();
    });
    return run;
}

nlohmann::json Figures(const Run& run) {
    return {{"load_s", run.loadSeconds},
            {"activation_frame_ms", run.activationFrameMs},
            {"longest_frame_ms", run.longestFrameMs},
            {"frames", run.frames}};
}

} // namespace

int main(int argc, char** argv) {
    int resourceMib = 100;
    int objects = 50000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--resource-mib") == 0) {
            resourceMib = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--objects") == 0) {
            objects = std::max(3, std::atoi(argv[i + 1]));
        }
    }
    ScratchDir data;
    ScratchDir cache;
    int meshCount = 0;
    const std::vector<uint8_t> resource = GenerateResource(resourceMib, meshCount);
    const std::vector<uint8_t> scene = GenerateScene(objects, meshCount);
    const fs::path plainFolder = cache / "plain";
    const fs::path sealedFolder = cache / "sealed";
    WriteFile(plainFolder / "Resource", resource);
    WriteFile(plainFolder / "Scene", scene);
    WriteFile(sealedFolder / "Resource", Encrypt(resource));
    WriteFile(sealedFolder / "Scene", Encrypt(scene));
    WriteFile(cache / "map-key", [] {
        const std::string text = ob::Crypto::ToHex(Key) + "\n" + ob::Crypto::ToHex(Iv) + "\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());
    const double bundleMib = static_cast<double>(resource.size() + scene.size()) / Mib;
    fmt::print("map: Resource {:.1f} MiB ({} meshes), Scene {:.1f} MiB ({} objects)\n",
               static_cast<double>(resource.size()) / Mib, meshCount, static_cast<double>(scene.size()) / Mib, objects);

    ServiceEndpoints::UseServerRoot(ServiceEndpoints::ClosedLoopbackRoot);
    ob::EngineOptions options;
    options.dataDir = data.Path();
    options.cacheDir = cache.Path();
    Run plain;
    Run sealed;
    std::string error;
    {
        ob::Engine engine(options);
        ob::app::InstallEngineModules(engine, nullptr);
        ob::app::RegisterGame(engine);
        MapBundleKey::SetKeyFile(cache / "map-key");
        ob::Prefs::SetInt(MapKeys::Downloaded(MapId), 1);
        if (!ob::app::StartGame(engine) || !Until(engine, 60.0, [&] { return ActiveScene(engine) == "menu"; })) {
            error = "the game did not reach its menu";
        }
        const fs::path folder = data / "Maps" / MapId;
        // The first play pays the game's one-time costs (car templates, the logic template's
        // content); an unmeasured plain play takes them, so the two measured plays compare alike.
        Run warmUp;
        for (int play = 0; play < 3; ++play) {
            const bool protect = play == 2;
            if (!error.empty()) {
                break;
            }
            fs::remove_all(folder);
            fs::create_directories(folder);
            for (const char* file : {"Resource", "Scene"}) {
                fs::copy_file((protect ? sealedFolder : plainFolder) / file, folder / file);
            }
            Run& run = play == 0 ? warmUp : protect ? sealed : plain;
            run = PlayOnce(engine, protect);
            if (!run.ok) {
                error = protect ? "the protected map did not load" : "the plain map did not load";
            }
        }
    }
    const double ratio = plain.loadSeconds > 0.0 ? sealed.loadSeconds / plain.loadSeconds : 0.0;
    const double decryptMibPerSecond = sealed.decryptSeconds > 0.0 ? bundleMib / sealed.decryptSeconds : 0.0;
    fmt::print("plain:     load {:.2f} s, activation frame {:.1f} ms, longest frame {:.1f} ms, {} frames\n",
               plain.loadSeconds, plain.activationFrameMs, plain.longestFrameMs, plain.frames);
    fmt::print("protected: load {:.2f} s, activation frame {:.1f} ms, longest frame {:.1f} ms, {} frames\n",
               sealed.loadSeconds, sealed.activationFrameMs, sealed.longestFrameMs, sealed.frames);
    fmt::print("decrypt:   {:.0f} MiB/s, longest frame while decrypting {:.1f} ms\n", decryptMibPerSecond,
               sealed.longestDecryptFrameMs);
    fmt::print("ratio protected/plain: {:.2f} (goal <= {:.1f})\n", ratio, RatioGoal);
    nlohmann::json result = {
        {"bench", "maps"},
        {"resource_mib", static_cast<double>(resource.size()) / Mib},
        {"objects", objects},
        {"plain", Figures(plain)},
        {"protected", Figures(sealed)},
        {"decrypt_mib_per_s", decryptMibPerSecond},
        {"longest_frame_while_decrypting_ms", sealed.longestDecryptFrameMs},
        {"ratio_protected_plain", ratio},
        {"goals", {{"ratio_protected_plain_max", RatioGoal}, {"longest_frame_while_decrypting_ms_max", FrameGoalMs}}},
        {"ratio_met", ratio > 0.0 && ratio <= RatioGoal},
        {"frames_met", sealed.longestDecryptFrameMs <= FrameGoalMs}};
    if (!error.empty()) {
        result["error"] = error;
    }
    fmt::print("{}\n", result.dump());
    return error.empty() ? 0 : 1;
}
