/*
 * Keeps recordings of cars and mannequins in memory and decides when the meshes, materials and
 * scene objects they point at may go. Capture passes the sample time to the tracks, and what a
 * track owns, leases or depends on is noted in the storage that a StorageScope made current. Each
 * recording lists such an item once, while one process-wide state counts the recordings that lease
 * an object and queues its destruction until the last lease ends. Forgetting a car drops its
 * tracks everywhere, then collects the copies still referred to, and only then frees the rest. The
 * last Release empties a recording for good.
 */
#include "replay/store/Tavik_ReplayData.h"

#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Renderer.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayMannequin.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The process-wide state. Never freed, so that a recording outliving the statics at exit still
// finds them.
struct Retention {
    // Number of live recordings that lease each object; present only while at least 1.
    std::unordered_map<ob::Ref<ob::GameObject>, int32_t> retainedObjects;
    // Objects enter only while they are leased, and ReturnLease takes them out with the last
    // lease, so an entry here has a matching one in retainedObjects.
    std::unordered_set<ob::Ref<ob::GameObject>> deferredDestruction;
    // In creation order.
    std::vector<Tavik_ReplayData*> liveRecordings;
    int32_t nextDiagnosticId = 0;
    int64_t totalTrackedMemoryBytes = 0;
};

Retention& Statics() {
    static Retention* state = new Retention();
    return *state;
}

bool IsAlive(const Tavik_ReplayData::Resource& value) {
    return std::visit([](const auto& held) { return static_cast<bool>(held); }, value);
}

// Live recordings as owners, so that none goes away while a walk that calls out still uses it.
std::vector<std::shared_ptr<Tavik_ReplayData>> LockLiveRecordings() {
    std::vector<std::shared_ptr<Tavik_ReplayData>> listed;
    for (Tavik_ReplayData* recording : Statics().liveRecordings) {
        if (std::shared_ptr<Tavik_ReplayData> owner = recording->weak_from_this().lock()) {
            listed.push_back(std::move(owner));
        }
    }
    return listed;
}

} // namespace

size_t Tavik_ReplayData::ResourceHash::operator()(const Resource& resource) const noexcept {
    return std::visit(
        [&](const auto& held) {
            using Held = std::decay_t<decltype(held)>;
            // The index is mixed in so that equal handle hashes of different kinds end up apart;
            // at index 0, a mesh, the product is 0 and the hash stays that of the pointer.
            return std::hash<Held>()(held) ^ (resource.index() * 0x9e3779b97f4a7c15ull);
        },
        resource);
}

// ---- storage scopes ----

Tavik_ReplayData::StorageScope::StorageScope(Tavik_ReplayData& owner, CaptureStorage& storage)
    : data(&owner), previous(owner.currentStorage) {
    owner.currentStorage = &storage;
}

void Tavik_ReplayData::StorageScope::Dispose() {
    // Guards the restore: without it the destructor, running after an early Dispose, would put
    // `previous` back over a storage made current since.
    if (open) {
        open = false;
        data->currentStorage = previous;
    }
}

// ---- life ----

std::shared_ptr<Tavik_ReplayData> Tavik_ReplayData::Create() {
    // The constructor is private, so std::make_shared cannot reach it. A shared owner must exist
    // because LockLiveRecordings gets its owners through weak_from_this.
    return std::shared_ptr<Tavik_ReplayData>(new Tavik_ReplayData());
}

Tavik_ReplayData::Tavik_ReplayData() {
    Retention& state = Statics();
    diagnosticId = ++state.nextDiagnosticId;
    captureOrigin = ob::Time::GameTime();
    state.liveRecordings.push_back(this);
}

Tavik_ReplayData::~Tavik_ReplayData() {
    if (!tornDown) {
        TearDown();
    }
    std::erase(Statics().liveRecordings, this);
}

void Tavik_ReplayData::Release() {
    --references;
    if (references == 0 && !tornDown) {
        TearDown();
    }
}

void Tavik_ReplayData::TearDown() {
    // Set before anything is freed, so that calls coming back during the teardown see IsReleased
    // and add no track, copy or lease, and a nested Release does not start over.
    tornDown = true;
    Retention& state = Statics();
    std::erase(state.liveRecordings, this);
    Seal();
    std::vector<Resource> owned = std::move(resources);
    resources.clear();
    resourceSizes.clear();
    for (const Resource& value : owned) {
        DestroyResource(value);
    }
    ObjectSet leased = std::move(leases);
    leases.clear();
    for (const ob::Ref<ob::GameObject>& target : leased) {
        ReturnLease(target);
    }
    meshes.clear();
    geometry.clear();
    ++snapshotEpoch;
    ownStorage = CaptureStorage();
    // Moved out so the shared owners last until the loop ends; Release may take a dependency to
    // zero and tear it down in turn, which can run down a chain of recordings.
    std::vector<std::shared_ptr<Tavik_ReplayData>> needed = std::move(dependencies);
    dependencies.clear();
    for (const std::shared_ptr<Tavik_ReplayData>& dependency : needed) {
        dependency->Release();
    }
    // The snapshots go before the tracks because their Users sets hold raw pointers to Visual
    // objects that the tracks own.
    materials.clear();
    Vehicles.clear();
    Mannequins.clear();
    mannequinObjects.clear();
    vehiclesByRecorder.clear();
    visualsByRenderer.clear();
    nativeMeshBytes = 0;
    nativeMaterialBytes = 0;
    state.totalTrackedMemoryBytes -= memoryBytes;
    memoryBytes = 0;
    meshSnapshotCount = 0;
    materialSnapshotCount = 0;
    deformationOperations = 0;
    deformationBytes = 0;
}

const std::vector<Tavik_ReplayData*>& Tavik_ReplayData::LiveRecordingsView() { return Statics().liveRecordings; }

bool Tavik_ReplayData::IsLive() const {
    const auto& live = Statics().liveRecordings;
    return std::find(live.begin(), live.end(), this) != live.end();
}

bool Tavik_ReplayData::HasFrames() const {
    return references > 0 && !primaryVehicleRemoved && !Vehicles.empty() && Vehicles[0]->Frames.Count() > 0;
}

// ---- tracks and capture ----

void Tavik_ReplayData::AddVehicle(ob::Component* recorder) {
    if (recorder == nullptr || recorder->IsDestroying() || IsReleased()) {
        return;
    }
    auto* link = dynamic_cast<IReplayRecorder*>(recorder);
    ob::Component* car = link != nullptr ? link->GetRecordedCar() : nullptr;
    if (car == nullptr || car->IsDestroying()) {
        return;
    }
    ob::Ref<ob::Component> key(recorder);
    if (vehiclesByRecorder.contains(key)) {
        return;
    }
    auto track = std::make_shared<Vehicle>(*recorder, *car, *this);
    // The raw pointer is read before the move below empties `track`. The entry is valid only while
    // Vehicles holds the track, so DropVehicleTrack removes both.
    vehiclesByRecorder[key] = track.get();
    Vehicles.push_back(std::move(track));
}

void Tavik_ReplayData::Capture(float t) {
    duration = t;
    ++sample;
    for (size_t i = 0; i < Vehicles.size(); ++i) {
        // The copied owner and the index loop allow a track's Capture to add or drop tracks: the
        // vector may reallocate or shrink without leaving this call on a dead track.
        std::shared_ptr<Vehicle> track = Vehicles[i];
        track->Capture(*this, t);
    }
    CaptureMannequins(t);
}

void Tavik_ReplayData::Seal() {
    if (sealedCapture) {
        return;
    }
    sealedCapture = true;
    Tavik_ReplayMannequin::StopCapture(*this);
    for (const std::shared_ptr<Vehicle>& track : Vehicles) {
        track->StopCapture();
    }
}

void Tavik_ReplayData::AddMannequin(ob::GameObject* source, bool atStart) {
    if (source == nullptr || IsReleased()) {
        return;
    }
    // Looks at the object and every ancestor, so a child of a recorded mannequin gets no second
    // track.
    for (ob::Transform* t = source->GetTransform(); t != nullptr; t = t->GetParent()) {
        if (mannequinObjects.contains(ob::Ref<ob::GameObject>(t->GetGameObject()))) {
            return;
        }
    }
    if (!Tavik_ReplayMannequin::Accepts(*source)) {
        return;
    }
    mannequinObjects.insert(ob::Ref<ob::GameObject>(source));
    std::shared_ptr<Tavik_ReplayMannequin> track = Tavik_ReplayMannequin::Make(*source, *this);
    // Opened before RetainObject and the first sample, so the lease and the bytes land in this
    // track's storage and leave with it.
    StorageScope scope(*this, track->Storage);
    RetainObject(source);
    Mannequins.push_back(track);
    // With Duration 12.0, an origin of 93.0 and game time 105.5, a late mannequin starts at 12.5;
    // if the clock gave 11.8 it would start at 12.0, never before the latest sample.
    float t = atStart ? duration : std::max(duration, static_cast<float>(ob::Time::GameTime() - captureOrigin));
    track->Capture(*this, t);
}

void Tavik_ReplayData::CaptureMannequins(float t) {
    if (t < 0.0f || sealedCapture) {
        return;
    }
    for (size_t i = 0; i < Mannequins.size(); ++i) {
        std::shared_ptr<Tavik_ReplayMannequin> track = Mannequins[i];
        StorageScope scope(*this, track->Storage);
        track->Capture(*this, t);
    }
}

void Tavik_ReplayData::CaptureMannequinVisibility(ob::GameObject* source) {
    if (source == nullptr) {
        return;
    }
    ob::Ref<ob::GameObject> key(source);
    float t = std::max(duration, static_cast<float>(ob::Time::GameTime() - captureOrigin));
    for (size_t i = 0; i < Mannequins.size(); ++i) {
        std::shared_ptr<Tavik_ReplayMannequin> track = Mannequins[i];
        if (track->Source == key) {
            StorageScope scope(*this, track->Storage);
            track->Capture(*this, t);
        }
    }
}

// ---- memory ----

void Tavik_ReplayData::SetMemoryBytes(int64_t value) {
    // Going from 1000 to 1600 adds 600 to the process total and to the current storage; a smaller
    // value gives a negative difference and takes bytes out of both.
    int64_t diff = value - memoryBytes;
    Statics().totalTrackedMemoryBytes += diff;
    if (currentStorage != nullptr) {
        currentStorage->ManagedBytes += diff;
    }
    memoryBytes = value;
}

int64_t Tavik_ReplayData::TotalTrackedMemoryBytes() { return Statics().totalTrackedMemoryBytes; }

void Tavik_ReplayData::AddDeformationStep(int64_t bytes) {
    // The dented mesh's deformation track has a new current state.
    ++snapshotEpoch;
    ReserveMemory(bytes);
    // ReserveMemory has already booked these bytes in full. The deformation counters are a second
    // view of the same bytes, which is why RemoveStorage takes only ManagedBytes from memoryBytes.
    deformationBytes += bytes;
    ++deformationOperations;
    if (currentStorage != nullptr) {
        currentStorage->DeformationBytes += bytes;
        ++currentStorage->DeformationOperations;
    }
}

void Tavik_ReplayData::RemoveStorage(const CaptureStorage& storage) {
    // Directly, not through SetMemoryBytes: the removal belongs to no storage that may be current.
    memoryBytes -= storage.ManagedBytes;
    Statics().totalTrackedMemoryBytes -= storage.ManagedBytes;
    deformationBytes -= storage.DeformationBytes;
    deformationOperations -= storage.DeformationOperations;
}

// ---- owned objects, leases, dependencies ----

void Tavik_ReplayData::AddResource(const Resource& value, int64_t bytes) {
    if (!IsAlive(value) || IsReleased()) {
        return;
    }
    // Every copy and template belongs to the track that made it, so that dropping the track frees
    // what only it used.
    assert(currentStorage != nullptr && "owned outside every track's storage scope");
    // Owning one object twice would book it twice and free it twice.
    if (resourceSizes.contains(value)) {
        // A second track that uses the copy still has to be noted, or dropping the first track
        // would free it from under the second.
        OwnResource(value);
        return;
    }
    resources.push_back(value);
    resourceSizes[value] = bytes;
    OwnResource(value);
    // Raised directly instead of through SetMemoryBytes, which would add the bytes to ManagedBytes
    // and so take them off twice: in RemoveStorage and again in ReleaseUnusedStorage.
    memoryBytes += bytes;
    Statics().totalTrackedMemoryBytes += bytes;
}

void Tavik_ReplayData::OwnResource(const Resource& value) {
    if (IsAlive(value) && !IsReleased()) {
        HoldingStorage().Resources.insert(value);
    }
}

void Tavik_ReplayData::RetainObject(ob::GameObject* target) {
    // A released recording never gives a lease back, even when someone retains it again, so it
    // takes none.
    if (target == nullptr || IsReleased()) {
        return;
    }
    ob::Ref<ob::GameObject> key(target);
    HoldingStorage().Leases.insert(key);
    // Two tracks of one recording leasing the same object make two storage entries but one lease,
    // so the process count rises by 1; a second recording brings it to 2.
    if (leases.insert(key).second) {
        ++Statics().retainedObjects[key];
    }
}

void Tavik_ReplayData::ReturnLease(const ob::Ref<ob::GameObject>& target) {
    Retention& state = Statics();
    auto it = state.retainedObjects.find(target);
    if (it == state.retainedObjects.end()) {
        return;
    }
    if (it->second > 1) {
        --it->second;
        return;
    }
    // Erased before the destroy call: while the entry exists IsRetained is true, and
    // InterceptDestroy would veto the destruction and queue the object again.
    state.retainedObjects.erase(it);
    if (state.deferredDestruction.erase(target) > 0) {
        DestroyResource(target);
    }
}

void Tavik_ReplayData::RetainPlayback(const Player& player) {
    const std::shared_ptr<Tavik_ReplayData>& played = player.recording;
    if (played == nullptr || played.get() == this || played->IsReleased() || IsReleased()) {
        return;
    }
    auto& listed = HoldingStorage().Dependencies;
    if (std::find(listed.begin(), listed.end(), played) == listed.end()) {
        listed.push_back(played);
    }
    // One reference is taken per recording, however many storages list it, so ReleaseUnusedStorage
    // can give it back with a single Release.
    if (std::find(dependencies.begin(), dependencies.end(), played) == dependencies.end()) {
        dependencies.push_back(played);
        played->Retain();
    }
}

// ---- removal of tracks ----

void Tavik_ReplayData::DropVehicleTrack(size_t index) {
    std::shared_ptr<Vehicle> track = Vehicles[index];
    // Once the first track is gone another car may move to index 0, so the flag stops HasFrames
    // from taking it for the recorder's own car.
    if (index == 0) {
        primaryVehicleRemoved = true;
    }
    track->StopCapture();
    RemoveStorage(track->Storage);
    std::erase_if(vehiclesByRecorder, [&](const auto& entry) { return entry.second == track.get(); });
    // Users holds raw pointers to the Visual objects of this track; left in place, they would
    // dangle once the track is gone.
    for (auto& [source, snapshot] : materials) {
        for (const std::unique_ptr<Visual>& visual : track->Visuals) {
            snapshot->Users.erase(visual.get());
        }
    }
    Vehicles.erase(Vehicles.begin() + static_cast<ptrdiff_t>(index));
}

// Expects `used` to cover every live recording, because a track may refer to copies another
// recording owns. Runs after tracks were dropped and settles what is left: first copies, then
// snapshots, then leases and dependencies.
void Tavik_ReplayData::ReleaseUnusedStorage(const ResourceSet& used) {
    ++snapshotEpoch;
    Retention& state = Statics();
    std::vector<Resource> kept;
    std::vector<Resource> freed;
    for (const Resource& value : resources) {
        (used.contains(value) ? kept : freed).push_back(value);
    }
    resources = std::move(kept);
    for (auto it = freed.rbegin(); it != freed.rend(); ++it) {
        auto size = resourceSizes.find(*it);
        int64_t bytes = size != resourceSizes.end() ? size->second : 0;
        if (std::holds_alternative<std::shared_ptr<ob::Mesh>>(*it)) {
            // AddResource does not raise these two counters, so the code that adds a mesh has to
            // raise them by the same bytes for the sums to come out; materials work alike.
            nativeMeshBytes -= bytes;
            --meshSnapshotCount;
        } else if (std::holds_alternative<std::shared_ptr<ob::Material>>(*it)) {
            nativeMaterialBytes -= bytes;
            --materialSnapshotCount;
        }
        memoryBytes -= bytes;
        state.totalTrackedMemoryBytes -= bytes;
        if (size != resourceSizes.end()) {
            resourceSizes.erase(size);
        }
        DestroyResource(*it);
    }
    // A snapshot left behind would keep its copy alive and could hand it out again although this
    // recording no longer owns or books it.
    std::erase_if(meshes, [&](const auto& entry) { return !used.contains(Resource(entry.second.Copy)); });
    std::erase_if(materials, [&](const auto& entry) { return !used.contains(Resource(entry.second->Copy)); });
    std::erase_if(geometry, [&](const auto& entry) { return !used.contains(Resource(entry.second->Baseline)); });

    ObjectSet keep;
    std::vector<std::shared_ptr<Tavik_ReplayData>> needed;
    // Collects from the remaining tracks and from ownStorage, which no dropped track touches;
    // whatever is missing from the result is no longer needed by this recording.
    auto gather = [&](const CaptureStorage& storage) {
        keep.insert(storage.Leases.begin(), storage.Leases.end());
        needed.insert(needed.end(), storage.Dependencies.begin(), storage.Dependencies.end());
    };
    for (const std::shared_ptr<Vehicle>& track : Vehicles) {
        gather(track->Storage);
    }
    for (const std::shared_ptr<Tavik_ReplayMannequin>& track : Mannequins) {
        gather(track->Storage);
    }
    gather(ownStorage);
    // A copy is walked because the loop erases from `leases`, and `target` must stay valid for
    // ReturnLease after that.
    ObjectSet leased = leases;
    for (const ob::Ref<ob::GameObject>& target : leased) {
        if (!keep.contains(target)) {
            leases.erase(target);
            ReturnLease(target);
        }
    }
    std::vector<std::shared_ptr<Tavik_ReplayData>> held = dependencies;
    for (const std::shared_ptr<Tavik_ReplayData>& dependency : held) {
        if (std::find(needed.begin(), needed.end(), dependency) == needed.end()) {
            std::erase(dependencies, dependency);
            dependency->Release();
        }
    }
}

void Tavik_ReplayData::ForgetVehicle(ob::Component* car) {
    if (car == nullptr) {
        return;
    }
    ob::Ref<ob::Component> key(car);
    std::vector<std::shared_ptr<Tavik_ReplayData>> listed = LockLiveRecordings();
    std::vector<ob::Ref<ob::Component>> recorders;
    bool held = false;
    for (const auto& recording : listed) {
        for (const std::shared_ptr<Vehicle>& track : recording->Vehicles) {
            if (track->Recorder && std::find(recorders.begin(), recorders.end(), track->Recorder) == recorders.end()) {
                recorders.push_back(track->Recorder);
            }
            held = held || track->Car == key;
        }
    }
    if (!held) {
        return;
    }
    for (const ob::Ref<ob::Component>& recorder : recorders) {
        // An earlier recorder's callback may have destroyed this recorder or the car, so both are
        // looked at again before each call; a dead recorder gives null, which dynamic_cast passes
        // through.
        if (auto* link = dynamic_cast<IReplayRecorder*>(recorder.Get()); link != nullptr && key) {
            link->ForgetVehicle(*car);
        }
    }
    for (const auto& recording : listed) {
        if (recording->IsReleased()) {
            continue;
        }
        // Runs from the back so an erase shifts only tracks already visited: with tracks 0 to 2,
        // dropping 1 moves 2 into its place after 2 was seen.
        for (size_t i = recording->Vehicles.size(); i-- > 0;) {
            if (recording->Vehicles[i]->Car == key) {
                recording->DropVehicleTrack(i);
            }
        }
        for (size_t i = recording->Mannequins.size(); i-- > 0;) {
            std::shared_ptr<Tavik_ReplayMannequin> track = recording->Mannequins[i];
            if (track->OwnerVehicle == key) {
                recording->RemoveStorage(track->Storage);
                recording->mannequinObjects.erase(track->Source);
                recording->Mannequins.erase(recording->Mannequins.begin() + static_cast<ptrdiff_t>(i));
            }
        }
    }
    // Gathered after the tracks were dropped from every recording and before anything is freed:
    // done one recording at a time, a copy still shown by another recording could be destroyed.
    ResourceSet used;
    for (Tavik_ReplayData* recording : Statics().liveRecordings) {
        for (const std::shared_ptr<Vehicle>& track : recording->Vehicles) {
            used.insert(track->Storage.Resources.begin(), track->Storage.Resources.end());
        }
        for (const std::shared_ptr<Tavik_ReplayMannequin>& track : recording->Mannequins) {
            used.insert(track->Storage.Resources.begin(), track->Storage.Resources.end());
        }
        used.insert(recording->ownStorage.Resources.begin(), recording->ownStorage.Resources.end());
    }
    for (const auto& recording : listed) {
        // Asked anew because freeing an earlier recording's dependencies may have torn this one
        // down.
        if (!recording->IsReleased()) {
            recording->ReleaseUnusedStorage(used);
        }
    }
}

// ---- process-wide hooks ----

bool Tavik_ReplayData::IsRetained(const ob::GameObject* target) {
    return target != nullptr &&
           Statics().retainedObjects.contains(ob::Ref<ob::GameObject>(const_cast<ob::GameObject*>(target)));
}

void Tavik_ReplayData::DestroyWhenReleased(ob::GameObject* target) {
    if (target == nullptr) {
        return;
    }
    if (!IsRetained(target)) {
        DestroyResource(ob::Ref<ob::GameObject>(target));
        return;
    }
    Statics().deferredDestruction.insert(ob::Ref<ob::GameObject>(target));
}

void Tavik_ReplayData::CancelDeferredDestroy(ob::GameObject* target) {
    if (target != nullptr) {
        Statics().deferredDestruction.erase(ob::Ref<ob::GameObject>(target));
    }
}

bool Tavik_ReplayData::IsDestroyDeferred(const ob::GameObject* target) {
    return target != nullptr &&
           Statics().deferredDestruction.contains(ob::Ref<ob::GameObject>(const_cast<ob::GameObject*>(target)));
}

// Returning true leaves the object deactivated in the queue until ReturnLease destroys it; a
// repeated destroy adds nothing, as the queue is a set.
bool Tavik_ReplayData::InterceptDestroy(ob::GameObject& target) {
    if (!IsRetained(&target)) {
        return false;
    }
    target.SetActive(false);
    Statics().deferredDestruction.insert(ob::Ref<ob::GameObject>(&target));
    return true;
}

// Recordings that still exist keep their own lists, and ReturnLease ignores the entries missing
// here. The byte total and the id counter stay, so a later teardown still takes its bytes out
// correctly.
void Tavik_ReplayData::ResetRetention() {
    Retention& state = Statics();
    state.retainedObjects.clear();
    state.deferredDestruction.clear();
    state.liveRecordings.clear();
    Tavik_ReplayMannequin::Reset();
    Tavik_ReplayMannequin::ResetSeats();
}

void Tavik_ReplayData::DestroyResource(const Resource& value) {
    // Shared copies end with their last holder; a proxy still drawing one keeps it valid.
    if (const auto* object = std::get_if<ob::Ref<ob::GameObject>>(&value)) {
        if (ob::GameObject* target = object->Get()) {
            ob::Destroy(target);
        }
    }
}

bool Tavik_ReplayData::FineEqual(const ob::Color& a, const ob::Color& b) {
    float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b, da = a.a - b.a;
    // The bound applies to the squared distance, so it stands for a distance of about 0.00001: red
    // alone differing by 0.001 gives 1e-6 and counts as changed, by 0.000001 gives 1e-12 and
    // counts as equal.
    return dr * dr + dg * dg + db * db + da * da < 9.99999944e-11f;
}

// ---- legacy recordings ----

std::shared_ptr<Tavik_ReplayData> Tavik_ReplayData::FromLegacy(const Tavik_RecorderRecords::Recorded& recorded,
                                                               ob::Component* recorder) {
    std::shared_ptr<Tavik_ReplayData> data = Create();
    data->AddVehicle(recorder);
    if (data->Vehicles.empty()) {
        // Create left one reference; giving it back tears the empty recording down and takes it
        // off the live list before null is returned.
        data->Release();
        return nullptr;
    }
    Vehicle& track = *data->Vehicles[0];
    // The arrays are meant to be of equal length; a shorter one ends the conversion.
    size_t count = std::min({recorded.inputs.size(), recorded.transforms.size(), recorded.rigids.size()});
    float s = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            // The first record's step is ignored and a later one counts as at least 0.0001: steps
            // 0.02, 0.02 and 0 give sample times 0, 0.02 and 0.0201.
            s += std::max(1e-4f, recorded.inputs[i].time);
        }
        Frame frame;
        frame.Time = s;
        frame.Input = recorded.inputs[i];
        frame.Pose = recorded.transforms[i];
        frame.Motion = recorded.rigids[i];
        frame.Active = true;
        track.Frames.Add(frame);
    }
    data->duration = s;
    return data;
}

// ---- diagnostics ----

Tavik_ReplayData::Diagnostics Tavik_ReplayData::GetDiagnostics() const {
    Diagnostics d;
    d.Vehicles = static_cast<int32_t>(Vehicles.size());
    // Only the first car's samples are counted here, while the track figures below add up over all
    // cars.
    d.Frames = Vehicles.empty() ? 0 : Vehicles[0]->Frames.Count();
    for (const std::shared_ptr<Vehicle>& track : Vehicles) {
        d.Visuals += static_cast<int32_t>(track->Visuals.size());
        d.Parts += static_cast<int32_t>(track->Parts.size());
        d.Wheels += static_cast<int32_t>(track->Wheels.size());
        d.DebrisBodies += static_cast<int32_t>(track->DebrisBodies.size());
        d.Colliders += static_cast<int32_t>(track->Colliders.size());
        d.Lights += static_cast<int32_t>(track->Lights.size());
        d.LodGroups += static_cast<int32_t>(track->Lods.size());
        d.CrashSounds += static_cast<int32_t>(track->CrashSounds.size());
        d.ContactSparks += static_cast<int32_t>(track->ContactSparks.size());
        d.SkidmarkEvents += track->Skidmarks.Count();
        d.Rigs += static_cast<int32_t>(track->Rigs.size());
        for (const std::unique_ptr<RigTrack>& rig : track->Rigs) {
            d.Bones += rig->NodeCount();
            d.BonePoses += rig->StoredPoseCount();
        }
        for (const Tavik_ReplaySkidmarkSurface& surface : track->InitialSkidmarks) {
            d.InitialSkidmarkSections += static_cast<int32_t>(surface.Sections.size());
        }
        for (const std::unique_ptr<Visual>& visual : track->Visuals) {
            d.VisualStates += visual->Frames.StoredCount();
        }
        for (const std::unique_ptr<Part>& part : track->Parts) {
            d.PartStates += part->Frames.StoredCount();
        }
    }
    for (const std::shared_ptr<Tavik_ReplayMannequin>& track : Mannequins) {
        d.BonePoses += track->BonePoses;
        d.MannequinSamples += track->Samples;
    }
    d.Mannequins = static_cast<int32_t>(Mannequins.size());
    d.MeshSnapshots = meshSnapshotCount;
    d.MaterialSnapshots = materialSnapshotCount;
    d.RetainedObjects = static_cast<int32_t>(leases.size());
    d.References = references;
    d.DeformationOperations = deformationOperations;
    d.DeformationBytes = deformationBytes;
    d.TrackedBytes = memoryBytes;
    d.NativeMeshBytes = nativeMeshBytes;
    d.NativeMaterialBytes = nativeMaterialBytes;
    return d;
}
