#pragma once

#include "platform/core/Object.h"
#include "replay/store/Tavik_ReplayData.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ob {
class Transform;
}

class Tavik_CarControllerV3;
class Tavik_Skidmarks;
class Tavik_SkidmarksManager;

// The skidmark replay of one car track. While the car is replayed its live marks are hidden (every
// manager the recording touches counts the replay) and the recorded marks, up to the playback time,
// are drawn into hidden copies of the ground layers ("Recorded skidmarks", under the player's root);
// each drawn mark is announced again by the wheel that laid it, so that a recording capturing the
// replayed car stores what the replay shows. On a hand-back the drawn marks become the car's live
// marks. Marks are only ever added: a restart or a backward jump clears the copies and draws again
// from the start. Main thread only; a destroyed manager, wheel, layer or car is skipped.
class Tavik_ReplaySkidmarks {
public:
    using Sample = Tavik_ReplaySkidmarkSample;
    using Surface = Tavik_ReplaySkidmarkSurface;
    using SurfaceList = std::vector<Surface>;

    // Where one wheel's replayed strip ends: the section's mark number in that manager's replay
    // layer of that ground.
    struct Trail {
        ob::Ref<Tavik_SkidmarksManager> Manager;
        int32_t Ground = -1;
        int32_t Index = -1;
    };

    static constexpr const char* LayerName = "Recorded skidmarks";

    // The marks that lie behind the car when its track is made: the replay layers' marks when the
    // car is being replayed now, else the car's own live sections on every ground of every manager
    // its wheels use (one surface per non-empty ground). Appended to the track's initial surfaces;
    // the store books them.
    static void CaptureInitial(Tavik_ReplayData::Vehicle& track);
    // The sections every replay layer shows now, one surface per non-empty layer, appended to `target`.
    void CaptureInitial(SurfaceList& target) const;

    // Starts the replay of `track` on `car` (may be null: nothing is hidden, committed or
    // announced); replay layers go under `root`.
    Tavik_ReplaySkidmarks(std::shared_ptr<Tavik_ReplayData::Vehicle> track, Tavik_CarControllerV3* car,
                          ob::Transform* root);
    // Disposes when that was not done.
    ~Tavik_ReplaySkidmarks();
    Tavik_ReplaySkidmarks(const Tavik_ReplaySkidmarks&) = delete;
    Tavik_ReplaySkidmarks& operator=(const Tavik_ReplaySkidmarks&) = delete;

    // Shows the marks laid up to playback time `time`, announcing the new ones; `restarted` when a
    // loop wrapped (the marks are drawn again from the start, as after a backward jump).
    void Apply(float time, bool restarted) { Apply(time, restarted, true); }
    void Apply(float time, bool restarted, bool emitEvents);
    // The hand-back at `time`: the car's live marks on every ground the recording touches become
    // exactly the replayed ones, and every wheel's next live mark starts a new strip.
    void Commit(float time);
    // Ends this replay's hiding of the car's live marks (they show again once no replay of the car
    // remains). Once; later calls do nothing.
    void Dispose();
    bool IsDisposed() const { return disposed; }

    // The replay layer of a manager's ground, made on first use; null when the manager is gone, the
    // ground is outside its layers or that live layer is missing.
    Tavik_Skidmarks* GetLayer(Tavik_SkidmarksManager* manager, int32_t ground);
    // The mark number `sample` continues in the replay layer: its wheel's trail when the sample
    // continues a strip on the trail's manager and ground, else -1.
    int32_t GetPrevious(const Sample& sample) const;

    // ---- read by tests and the hand-over ----
    const std::vector<ob::Ref<Tavik_SkidmarksManager>>& Managers() const { return managers; }
    // The replay layers made so far, in the order they were made.
    std::vector<Tavik_Skidmarks*> Layers() const;
    // The replay layer of a manager's ground when it was made, else null.
    Tavik_Skidmarks* FindLayer(const Tavik_SkidmarksManager* manager, int32_t ground) const;
    float LastTime() const { return lastTime; }

private:
    struct Layer {
        ob::Ref<Tavik_SkidmarksManager> Manager;
        int32_t Ground = -1;
        ob::Ref<Tavik_Skidmarks> Mesh;
    };

    // The layer made for a manager's ground (kept for the player's life, even once destroyed), or null.
    const Layer* Find(const Tavik_SkidmarksManager* manager, int32_t ground) const;
    void Clear();
    void RestoreInitial(const SurfaceList& surfaces);
    void AddManager(Tavik_SkidmarksManager* manager);
    void DrawSample(const Sample& sample, bool emitEvents);
    // The first wheel of the track that still exists, or null.
    Tavik_WheelCollider* FirstWheel() const;

    std::shared_ptr<Tavik_ReplayData::Vehicle> track;
    ob::Ref<Tavik_CarControllerV3> car;
    ob::Ref<ob::Transform> root;
    // Every manager the recording touches, in the order first met; each counts this replay once.
    std::vector<ob::Ref<Tavik_SkidmarksManager>> managers;
    std::vector<Layer> layers;
    std::unordered_map<ob::Ref<Tavik_WheelCollider>, Trail> trails;
    // The track's initial surfaces as one shared list: the reset sample announcing them is the same
    // list at every restart, so a capturing recording books it once.
    std::shared_ptr<const SurfaceList> initial;
    float lastTime = -1.0f;   // last applied playback time, s; -1 before the first
    int32_t cursor = 0;       // next skidmark sample to draw
    bool initialized = false; // the initial surfaces are drawn
    bool disposed = false;
};
