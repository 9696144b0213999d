// Application of the car's damage: meshes, effects and repair.

#include "core/GameState.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleImpactMath.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/Haptics.h"
#include "platform/physics/Collision.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/ParticleSystem.h"
#include "vehicle/Bovak_CarControllerBase.h"
#include "vehicle/Tavik_AICarControllerBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"

#include <algorithm>
#include <cmath>

namespace {

// A crash is heard close by only: full from 5 m, gone past 20 m, a little below the clip's level so
// that a pile-up stays under the engines, with half the usual pitch shift of a passing car.
constexpr float CrashSoundMinimumDistance = 5.0f;
constexpr float CrashSoundMaximumDistance = 20.0f;
constexpr float CrashSoundVolumeShare = 0.9f;
constexpr float CrashSoundDoppler = 0.5f;
// An impact bends wheels from 0.5 m away, reaching farther with speed (m per m/s of speed change)
// and with a heavy obstacle, up to 1.8 m.
constexpr float WheelReachBase = 0.5f;
// With 20 m/s and a RigidScale of 1 the reach is 0.5 + 20 · 0.035 = 1.2 m; the 1.8 m cap is met
// from about 37 m/s. The square root of RigidScale multiplies only the speed part.
constexpr float WheelReachPerSpeed = 0.035f;
constexpr float WheelReachMaximum = 1.8f;

} // namespace

// May be called again: the part list is collected anew each time, while the damage meshes and the
// spark pool are kept once they hold something. A pool left empty for want of a template is tried
// again by the next call.
void Tavik_CarDamage::InitDamage() {
    InitializeImpactGeometry();
    detachableParts.clear();
    for (Tavik_DetachablePart* part : GetGameObject()->GetComponentsInChildren<Tavik_DetachablePart>()) {
        detachableParts.emplace_back(part);
    }
    if (!contactSparkeList.empty()) {
        return;
    }
    std::shared_ptr<ob::Prefab> spark = ContactSparkTemplate();
    if (!spark || spark->Root() == nullptr) {
        return;
    }
    if (!allContactParticles) {
        allContactParticles = ob::GameObject::Create("All Contact Particles", GetTransform());
    }
    for (int i = 0; i < maximumContactSparkle; ++i) {
        ob::GameObject* copy = ob::Instantiate(spark->Root(), GetTransform()->GetPosition(),
                                               GetTransform()->GetRotation(), allContactParticles->GetTransform());
        // A copy without a particle system adds no slot, so the pool can hold fewer than
        // maximumContactSparkle entries. Emission stays off until CollisionParticles places the
        // copy at a contact.
        if (auto* particles = copy->GetComponentInChildren<ob::ParticleSystem>(true)) {
            particles->emission.enabled = false;
            // Copies of one template would otherwise throw the same sparks.
            particles->randomSeed += static_cast<uint32_t>(i);
            contactSparkeList.emplace_back(particles);
        }
    }
}

std::shared_ptr<ob::Prefab> Tavik_CarDamage::ContactSparkTemplate() const {
    Tavik_CarControllerV3* car = Car();
    Tavik_Settings* settings = car != nullptr ? car->TavikSettings() : nullptr;
    // A car without a spark template simply shows no sparks; asking for a missing one would log.
    return settings != nullptr && ob::Resources::Exists(settings->contactParticles.path)
               ? settings->contactParticles.Get()
               : nullptr;
}

// Checks the candidate against three sources, since a wheel model may be named in just one of
// them: the four main wheel transforms, the extra rear wheels and the models of the wheel
// colliders. Without a controller no geometry counts as a wheel.
bool Tavik_CarDamage::IsWheelGeometry(const ob::Transform& candidate) const {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr) {
        return false;
    }
    auto inside = [&candidate](const ob::Transform* model) {
        return model != nullptr && (&candidate == model || candidate.IsChildOf(model));
    };
    for (const auto* model : {&car->FrontLeftWheelTransform, &car->FrontRightWheelTransform,
                              &car->RearLeftWheelTransform, &car->RearRightWheelTransform}) {
        if (inside(model->Get())) {
            return true;
        }
    }
    for (const auto& model : car->ExtraRearWheelsTransform) {
        if (inside(model.Get())) {
            return true;
        }
    }
    for (const auto& wheel : car->allWheelColliders) {
        if (wheel && inside(wheel->wheelModel.Get())) {
            return true;
        }
    }
    return false;
}

// Returns early only once some damage geometry exists, so a call that found no meshes can be
// repeated. ApplySourceCrushing calls it too, because crushing may be applied before a set-up call
// has built the meshes.
void Tavik_CarDamage::InitializeImpactGeometry() {
    if (meshes && !meshes->damageGeometry.empty()) {
        return;
    }
    if (!meshes) {
        meshes = std::make_unique<VehicleDamageMeshes>(*GetTransform());
        // Connected only where the meshes object is made: a second connection on a repeated call
        // would pass each deformation on twice. The lambda holds this, and meshes is owned by this
        // component.
        meshes->ReplayDeformed.Connect(
            [this](const std::shared_ptr<ob::Mesh>& mesh, const std::vector<ob::Vector3>& original,
                   const VehicleDeformationOperation& operation,
                   bool normals) { ReplayDeformed.Emit(mesh, original, operation, normals); });
    }
    ob::GameObject* root = GetGameObject();
    for (ob::MeshFilter* filter : root->GetComponentsInChildren<ob::MeshFilter>(true)) {
        ob::Transform* t = filter->GetTransform();
        if (filter->GetSharedMesh() && !filter->GetGameObject()->CompareTag("NoDeformate") && !IsWheelGeometry(*t)) {
            meshes->AddMeshFilter(*filter);
        }
    }
    // Wheel geometry is left out here as it is above, but the NoDeformate tag is tested for shown
    // meshes only.
    for (ob::MeshCollider* collider : root->GetComponentsInChildren<ob::MeshCollider>(true)) {
        if (!IsWheelGeometry(*collider->GetTransform())) {
            meshes->AddMeshCollider(*collider);
        }
    }
    // Batches are made once here and reused for the car's life.
    if (pendingImpacts.empty()) {
        for (int i = 0; i < MaximumImpacts; ++i) {
            pendingImpacts.push_back(std::make_unique<ImpactBatch>());
        }
    }
    // Both steps come after the meshes were added: the bounds are measured on them, and each wheel
    // is bound to one of their triangles.
    meshes->MeasureBodyBounds();
    InitializeWheelBodyAnchors();
}

// The request only views the point and normal arrays of the batch, or the merged pair in
// deformationPoint and deformationNormal. Those must be filled, and DeepCompression set, before
// this call, and must stay unchanged while the request is in use.
void Tavik_CarDamage::BuildRequest(const ImpactBatch& batch, bool merged, float radius, float depth,
                                   DamageDeformationRequest& request) const {
    const size_t count = merged ? 1 : static_cast<size_t>(batch.Count);
    request.points = merged ? std::span<const ob::Vector3>(deformationPoint.data(), 1)
                            : std::span<const ob::Vector3>(batch.WorldPoints.data(), count);
    request.normals = merged ? std::span<const ob::Vector3>(deformationNormal.data(), 1)
                             : std::span<const ob::Vector3>(batch.WorldDeformationNormals.data(), count);
    request.count = static_cast<int>(count);
    request.radius = radius;
    request.depth = depth;
    request.deepCompression = batch.DeepCompression;
    request.maximumCrush = maximumCrush;
    request.damageSetting = GameState::Settings().DamageMultiplier;
    // Stays in body space, unlike the points above, and is the first stored contact even when the
    // contacts were merged.
    request.firstBodyPoint = batch.Points[0];
}

// Turns the batch's impulse and closing speed into a speed change, derives depth and radius from
// it, then dents the meshes, bends wheels, plays effects and hands the impact to the detachable
// parts. It writes its results into the batch, and RoofInfluence and the Render counts only grow
// here, so a batch must be reset before it is filled again.
void Tavik_CarDamage::ApplyDamageImpact(ImpactBatch& batch) {
    Tavik_CarControllerV3* car = Car();
    if (batch.Count <= 0 || batch.Continuous || car == nullptr || !car->rigid || !meshes) {
        return;
    }
    const ob::Transform* transform = GetTransform();
    const ob::Bounds& bodyBounds = meshes->originalBodyBounds;
    // Points and directions are kept in body space and become world values only here, with the
    // current pose. The dent therefore lands on the hit spot even if the car has moved since the
    // contact.
    const ob::Vector3 direction = transform->TransformDirection(batch.DeformationDirection());
    for (int i = 0; i < batch.Count; ++i) {
        const size_t k = static_cast<size_t>(i);
        batch.WorldPoints[k] = transform->TransformPoint(batch.Points[k]);
        batch.WorldNormals[k] = transform->TransformDirection(batch.Normals[k]);
        // The points share one push direction, while WorldNormals keeps each contact's own normal
        // for merging and for the detachable parts.
        batch.WorldDeformationNormals[k] = direction;
        batch.RoofInfluence = std::max(batch.RoofInfluence,
                                       VehicleImpactMath::RoofInfluence(batch.Points[k], batch.Normals[k], bodyBounds));
    }
    const float dv = VehicleImpactMath::DeltaVelocity(batch.Impulse, car->rigid->GetMass(), batch.ClosingSpeed);
    const int setting = GameState::Settings().DamageMultiplier;
    float depthScale = 1.0f;
    float radiusScale = 1.0f;
    VehicleImpactMath::DamageSettingScales(setting, depthScale, radiusScale);

    // The factors multiply: a RigidScale of 2 with full roof influence gives 2 · 1.15 = 2.3 times
    // the plain crush depth, before the setting, compliance and source factors.
    float depth = VehicleImpactMath::CrushDepth(dv, impactThreshold, crushDeceleration) * bodyCompliance * depthScale *
                  batch.RigidScale * batch.SourceDeformation * (1.0f + RoofDepthShare * batch.RoofInfluence);
    // A panel dent is a lower bound, not an addition. It takes the damage setting and compliance
    // but neither RigidScale nor SourceDeformation.
    depth = std::max(depth, depthScale * bodyCompliance * batch.PanelDent);
    float radius = VehicleImpactMath::ImpactRadius(impactRadius, dv, batch.RigidScale);
    // Widened before the roof and source steps, so those act on the panel radius as well.
    if (batch.PanelDent > 0.0f) {
        radius = std::max(radius, batch.PanelRadius);
    }
    radius = VehicleImpactMath::RoofRadius(radius, dv, batch.RoofInfluence, bodyBounds.Size());
    radius *= batch.SourceRadius;
    // Uses the speed change and RigidScale alone: the damage setting scales the body dent's radius
    // below, not how far wheels are reached.
    const float wheelRadius = std::clamp(dv * WheelReachPerSpeed * std::sqrt(batch.RigidScale) + WheelReachBase,
                                         WheelReachBase, WheelReachMaximum);
    // Up to 8 m/s f is 1: the radius grows by 1.15 and the depth by 1.25 · 1.44 = 1.8. At 14 m/s f
    // is 0.5 and the depth factor 1.125 · 1.44 = 1.62; from 20 m/s only 1.44 is left.
    if (batch.VehicleContact) {
        const float blend =
            ob::Mathf::SmoothStep(0.0f, 1.0f, ob::Mathf::Clamp01((dv - CarContactSoftSpeed) / CarContactBlendRange));
        const float f = 1.0f - blend;
        // Reduces the contacts to the single point and direction that BuildRequest uses when
        // called with merged set. The soft-contact widening goes in first, and the returned radius
        // replaces the old one.
        radius = VehicleImpactMath::CombineContacts(batch.WorldPoints, batch.WorldNormals, batch.Count,
                                                    (1.0f + CarContactSoftRadiusShare * f) * radius,
                                                    deformationPoint[0], deformationNormal[0]);
        batch.WorldDeformationNormals[0] = deformationNormal[0];
        depth = (1.0f + CarContactSoftDepthShare * f) * CarContactDepthFactor * depth;
    }
    // Must be set before BuildRequest copies it. Impacts that are not static contacts get zero, so
    // end compression does not raise their crush limit.
    batch.DeepCompression =
        batch.StaticContact
            ? VehicleImpactMath::DeepImpactBlend(dv, batch.Points[0], batch.DeformationDirection(), bodyBounds)
            : 0.0f;
    batch.DeltaVelocity = dv;
    batch.AppliedDepth = depth;
    batch.AppliedRadius = radius * radiusScale;
    const float partScale = VehicleImpactMath::PartDamageSettingScale(setting);
    // Both tests must fail to stop here. A panel dent of 0.02 m at 1 m/s, with setting and
    // compliance factors of 1, still goes on: it dents the body and adds 3.6 to allDamage, but
    // stays below the default 2.5 m/s for effects.
    if (depth <= MinimumDentDepth && dv <= impactThreshold) {
        // Parts still feel an impact too soft to dent or count: a shock can work a door loose.
        DamageDetachableParts(batch, dv, partScale);
        return;
    }
    // Clearing repairNow also drops a repair that was asked for and not yet carried out, since
    // Repair acts only while that flag is set.
    car->repairNow = false;
    car->repaired = false;
    LastImpactSpeed = dv;
    LastImpactImpulse = batch.Impulse;
    // A running sum until Repair zeroes it: an impact of 10 m/s adds 36. It must grow before
    // PlayImpactEffects, which compares it with the steering wheel's limit.
    car->allDamage += dv * KmhPerMetrePerSecond;
    // The drivers stop and recover on their own once they know the car crashed.
    if (Tavik_AICarControllerBase* driver = car->carAi.Get()) {
        driver->Crashed = true;
    }
    if (Bovak_CarControllerBase* traffic = car->carAiTraffic.Get()) {
        traffic->crashed = true;
    }
    if (depth > MinimumDentDepth) {
        DamageDeformationRequest request;
        BuildRequest(batch, batch.VehicleContact, batch.AppliedRadius, depth, request);
        for (const auto& geometry : meshes->damageGeometry) {
            const auto result = meshes->DeformGeometry(*geometry, request, captureDamageDiagnostics);
            batch.RenderCandidates += result.Candidates;
            batch.RenderMoved += result.Moved;
            batch.RenderLimited += result.Limited;
        }
        // Inside the depth test, so an impact that leaves the body undented bends no wheel,
        // whatever its speed change.
        DamageImpactWheels(batch, dv, wheelRadius, VehicleImpactMath::PartDamageSettingScale(setting));
    }
    if (dv > impactThreshold) {
        PlayImpactEffects(batch.WorldPoints[0], dv);
    }
    DamageDetachableParts(batch, dv, partScale);
}

// Each part takes its influence from the nearest contacts, by the falloff of their distance, and
// the push direction from the contact with the strongest influence. The shock is passed on at any
// speed; impact damage needs more than impactThreshold.
void Tavik_CarDamage::DamageDetachableParts(const ImpactBatch& batch, float dv, float partScale) {
    if (detachableParts.empty()) {
        return;
    }
    impactDoors = Doors;
    const float scale = partScale * partDamageScale;
    // The shock grows with the root of the scale while ApplyImpact gets the scale in full: a scale
    // of 4 doubles the shock, 0.25 halves it. The lower bound keeps a negative scale from giving
    // NaN.
    const float shockScale = std::sqrt(std::max(scale, 0.0f));
    for (const auto& entry : detachableParts) {
        Tavik_DetachablePart* part = entry.Get();
        if (part == nullptr || part->broken || !part->GetGameObject()->ActiveInHierarchy()) {
            continue;
        }
        const bool door = std::any_of(impactDoors.begin(), impactDoors.end(),
                                      [part](const ob::Ref<Tavik_DetachablePart>& d) { return d.Get() == part; });
        // Two reference points: p, the part's impact position, counts for any part; q, its
        // transform's own position, counts only for the extra influence of doors.
        const ob::Vector3 p = part->ImpactPosition();
        const ob::Vector3 q = part->GetTransform()->GetPosition();
        float influence = 0.0f;
        float doorInfluence = 0.0f;
        bool hit = false;
        ob::Vector3 direction = batch.WorldNormals[0];
        for (int i = 0; i < batch.Count; ++i) {
            const size_t j = static_cast<size_t>(i);
            float f =
                VehicleImpactMath::Falloff(glm::distance(p, batch.WorldPoints[j]), VehicleImpactMath::AttachmentRadius);
            if (door) {
                doorInfluence =
                    std::max(doorInfluence, VehicleImpactMath::Falloff(glm::distance(q, batch.WorldPoints[j]),
                                                                       VehicleImpactMath::AttachmentRadius));
            }
            // A contact on the part itself counts fully, however far its point lies from the
            // impact position.
            if (batch.Parts[j].Get() == part) {
                f = 1.0f;
                hit = true;
            }
            // Strictly greater, so on equal influence the earlier contact keeps its direction;
            // with no influence at all the first contact's normal stays.
            if (f > influence) {
                influence = f;
                direction = batch.WorldNormals[j];
            }
        }
        if (part->useOnlyThisMeshDam && !hit) {
            continue;
        }
        // LocalDeltaVelocity belongs to what was struck, so it may raise the speed change only for
        // a part that was hit. Neighbours feel the body's value.
        const float dvPart = hit ? std::max(dv, batch.LocalDeltaVelocity) : dv;
        float shock = influence * dvPart;
        // With dv 10, influence 0.3 and door influence 0.8 the shock is max(3, 0.75 · 10 · 0.8) =
        // 6, so a hit far from the impact position can still strain the door.
        if (door) {
            shock = std::max(shock, DoorShockShare * dv * doorInfluence);
        }
        part->ApplyAttachmentShock(shock * shockScale, direction);
        if (influence > 0.0f && dvPart > impactThreshold) {
            part->ApplyImpact(dvPart, influence, direction, scale);
        }
    }
}

// Tests in a fixed order: first drops depth whose contact has ended, then waits for the interval.
// While waiting the depth is kept and goes on growing, so the interval spreads the mesh work
// without losing crushing.
bool Tavik_CarDamage::ApplySourceCrushing() {
    if (pendingCrushDepth <= 0.0f) {
        return false;
    }
    const double now = ob::Time::FixedTime();
    // With steps of 0.02 s the limit is 0.042 s: a contact two steps old still counts, one three
    // steps old does not. The fraction above 2 keeps rounding of the times from dropping the
    // two-step case.
    if (now - crushingStep > CrushingGapSteps * ob::Time::FixedDeltaTime()) {
        pendingCrushDepth = 0.0f;
        return false;
    }
    if (now < nextCrushUpdate) {
        return false;
    }
    nextCrushUpdate = now + CrushingInterval;
    InitializeImpactGeometry();
    ImpactBatch& batch = crushingImpact;
    // The depth moves to the batch and the sum restarts at zero, so the same crushing is not
    // applied again at the next interval.
    batch.AppliedDepth = pendingCrushDepth;
    pendingCrushDepth = 0.0f;
    // Here SourceRadius is the dent radius itself, not a factor on one as in ApplyDamageImpact.
    batch.AppliedRadius = batch.SourceRadius;
    batch.RenderCandidates = batch.RenderMoved = batch.RenderLimited = 0;
    batch.DeepCompression = 0.0f;
    const ob::Transform* transform = GetTransform();
    for (int i = 0; i < batch.Count; ++i) {
        const size_t k = static_cast<size_t>(i);
        batch.WorldPoints[k] = transform->TransformPoint(batch.Points[k]);
        batch.WorldNormals[k] = transform->TransformDirection(batch.Normals[k]);
        // Each point is pushed along its own normal, with no shared direction, so contacts on
        // opposite sides do not cancel out.
        batch.WorldDeformationNormals[k] = batch.WorldNormals[k];
    }
    DamageDeformationRequest request;
    BuildRequest(batch, false, batch.AppliedRadius, batch.AppliedDepth, request);
    for (const auto& geometry : meshes->damageGeometry) {
        meshes->DeformGeometry(*geometry, request, false);
    }
    // Crushing cancels a waiting repair as an impact does, but leaves allDamage, the last-impact
    // readouts, wheels and detachable parts alone.
    if (Tavik_CarControllerV3* car = Car()) {
        car->repairNow = false;
        car->repaired = false;
    }
    return true;
}

void Tavik_CarDamage::PlayImpactEffects(const ob::Vector3& point, float deltaVelocity) {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr) {
        return;
    }
    CollisionParticles(point);
    if (Tavik_Settings* settings = car->TavikSettings()) {
        const auto& clips = deltaVelocity < HardCrashSpeed ? settings->crashClipsLow : settings->crashClipsHigh;
        if (!clips.empty()) {
            const auto& clip =
                clips[static_cast<size_t>(ob::Random::Global().Range(0, static_cast<int>(clips.size())))];
            // At 7 m/s t is 0.5, giving 0.5 + 0.4 · 0.5 = 0.7 of maxCrashSoundVolume; from 14 m/s
            // it is the full volume.
            const float t = ob::Mathf::SmoothStep(0.0f, 1.0f, ob::Mathf::Clamp01(deltaVelocity / HardCrashSpeed));
            PlayRecordedCrashSound(clip, (t + QuietCrashShare * (1.0f - t)) * settings->maxCrashSoundVolume);
        }
    }
    if (car->disablemodeSteering2 == Tavik_CarControllerV3::SteeringWheelDisableMode::oldByAlLDamage &&
        car->SteeringWheel && car->allDamage >= car->HowMuchDamageOffSteeringWheel && meshes) {
        // Hidden through meshes rather than switched off directly, so that ShowHiddenByDamage in
        // Repair can bring it back.
        meshes->HideForDamage(*car->SteeringWheel->GetGameObject());
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    // Only the vehicle the player is driving vibrates; 10 m/s gives 90 ms, and the 300 ms limit is
    // met from about 33 m/s.
    if (GameState::Settings().Vibration && manager != nullptr && manager->activePlayerVehicle.Get() == car) {
        ob::Haptics::Vibrate(static_cast<uint32_t>(std::clamp(HapticMillisecondsPerSpeed * deltaVelocity,
                                                              HapticShortestMilliseconds, HapticLongestMilliseconds)));
    }
}

// Uses the first idle system of the pool and stops there. With each one still playing, the impact
// shows no new spark and none is reported to a recording.
void Tavik_CarDamage::CollisionParticles(const ob::Vector3& contactPoint) {
    for (size_t slot = 0; slot < contactSparkeList.size(); ++slot) {
        ob::ParticleSystem* particles = contactSparkeList[slot].Get();
        if (particles == nullptr || particles->IsPlaying()) {
            continue;
        }
        ob::Transform* spark = particles->GetTransform();
        spark->SetPosition(contactPoint);
        particles->emission.enabled = true;
        particles->Play();
        // The record allocates its seed list: made only for a recording that listens.
        if (ReplayContactSpark.Empty()) {
            return;
        }
        DamageContactSpark record;
        record.Time = static_cast<float>(ob::Time::GameTime());
        record.Slot = static_cast<int32_t>(slot);
        record.Prefab = ContactSparkTemplate();
        record.Position = contactPoint;
        // The pooled copy's own object: the particle system may sit below it in the template.
        const ob::Transform* pool = allContactParticles ? allContactParticles->GetTransform() : nullptr;
        ob::Transform* copy = spark;
        // Climbs from the particle system to the direct child of the pool object, which is the
        // root of the instantiated template.
        while (copy != nullptr && copy->GetParent() != pool) {
            copy = copy->GetParent();
        }
        // Without a pool object the climb ends at the topmost ancestor, whose scale and rotation
        // say nothing about the spark, so the particle system's own transform is used instead.
        if (copy == nullptr || pool == nullptr) {
            copy = spark;
        }
        record.Scale = copy->GetLossyScale();
        record.Rotation = copy->GetRotation();
        // Seeds are read after Play, which may pick a fresh one.
        for (const ob::ParticleSystem* system :
             copy->GetGameObject()->GetComponentsInChildren<ob::ParticleSystem>(true)) {
            record.Seeds.push_back(system->randomSeed);
        }
        ReplayContactSpark.Emit(record);
        return;
    }
}

// Finds a free source, or makes one while there are fewer than MaximumCrashSounds, then plays the
// clip and reports it. A crash that finds no source returns before the signal, so a recording
// holds only sounds that were started.
void Tavik_CarDamage::PlayRecordedCrashSound(const std::shared_ptr<ob::AudioClip>& clip, float volume) {
    Tavik_CarControllerV3* car = Car();
    if (!clip || car == nullptr) {
        return;
    }
    // Must come first: the search below uses the entries without a null test, and dead ones would
    // count against the limit.
    std::erase_if(crashSounds, [](const ob::Ref<ob::AudioSource>& source) {
        return source.Get() == nullptr || source->IsDestroyRequested();
    });
    // A finished source plays the next crash: a replay re-raises every recorded crash sound, and
    // making a sound object per crash would allocate in the frames of a crash.
    ob::AudioSource* source = nullptr;
    for (const ob::Ref<ob::AudioSource>& pooled : crashSounds) {
        // A paused source still has a sound to finish, so it is not free.
        if (!pooled->IsPlaying() && !pooled->IsPaused()) {
            source = pooled.Get();
            break;
        }
    }
    Tavik_Settings* settings = car->TavikSettings();
    if (source == nullptr) {
        if (static_cast<int>(crashSounds.size()) >= MaximumCrashSounds) {
            return;
        }
        source =
            Tavik_Core::NewAudioSource(settings != nullptr ? settings->audioMixer : nullptr, *GetGameObject(),
                                       "Crash Sound AudioSource", CrashSoundMinimumDistance, CrashSoundMaximumDistance,
                                       CrashSoundVolumeShare * volume, clip, false, false, false, CrashSoundDoppler);
        if (source == nullptr) {
            return;
        }
        crashSounds.emplace_back(source);
    }
    // A reused source still carries the mixer group, volume and clip of its last crash, so these
    // are set before each Play.
    source->outputAudioMixerGroup = settings != nullptr ? settings->audioMixer : nullptr;
    source->volume = CrashSoundVolumeShare * volume;
    source->SetClip(clip);
    source->Play();
    crashSound = source;
    // Passes the volume without CrashSoundVolumeShare: 0.7 is played at 0.63 but reported as 0.7,
    // so playing the record through this method applies the share just once.
    ReplayCrashSound.Emit(clip, volume);
}

// During a replay the request is left set, so a later call after the replay carries it out.
void Tavik_CarDamage::Repair() {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr || car->ReplayDepth > 0 || !car->repairNow) {
        return;
    }
    // Dropped before the meshes are restored; contacts from before the repair would otherwise dent
    // the mended body at the next flush.
    pendingImpactCount = 0;
    pendingCrushDepth = 0.0f;
    crushingStep = -1.0;
    if (meshes) {
        meshes->RestoreOriginalGeometry();
        // Must follow the restore: it moves the wheels with their triangles before uploading, so
        // they return along with the body.
        UploadDamageGeometry();
        meshes->ShowHiddenByDamage();
    }
    for (const auto& wheel : car->allWheelColliders) {
        if (Tavik_WheelCollider* w = wheel.Get()) {
            // The alignment is zeroed and the mount's wear undone, and the remembered load is
            // cleared with them, so that earlier landings do not carry over.
            w->damagedCamber = w->damagedCaster = w->damagedToe = 0.0f;
            w->heal = 100.0f;
            w->ResetImpactLoad();
        }
    }
    car->allDamage = 0.0f;
    car->repairNow = false;
    car->repaired = true;
}

// Uses the same speed-change formula as ApplyDamageImpact, with the length of the relative
// velocity as closing speed, and changes no state. Without a collision, a controller or its body
// it falls back to LastImpactSpeed, which is 0 before the first crash; a speed change of 10 m/s
// returns 36.
float Tavik_CarDamage::getSpeedOrImpulse(const ob::Collision* collision) const {
    Tavik_CarControllerV3* car = Car();
    if (collision == nullptr || car == nullptr || !car->rigid) {
        return LastImpactSpeed * KmhPerMetrePerSecond;
    }
    return VehicleImpactMath::DeltaVelocity(glm::length(collision->impulse), car->rigid->GetMass(),
                                            glm::length(collision->relativeVelocity)) *
           KmhPerMetrePerSecond;
}
