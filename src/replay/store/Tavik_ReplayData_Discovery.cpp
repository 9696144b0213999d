// What a car track records: the tracks of the car's parts, wheels, loose debris, renderers,
// colliders and lights, found once when the track is built (renderers again whenever the car's
// visual revision changes), and the car events it subscribes to.

#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/render/LODGroup.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayOccupant.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace {

// Null when the car is gone and also when the recorded object is some other kind of component, so
// callers treat both cases alike.
Tavik_CarControllerV3* Controller(const ob::Ref<ob::Component>& car) {
    return dynamic_cast<Tavik_CarControllerV3*>(car.Get());
}

// The damage component on the car's own object, or null once the car is gone or being destroyed.
Tavik_CarDamage* DamageOf(const ob::Ref<ob::Component>& car) {
    ob::Component* live = car.Get();
    return live != nullptr && !live->IsDestroying() ? live->GetGameObject()->GetComponent<Tavik_CarDamage>() : nullptr;
}

// The car's wheel adapters; none for a car without a controller.
std::vector<Tavik_WheelCollider*> CarWheels(const ob::Ref<ob::Component>& car) {
    std::vector<Tavik_WheelCollider*> wheels;
    if (Tavik_CarControllerV3* controller = Controller(car)) {
        for (const ob::Ref<Tavik_WheelCollider>& wheel : controller->allWheelColliders) {
            // Wheels that are gone are dropped, so positions here can differ from those in
            // allWheelColliders: live, gone, live gives two entries, and the third wheel has index
            // 1.
            if (Tavik_WheelCollider* live = wheel.Get(); live != nullptr && !live->IsDestroying()) {
                wheels.push_back(live);
            }
        }
    }
    return wheels;
}

// Every renderer at or below `root`, inactive ones included.
std::vector<ob::Renderer*> RenderersUnder(const ob::GameObject* root) {
    return root != nullptr ? root->GetComponentsInChildren<ob::Renderer>(true) : std::vector<ob::Renderer*>{};
}

bool IsUnder(const ob::Transform* transform, const ob::Transform* ancestor) {
    return transform != nullptr && ancestor != nullptr && transform->IsChildOf(ancestor);
}

// A component being destroyed still has a valid pointer, but it counts as gone here so that no new
// track is built on it.
bool Alive(const ob::Component* component) { return component != nullptr && !component->IsDestroying(); }

} // namespace

// ---- construction ----

Tavik_ReplayData::Vehicle::Vehicle(ob::Component& recorder, ob::Component& car, Tavik_ReplayData& owner)
    : Transform(car.GetTransform()), Recorder(&recorder), Car(&car), data(&owner) {
    // Everything the track set books, owns and leases while it is built is the track's.
    StorageScope scope(*data, Storage);
    // The steps below build on each other: the collider and LOD steps read Visuals, so they come
    // after both steps that add renderers.
    SubscribeToCar();
    DiscoverVisuals();
    const Player* player = ActivePlayer();
    AddPartTracks(player);
    AddWheelTracks();
    // The visuals made so far were bound while Wheels was still empty, which found nothing, so
    // they are bound again now that the wheel tracks exist. Visuals found on a later search are
    // bound by AddVisual itself.
    for (const std::unique_ptr<Visual>& visual : Visuals) {
        visual->BindWheel(Wheels);
    }
    AddColliderTracks();
    AddLightTracks();
    AddLodTracks();
    AddInitialSkidmarks();
}

// The replay the recorder is playing at the moment, if it has one. Null also when the recorder is
// gone or does not implement IReplayRecorder, and callers then take the live car alone.
const Tavik_ReplayData::Player* Tavik_ReplayData::Vehicle::ActivePlayer() const {
    const auto* recorder = dynamic_cast<const IReplayRecorder*>(Recorder.Get());
    return recorder != nullptr ? recorder->ActivePlayer() : nullptr;
}

// The handlers hold a plain pointer to this track, so their connections are kept in subscriptions,
// which StopCapture ends. The track must stay at its address while they are connected.
void Tavik_ReplayData::Vehicle::SubscribeToCar() {
    // A car without damage (a plain recorded object) raises none of these events.
    Tavik_CarDamage* damage = DamageOf(Car);
    if (damage == nullptr) {
        return;
    }
    subscriptions.push_back(damage->ReplayDeformed.ConnectScoped(
        [this](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<ob::Vector3>& original,
               const VehicleDeformationOperation& operation,
               bool normals) { CaptureDeformation(mesh, original, operation, normals); }));
    subscriptions.push_back(damage->ReplayGeometryReplaced.ConnectScoped(
        [this](const std::shared_ptr<ob::Mesh>& mesh) { ForgetGeometry(mesh); }));
    subscriptions.push_back(damage->ReplayCrashSound.ConnectScoped(
        [this](const std::shared_ptr<ob::AudioClip>& clip, float volume) { CaptureCrashSound(clip, volume); }));
    subscriptions.push_back(
        damage->ReplayContactSpark.ConnectScoped([this](const ContactSpark& spark) { CaptureContactSpark(spark); }));
}

// Gives each live part a track with its template, makes debris tracks for its extra meshes, and
// offers the renderers below it as visuals. The player is the running replay or null.
void Tavik_ReplayData::Vehicle::AddPartTracks(const Player* player) {
    ob::Component* car = Car.Get();
    if (car == nullptr) {
        return;
    }
    // The damage keeps the car's list of parts once it is set up; a car whose damage is off or
    // missing has no list, and its parts are whatever parts lie below it.
    std::vector<Tavik_DetachablePart*> parts;
    Tavik_CarDamage* damage = DamageOf(Car);
    Tavik_CarControllerV3* controller = Controller(Car);
    if (damage != nullptr && controller != nullptr && controller->useDamage) {
        for (const ob::Ref<Tavik_DetachablePart>& part : damage->detachableParts) {
            parts.push_back(part.Get());
        }
    } else {
        parts = car->GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>(true);
    }
    // Several extra renderers, of one part or of different parts, can sit on the same object. The
    // set spans the whole loop, so such an object gets one debris track.
    std::unordered_set<ob::Ref<ob::GameObject>> debrisObjects;
    for (Tavik_DetachablePart* part : parts) {
        if (!Alive(part)) {
            continue;
        }
        auto track = std::make_unique<Part>(*part);
        // While a replay runs, the template it holds for this part is passed on to the capture;
        // otherwise the part gets null and has just its own state to work from.
        ob::GameObject* recorded = player != nullptr ? player->GetPartTemplate(part) : nullptr;
        ob::GameObject* settings = part->CaptureReplayTemplate(recorded);
        track->Template = settings;
        data->AddResource(ob::Ref<ob::GameObject>(settings), 0);
        Parts.push_back(std::move(track));
        data->RetainObject(part->GetGameObject());

        for (const ob::Ref<ob::Renderer>& extra : part->otherMeshs.MeshList) {
            ob::Renderer* renderer = extra.Get();
            // An extra mesh whose object is a detachable part itself is not debris, so it gets no
            // debris track here.
            if (!Alive(renderer) || renderer->GetGameObject()->GetComponent<Tavik_DetachablePart>() != nullptr) {
                continue;
            }
            ob::GameObject* object = renderer->GetGameObject();
            if (debrisObjects.insert(ob::Ref<ob::GameObject>(object)).second) {
                DebrisBodies.push_back(std::make_unique<Debris>(*object));
            }
        }
        // DiscoverVisuals has already taken the renderers below the car, and AddVisual turns those
        // away. What this adds are renderers of listed parts that lie outside the car's hierarchy.
        for (ob::Renderer* renderer : RenderersUnder(part->GetGameObject())) {
            AddVisual(renderer, renderer);
        }
    }
}

// The order of Wheels is what BindWheel's indices refer to, so entries must not be moved or
// removed once visuals are bound. Skidmarks of all these wheels arrive in the same handler.
void Tavik_ReplayData::Vehicle::AddWheelTracks() {
    for (Tavik_WheelCollider* wheel : CarWheels(Car)) {
        Wheels.push_back(std::make_unique<Wheel>(*wheel));
        subscriptions.push_back(wheel->SkidmarkRecorded.ConnectScoped(
            [this](const Tavik_ReplaySkidmarkSample& sample) { CaptureSkidmark(sample); }));
        data->RetainObject(wheel->clonedWheel.Get());
    }
}

void Tavik_ReplayData::Vehicle::AddColliderTracks() {
    ob::Component* car = Car.Get();
    if (car == nullptr) {
        return;
    }
    // The search includes inactive objects, so a collider that is switched on later already has
    // its track.
    std::vector<ob::Collider*> colliders = car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true);
    // Renderers that live elsewhere (a loose wheel, a replay's proxy source) bring their own.
    for (const std::unique_ptr<Visual>& visual : Visuals) {
        ob::Renderer* source = visual->Source.Get();
        if (!Alive(source)) {
            continue;
        }
        data->RetainObject(source->GetGameObject());
        for (ob::Collider* collider : source->GetGameObject()->GetComponents<ob::Collider>()) {
            colliders.push_back(collider);
        }
    }
    std::unordered_set<ob::Ref<ob::Collider>> seen;
    for (ob::Collider* collider : colliders) {
        // A collider on a renderer's object below the car arrives twice, once from the child
        // search and once from its visual; the set keeps the first. Colliders of mannequins are
        // left out, as occupants have tracks of their own.
        if (!seen.insert(ob::Ref<ob::Collider>(collider)).second ||
            Tavik_ReplayMannequin::IsVehicleMannequin(collider)) {
            continue;
        }
        Colliders.push_back(std::make_unique<ColliderTrack>(*collider));
    }
}

void Tavik_ReplayData::Vehicle::AddLightTracks() {
    if (ob::Component* car = Car.Get()) {
        for (ob::Light* light : car->GetGameObject()->GetComponentsInChildren<ob::Light>(true)) {
            Lights.push_back(std::make_unique<LightTrack>(*light));
        }
    }
}

namespace {
// The static is created on first use, so a factory can be set during program start-up whatever the
// order in which files are initialised. It starts empty and is shared by all car tracks; the skin
// factory and the skidmark capture work the same way.
Tavik_ReplayData::LodTrack::Factory& LodFactory() {
    static Tavik_ReplayData::LodTrack::Factory factory;
    return factory;
}
Tavik_ReplayData::SkinTrack::Factory& SkinFactory() {
    static Tavik_ReplayData::SkinTrack::Factory factory;
    return factory;
}
} // namespace

// Replaces the former factory for tracks made from now on; an empty one means that no further skin
// tracks are made.
void Tavik_ReplayData::SkinTrack::SetFactory(Factory factory) { SkinFactory() = std::move(factory); }

std::unique_ptr<Tavik_ReplayData::SkinTrack> Tavik_ReplayData::SkinTrack::Make(ob::SkinnedMeshRenderer& renderer,
                                                                               Vehicle& vehicle) {
    // Without a factory the result is null, and AddVisual then keeps the visual without a skin
    // track.
    return SkinFactory() ? SkinFactory()(renderer, vehicle) : nullptr;
}

void Tavik_ReplayData::LodTrack::SetFactory(Factory factory) { LodFactory() = std::move(factory); }

std::unique_ptr<Tavik_ReplayData::LodTrack>
Tavik_ReplayData::LodTrack::Make(ob::LODGroup& source, const std::vector<std::unique_ptr<Visual>>& visuals) {
    // Null without a factory; AddLodTracks leaves out a group for which it gets no track, so Lods
    // holds no empty entries.
    return LodFactory() ? LodFactory()(source, visuals) : nullptr;
}

namespace {
Tavik_ReplayData::Vehicle::InitialSkidmarkCapture& InitialSkidmarkCapturer() {
    static Tavik_ReplayData::Vehicle::InitialSkidmarkCapture capture;
    return capture;
}
} // namespace

void Tavik_ReplayData::Vehicle::SetInitialSkidmarkCapture(InitialSkidmarkCapture capture) {
    InitialSkidmarkCapturer() = std::move(capture);
}

// Runs as the last step of construction, so the capture function sees a track whose parts, wheels
// and renderers are in place. Without a capture function nothing is added.
void Tavik_ReplayData::Vehicle::AddInitialSkidmarks() {
    if (!InitialSkidmarkCapturer()) {
        return;
    }
    const size_t before = InitialSkidmarks.size();
    InitialSkidmarkCapturer()(*this);
    // The capture function appends to InitialSkidmarks, and just the entries it added are booked:
    // with 2 before and 5 after, those at 2, 3 and 4. Starting from 0 would book the earlier ones
    // twice.
    for (size_t i = before; i < InitialSkidmarks.size(); ++i) {
        data->ReserveMemory(
            Tavik_ReplayBooking::SkidmarkSurfaceBytes(static_cast<int64_t>(InitialSkidmarks[i].Sections.size())));
    }
}

void Tavik_ReplayData::Vehicle::AddLodTracks() {
    if (ob::Component* car = Car.Get()) {
        for (ob::LODGroup* group : car->GetGameObject()->GetComponentsInChildren<ob::LODGroup>(true)) {
            if (std::unique_ptr<LodTrack> track = LodTrack::Make(*group, Visuals)) {
                Lods.push_back(std::move(track));
            }
        }
    }
}

// ---- renderers and occupants ----

void Tavik_ReplayData::Vehicle::DiscoverVisuals() {
    // Can be run again after construction: AddVisual refuses a renderer it already knows, so the
    // overlapping searches below and repeated runs add just what is new.
    ob::Component* car = Car.Get();
    if (car == nullptr || car->IsDestroying()) {
        return;
    }
    ob::GameObject* root = car->GetGameObject();
    // Occupants are mannequin tracks of their own: the car's own seats, and seats of this car that
    // sit elsewhere in the scene.
    const bool atStart = Frames.Count() == 0;
    std::vector<ob::GameObject*> occupants;
    for (IReplayOccupant* occupant : root->GetComponentsInChildren<IReplayOccupant>(true)) {
        if (auto* component = dynamic_cast<ob::Component*>(occupant)) {
            occupants.push_back(component->GetGameObject());
        }
    }
    for (ob::Component* seated : Tavik_ReplayMannequin::SeatedOccupants()) {
        // A seated component that is not an IReplayOccupant gives null and is passed over; the
        // others count if their seat belongs to this car.
        const auto* occupant = dynamic_cast<const IReplayOccupant*>(seated);
        if (occupant != nullptr && occupant->GetSeatCar() == car) {
            occupants.push_back(seated->GetGameObject());
        }
    }
    for (ob::GameObject* occupant : occupants) {
        // The flag is true while the car has no samples yet, which separates occupants present
        // from the start from those found on a later search.
        data->AddMannequin(occupant, atStart);
    }

    for (ob::Renderer* renderer : RenderersUnder(root)) {
        AddVisual(renderer, renderer);
    }
    // Extra meshes are offered from each part's own list, because they need not lie below the car;
    // those that do are already known by now.
    for (Tavik_DetachablePart* part : root->GetComponentsInChildren<Tavik_DetachablePart>(true)) {
        for (const ob::Ref<ob::Renderer>& extra : part->otherMeshs.MeshList) {
            AddVisual(extra.Get(), extra.Get());
        }
    }
    // A loose wheel leaves the car's hierarchy once it comes off.
    for (Tavik_WheelCollider* wheel : CarWheels(Car)) {
        for (ob::Renderer* renderer : RenderersUnder(wheel->clonedWheel.Get())) {
            AddVisual(renderer, renderer);
        }
    }
    // Renderers that a replay of this car shows but the live car does not have are shown like the
    // replay's proxies.
    if (const Player* player = ActivePlayer(); player != nullptr && player->track != nullptr) {
        const std::vector<std::unique_ptr<Visual>>& played = player->track->Visuals;
        for (size_t i = 0; i < played.size(); ++i) {
            // Played visuals and the replay's renderers are paired by index. With 12 visuals and
            // 10 renderers, visuals 10 and 11 get no proxy, and AddVisual turns them away for lack
            // of a live template.
            ob::Renderer* proxy = i < player->renderers.size() ? player->renderers[i].Get() : nullptr;
            AddVisual(played[i]->Source.Get(), proxy);
        }
    }
    Tavik_CarControllerV3* controller = Controller(Car);
    // Records the revision this search belongs to, for telling later whether the car's visuals
    // have changed since. A car without a controller stays at 0.
    hierarchyRevision = controller != nullptr ? controller->ReplayVisualRevision : 0;
}

// The source is the identity the track is known by, and the template supplies its look. They are
// the same for a live renderer and differ for a replay's proxy, whose source may be gone. Returns
// null when no track was added; otherwise Visuals owns the result, and the pointer survives growth
// of that list.
Tavik_ReplayData::Visual* Tavik_ReplayData::Vehicle::AddVisual(ob::Renderer* source, ob::Renderer* templateRenderer) {
    if (Tavik_ReplayMannequin::IsVehicleMannequin(source) || !Alive(templateRenderer)) {
        return nullptr;
    }
    // The kind is taken from the template because the source can be null. Other kinds are refused
    // before they are noted as known.
    const bool skinned = dynamic_cast<ob::SkinnedMeshRenderer*>(templateRenderer) != nullptr;
    const bool mesh = dynamic_cast<ob::MeshRenderer*>(templateRenderer) != nullptr;
    if (!skinned && !mesh) {
        return nullptr;
    }
    if (!knownRenderers.insert(ob::Ref<ob::Renderer>(source)).second) {
        return nullptr;
    }
    // A mesh renderer without a filter draws nothing; it stays known, so it is never offered again.
    if (mesh && templateRenderer->GetGameObject()->GetComponent<ob::MeshFilter>() == nullptr) {
        return nullptr;
    }
    // Renderers are also added after the constructor's scope has ended, so this opens one of its
    // own to keep the bookings on this track's storage.
    StorageScope scope(*data, Storage);
    const bool alive = Alive(source);
    if (alive) {
        data->RetainObject(source->GetGameObject());
    }
    auto visual = std::make_unique<Visual>(source, *templateRenderer);
    // The filter and the enclosing part can be read from a live source only; for a source that is
    // gone they stay unset.
    if (alive) {
        visual->filter = source->GetGameObject()->GetComponent<ob::MeshFilter>();
        visual->part = source->GetGameObject()->GetComponentInParent<Tavik_DetachablePart>(true);
    }
    // A later track for the same renderer takes over the entry, which is why StopCapture checks
    // whose it is before erasing. After capture has stopped, nothing is registered any more.
    if (source != nullptr && capturing) {
        data->visualsByRenderer[ob::Ref<ob::Renderer>(source)] = visual.get();
    }
    // A skinned renderer's bones join the car's rigs, aligned with the samples already taken.
    if (auto* skinnedSource = dynamic_cast<ob::SkinnedMeshRenderer*>(source); alive && skinnedSource != nullptr) {
        visual->Skin = SkinTrack::Make(*skinnedSource, *this);
    }
    visual->BindWheel(Wheels);
    // One empty sample per car sample already taken keeps the frame indices of all tracks aligned.
    for (int32_t i = 0; i < Frames.Count(); ++i) {
        // A renderer found after 40 car samples starts with 40 empty frames, so its first real one
        // gets index 40 like the car's. Without them its frames would play too early.
        visual->Frames.Add(VisualFrame{});
    }
    // Booked after the padding, so that the empty frames are already in the buffer.
    data->BookPadded(visual->Frames, Tavik_ReplayBooking::RendererSlotBytes);
    Visuals.push_back(std::move(visual));
    return Visuals.back().get();
}

// ---- stopping ----

void Tavik_ReplayData::Vehicle::StopCapture() {
    // Cleared first, so a visual added from here on is not entered in the lookup that is being
    // emptied below.
    capturing = false;
    for (const std::unique_ptr<Visual>& visual : Visuals) {
        visual->StopWatchingMaterials(*data);
        if (visual->Source == nullptr) {
            continue;
        }
        auto it = data->visualsByRenderer.find(visual->Source);
        // The entry may by now belong to another track of the same renderer, and erasing it would
        // cut that one off from the lookup.
        if (it != data->visualsByRenderer.end() && it->second == visual.get()) {
            data->visualsByRenderer.erase(it);
        }
    }
    // A connection whose car or wheel is gone ends without touching it.
    for (ob::ScopedConnection& subscription : subscriptions) {
        subscription.Disconnect();
    }
    subscriptions.clear();
}

// ---- renderer tracks ----

void Tavik_ReplayData::Visual::BindWheel(const std::vector<std::unique_ptr<Wheel>>& wheels) {
    // Finds the wheel a renderer belongs to and stores its position in the given list, either as a
    // loose copy or as the mounted model. The first match ends the search; without a match both
    // indices keep their values.
    ob::Renderer* source = Source.Get();
    if (source == nullptr) {
        return;
    }
    const ob::Transform* transform = source->GetTransform();
    for (size_t i = 0; i < wheels.size(); ++i) {
        const Tavik_WheelCollider* wheel = wheels[i]->Source.Get();
        // A wheel that is gone is skipped but keeps its place, so the indices of the wheels after
        // it do not shift.
        if (!Alive(wheel)) {
            continue;
        }
        // The loose copy sits below the wheel model until it comes off, so it is asked first.
        if (const ob::GameObject* copy = wheel->clonedWheel.Get();
            copy != nullptr && IsUnder(transform, copy->GetTransform())) {
            DebrisWheelIndex = static_cast<int32_t>(i);
            return;
        }
        if (IsUnder(transform, wheel->wheelModel.Get())) {
            WheelIndex = static_cast<int32_t>(i);
            return;
        }
    }
}

void Tavik_ReplayData::Visual::StopWatchingMaterials(Tavik_ReplayData& recording) {
    // Snapshots can be shared by several visuals and refer to them by plain pointer. This takes
    // out just this visual's entry, which must not outlive it; a material that fills two slots is
    // simply erased twice, the second time without effect.
    for (const std::shared_ptr<ob::Material>& material : materialBuffer) {
        if (MaterialSnapshot* snapshot = recording.FindMaterialSnapshot(material)) {
            snapshot->Users.erase(this);
        }
    }
}
