/*
 * Builds proxy objects for a recorded car under one root, freezes the live car while they take its
 * place, and puts its state back on disposal. The constructor runs BuildProxies, which fills
 * arrays parallel to the recording's tracks and maps from live objects to track indices, and then
 * Freeze if there is a car. Freeze and its two helpers save state before overwriting it; Dispose
 * writes it back, so players of one car must be disposed in reverse order of creation. The TryGet
 * queries go through the maps or tracks and sample at lastFrame, lastBlend and lastSample, failing
 * while lastFrame is negative.
 */
#include "replay/playback/Tavik_ReplayData_Player.h"

#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_CarDamage.h"
#include "occupants/SeatScript.h"
#include "painting/ColorData.h"
#include "painting/WindowsColorData.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioListener.h"
#include "platform/audio/AudioReverbZone.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Animator.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/LODGroup.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Projector.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/playback/Tavik_ReplayInput.h"
#include "replay/playback/Tavik_ReplayLod.h"
#include "replay/playback/Tavik_ReplaySkin.h"
#include "replay/playback/Tavik_ReplaySkidmarks.h"
#include "replay/store/IReplayOccupant.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/Tavik_ReplayMannequin.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_RecorderBase.h"
#include "vehicle/camera/Tavik_Camera.h"

#include <algorithm>
#include <cassert>
#include <unordered_set>

using Player = Tavik_ReplayData::VehiclePlayer;

namespace {
constexpr const char* RootName = "Vehicle replay visuals";
constexpr const char* PartName = "Recorded part";
constexpr const char* LightName = "Recorded light";

// An occupant or standing mannequin: its transforms ride with the car but are its own, so a replay
// of the car neither freezes nor restores them.
bool IsMannequinObject(const ob::GameObject& object) {
    for (const auto& component : object.Components()) {
        if (dynamic_cast<const IReplayOccupant*>(component.get()) != nullptr) {
            return true;
        }
    }
    return false;
}

// Visits `transform` and every transform below it (inactive ones included), leaving out mannequin
// subtrees.
template <typename Visit> void WalkCarHierarchy(ob::Transform* transform, Visit&& visit) {
    // Returning here ends the recursion, so everything below a mannequin is skipped along with it.
    // A null start, such as a car transform that is gone, visits nothing.
    if (transform == nullptr || IsMannequinObject(*transform->GetGameObject())) {
        return;
    }
    visit(*transform);
    for (ob::Transform* child : transform->Children()) {
        WalkCarHierarchy(child, visit);
    }
}

bool IsBelow(const ob::Transform* transform, const ob::Transform* ancestor) {
    // A transform counts as below itself. A null ancestor gives false, because the loop ends
    // before null is compared.
    for (const ob::Transform* at = transform; at != nullptr; at = at->GetParent()) {
        if (at == ancestor) {
            return true;
        }
    }
    return false;
}

// Components that keep running while their car is frozen: the car controller (the replay writes its
// dashboard values and its sounds follow them), its damage (it routes the frozen car's contacts to
// the recorder), recorders, cameras, and the engine's own audio components, which are no scripts.
// Lights, projectors and animators pause in the second pass.
bool KeepsRunning(const ob::Behaviour& behaviour) {
    // The casts match derived classes as well. An animator is listed here to keep it out of the
    // first pass only; PauseComponents still switches it off in the second.
    return dynamic_cast<const Tavik_CarControllerV3*>(&behaviour) != nullptr ||
           dynamic_cast<const Tavik_CarDamage*>(&behaviour) != nullptr ||
           dynamic_cast<const Tavik_RecorderBase*>(&behaviour) != nullptr ||
           dynamic_cast<const Tavik_Camera*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::Animator*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioSource*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioListener*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioReverbZone*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioLowPassFilter*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioHighPassFilter*>(&behaviour) != nullptr ||
           dynamic_cast<const ob::AudioDistortionFilter*>(&behaviour) != nullptr;
}
} // namespace

Player::VehiclePlayer(std::shared_ptr<Vehicle> playedTrack, Tavik_RecorderBase* playingRecorder,
                      bool interruptiblePlayer)
    : recorder(playingRecorder), interruptible(interruptiblePlayer) {
    track = std::move(playedTrack);
    if (track != nullptr && track->data != nullptr) {
        // Holding shared ownership keeps the recording's data alive for as long as this player
        // uses it.
        recording = track->data->shared_from_this();
        // A recording that is played no longer captures.
        recording->Seal();
    }
    if (playingRecorder != nullptr) {
        car = playingRecorder->carController;
        if (Tavik_CarControllerV3* live = car.Get()) {
            carTransform = live->GetTransform();
        }
    }
    BuildProxies();
    // A recording without a live car can still be played: the proxies exist, but there is nothing
    // to freeze, and Dispose then finds empty saved lists and frozeCar unset.
    if (car.Get() != nullptr) {
        Freeze();
    }
}

Player::~VehiclePlayer() {
    // After an earlier Dispose(true) the root and geometry players are still held, so the release
    // below is what frees them. After Dispose(false) it finds nothing left to do.
    if (!disposed) {
        Dispose(false);
    }
    ReleaseHandoffResources();
}

// The order of the sections matters: skinned visuals need the rig players, and LOD groups need the
// finished renderer list. The arrays are indexed by track number, so an entry that cannot be built
// is stored as null and not skipped.
void Player::BuildProxies() {
    ob::GameObject* rootObject = ob::GameObject::Create(RootName);
    rootObject->SetHiddenAndUnsaved(true);
    root = rootObject;
    ob::Transform* rootTransform = rootObject->GetTransform();
    contactSparks = std::make_unique<ContactSparkPlayer>(track, car.Get(), rootTransform);
    skidmarks = std::make_unique<Tavik_ReplaySkidmarks>(track, car.Get(), rootTransform);
    if (track == nullptr) {
        return;
    }
    rigs.reserve(track->Rigs.size());
    for (const auto& rigTrack : track->Rigs) {
        auto* rig = dynamic_cast<const Tavik_ReplayRig*>(rigTrack.get());
        // A rig of another type leaves a null here, which keeps RigIndex pointing at the right
        // entry for the skins below.
        rigs.push_back(rig != nullptr ? std::make_unique<Tavik_ReplayRig::Player>(*rig, *rootTransform) : nullptr);
    }

    for (size_t i = 0; i < track->Lights.size(); ++i) {
        const LightTrack& lightTrack = *track->Lights[i];
        ob::GameObject* object = ob::GameObject::Create(LightName, rootTransform);
        object->SetHiddenAndUnsaved(true);
        auto* light = object->AddComponent<ob::Light>();
        light->type = lightTrack.Type;
        light->shadows = lightTrack.Shadows;
        light->cullingMask.value = lightTrack.CullingMask;
        light->SetEnabled(false);
        lights.emplace_back(light);
        lightTransforms.emplace_back(object->GetTransform());
        // A light whose live source is gone still gets its proxy; it just cannot be found through
        // GetLight.
        if (const ob::Light* source = lightTrack.Source.Get()) {
            lightIndices.emplace(source, static_cast<int32_t>(i));
        }
    }

    const size_t visualCount = track->Visuals.size();
    renderers.reserve(visualCount);
    assignedMaterials.assign(visualCount, nullptr);
    BuildLivePaint();
    visualHasColliders.assign(visualCount, false);
    for (size_t i = 0; i < visualCount; ++i) {
        const Visual& visual = *track->Visuals[i];
        ob::Renderer* source = visual.Source.Get();
        // Looked up once here, and only for an interruptible player; otherwise the flags stay
        // false. Inactive children are searched too.
        if (interruptible && source != nullptr) {
            visualHasColliders[i] = source->GetGameObject()->GetComponentInChildren<ob::Collider>(true) != nullptr;
        }
        ob::GameObject* object = ob::GameObject::Create(PartName, rootTransform);
        object->SetHiddenAndUnsaved(true);
        object->SetLayer(visual.Layer);
        // A skinned visual's proxy is bound to its rig's proxy bones.
        const auto* skin = dynamic_cast<const Tavik_ReplaySkin*>(visual.Skin.get());
        // A missing skin, a RigIndex outside the list or a null rig all lead to a plain mesh
        // renderer. With 2 rigs, the indices 0 and 1 are usable.
        const Tavik_ReplayRig::Player* rig =
            skin != nullptr && skin->RigIndex >= 0 && static_cast<size_t>(skin->RigIndex) < rigs.size()
                ? rigs[static_cast<size_t>(skin->RigIndex)].get()
                : nullptr;
        ob::MeshFilter* filter = nullptr;
        ob::SkinnedMeshRenderer* skinned = nullptr;
        ob::Renderer* proxy = nullptr;
        if (rig != nullptr) {
            skinned = skin->CreatePlayer(*object, *rig);
            proxy = skinned;
        } else {
            filter = object->AddComponent<ob::MeshFilter>();
            proxy = object->AddComponent<ob::MeshRenderer>();
        }
        proxy->shadowCastingMode = visual.Shadows;
        proxy->receiveShadows = visual.ReceiveShadows;
        proxy->SetEnabled(false);
        renderers.emplace_back(proxy);
        rendererTransforms.emplace_back(object->GetTransform());
        // At most one of filter and skinned is set for a visual, but both lists get an entry so
        // that they stay in step with the renderers.
        filters.emplace_back(filter);
        skins.emplace_back(skinned);
        sourceTransforms.emplace_back(source != nullptr ? source->GetTransform() : nullptr);
        if (source != nullptr) {
            // emplace keeps the first entry, so if two visuals name the same live renderer,
            // lookups lead to the earlier one.
            visualIndices.emplace(source, static_cast<int32_t>(i));
        }
    }

    for (size_t i = 0; i < track->Lods.size(); ++i) {
        auto* lod = dynamic_cast<const Tavik_ReplayLod*>(track->Lods[i].get());
        ob::LODGroup* group = lod != nullptr ? lod->CreatePlayer(*rootTransform, renderers) : nullptr;
        lods.emplace_back(group);
        // A group is registered only if its proxy could be made, so a live LOD group without one
        // is not found and GetLodGroup hands back the live group.
        if (const ob::LODGroup* source = track->Lods[i]->Source.Get(); source != nullptr && group != nullptr) {
            lodIndices.emplace(source, static_cast<int32_t>(i));
        }
    }
    for (size_t i = 0; i < track->Parts.size(); ++i) {
        if (const Tavik_DetachablePart* part = track->Parts[i]->Source.Get()) {
            partIndices.emplace(part, static_cast<int32_t>(i));
        }
    }
    for (size_t i = 0; i < track->Wheels.size(); ++i) {
        if (const Tavik_WheelCollider* wheel = track->Wheels[i]->Source.Get()) {
            wheelIndices.emplace(wheel, static_cast<int32_t>(i));
        }
    }
    for (size_t i = 0; i < track->Colliders.size(); ++i) {
        if (const ob::Collider* collider = track->Colliders[i]->Source.Get()) {
            colliderIndices.emplace(collider, static_cast<int32_t>(i));
        }
    }
    currentWheels.assign(track->Wheels.size(), WheelFrame{});
    // Two entries per visual, both starting at -1: 3 visuals give 6 entries.
    visualRuns.assign(track->Visuals.size() * 2, -1);
}

void Player::BuildLivePaint() {
    const size_t visualCount = track->Visuals.size();
    // Sized before the early returns, so that livePaint has one entry per visual even without a
    // car or paint data; null there means no live paint.
    livePaint.assign(visualCount, nullptr);
    const Tavik_CarControllerV3* live = car.Get();
    if (live == nullptr) {
        return;
    }
    ob::GameObject* object = live->GetGameObject();
    LivePaint::Lookup lookup = LivePaint::CreateLookup(object->GetComponent<ColorData>(),
                                                       object->GetComponent<WindowsColorData>(), visualCount);
    if (lookup.empty()) {
        return;
    }
    for (size_t i = 0; i < visualCount; ++i) {
        // A visual whose source is gone searches for null, which the lookup does not hold because
        // AddTargets skips null renderers.
        if (auto it = lookup.find(track->Visuals[i]->Source.Get()); it != lookup.end()) {
            livePaint[i] = it->second;
        }
    }
}

// Needs a live car, which the constructor checks before calling. Each value is read before this
// player changes it, because these saved values are what Dispose writes back. If another player
// already holds the car, what gets saved is the state that player left.
void Player::Freeze() {
    Tavik_CarControllerV3* live = car.Get();
    Tavik_CarDamage* damage = live->GetGameObject()->GetComponent<Tavik_CarDamage>();
    carDamage = damage;

    previousExternal = live->externalController;
    previousNpcRecorder = live->recorderNpc;
    if (interruptible) {
        // The car's contacts now go to the recorder, which may end the replay (InterruptOnCollision).
        live->recorderNpc = recorder;
    }

    // Inputs can be read only from a recorder that implements IReplayRecorder; inputSaved tells
    // Dispose whether previousCar.Input holds anything worth writing back.
    if (auto* reader = dynamic_cast<const IReplayRecorder*>(recorder.Get())) {
        previousCar.Input = reader->ReadInput(0.0f);
        inputSaved = true;
    }
    previousCar.Speed = live->speed;
    previousCar.RPM = live->engineRPM;
    previousCar.Damage = live->allDamage;
    previousCar.EngineRunning = live->engineRunning;
    previousCar.ESPBroken = live->ESPBroken;

    // Asked before this player raises ReplayDepth, so the answer is about replays that were
    // already running. A nested replay leaves the sparks alone.
    if (!live->ReplayActive() && damage != nullptr) {
        damage->ClearContactSparks();
    }
    ++live->ReplayDepth;
    // Remembers this player's place in the stack: the first player on a car gets 1, one created on
    // top of it gets 2, and Dispose asserts that the depth matches again.
    freezeDepth = live->ReplayDepth;
    frozeCar = true;

    // Occupants seated in this car from elsewhere that the recording does not hold would ride a car
    // that is not there. Those inside the car's own hierarchy stay: they ride in the frozen car, and
    // removing them would lose them for good.
    std::unordered_set<const ob::GameObject*> recorded;
    if (recording != nullptr) {
        for (const auto& mannequin : recording->Mannequins) {
            if (mannequin != nullptr && mannequin->Source.Get() != nullptr) {
                recorded.insert(mannequin->Source.Get());
            }
        }
    }
    // Works on its own copy of the list, so a seat that leaves the active seats while being
    // removed does not disturb the loop. Each reference is resolved at its turn, as an earlier
    // removal may have destroyed a later seat.
    std::vector<ob::Ref<SeatScript>> seats = SeatScript::ActiveSeats();
    for (const ob::Ref<SeatScript>& entry : seats) {
        SeatScript* seat = entry.Get();
        if (seat == nullptr || seat->vehicle.Get() != live || IsBelow(seat->GetTransform(), carTransform.Get()) ||
            recorded.count(seat->GetGameObject()) != 0) {
            continue;
        }
        seat->RemoveForReplay();
    }

    live->externalController = true;

    previousColliders.reserve(track->Colliders.size());
    // One state is pushed per track even if the collider is gone, because Dispose pairs the two
    // lists by index. The mesh is saved with the enabled flag so that a shape swapped during the
    // replay can be put back.
    for (const auto& colliderTrack : track->Colliders) {
        ColliderState state;
        if (ob::Collider* collider = colliderTrack->Source.Get()) {
            state.Enabled = collider->IsEnabled();
            if (auto* meshCollider = dynamic_cast<ob::MeshCollider*>(collider)) {
                state.Mesh = meshCollider->GetMesh();
            }
        }
        previousColliders.push_back(std::move(state));
    }

    GatherFrozenSets();
    PauseComponents();
}

// Collects first and changes afterwards: the sets filter out duplicates while the vectors keep the
// order of discovery. A duplicate body would be harmful, since its second visit would save the
// already frozen state and Dispose would leave it kinematic.
void Player::GatherFrozenSets() {
    Tavik_CarControllerV3* live = car.Get();
    std::unordered_set<const ob::Transform*> seenTransforms;
    std::unordered_set<const ob::Rigidbody*> seenBodies;
    std::unordered_set<const ob::Renderer*> seenRenderers;
    std::vector<ob::Transform*> frozenTransforms;
    std::vector<ob::Rigidbody*> frozenBodies;
    std::vector<ob::Renderer*> frozenRenderers;
    auto addTransform = [&](ob::Transform* t) {
        if (t != nullptr && seenTransforms.insert(t).second) {
            frozenTransforms.push_back(t);
        }
    };
    auto addBody = [&](ob::Rigidbody* body) {
        if (body != nullptr && seenBodies.insert(body).second) {
            frozenBodies.push_back(body);
        }
    };
    auto addRenderer = [&](ob::Renderer* renderer) {
        if (renderer != nullptr && seenRenderers.insert(renderer).second) {
            frozenRenderers.push_back(renderer);
        }
    };
    WalkCarHierarchy(carTransform.Get(), [&](ob::Transform& transform) {
        addTransform(&transform);
        const ob::GameObject* object = transform.GetGameObject();
        for (ob::Rigidbody* body : object->GetComponents<ob::Rigidbody>()) {
            addBody(body);
        }
        for (ob::Renderer* renderer : object->GetComponents<ob::Renderer>()) {
            addRenderer(renderer);
        }
    });
    // Parts and debris that left the car's hierarchy are frozen as well.
    for (const auto& visual : track->Visuals) {
        ob::Renderer* source = visual->Source.Get();
        // Mannequins keep their own transforms and renderers, so this test excludes them here just
        // as the hierarchy walk does.
        if (source == nullptr || Tavik_ReplayMannequin::IsVehicleMannequin(source)) {
            continue;
        }
        addRenderer(source);
        addTransform(source->GetTransform());
        // The body may sit above the renderer, so its transform is added as well; otherwise the
        // pose of a detached part's parent would not be restored.
        if (ob::Rigidbody* body = source->GetGameObject()->GetComponentInParent<ob::Rigidbody>(true)) {
            addBody(body);
            addTransform(body->GetTransform());
        }
    }

    transforms.reserve(frozenTransforms.size());
    for (ob::Transform* t : frozenTransforms) {
        // Local poses are saved, so a child's entry does not depend on where its parent is when
        // the poses go back.
        transforms.push_back({t, t->GetLocalPosition(), t->GetLocalScale(), t->GetLocalRotation()});
    }
    bodies.reserve(frozenBodies.size());
    ob::Rigidbody* mainBody = live->rigid.Get();
    for (ob::Rigidbody* body : frozenBodies) {
        // The full state is read before the first write to this body; read any later, it would
        // hold the frozen settings. Detection is set to Discrete before the body turns kinematic,
        // and Dispose undoes the two the other way round.
        BodyState state;
        state.Body = body;
        state.Velocity = body->GetVelocity();
        state.AngularVelocity = body->GetAngularVelocity();
        state.Kinematic = body->IsKinematic();
        state.Collisions = body->GetDetectCollisions();
        state.Interpolation = body->GetInterpolation();
        state.Detection = body->GetCollisionDetectionMode();
        bodies.push_back(state);
        body->SetCollisionDetectionMode(ob::CollisionDetectionMode::Discrete);
        body->SetIsKinematic(true);
        body->SetInterpolation(ob::RigidbodyInterpolation::None);
        // The main body keeps reporting contacts as a kinematic body, so live cars still meet it.
        if (body != mainBody) {
            body->SetDetectCollisions(false);
        }
    }
    // The live car is hidden only if the first visual has at least one recorded frame, so an empty
    // recording does not make it vanish. The old flag is saved in both cases, which makes the
    // restore the same.
    const bool shown = !track->Visuals.empty() && track->Visuals[0]->Frames.Count() > 0;
    hidden.reserve(frozenRenderers.size());
    for (ob::Renderer* renderer : frozenRenderers) {
        hidden.push_back({renderer, renderer->forceRenderingOff});
        if (shown) {
            renderer->forceRenderingOff = true;
        }
    }
}

void Player::PauseComponents() {
    // The list is complete before the first component is switched off, so whatever a component
    // does on being disabled cannot change which ones are found.
    std::vector<ob::Behaviour*> found;
    WalkCarHierarchy(carTransform.Get(), [&](ob::Transform& transform) {
        for (ob::Behaviour* behaviour : transform.GetGameObject()->GetComponents<ob::Behaviour>()) {
            found.push_back(behaviour);
        }
    });
    for (ob::Behaviour* behaviour : found) {
        // Only components that were enabled are remembered, so Dispose does not switch on
        // something that was already off before the replay.
        if (behaviour->IsEnabled() && !KeepsRunning(*behaviour)) {
            behaviour->SetEnabled(false);
            paused.emplace_back(behaviour);
        }
    }
    // Lamps, projected lights and animators, which are no scripts, in a second pass.
    WalkCarHierarchy(carTransform.Get(), [&](ob::Transform& transform) {
        const ob::GameObject* object = transform.GetGameObject();
        for (ob::Light* light : object->GetComponents<ob::Light>()) {
            if (light->IsEnabled()) {
                light->SetEnabled(false);
                pausedLights.emplace_back(light);
            }
        }
        for (ob::Projector* projector : object->GetComponents<ob::Projector>()) {
            if (projector->IsEnabled()) {
                projector->SetEnabled(false);
                pausedProjectors.emplace_back(projector);
            }
        }
        for (ob::Animator* animator : object->GetComponents<ob::Animator>()) {
            if (animator->IsEnabled()) {
                animator->SetEnabled(false);
                // Animators join the same list as the scripts and come back on together with them.
                paused.emplace_back(animator);
            }
        }
    });
}

// Undoes Freeze in a fixed order: proxies away, transforms, bodies, transforms again, then
// renderers, colliders, car values and finally the paused components. With
// preserveHandoffResources the root, skidmarks and geometry players are kept until
// ReleaseHandoffResources. A second call restores nothing, but with false it still releases what
// the first one kept.
void Player::Dispose(bool preserveHandoffResources) {
    if (disposed) {
        if (!preserveHandoffResources) {
            ReleaseHandoffResources();
        }
        return;
    }
    // Set before any work, so a call that comes back in during the restore does not write the
    // saved state twice.
    disposed = true;
    if (!preserveHandoffResources) {
        ReleaseSkidmarkLease();
    }
    if (ob::GameObject* rootObject = root.Get()) {
        // Deactivated in both modes, so the proxies do not show beside the live car even when the
        // root is kept for the hand-back.
        rootObject->SetActive(false);
        if (preserveHandoffResources) {
            handoffRootRetained = true;
        } else {
            ob::Destroy(rootObject);
            root = nullptr;
        }
    }
    // Has to come before the bodies, which take their positions and rotations from these
    // transforms.
    RestoreTransforms();
    for (const BodyState& state : bodies) {
        ob::Rigidbody* body = state.Body.Get();
        if (body == nullptr) {
            continue;
        }
        const ob::Transform* t = body->GetTransform();
        body->SetPosition(t->GetPosition());
        body->SetRotation(t->GetRotation());
        body->SetIsKinematic(state.Kinematic);
        body->SetDetectCollisions(state.Collisions);
        body->SetCollisionDetectionMode(state.Detection);
        body->SetInterpolation(state.Interpolation);
        // Velocities go back after the kinematic flag, and only onto a body that was simulated
        // before, since a kinematic body is not driven by its velocity.
        if (!state.Kinematic) {
            body->SetVelocity(state.Velocity);
            body->SetAngularVelocity(state.AngularVelocity);
        }
    }
    // Placing a body writes its world pose back into its transform, which rounds the local pose of
    // a child; the saved local poses go back once more, exactly.
    RestoreTransforms();
    for (const RendererState& state : hidden) {
        if (ob::Renderer* renderer = state.Renderer.Get()) {
            renderer->forceRenderingOff = state.Hidden;
        }
    }
    if (track != nullptr) {
        // previousColliders is empty if the car was not frozen, so the second bound then leaves
        // the colliders untouched.
        for (size_t i = 0; i < track->Colliders.size() && i < previousColliders.size(); ++i) {
            ob::Collider* collider = track->Colliders[i]->Source.Get();
            if (collider == nullptr) {
                continue;
            }
            collider->SetEnabled(previousColliders[i].Enabled);
            auto* meshCollider = dynamic_cast<ob::MeshCollider*>(collider);
            // The mesh is set again only if it was swapped, which spares unchanged colliders a
            // needless rebuild of their shape.
            if (meshCollider != nullptr && meshCollider->GetMesh() != previousColliders[i].Mesh) {
                meshCollider->SetMesh(previousColliders[i].Mesh);
            }
        }
    }
    if (Tavik_CarControllerV3* live = car.Get(); live != nullptr && frozeCar) {
        // Each player restores what it saved, which is only right in reverse order of creation.
        assert(live->ReplayDepth == freezeDepth && "replay players of one car disposed out of order");
        // Example of the order rule: player A saves externalController as false and sets it to
        // true, then B saves true. Disposing B and then A ends at false, as before the replays; A
        // first and then B would end at true and leave the car under external control. The lower
        // bound of 0 keeps the depth from going negative.
        live->ReplayDepth = std::max(0, live->ReplayDepth - 1);
        live->externalController = previousExternal;
        live->recorderNpc = previousNpcRecorder;
        // A recorder that cannot read inputs saved none, so none are written back.
        if (inputSaved) {
            Tavik_ReplayInput::Apply(*live, previousCar.Input);
        }
        live->speed = previousCar.Speed;
        live->engineRPM = previousCar.RPM;
        live->allDamage = previousCar.Damage;
        live->engineRunning = previousCar.EngineRunning;
        live->ESPBroken = previousCar.ESPBroken;
    }
    // Switched on after poses, bodies and car values are back, so the components wake up to the
    // restored car. References to components destroyed meanwhile are skipped.
    for (const ob::Ref<ob::Behaviour>& entry : paused) {
        if (ob::Behaviour* behaviour = entry.Get()) {
            behaviour->SetEnabled(true);
        }
    }
    for (const ob::Ref<ob::Light>& entry : pausedLights) {
        if (ob::Light* light = entry.Get()) {
            light->SetEnabled(true);
        }
    }
    for (const ob::Ref<ob::Projector>& entry : pausedProjectors) {
        if (ob::Projector* projector = entry.Get()) {
            projector->SetEnabled(true);
        }
    }
    PhysicsTransformSync::MarkDirty();
    if (!preserveHandoffResources) {
        DisposeGeometryPlayers();
    }
}

// Writes only what Freeze saved and skips transforms that are gone, so Dispose can run it twice
// with the same result.
void Player::RestoreTransforms() {
    for (const TransformState& state : transforms) {
        if (ob::Transform* t = state.Transform.Get()) {
            t->SetLocalPositionAndRotation(state.Position, state.Rotation);
            t->SetLocalScale(state.Scale);
        }
    }
}

void Player::ReleaseSkidmarkLease() {
    // The flag makes the release happen once, although both Dispose and ReleaseHandoffResources
    // come through here.
    if (skidmarks != nullptr && !skidmarksDisposed) {
        skidmarksDisposed = true;
        skidmarks->Dispose();
    }
}

// May be called repeatedly: the flags and the cleared map turn later calls into no-ops. The root
// is destroyed here only if Dispose kept it.
void Player::ReleaseHandoffResources() {
    ReleaseSkidmarkLease();
    DisposeGeometryPlayers();
    if (handoffRootRetained) {
        if (ob::GameObject* rootObject = root.Get()) {
            ob::Destroy(rootObject);
        }
        root = nullptr;
        handoffRootRetained = false;
    }
}

void Player::DisposeGeometryPlayers() {
    for (auto& [key, player] : geometryPlayers) {
        player->Dispose();
    }
    geometryPlayers.clear();
}

void Player::SetVisible(bool value) {
    // Remembered even if the root is gone or not yet affected, so the flag reflects the last
    // request and not the state of the object.
    visible = value;
    if (ob::GameObject* rootObject = root.Get()) {
        rootObject->SetActive(value);
    }
}

// Gives the mesh to show for a recorded deformation state. It falls back to `baseline` in three
// cases: there is no state, its geometry track has expired, or the geometry player returns no
// mesh. The geometry player is created at first use and then reused for later states of the same
// track.
std::shared_ptr<ob::Mesh> Player::ResolveMesh(const std::shared_ptr<ob::Mesh>& baseline,
                                              const Tavik_ReplayGeometry::State* state) {
    if (state == nullptr) {
        return baseline;
    }
    std::shared_ptr<Tavik_ReplayGeometry> geometry = state->Track.lock();
    if (geometry == nullptr) {
        return baseline;
    }
    auto it = geometryPlayers.find(geometry.get());
    if (it == geometryPlayers.end()) {
        it = geometryPlayers.emplace(geometry.get(), std::make_unique<Tavik_ReplayGeometry::Player>(geometry)).first;
    }
    std::shared_ptr<ob::Mesh> mesh = it->second->Apply(state->Count);
    return mesh != nullptr ? mesh : baseline;
}

std::shared_ptr<const ob::CollisionMesh> Player::CollisionMeshOf(const std::shared_ptr<ob::Mesh>& mesh) {
    if (mesh == nullptr) {
        return nullptr;
    }
    auto it = collisionMeshes.find(mesh.get());
    // A deformation player reuses one mesh for every state, so a cached shape is only as good as the
    // vertices it was cooked from.
    if (it != collisionMeshes.end() && it->second.first.lock() == mesh &&
        it->second.second->positions == mesh->vertices) {
        return it->second.second;
    }
    auto shape = std::make_shared<ob::CollisionMesh>();
    shape->positions = mesh->vertices;
    // At least submesh 0 is read, even if the mesh reports none. The submeshes share one vertex
    // list, so their indices are joined without an offset: 6 and 3 indices give 9.
    for (int submesh = 0; submesh < std::max(1, mesh->SubMeshCount()); ++submesh) {
        const std::vector<uint32_t>& indices = mesh->GetIndices(submesh);
        shape->indices.insert(shape->indices.end(), indices.begin(), indices.end());
    }
    // A fresh shape replaces the cached one instead of being edited in place, so a collider still
    // holding the old shape is not changed behind its back.
    collisionMeshes[mesh.get()] = {mesh, shape};
    return shape;
}

// ---- queries ----

Tavik_RecorderBase* Player::Recorder() const { return recorder.Get(); }
Tavik_CarControllerV3* Player::Car() const { return car.Get(); }
ob::GameObject* Player::Root() const { return root.Get(); }

bool Player::TryGetVisual(const ob::Renderer* live, ob::Renderer*& proxy) const {
    proxy = nullptr;
    if (lastFrame < 0 || live == nullptr) {
        return false;
    }
    auto it = visualIndices.find(live);
    // The map is keyed by raw address, so a hit is confirmed against the track's own reference. If
    // the recorded renderer was destroyed and another took its address, the lookup fails instead
    // of returning the wrong proxy.
    if (it == visualIndices.end() || track->Visuals[static_cast<size_t>(it->second)]->Source.Get() != live) {
        return false;
    }
    proxy = renderers[static_cast<size_t>(it->second)].Get();
    return proxy != nullptr;
}

// Unlike TryGetVisual, this leaves `state` as it was on failure, so callers must look at the
// result before using it.
bool Player::TryGetVisualState(const ob::Renderer* live, VisualFrame& state) const {
    if (lastFrame < 0 || live == nullptr) {
        return false;
    }
    auto it = visualIndices.find(live);
    if (it == visualIndices.end()) {
        return false;
    }
    const Visual& visual = *track->Visuals[static_cast<size_t>(it->second)];
    // Both ends of the sample must exist, and Next is the one tested: with Index 4 and Next 5 the
    // track needs at least 6 frames. A track with fewer reports no state.
    if (visual.Source.Get() != live || visual.Frames.Count() <= lastSample.Next) {
        return false;
    }
    state = SampleVisual(visual.Frames.Item(lastSample.Index), visual.Frames.Item(lastSample.Next), lastSample);
    return true;
}

bool Player::TryGetPartState(const Tavik_DetachablePart* part, Tavik_DetachablePart::ReplayState& state) const {
    if (lastFrame < 0 || part == nullptr) {
        return false;
    }
    auto it = partIndices.find(part);
    if (it == partIndices.end()) {
        return false;
    }
    const Part& partTrack = *track->Parts[static_cast<size_t>(it->second)];
    if (partTrack.Source.Get() != part || partTrack.Frames.Count() <= lastSample.Next) {
        return false;
    }
    // The part sampler gets the whole track and not two frames, so the length test above has to
    // come first.
    state = SamplePart(partTrack, lastSample);
    return true;
}

bool Player::TryGetWheelState(const Tavik_WheelCollider* wheel, WheelFrame& state) const {
    if (lastFrame < 0 || wheel == nullptr) {
        return false;
    }
    auto it = wheelIndices.find(wheel);
    if (it == wheelIndices.end()) {
        return false;
    }
    const Wheel& wheelTrack = *track->Wheels[static_cast<size_t>(it->second)];
    if (wheelTrack.Source.Get() != wheel || wheelTrack.Frames.Count() <= lastSample.Next) {
        return false;
    }
    state = SampleWheel(wheelTrack, lastSample);
    return true;
}

bool Player::TryGetDebrisState(const ob::GameObject* object, DebrisFrame& state) const {
    if (lastFrame < 0 || object == nullptr) {
        return false;
    }
    // Debris has no index map, so the tracks are searched in order. A track that matches but is
    // too short does not end the search; a later one with the same source can still answer.
    for (const auto& debris : track->DebrisBodies) {
        if (debris->Source.Get() == object && debris->Frames.Count() > lastFrame &&
            debris->Frames.Count() > lastSample.Next) {
            state = SampleDebris(*debris, lastSample);
            return true;
        }
    }
    return false;
}

bool Player::TryGetColliderState(const ob::Collider* collider, ColliderFrame& state) const {
    if (lastFrame < 0 || collider == nullptr) {
        return false;
    }
    auto it = colliderIndices.find(collider);
    if (it == colliderIndices.end()) {
        return false;
    }
    const ColliderTrack& colliderTrack = *track->Colliders[static_cast<size_t>(it->second)];
    // Collider state is taken whole from the single frame at StateIndex and not blended between
    // two, so that is the index checked against the frame count.
    if (colliderTrack.Source.Get() != collider || colliderTrack.Frames.Count() <= lastSample.StateIndex) {
        return false;
    }
    state = colliderTrack.Frames.Item(lastSample.StateIndex);
    return true;
}

// Gives the proxy if there is one and otherwise the light passed in, so a non-null argument yields
// a non-null result. It does not depend on a frame having been shown.
ob::Light* Player::GetLight(ob::Light* live) const {
    if (live == nullptr) {
        return nullptr;
    }
    auto it = lightIndices.find(live);
    if (it == lightIndices.end() || track->Lights[static_cast<size_t>(it->second)]->Source.Get() != live) {
        return live;
    }
    ob::Light* proxy = lights[static_cast<size_t>(it->second)].Get();
    return proxy != nullptr ? proxy : live;
}

ob::GameObject* Player::GetPartTemplate(const Tavik_DetachablePart* part) const {
    if (part == nullptr) {
        return nullptr;
    }
    auto it = partIndices.find(part);
    if (it == partIndices.end()) {
        return nullptr;
    }
    const Part& partTrack = *track->Parts[static_cast<size_t>(it->second)];
    // There is no fallback to the live part here: an unknown part, a stale map entry or a missing
    // template all give null.
    return partTrack.Source.Get() == part ? partTrack.Template.Get() : nullptr;
}

ob::LODGroup* Player::GetLodGroup(ob::LODGroup* live) const {
    if (live == nullptr) {
        return nullptr;
    }
    auto it = lodIndices.find(live);
    if (it == lodIndices.end() || track->Lods[static_cast<size_t>(it->second)]->Source.Get() != live) {
        return live;
    }
    // The same fallback as in GetLight: if the proxy group has been destroyed, the caller gets its
    // own live group back.
    ob::LODGroup* proxy = lods[static_cast<size_t>(it->second)].Get();
    return proxy != nullptr ? proxy : live;
}

namespace {
// The first rig of `track` holding `bone`, and the bone's node there.
const Tavik_ReplayRig* FindBone(const Tavik_ReplayData::Vehicle& track, const ob::Transform* bone, int32_t& node) {
    for (const auto& rigTrack : track.Rigs) {
        const auto* rig = dynamic_cast<const Tavik_ReplayRig*>(rigTrack.get());
        // The first match wins, so a bone held by two rigs is read from the one recorded earlier
        // in the list.
        if (rig != nullptr && rig->TryGetIndex(bone, node)) {
            return rig;
        }
    }
    return nullptr;
}
} // namespace

bool Player::TryGetBonePose(const ob::Transform* bone, Tavik_ReplayRig::Pose& pose) const {
    // Reset up front, so a failed call leaves a default pose and not whatever the caller passed
    // in.
    pose = {};
    int32_t node = -1;
    const Tavik_ReplayRig* rig = lastFrame >= 0 && track != nullptr ? FindBone(*track, bone, node) : nullptr;
    if (rig == nullptr) {
        return false;
    }
    const Tavik_ReplayRig::PoseFrames& frames = rig->Nodes[static_cast<size_t>(node)].Frames;
    if (frames.Count() <= lastFrame) {
        return false;
    }
    // The frame position is fractional: frame 12 with a blend of 0.25 samples at 12.25.
    pose = frames.Sample(float(lastFrame) + lastBlend);
    return true;
}

bool Player::TryGetBoneMotion(const ob::Transform* bone, Tavik_ReplayRig::Motion& motion) const {
    motion = {};
    int32_t node = -1;
    const Tavik_ReplayRig* rig = lastFrame >= 0 && track != nullptr ? FindBone(*track, bone, node) : nullptr;
    if (rig == nullptr) {
        return false;
    }
    const auto* motions = rig->Nodes[static_cast<size_t>(node)].Motions.get();
    // Motions are optional for a node, so a bone can have a pose and still report no motion.
    if (motions == nullptr || motions->Count() <= lastFrame) {
        return false;
    }
    const int32_t last = motions->Count() - 1;
    const Tavik_ReplayRig::Motion& from = motions->Item(lastFrame);
    // On the last frame there is no next one to blend towards, so the index is clamped: with 10
    // motions and lastFrame 9, both ends are item 9 and the blend has no effect.
    const Tavik_ReplayRig::Motion& to = motions->Item(std::min(lastFrame + 1, last));
    // A yes-or-no value cannot be blended, so it comes from the one frame the sample names for
    // states, clamped to the last motion, while the velocities are interpolated.
    motion.Kinematic = motions->Item(std::min(lastSample.StateIndex, last)).Kinematic;
    motion.Velocity = ob::Vec3::Lerp(from.Velocity, to.Velocity, lastBlend);
    motion.AngularVelocity = ob::Vec3::Lerp(from.AngularVelocity, to.AngularVelocity, lastBlend);
    return true;
}
