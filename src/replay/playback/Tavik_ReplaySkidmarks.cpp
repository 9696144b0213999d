/*
 * Redraws one car's recorded skidmarks during playback and can turn them into live marks. The
 * constructor gathers the managers named by the track's wheels, samples and initial surfaces and
 * has each begin a replay of the car; Dispose ends those replays. Apply moves a cursor through the
 * samples, and DrawSample adds each mark to a layer from GetLayer, joining it to the wheel's strip
 * through the trails map. A jump backwards goes through Clear and a redraw from the first sample.
 * Commit brings the layers to its time, then puts their sections in place of the car's live marks.
 */
#include "replay/playback/Tavik_ReplaySkidmarks.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Renderer.h"
#include "replay/playback/Tavik_ReplayData_Player.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_Skidmarks.h"
#include "vehicle/Tavik_SkidmarksManager.h"

#include <algorithm>

namespace {

// The live layer of a manager's ground, or null.
Tavik_Skidmarks* LiveLayer(const Tavik_SkidmarksManager* manager, int32_t ground) {
    // Negative grounds are refused before the cast, as -1 turned into size_t would be a huge
    // index. A slot inside the range can still hold a missing layer, so null does not prove that
    // the ground is out of range.
    if (manager == nullptr || ground < 0 || static_cast<size_t>(ground) >= manager->skidmarks.size()) {
        return nullptr;
    }
    return manager->skidmarks[static_cast<size_t>(ground)].Get();
}

// Tests the index alone, unlike LiveLayer, so a ground whose layer is missing passes here and is
// left for GetLayer to refuse.
bool GroundWithin(const Tavik_SkidmarksManager* manager, int32_t ground) {
    return manager != nullptr && ground >= 0 && static_cast<size_t>(ground) < manager->skidmarks.size();
}

} // namespace

// ---- initial marks ----

void Tavik_ReplaySkidmarks::CaptureInitial(Tavik_ReplayData::Vehicle& track) {
    // A car being replayed shows its replay's marks, not its hidden live ones.
    if (const auto* player = dynamic_cast<const Tavik_ReplayData::VehiclePlayer*>(track.ActivePlayer())) {
        // A player without a skidmark replay falls through to the live capture below.
        if (const Tavik_ReplaySkidmarks* replay = player->Skidmarks()) {
            replay->CaptureInitial(track.InitialSkidmarks);
            return;
        }
    }
    const auto* car = dynamic_cast<const Tavik_CarControllerV3*>(track.Car.Get());
    if (car == nullptr) {
        return;
    }
    // Wheels can share a manager, and the sections are captured per car, not per wheel. Without
    // this list a car whose four wheels use one manager would store its marks four times.
    std::vector<Tavik_SkidmarksManager*> seen;
    for (const auto& wheel : track.Wheels) {
        const Tavik_WheelCollider* live = wheel->Source.Get();
        Tavik_SkidmarksManager* manager = live != nullptr ? live->SkidmarksManager() : nullptr;
        if (manager == nullptr || std::find(seen.begin(), seen.end(), manager) != seen.end()) {
            continue;
        }
        seen.push_back(manager);
        for (size_t ground = 0; ground < manager->skidmarks.size(); ++ground) {
            const Tavik_Skidmarks* layer = manager->skidmarks[ground].Get();
            if (layer == nullptr) {
                continue;
            }
            std::vector<Tavik_Skidmarks::Section> sections = layer->CaptureSections(car);
            if (!sections.empty()) {
                // Manager and ground index are stored together because RestoreInitial finds the
                // layer again by this pair.
                track.InitialSkidmarks.push_back({manager, static_cast<int>(ground), std::move(sections)});
            }
        }
    }
}

// Surfaces already in the target stay; a layer whose mesh is destroyed or shows nothing adds none.
void Tavik_ReplaySkidmarks::CaptureInitial(SurfaceList& target) const {
    for (const Layer& layer : layers) {
        const Tavik_Skidmarks* mesh = layer.Mesh.Get();
        if (mesh == nullptr) {
            continue;
        }
        // Replay layers hold no owner car, so this takes every section they show.
        std::vector<Tavik_Skidmarks::Section> sections = mesh->CaptureSections(nullptr);
        if (!sections.empty()) {
            target.push_back({layer.Manager, layer.Ground, std::move(sections)});
        }
    }
}

// ---- life ----

Tavik_ReplaySkidmarks::Tavik_ReplaySkidmarks(std::shared_ptr<Tavik_ReplayData::Vehicle> playedTrack,
                                             Tavik_CarControllerV3* liveCar, ob::Transform* parent)
    : track(std::move(playedTrack)), car(liveCar), root(parent) {
    // Without a track an empty list is still made, so the initial list exists in either case. No
    // manager is gathered, and Apply and Commit return at once.
    if (track == nullptr) {
        initial = std::make_shared<const SurfaceList>();
        return;
    }
    // A copy, so surfaces added to the track later do not change what a restart draws.
    initial = std::make_shared<const SurfaceList>(track->InitialSkidmarks);
    for (const auto& wheel : track->Wheels) {
        if (const Tavik_WheelCollider* live = wheel->Source.Get()) {
            AddManager(live->SkidmarksManager());
        }
    }
    // Samples and initial surfaces can name managers that no wheel uses now, and reset samples
    // bring surfaces of their own. All of them must be gathered before the loop that calls
    // BeginReplay, which runs once.
    for (int32_t i = 0; i < track->Skidmarks.Count(); ++i) {
        const Sample& sample = track->Skidmarks.Item(i);
        AddManager(sample.Manager.Get());
        if (sample.ResetTo != nullptr) {
            for (const Surface& surface : *sample.ResetTo) {
                AddManager(surface.Manager.Get());
            }
        }
    }
    for (const Surface& surface : *initial) {
        AddManager(surface.Manager.Get());
    }
    if (Tavik_CarControllerV3* live = car.Get()) {
        for (const ob::Ref<Tavik_SkidmarksManager>& manager : managers) {
            if (Tavik_SkidmarksManager* m = manager.Get()) {
                m->BeginReplay(live);
            }
        }
    }
}

Tavik_ReplaySkidmarks::~Tavik_ReplaySkidmarks() { Dispose(); }

void Tavik_ReplaySkidmarks::AddManager(Tavik_SkidmarksManager* manager) {
    // Keeping the list free of repeats is what balances the calls: one BeginReplay per manager
    // here, one EndReplay in Dispose.
    if (manager != nullptr && std::find(managers.begin(), managers.end(), manager) == managers.end()) {
        managers.emplace_back(manager);
    }
}

void Tavik_ReplaySkidmarks::Dispose() {
    if (disposed) {
        return;
    }
    // Set before the managers are told, so that the destructor running after an explicit Dispose
    // does not end the replay twice.
    disposed = true;
    Tavik_CarControllerV3* live = car.Get();
    for (const ob::Ref<Tavik_SkidmarksManager>& manager : managers) {
        Tavik_SkidmarksManager* m = manager.Get();
        if (m == nullptr) {
            continue;
        }
        // A car destroyed while replayed can no longer be named; its marks must not stay hidden.
        if (live != nullptr) {
            m->EndReplay(live);
        } else {
            m->EndReplaysOfDestroyedCars();
        }
    }
}

// ---- layers ----

const Tavik_ReplaySkidmarks::Layer* Tavik_ReplaySkidmarks::Find(const Tavik_SkidmarksManager* manager,
                                                                int32_t ground) const {
    for (const Layer& layer : layers) {
        if (layer.Manager.Get() == manager && layer.Ground == ground) {
            // Points into the layer list, so it must not be kept across a GetLayer call, which may
            // add an entry and move the others.
            return &layer;
        }
    }
    return nullptr;
}

Tavik_Skidmarks* Tavik_ReplaySkidmarks::FindLayer(const Tavik_SkidmarksManager* manager, int32_t ground) const {
    const Layer* layer = Find(manager, ground);
    return layer != nullptr ? layer->Mesh.Get() : nullptr;
}

std::vector<Tavik_Skidmarks*> Tavik_ReplaySkidmarks::Layers() const {
    std::vector<Tavik_Skidmarks*> result;
    for (const Layer& layer : layers) {
        if (Tavik_Skidmarks* mesh = layer.Mesh.Get()) {
            result.push_back(mesh);
        }
    }
    return result;
}

Tavik_Skidmarks* Tavik_ReplaySkidmarks::GetLayer(Tavik_SkidmarksManager* manager, int32_t ground) {
    if (manager == nullptr) {
        return nullptr;
    }
    // A known pair is answered from its entry even when its mesh is gone: the result is then null
    // and no second copy is made.
    if (const Layer* cached = Find(manager, ground)) {
        return cached->Mesh.Get();
    }
    // Both are checked before an object is created: the live layer is the template for the
    // settings, and the root is the parent.
    const Tavik_Skidmarks* live = LiveLayer(manager, ground);
    ob::Transform* parent = root.Get();
    if (live == nullptr || parent == nullptr) {
        return nullptr;
    }
    ob::GameObject* object = ob::GameObject::Create(LayerName, parent);
    object->SetHiddenAndUnsaved(true);
    // Set up asleep, so that the layer wakes with the live layer's ring size.
    object->SetActive(false);
    object->SetLayer(live->GetGameObject()->GetLayer());
    object->AddComponent<ob::MeshFilter>();
    auto* renderer = object->AddComponent<ob::MeshRenderer>();
    // Without a live renderer the copy keeps the new renderer's own material and shadow settings.
    if (const auto* liveRenderer = live->GetGameObject()->GetComponent<ob::Renderer>()) {
        renderer->SetSharedMaterials(liveRenderer->GetSharedMaterials());
        renderer->shadowCastingMode = liveRenderer->shadowCastingMode;
        renderer->receiveShadows = liveRenderer->receiveShadows;
    }
    auto* mesh = object->AddComponent<Tavik_Skidmarks>();
    mesh->maxMarks = live->maxMarks;
    mesh->groundOffset = live->groundOffset;
    mesh->minDistance = live->minDistance;
    mesh->minimumOpacity = live->minimumOpacity;
    mesh->maximumOpacity = live->maximumOpacity;
    object->SetActive(true);
    layers.push_back({manager, ground, mesh});
    return mesh;
}

int32_t Tavik_ReplaySkidmarks::GetPrevious(const Sample& sample) const {
    if (!sample.Continues) {
        return -1;
    }
    const auto found = trails.find(sample.Wheel);
    if (found == trails.end()) {
        return -1;
    }
    const Trail& trail = found->second;
    // Mark numbers count within one layer. If a wheel's trail ends at mark 12 on ground 0, a
    // continuing sample on ground 0 gets 12, while one on ground 1 gets -1 and starts a new strip.
    return trail.Manager == sample.Manager && trail.Ground == sample.Ground ? trail.Index : -1;
}

void Tavik_ReplaySkidmarks::Clear() {
    for (const Layer& layer : layers) {
        if (Tavik_Skidmarks* mesh = layer.Mesh.Get()) {
            mesh->Clean();
        }
    }
    // Emptied in place: a replay that loops clears them at every restart and must not allocate the
    // entries anew each time.
    for (auto& [wheel, trail] : trails) {
        // A blank trail has index -1, so a continuing sample that finds it starts a new strip
        // instead of joining a mark that was just wiped.
        trail = Trail{};
    }
}

void Tavik_ReplaySkidmarks::RestoreInitial(const SurfaceList& surfaces) {
    for (const Surface& surface : surfaces) {
        Tavik_SkidmarksManager* manager = surface.Manager.Get();
        if (!GroundWithin(manager, surface.Ground)) {
            continue;
        }
        Tavik_Skidmarks* layer = GetLayer(manager, surface.Ground);
        if (layer == nullptr) {
            continue;
        }
        const int first = layer->AppendSections(surface.Sections, nullptr);
        // A wheel's strip goes on from its newest section in the list.
        for (size_t i = 0; i < surface.Sections.size(); ++i) {
            if (Tavik_WheelCollider* wheel = surface.Sections[i].Wheel.Get()) {
                // The added sections are numbered on from the first: with first = 40, a wheel
                // found at i = 1 and i = 4 is set to 41, then to 44, and goes on from 44.
                trails[ob::Ref<Tavik_WheelCollider>(wheel)] = {manager, surface.Ground,
                                                               first + static_cast<int32_t>(i)};
            }
        }
    }
}

// Needs a track; Apply checks for one before it calls this.
Tavik_WheelCollider* Tavik_ReplaySkidmarks::FirstWheel() const {
    for (const auto& wheel : track->Wheels) {
        if (Tavik_WheelCollider* live = wheel->Source.Get()) {
            return live;
        }
    }
    return nullptr;
}

// ---- playback ----

void Tavik_ReplaySkidmarks::Apply(float time, bool restarted, bool emitEvents) {
    if (track == nullptr) {
        return;
    }
    // The wheels announce marks of the car they belong to; a replay shown without it is nobody's.
    emitEvents = emitEvents && car.Get() != nullptr;
    // After a call for 12.0, a call for 9.5 wipes the layers and puts the cursor back to 0, and
    // the loop below draws the samples up to 9.5 again. Repeating the same time draws nothing
    // twice, as the cursor is already past those samples.
    if (restarted || time < lastTime) {
        Clear();
        cursor = 0;
        initialized = false;
    }
    // With the first car sample at 0.02 and a mark at 0.01, a call for 0.01 draws nothing, and a
    // call for 0.02 draws the initial surfaces and then the mark. The count is tested first
    // because an empty track has no item 0.
    if (!initialized && track->Frames.Count() > 0 && time >= track->Frames.Item(0).Time) {
        RestoreInitial(*initial);
        if (emitEvents) {
            if (Tavik_WheelCollider* wheel = FirstWheel()) {
                // An event needs a wheel to send it, so the first one that exists speaks for the
                // whole car. The reset carries the complete list, not just that wheel's sections.
                Sample reset;
                reset.Wheel = wheel;
                reset.ResetTo = initial;
                wheel->EmitReplaySkidmark(reset);
            }
        }
        // Set even when no surface could be drawn or announced, so that later calls do not try
        // again.
        initialized = true;
    }
    // Marks laid before the first car sample show with the initial ones, not before.
    if (initialized) {
        // Relies on samples in rising time order: the loop stops at the first one later than the
        // playback time, and the cursor waits there for the next call.
        for (; cursor < track->Skidmarks.Count() && track->Skidmarks.Item(cursor).Time <= time; ++cursor) {
            DrawSample(track->Skidmarks.Item(cursor), emitEvents);
        }
    }
    lastTime = time;
}

void Tavik_ReplaySkidmarks::DrawSample(const Sample& sample, bool emitEvents) {
    Tavik_WheelCollider* wheel = sample.Wheel.Get();
    // A reset replaces what all layers show with its own list. It comes before the manager and
    // wheel checks because drawing it needs neither; a missing wheel just leaves it unannounced.
    if (sample.ResetTo != nullptr) {
        Clear();
        RestoreInitial(*sample.ResetTo);
        if (emitEvents && wheel != nullptr) {
            wheel->EmitReplaySkidmark(sample);
        }
        return;
    }
    Tavik_SkidmarksManager* manager = sample.Manager.Get();
    if (manager == nullptr || wheel == nullptr) {
        return;
    }
    Tavik_Skidmarks* layer = GetLayer(manager, sample.Ground);
    if (layer == nullptr) {
        return;
    }
    // Must be read before the trail is overwritten below, or the mark would be joined to itself.
    const int32_t previous = GetPrevious(sample);
    // The width is a setting of the layer, not an argument of the call, so it has to be set before
    // each mark.
    layer->markWidth = sample.Width;
    const int32_t slot = layer->AddSkidMark(sample.Position, sample.Normal, sample.Intensity, previous, nullptr, wheel);
    trails[sample.Wheel] = {manager, sample.Ground, slot};
    if (emitEvents) {
        // Built anew so that Continues tells what was drawn: a sample that asked to continue but
        // found no matching trail is announced as the start of a strip.
        Sample announced;
        announced.Time = sample.Time;
        announced.Intensity = sample.Intensity;
        announced.Width = sample.Width;
        announced.Position = sample.Position;
        announced.Normal = sample.Normal;
        announced.Ground = sample.Ground;
        announced.Wheel = wheel;
        announced.Manager = manager;
        announced.Continues = previous >= 0;
        wheel->EmitReplaySkidmark(announced);
    }
}

void Tavik_ReplaySkidmarks::Commit(float time) {
    Tavik_CarControllerV3* live = car.Get();
    if (live == nullptr || track == nullptr) {
        return;
    }
    // The layers must show exactly this time before they are copied. An earlier time works too,
    // through the backward path of Apply. Events are off, so marks drawn here are not announced.
    if (lastTime != time) {
        Apply(time, false, false);
    }
    // Covers every gathered manager, even one without a replay layer, and must come before the
    // appending, or it would remove the marks just handed over.
    for (const ob::Ref<Tavik_SkidmarksManager>& manager : managers) {
        if (Tavik_SkidmarksManager* m = manager.Get()) {
            m->ClearCarMarks(live);
        }
    }
    for (const Layer& layer : layers) {
        Tavik_SkidmarksManager* manager = layer.Manager.Get();
        const Tavik_Skidmarks* replayed = layer.Mesh.Get();
        if (replayed == nullptr) {
            continue;
        }
        // The manager or its ground may have gone since the copy was made; that layer's marks are
        // then left out.
        if (Tavik_Skidmarks* target = LiveLayer(manager, layer.Ground)) {
            target->AppendSectionsFrom(replayed, live);
        }
    }
    // Comes last because a wheel's live trail may still refer to a mark that was cleared above.
    for (const auto& wheel : track->Wheels) {
        if (Tavik_WheelCollider* w = wheel->Source.Get()) {
            w->ResetSkidmarkTrail();
        }
    }
}
