#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageMeshes.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "platform/render/SkinnedMeshRenderer.h"
#include "replay/store/IReplayRecorder.h"
#include "replay/store/ReplayCarView.h"
#include "replay/store/Tavik_ReplayBooking.h"
#include "replay/store/Tavik_ReplayData_Debris.h"
#include "replay/store/Tavik_ReplayData_Tracks.h"
#include "replay/store/Tavik_ReplayData_Vehicle.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Vehicle = Tavik_ReplayData::Vehicle;
using Player = Tavik_ReplayData::Player;

// A component that still takes part in the scene: its handle resolves and it is not being torn down.
template <typename T> T* Live(const ob::Ref<T>& ref) {
    T* target = ref.Get();
    return target != nullptr && !target->IsDestroying() ? target : nullptr;
}

template <typename T> T* Live(T* target) { return target != nullptr && !target->IsDestroying() ? target : nullptr; }

// The transform is `ancestor` itself or lies below it.
bool Under(const ob::Transform* transform, const ob::Transform* ancestor) {
    return transform != nullptr && ancestor != nullptr && transform->IsChildOf(ancestor);
}

// The car's visual revision; a car without a controller never changes its renderers on its own.
int32_t VisualRevisionOf(const ob::Component* car) {
    const auto* controller = dynamic_cast<const Tavik_CarControllerV3*>(car);
    return controller != nullptr ? controller->ReplayVisualRevision : 0;
}

// The mesh a recording copies for a collider: the car's damage mesh behind a live mesh collider (the
// collider itself holds only cooked triangles). Colliders the damage does not deform have none: their
// shape never changes, so there is nothing for a replay to restore.
const std::shared_ptr<ob::Mesh>& ColliderMeshOf(ob::Collider& meshCollider, const VehicleDamageMeshes* damage) {
    static const std::shared_ptr<ob::Mesh> none;
    if (damage == nullptr) {
        return none;
    }
    const DamageGeometry* geometry = damage->FindCollider(static_cast<ob::MeshCollider&>(meshCollider));
    return geometry != nullptr ? geometry->Mesh : none;
}

// The pose of `transform` in the space of its ancestor `root`, composed from the local poses in
// between. Far from the world's origin a world position holds only a fraction of a millimetre, so
// the world-to-car matrix applied to it jitters from step to step; the local poses of a rigidly
// attached child do not change at all, and neither does their composition. False when `transform`
// does not lie below `root` (or is null); `root` itself is the origin with no turn.
bool PoseBelow(const ob::Transform* transform, const ob::Transform* root, ob::Vector3& position,
               ob::Quaternion& rotation) {
    if (root == nullptr) {
        return false;
    }
    ob::Vector3 p(0.0f);
    ob::Quaternion q = ob::Quat::Identity();
    for (const ob::Transform* at = transform; at != root; at = at->GetParent()) {
        if (at == nullptr) {
            return false;
        }
        const ob::Quaternion local = at->GetLocalRotation();
        p = at->GetLocalPosition() + local * (at->GetLocalScale() * p);
        q = local * q;
    }
    position = p;
    rotation = glm::normalize(q);
    return true;
}

// The car's frame of reference of this sample.
struct CarSpace {
    const ob::Matrix4x4& worldToLocal;
    const ob::Quaternion& inverseRotation;
    // The car's live transform, or null.
    const ob::Transform* car;

    ob::Vector3 Point(const ob::Vector3& world) const { return ob::MultiplyPoint(worldToLocal, world); }
    ob::Quaternion Rotation(const ob::Quaternion& world) const { return inverseRotation * world; }
    // The car-space pose of `transform`, whose world pose is `position` and `rotation`: composed
    // from the transforms between it and the car when it lies below the car (exact for what is
    // rigidly attached), else converted from the world pose.
    void Convert(const ob::Transform* transform, ob::Vector3& position, ob::Quaternion& rotation) const {
        if (!PoseBelow(transform, car, position, rotation)) {
            position = Point(position);
            rotation = Rotation(rotation);
        }
    }
};

void CaptureParts(Tavik_ReplayData& data, Vehicle& vehicle, const Player* player, const ob::Transform* carTransform,
                  const CarSpace& space) {
    for (const std::unique_ptr<Tavik_ReplayData::Part>& track : vehicle.Parts) {
        Tavik_DetachablePart* part = Live(track->Source);
        Tavik_DetachablePart::ReplayState state;
        // A live part that is not broken stores its transform's pose (a physics pose only once it
        // broke off), so its car-space pose can be composed from its transform.
        bool ownPose = false;
        if (player != nullptr && player->TryGetPartState(part, state)) {
            // The replay's state, in world space like a live one.
        } else if (part != nullptr) {
            state = part->CaptureReplayState(data.CapturePhysicsPose && player == nullptr);
            ownPose = true;
        } else {
            state = {};
        }
        if (part != nullptr && !state.Broken && Under(part->GetTransform(), carTransform)) {
            // Attached parts stand still in car space while the car drives, so their samples merge;
            // one hanging loose keeps its swing.
            if (ownPose) {
                space.Convert(part->GetTransform(), state.Position, state.Rotation);
            } else {
                state.Position = space.Point(state.Position);
                state.Rotation = space.Rotation(state.Rotation);
            }
            if (!state.Loosed) {
                state.Velocity = ob::Vector3(0.0f);
                state.AngularVelocity = ob::Vector3(0.0f);
            }
            state.CarSpace = true;
        }
        data.AddMerged(track->Frames, state, Tavik_ReplayBooking::PartSlotBytes);
    }
}

Tavik_ReplayData::WheelFrame CaptureWheel(Tavik_ReplayData& data, Tavik_WheelCollider& wheel, const Player* player,
                                          const CarSpace& space) {
    Tavik_ReplayData::WheelFrame f;
    f.Health = wheel.heal;
    f.Camber = wheel.damagedCamber;
    f.Caster = wheel.damagedCaster;
    f.Toe = wheel.damagedToe;
    const ob::Transform* own = wheel.GetTransform();
    f.Position = own->GetLocalPosition();
    f.Rotation = own->GetLocalRotation();
    f.Active = wheel.GetGameObject()->ActiveSelf();
    if (const ob::Transform* model = Live(wheel.wheelModel)) {
        f.ModelPosition = model->GetLocalPosition();
        f.ModelRotation = model->GetLocalRotation();
        f.ModelCarPosition = model->GetPosition();
        f.ModelCarRotation = model->GetRotation();
        space.Convert(model, f.ModelCarPosition, f.ModelCarRotation);
        f.ModelActive = model->GetGameObject()->ActiveSelf();
    }
    if (const Plorin::Rotal::RotalCollider* physics = Live(wheel.wheelCollider())) {
        f.Physics = physics->CaptureReplayState();
    }
    f.BodyDeformation = wheel.bodyDeformation;
    f.AppliedBodyDeformation = wheel.appliedBodyDeformation;
    ob::GameObject* copy = wheel.clonedWheel.Get();
    const ob::Rigidbody* copyBody = Live(wheel.rigidDam);
    if (copy != nullptr) {
        f.DebrisActive = copy->ActiveSelf();
        f.DebrisParent = copy->GetTransform()->GetParent();
        if (data.CapturePhysicsPose && player == nullptr && copy->ActiveInHierarchy() && copyBody != nullptr) {
            f.DebrisPosition = copyBody->GetPosition();
            f.DebrisRotation = copyBody->GetRotation();
        } else {
            f.DebrisPosition = copy->GetTransform()->GetPosition();
            f.DebrisRotation = copy->GetTransform()->GetRotation();
        }
    }
    if (copyBody != nullptr) {
        f.DebrisVelocity = copyBody->GetVelocity();
        f.DebrisAngularVelocity = copyBody->GetAngularVelocity();
    }
    return f;
}

void CaptureWheels(Tavik_ReplayData& data, Vehicle& vehicle, const Player* player, const CarSpace& space) {
    for (const std::unique_ptr<Tavik_ReplayData::Wheel>& track : vehicle.Wheels) {
        Tavik_WheelCollider* wheel = Live(track->Source);
        Tavik_ReplayData::WheelFrame f;
        if (player != nullptr && player->TryGetWheelState(wheel, f)) {
            // Stored as the replay shows it.
        } else if (wheel != nullptr) {
            f = CaptureWheel(data, *wheel, player, space);
        } else {
            f = {};
        }
        data.AddFrame(track->Frames, f, Tavik_ReplayBooking::WheelChunkBytes);
    }
}

void CaptureDebris(Tavik_ReplayData& data, Vehicle& vehicle, const Player* player) {
    for (const std::unique_ptr<Tavik_ReplayData::Debris>& track : vehicle.DebrisBodies) {
        Tavik_ReplayData::DebrisFrame f;
        if (player == nullptr || !player->TryGetDebrisState(track->Source.Get(), f)) {
            f = track->Capture();
        }
        data.AddMerged(track->Frames, f, Tavik_ReplayBooking::DebrisSlotBytes);
    }
}

void CaptureColliders(Tavik_ReplayData& data, Vehicle& vehicle, const Player* player, ob::Component* car) {
    for (const std::unique_ptr<Tavik_ReplayData::ColliderTrack>& track : vehicle.Colliders) {
        ob::Collider* collider = Live(track->Source);
        Tavik_ReplayData::ColliderFrame& f = track->sample;
        if (player != nullptr && player->TryGetColliderState(collider, f)) {
            // The copy belongs to the replayed recording; this track refers to it too.
            if (f.Mesh != nullptr) {
                data.OwnResource(f.Mesh);
            }
            track->sampledMesh.Forget();
        } else {
            // Only a mesh collider of a car with damage has a mesh to copy; the others need no
            // snapshot look-ups at all.
            if (collider != nullptr && track->MeshSource && car != nullptr) {
                const std::shared_ptr<ob::Mesh>& mesh =
                    ColliderMeshOf(*collider, vehicle.sampleCarView.DamageMeshes());
                track->sampledMesh.Take(data, mesh, vehicle.sampleCarView.GetReplayMeshRevision(mesh), car);
                f.Mesh = track->sampledMesh.Copy();
                f.Geometry = track->sampledMesh.Geometry();
            } else {
                track->sampledMesh.Forget();
                f.Mesh = nullptr;
                f.Geometry = nullptr;
            }
            f.Enabled = collider != nullptr && collider->IsEnabled();
        }
        data.AddMerged(track->Frames, f, Tavik_ReplayBooking::ColliderSlotBytes);
    }
}

void CaptureLights(Tavik_ReplayData& data, Vehicle& vehicle, const Player* player, bool active,
                   const ob::Transform* carTransform, const CarSpace& space) {
    for (const std::unique_ptr<Tavik_ReplayData::LightTrack>& track : vehicle.Lights) {
        ob::Light* source = Live(track->Source);
        ob::Light* light = source;
        if (player != nullptr) {
            if (ob::Light* proxy = player->GetLight(source)) {
                light = proxy;
            }
        }
        light = Live(light);
        Tavik_ReplayData::LightFrame f;
        if (light != nullptr) {
            const ob::Transform* pose = light->GetTransform();
            f.Position = pose->GetPosition();
            f.Rotation = pose->GetRotation();
            f.Color = light->color;
            f.Intensity = light->intensity;
            f.Range = light->range;
            f.SpotAngle = light->spotAngle;
            f.Active = active && light->IsActiveAndEnabled();
            if (source != nullptr && Under(source->GetTransform(), carTransform)) {
                if (light == source) {
                    space.Convert(pose, f.Position, f.Rotation);
                } else {
                    f.Position = space.Point(f.Position);
                    f.Rotation = space.Rotation(f.Rotation);
                }
                f.CarSpace = true;
            }
        }
        data.AddMerged(track->Frames, f, Tavik_ReplayBooking::LightSlotBytes);
    }
}

} // namespace

void Tavik_ReplayData::Vehicle::Capture(Tavik_ReplayData& recording, float t) {
    StorageScope scope(recording, Storage);
    auto* recorder = dynamic_cast<IReplayRecorder*>(Live(Recorder));
    const Player* player = recorder != nullptr ? recorder->ActivePlayer() : nullptr;
    if (player != nullptr) {
        recording.RetainPlayback(*player);
    } else if (recording.CapturePhysicsPose) {
        // The wheel models stand where the wheel physics of this step puts them, not where the last
        // drawn frame left them.
        for (const std::unique_ptr<Wheel>& wheel : Wheels) {
            if (Tavik_WheelCollider* live = Live(wheel->Source)) {
                live->AlignForReplayCapture();
            }
        }
    }
    ob::Component* car = Live(Car);
    if (car != nullptr && hierarchyRevision != VisualRevisionOf(car)) {
        DiscoverVisuals();
    }
    ob::Transform* carTransform = Live(Transform);
    if (carTransform != nullptr) {
        WorldToLocal = carTransform->WorldToLocalMatrix();
        InverseRotation = glm::inverse(carTransform->GetRotation());
    }
    const CarSpace space{WorldToLocal, InverseRotation, carTransform};
    // What the tracks of this sample share; forgotten when the sample ends, however it ends: the
    // view points into the car's damage, which may change before the next sample.
    struct SampleLookUps {
        Vehicle& vehicle;
        ~SampleLookUps() {
            vehicle.sampling = false;
            vehicle.samplePlayer = nullptr;
            vehicle.sampleCar = nullptr;
            vehicle.sampleTransform = nullptr;
            vehicle.sampleCarView = ReplayCarView(nullptr);
        }
    } lookUps{*this};
    samplePlayer = player;
    sampleCar = car;
    sampleTransform = carTransform;
    sampleCarView = ReplayCarView(car);
    sampling = true;
    bool active = car != nullptr && car->GetGameObject()->ActiveInHierarchy();

    bool hasPrevious = Frames.Count() > 0;
    Frame f = hasPrevious ? Frames.Item(Frames.Count() - 1) : Frame{};
    const Frame p = f;
    f.Time = t;
    f.Active = active;
    f.LoopRecording = recorder != nullptr ? recorder->LoopingRecording() : nullptr;
    f.LoopTime = recorder != nullptr ? recorder->PlaybackTime() : 0.0f;
    if (car != nullptr) {
        if (recorder != nullptr) {
            f.Input = recorder->ReadInput(t);
        }
        IReplayCar::ReplayState state = sampleCarView.ReadReplayState();
        ob::Transform* pose = car->GetTransform();
        auto* body = Live(car->GetGameObject()->GetComponent<ob::Rigidbody>());
        f.Pose = {pose->GetPosition(), pose->GetRotation()};
        if (recording.CapturePhysicsPose && !state.ReplayActive && body != nullptr) {
            f.Pose = {body->GetPosition(), body->GetRotation()};
        }
        if (state.ReplayActive) {
            f.Motion = {state.ReplayVelocity, state.ReplayAngularVelocity};
        } else if (body != nullptr) {
            f.Motion = {body->GetVelocity(), body->GetAngularVelocity()};
        } else {
            f.Motion = {};
        }
        f.Speed = state.Speed;
        f.RPM = state.RPM;
        f.Damage = state.Damage;
        f.EngineRunning = state.EngineRunning;
        f.ESPBroken = state.ESPBroken;
        f.Scale = pose->GetLossyScale();
    }

    f.Cut = false;
    if (hasPrevious) {
        if (p.Active != f.Active) {
            f.Cut = true;
        } else if (f.LoopRecording != nullptr && f.LoopRecording == p.LoopRecording && f.LoopTime < p.LoopTime) {
            f.Cut = true;
        } else {
            // A jump larger than the car's own motion explains is a teleport, not driving.
            float limit = std::max(2.0f, (t - p.Time) * glm::length(p.Motion.velocity) * 3.0f + 1.0f);
            f.Cut = glm::length2(f.Pose.position - p.Pose.position) > limit * limit;
        }
        if (f.Damage > p.Damage) {
            f.HasDamageBoundary = p.Active && !f.Cut && f.Active;
            f.DamageBoundaryTime = f.HasDamageBoundary ? p.Time : -INFINITY;
        } else if (f.Damage < p.Damage) {
            f.HasDamageBoundary = false;
            f.DamageBoundaryTime = -INFINITY;
        }
    }
    if (player != nullptr && player->LastDamageBoundaryTime != -INFINITY) {
        // The replayed impact keeps its place relative to this sample.
        f.HasDamageBoundary = true;
        f.DamageBoundaryTime = t - (player->LastAppliedTime - player->LastDamageBoundaryTime);
    }
    recording.AddFrame(Frames, f, Tavik_ReplayBooking::CarChunkBytes);

    for (const std::unique_ptr<RigTrack>& rig : Rigs) {
        rig->Capture(recording, player);
    }
    // Rediscovery may add renderer tracks while they are sampled: index, never iterate.
    for (size_t i = 0; i < Visuals.size(); ++i) {
        Visuals[i]->Capture(recording, *this, active);
    }
    CaptureParts(recording, *this, player, carTransform, space);
    CaptureWheels(recording, *this, player, space);
    CaptureDebris(recording, *this, player);
    CaptureColliders(recording, *this, player, car);
    CaptureLights(recording, *this, player, active, carTransform, space);
    for (const std::unique_ptr<LodTrack>& lod : Lods) {
        lod->Capture(recording, player, carTransform);
    }
}

void Tavik_ReplayData::Visual::Capture(Tavik_ReplayData& recording, Vehicle& vehicle, bool active) {
    // Inside the car's sample the car, its replay and its view are found once for every track.
    const bool inSample = vehicle.sampling;
    const Player* player = inSample ? vehicle.samplePlayer : vehicle.ActivePlayer();
    ob::Component* car = inSample ? vehicle.sampleCar : Live(vehicle.Car);
    const ob::Transform* carTransform = inSample ? vehicle.sampleTransform : Live(vehicle.Transform);
    const ReplayCarView ownView(inSample ? nullptr : car);
    const ReplayCarView& carView = inSample ? vehicle.sampleCarView : ownView;
    ob::Renderer* source = Live(Source);
    ob::Renderer* r = source;
    ob::Renderer* proxy = nullptr;
    if (player != nullptr && player->TryGetVisual(source, proxy)) {
        r = proxy;
    }
    r = Live(r);
    if (r == nullptr) {
        recording.AddMerged(Frames, VisualFrame{}, Tavik_ReplayBooking::RendererSlotBytes);
        return;
    }
    // Every field is set below; the mesh and material references mostly keep their values.
    VisualFrame& f = sample;
    f.WheelSpace = false;
    f.CarSpace = false;
    f.WheelOffset = ob::Vector3(0.0f);
    f.WheelRotation = ob::Quat::Identity();
    const bool isSource = r == source;
    VisualFrame state;
    const bool replayed = !isSource && player->TryGetVisualState(source, state);

    ob::Transform* transform = r->GetTransform();
    ob::GameObject* object = r->GetGameObject();
    f.Position = transform->GetPosition();
    f.Rotation = transform->GetRotation();
    f.Scale = transform->GetLossyScale();
    f.Enabled = r->IsEnabled();
    f.Active = active && f.Enabled && object->ActiveInHierarchy() && !r->forceRenderingOff;
    f.ActiveSelf = object->ActiveSelf();
    if (replayed) {
        f.Parent = state.Parent;
        f.LocalPosition = state.LocalPosition;
        f.LocalRotation = state.LocalRotation;
        f.WheelSpace = state.WheelSpace;
        f.WheelOffset = state.WheelOffset;
        f.WheelRotation = state.WheelRotation;
        f.Enabled = state.Enabled;
        f.ActiveSelf = state.ActiveSelf;
        f.CarSpace = state.CarSpace;
    } else {
        f.Parent = transform->GetParent();
        f.LocalPosition = transform->GetLocalPosition();
        f.LocalRotation = transform->GetLocalRotation();
        const ob::Transform* model = nullptr;
        if (WheelIndex >= 0 && static_cast<size_t>(WheelIndex) < vehicle.Wheels.size()) {
            if (const Tavik_WheelCollider* wheel = Live(vehicle.Wheels[static_cast<size_t>(WheelIndex)]->Source)) {
                model = Live(wheel->wheelModel);
            }
        }
        if (Under(transform, model)) {
            // The wheel model spins and steers every step; relative to it the renderer stands still.
            ob::Quaternion inverse = glm::inverse(model->GetRotation());
            f.WheelSpace = true;
            f.WheelOffset = inverse * (f.Position - model->GetPosition());
            f.WheelRotation = inverse * f.Rotation;
            if (transform == model) {
                f.LocalPosition = ob::Vector3(0.0f);
                f.LocalRotation = ob::Quat::Identity();
            }
        }
    }
    // The source's pose in car space, composed from its transforms below the car.
    bool composed = false;
    if (isSource && !f.WheelSpace && car != nullptr) {
        ob::Vector3 carPosition;
        ob::Quaternion carRotation;
        if (PoseBelow(transform, carTransform, carPosition, carRotation)) {
            const Tavik_DetachablePart* owner = Live(part);
            f.CarSpace = owner == nullptr || !owner->broken;
            if (f.CarSpace) {
                f.Position = carPosition;
                f.Rotation = carRotation;
                composed = true;
            }
        }
    }
    if (f.CarSpace && !composed) {
        const CarSpace space{vehicle.WorldToLocal, vehicle.InverseRotation, nullptr};
        f.Position = space.Point(f.Position);
        f.Rotation = space.Rotation(f.Rotation);
    } else if (f.WheelSpace) {
        f.Position = ob::Vector3(0.0f);
        f.Rotation = ob::Quat::Identity();
    }
    if (player == nullptr && recording.CapturePhysicsPose && f.Active && !f.CarSpace && !f.WheelSpace) {
        CaptureWorldPhysicsPose(f, *transform);
    } else {
        worldBodyResolved = false;
    }

    if (replayed) {
        // The copies belong to the replayed recording, which this one keeps alive: refer to them,
        // book nothing.
        f.Mesh = state.Mesh;
        f.Geometry = state.Geometry;
        if (f.Mesh != nullptr) {
            recording.OwnResource(f.Mesh);
        }
        if (state.Materials != previousMaterials && state.Materials != nullptr) {
            for (const std::shared_ptr<ob::Material>& material : *state.Materials) {
                if (material != nullptr) {
                    recording.OwnResource(material);
                }
            }
        }
        previousMaterials = state.Materials;
        sampledMesh.Forget();
    } else {
        const bool skinned = isSource ? sourceSkinned : dynamic_cast<ob::SkinnedMeshRenderer*>(r) != nullptr;
        static const std::shared_ptr<ob::Mesh> noMesh;
        const std::shared_ptr<ob::Mesh>* found = &noMesh;
        if (skinned) {
            found = &static_cast<ob::SkinnedMeshRenderer*>(r)->sharedMesh;
        } else if (isSource) {
            if (const ob::MeshFilter* own = Live(filter)) {
                found = &own->GetSharedMesh();
            }
        } else if (const ob::MeshFilter* other = Live(object->GetComponent<ob::MeshFilter>())) {
            found = &other->GetSharedMesh();
        }
        const std::shared_ptr<ob::Mesh>& mesh = *found;
        if (skinned) {
            // A skinned mesh takes its shape from the bone rig: the live mesh is all a sample needs.
            f.Mesh = mesh;
            f.Geometry = recording.GetGeometry(mesh).get();
            sampledMesh.Forget();
        } else {
            int32_t revision = car != nullptr && isSource ? carView.GetReplayMeshRevision(mesh) : 0;
            if (isSource) {
                sampledMesh.Take(recording, mesh, revision, car);
                f.Mesh = sampledMesh.Copy();
                f.Geometry = sampledMesh.Geometry();
            } else {
                // A proxy's mesh: its copy is owned anew by this storage.
                sampledMesh.Forget();
                f.Mesh = recording.CaptureMesh(mesh, revision, car);
                f.Geometry = recording.GetGeometry(mesh).get();
            }
        }

        if (MaterialsDirty || materialSource != r || previousMaterials == nullptr) {
            StopWatchingMaterials(recording);
            materialBuffer = r->GetSharedMaterials();
            capturedMaterials.clear();
            for (const std::shared_ptr<ob::Material>& material : materialBuffer) {
                std::shared_ptr<ob::Material> copy = recording.CaptureMaterial(material);
                if (MaterialSnapshot* snapshot = recording.FindMaterialSnapshot(material)) {
                    snapshot->Users.insert(this);
                }
                capturedMaterials.push_back(std::move(copy));
            }
            if (previousMaterials == nullptr || *previousMaterials != capturedMaterials) {
                previousMaterials = std::make_shared<const ReplayMaterialList>(capturedMaterials);
                recording.ReserveMemory(
                    Tavik_ReplayBooking::MaterialListBytes(static_cast<int64_t>(capturedMaterials.size())));
            }
            MaterialsDirty = false;
        }
    }
    materialSource = r;
    f.Materials = previousMaterials;
    recording.AddMerged(Frames, f, Tavik_ReplayBooking::RendererSlotBytes);
}

void Tavik_ReplayData::Visual::CaptureWorldPhysicsPose(VisualFrame& frame, ob::Transform& sourceTransform) {
    ob::Transform* parent = sourceTransform.GetParent();
    // A handle that was set but no longer resolves: the body it named is gone.
    bool bodyGone = worldBody.SlotGeneration() != 0 && Live(worldBody) == nullptr;
    if (!worldBodyResolved || !(worldBodyParent == parent) || bodyGone) {
        ob::Rigidbody* body = Live(sourceTransform.GetGameObject()->GetComponentInParent<ob::Rigidbody>(true));
        worldBody = body;
        worldBodyTransform = body != nullptr ? body->GetTransform() : nullptr;
        worldBodyParent = parent;
        worldBodyResolved = true;
    }
    const ob::Rigidbody* body = Live(worldBody);
    const ob::Transform* shown = Live(worldBodyTransform);
    if (body == nullptr || shown == nullptr) {
        return;
    }
    // Where the renderer sits on its body, moved from the drawn (interpolated) body pose onto the pose
    // the physics step gave the body.
    ob::Quaternion inverse = glm::inverse(shown->GetRotation());
    ob::Vector3 offset = inverse * (frame.Position - shown->GetPosition());
    ob::Quaternion bodyRotation = body->GetRotation();
    frame.Position = body->GetPosition() + bodyRotation * offset;
    frame.Rotation = bodyRotation * (inverse * frame.Rotation);
}
