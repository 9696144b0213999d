// The contact intake of the car's damage: filtering, measurement and batching of contacts.

#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleDamageSource.h"
#include "damage/VehicleImpactMath.h"
#include "damage/VehicleImpactMotion.h"
#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* LogCategory = "Damage";

// The other side's car, when the other collider belongs to one.
Tavik_CarControllerV3* OtherCar(const ob::Collision& collision) {
    ob::GameObject* other = collision.GetGameObject();
    return other != nullptr ? other->GetComponentInParent<Tavik_CarControllerV3>(true) : nullptr;
}

// A source that is disabled or inactive counts as no source at all, so the caller needs just one
// null test.
VehicleDamageSource* LiveSource(const ob::Collision& collision) {
    ob::GameObject* other = collision.GetGameObject();
    VehicleDamageSource* source = other != nullptr ? other->GetComponentInParent<VehicleDamageSource>(true) : nullptr;
    return source != nullptr && source->IsActiveAndEnabled() ? source : nullptr;
}

// DamageLocalContact makes its closest-point query for these shapes alone; a concave mesh or
// another collider type keeps the contact point as reported.
bool IsPrimitiveOrConvex(const ob::Collider& collider) {
    if (dynamic_cast<const ob::BoxCollider*>(&collider) != nullptr ||
        dynamic_cast<const ob::SphereCollider*>(&collider) != nullptr ||
        dynamic_cast<const ob::CapsuleCollider*>(&collider) != nullptr) {
        return true;
    }
    const auto* mesh = dynamic_cast<const ob::MeshCollider*>(&collider);
    return mesh != nullptr && mesh->IsConvex();
}

} // namespace

// Gives one dent direction for the whole batch, a unit mean of the contact normals weighted by
// approach speed squared. Equal hits from opposite sides cancel: normals (1,0,0) and (-1,0,0) at
// speed 3 add 9 and -9, so the sum is zero and the strongest single normal is used instead. A zero
// vector means there is no direction, and callers have to allow for it.
ob::Vector3 Tavik_CarDamage::ImpactBatch::DeformationDirection() const {
    const float squared = glm::length2(WeightedNormal);
    if (squared <= WeakDirectionSquared) {
        return StrongestNormal;
    }
    const float length = std::sqrt(squared);
    return length <= NoDirectionLength ? ob::Vector3(0.0f) : WeightedNormal / length;
}

// Squaring makes fast contacts dominate: one at speed 4 weighs 16 against 4 for one at speed 2.
void Tavik_CarDamage::ImpactBatch::AddContactDirection(const ob::Vector3& normal, float approachingSpeed) {
    // Without the clamp a separating contact would gain a positive weight once its negative speed
    // was squared.
    const float speed = std::max(approachingSpeed, 0.0f);
    const float weight = speed * speed;
    WeightedNormal += normal * weight;
    // The first contact is stored even at weight zero, so a batch made up of separating contacts
    // still has a normal to fall back on. On a tie the earlier normal stays.
    if (TotalContacts == 0 || weight > StrongestNormalWeight) {
        StrongestNormal = normal;
        StrongestNormalWeight = weight;
    }
    ++TotalContacts;
}

// Batches are reused from a pool, so whatever is accumulated during intake has to return to its
// start value here. Points and Normals keep their old contents, which is harmless as long as
// readers stop at Count. SourceName and ReceivingCollider are not cleared either; the caller fills
// them for a fresh batch.
void Tavik_CarDamage::ImpactBatch::Reset(uint64_t other, uint64_t receiver) {
    OtherId = other;
    ReceiverId = receiver;
    // These are later raised through std::max, so 1 is the neutral floor and a source can
    // strengthen the damage but not weaken it.
    SourceDeformation = SourceRadius = RigidScale = 1.0f;
    RoofInfluence = Impulse = 0.0f;
    Continuous = false;
    AppliedDepth = AppliedRadius = DeltaVelocity = 0.0f;
    RenderCandidates = RenderMoved = RenderLimited = 0;
    MaximumRenderMoveSquared = ClosingSpeed = LocalDeltaVelocity = PanelDent = PanelRadius = 0.0f;
    VehicleContact = StaticContact = false;
    DeepCompression = 0.0f;
    Count = TotalContacts = 0;
    Parts.fill(nullptr);
    WeightedNormal = StrongestNormal = ob::Vector3(0.0f);
    StrongestNormalWeight = 0.0f;
}

// Converts a world contact point into the damage frame. For a simple collider on the car's main
// body the point is first moved onto the collider's surface, placed at the pose that belongs to
// that same frame.
ob::Vector3 Tavik_CarDamage::DamageLocalContact(const ob::ContactPoint& contact) const {
    const ob::Matrix4x4 worldToLocal = DamageWorldToLocal();
    ob::Vector3 point = contact.point;
    Tavik_CarControllerV3* car = Car();
    const ob::Collider* own = contact.thisCollider;
    // A collider attached to some other body, such as a part with its own rigidbody, does not
    // share the main body's motion, so its point is converted without the correction.
    if (car != nullptr && car->rigid && own != nullptr && own->GetAttachedRigidbody() == car->rigid.Get() &&
        IsPrimitiveOrConvex(*own)) {
        // The solver has already pushed the bodies apart; the point that counts is on the collider
        // as it stood when the step began.
        const ob::Vector3 outside = point + contact.normal * std::min(contact.separation, 0.0f);
        // The query point starts outside the collider by the penetration: a separation of -0.02
        // shifts it 0.02 against the normal, while a positive separation shifts nothing.
        const ob::Transform* carTransform = GetTransform();
        const ob::Transform* colliderTransform = own->GetTransform();
        // The collider's offset inside the car is read from the present transforms and then
        // carried back to world space through the inverse of worldToLocal. Pose and final
        // conversion therefore use the same car frame; mixing in the present world position would
        // shift the dent by the car's movement between the two.
        const ob::Vector3 position = ob::MultiplyPoint(
            glm::inverse(worldToLocal), carTransform->InverseTransformPoint(colliderTransform->GetPosition()));
        ob::Quaternion rotation = ob::Quat::Inverse(DamageNormalToLocal()) *
                                  ob::Quat::Inverse(carTransform->GetRotation()) * colliderTransform->GetRotation();
        // The product of quaternions is normalised before the query, and a length near zero
        // becomes identity instead of a division by zero.
        const float length = glm::length(rotation);
        rotation = length < std::numeric_limits<float>::epsilon() ? ob::Quat::Identity() : rotation / length;
        point = ob::Physics::ClosestPoint(outside, *own, position, rotation);
    }
    return ob::MultiplyPoint(worldToLocal, point);
}

// Slow contacts are dropped before the timer is touched, so scraping along an ignored object
// cannot use up the interval and hide a hard hit. A negative lastRejectedDamageLog means nothing
// has been logged yet.
void Tavik_CarDamage::LogRejection(const ob::Collision& collision, const char* reason) {
    const double now = ob::Time::RealtimeSinceStartup();
    if (glm::length(collision.relativeVelocity) < RejectionLogSpeed ||
        (lastRejectedDamageLog >= 0.0 && now - lastRejectedDamageLog < RejectionLogInterval)) {
        return;
    }
    lastRejectedDamageLog = now;
    ob::GameObject* other = collision.GetGameObject();
    ob::Log::Debug(LogCategory, "contact with '{}' ignored: {}", other != nullptr ? other->GetName() : "", reason);
}

// A batch is identified by the other side and the receiving body together, so a hit on the car's
// main body and one on a separately simulated part stay apart. The pool keeps ownership of the
// returned pointer. fresh is true only when a slot was newly taken and its descriptive fields
// still need filling.
Tavik_CarDamage::ImpactBatch* Tavik_CarDamage::FindOrTakeBatch(uint64_t other, uint64_t receiver, bool& fresh) {
    fresh = false;
    for (int i = 0; i < pendingImpactCount; ++i) {
        ImpactBatch& batch = *pendingImpacts[static_cast<size_t>(i)];
        if (batch.OtherId == other && batch.ReceiverId == receiver) {
            return &batch;
        }
    }
    // A full pool is flushed early to make room. The count is tested again afterwards, and a null
    // result tells the caller to drop the contact.
    if (pendingImpactCount >= static_cast<int>(pendingImpacts.size())) {
        FlushDamageImpacts();
    }
    if (pendingImpactCount >= static_cast<int>(pendingImpacts.size())) {
        return nullptr;
    }
    ImpactBatch* batch = pendingImpacts[static_cast<size_t>(pendingImpactCount++)].get();
    batch->Reset(other, receiver);
    fresh = true;
    return batch;
}

// Contacts pass the filters first, then feed the crushing path, and only new, non-sustained ones
// go on to be measured and merged into an impact batch. Nothing is deformed directly here; batches
// wait for FlushDamageImpacts.
void Tavik_CarDamage::ReceiveDamageCollision(const ob::Collision& collision, bool sustained) {
    Tavik_CarControllerV3* car = Car();
    ob::Rigidbody* body = car != nullptr ? car->rigid.Get() : nullptr;
    // Later code leans on these tests: front() needs a contact, and the collider test guarantees a
    // non-null fallback for otherCollider, whose id may become the batch identity.
    if (car == nullptr || car->ReplayDepth > 0 || !car->useDamage || body == nullptr || collision.contacts.empty() ||
        collision.collider == nullptr) {
        return;
    }
    ob::GameObject* otherObject = collision.GetGameObject();
    if (otherObject == nullptr) {
        return;
    }
    if (otherObject->CompareTag("IgnoreDamage") || otherObject->CompareTag("SeatMan")) {
        LogRejection(collision, "excluded-tag");
        return;
    }
    // The layer is looked up by name on first need and then kept.
    if (ignoreAiDamageLayer == LayerNotLookedUp) {
        ignoreAiDamageLayer = ob::Layers::NameToLayer("IgnoreAI");
    }
    if (!VehicleImpactMath::AllowsDamageLayer(otherObject->GetLayer(), damageFilter, ignoreAiDamageLayer)) {
        LogRejection(collision, "excluded-layer");
        return;
    }
    const ob::ContactPoint& first = collision.contacts.front();
    // The first contact decides the receiving body for the whole collision; the other contacts
    // contribute points and speeds.
    ob::Collider* ownCollider = first.thisCollider != nullptr ? first.thisCollider : collision.thisCollider;
    ob::Collider* otherCollider = first.otherCollider != nullptr ? first.otherCollider : collision.collider;
    ob::Rigidbody* receiver = ownCollider != nullptr ? ownCollider->GetAttachedRigidbody() : nullptr;
    if (receiver == nullptr) {
        receiver = body;
    }
    // The car's own parts never damage it; a part still on another car counts as that car.
    Tavik_DetachablePart* otherPart = otherObject->GetComponentInParent<Tavik_DetachablePart>(true);
    if (otherPart != nullptr && otherPart->OwnerCar() == car) {
        return;
    }
    Tavik_CarControllerV3* otherCar = otherPart != nullptr && !otherPart->broken && otherPart->OwnerCar() != nullptr
                                          ? otherPart->OwnerCar()
                                          : OtherCar(collision);
    if (otherCar == car) {
        return;
    }
    // Crushing is queued before the sustained return and before the pair filter, because a press
    // has to be able to add depth on every step it lasts.
    VehicleDamageSource* source = LiveSource(collision);
    if (source != nullptr && source->CanCrush()) {
        QueueCrushingContact(collision, *source);
    }
    if (sustained) {
        return;
    }
    InitializeImpactGeometry();

    const double now = ob::Time::FixedTime();
    // The fixed time stays the same within one physics step, so a changed value marks the first
    // contact of a new step. Batches of the earlier step are flushed before the pair set is
    // cleared, which keeps steps from mixing.
    if (impactStep != now) {
        FlushDamageImpacts();
        impactStep = now;
        impactPairs.clear();
    }
    const uint64_t ownId = ownCollider != nullptr ? ownCollider->GetInstanceID() : 0;
    const uint64_t otherId = otherCollider != nullptr ? otherCollider->GetInstanceID() : 0;
    // Ordering the ids makes the key independent of which side reports: 7 and 12 give (7 << 32) |
    // 12 = 30064771084 either way. The packing expects ids that fit in 32 bits.
    const int64_t key =
        static_cast<int64_t>((std::min(ownId, otherId) << 32) | static_cast<uint32_t>(std::max(ownId, otherId)));
    // Each collider pair counts once per step, otherwise a repeated report would add its impulse
    // to the batch again.
    if (!impactPairs.insert(key).second) {
        return;
    }
    const float impulse = glm::length(collision.impulse);
    if (impulse <= MinimumImpulse) {
        return;
    }
    ob::Rigidbody* otherBody = otherCar != nullptr ? otherCar->rigid.Get() : collision.rigidbody;
    VehicleImpactMotion* tracked = nullptr;
    // Another car supplies its own pre-impact velocities through its damage component; a loose
    // body has none, so its incoming motion comes from a tracker.
    if (otherBody != nullptr && otherCar == nullptr) {
        tracked = VehicleImpactMotion::Track(otherBody);
    }
    // The widest identity wins: car, then body, then collider. Several colliders of one car thus
    // share a batch, while pieces of static scenery each get their own.
    const uint64_t otherIdentity = otherCar != nullptr    ? otherCar->GetInstanceID()
                                   : otherBody != nullptr ? otherBody->GetInstanceID()
                                                          : otherCollider->GetInstanceID();
    bool fresh = false;
    ImpactBatch* batch = FindOrTakeBatch(otherIdentity, receiver->GetInstanceID(), fresh);
    if (batch == nullptr) {
        return;
    }
    if (fresh) {
        // Both main bodies must be touching for this flag; a contact through a separately
        // simulated part of either car does not set it.
        batch->VehicleContact = otherCar != nullptr && receiver == body && collision.rigidbody == otherBody;
        batch->StaticContact = otherBody == nullptr && otherCar == nullptr && receiver == body &&
                               (source == nullptr || !source->CanCrush());
        batch->SourceName = collision.collider->GetName();
        batch->ReceivingCollider = ownCollider != nullptr ? ownCollider->GetName() : std::string();
    }
    // Impulses add up across collider pairs, whereas the multipliers below take the largest value,
    // so touching one source with several colliders does not compound them.
    batch->Impulse += impulse;
    if (source != nullptr) {
        batch->SourceDeformation = std::max(batch->SourceDeformation, source->DeformationMultiplier());
        batch->SourceRadius = std::max(batch->SourceRadius, source->RadiusMultiplier());
    }

    Tavik_CarDamage* otherDamage =
        otherCar != nullptr ? otherCar->GetGameObject()->GetComponent<Tavik_CarDamage>() : nullptr;
    const ob::Vector3 center = body->GetWorldCenterOfMass();
    const ob::Quaternion toLocal = DamageNormalToLocal();
    const float carMass = body->GetMass();
    // The platform reports the other body's velocity minus this car's; the approach terms read this
    // car's minus the other's, so that a closing contact is negative along the push normal and a
    // separating one never weighs the dent direction.
    const ob::Vector3 closingVelocity = -collision.relativeVelocity;
    float closing = 0.0f;
    for (const ob::ContactPoint& contact : collision.contacts) {
        const ob::Vector3& n = contact.normal;
        const ob::Vector3& p = contact.point;
        const ob::Vector3 own =
            VehicleImpactMath::PointVelocity(PreImpactVelocity, preImpactAngularVelocity, p - center);
        ob::Vector3 other(0.0f);
        if (otherCar != nullptr && otherBody != nullptr) {
            // The other car's velocity from before the impact is preferred, since its present one
            // may already contain the solver's response. Without a damage component the present
            // velocity has to do.
            const ob::Vector3 v = otherDamage != nullptr ? otherDamage->PreImpactVelocity : otherBody->GetVelocity();
            const ob::Vector3 w =
                otherDamage != nullptr ? otherDamage->preImpactAngularVelocity : otherBody->GetAngularVelocity();
            other = VehicleImpactMath::PointVelocity(v, w, p - otherBody->GetWorldCenterOfMass());
        } else if (tracked != nullptr) {
            other = tracked->GetIncomingPointVelocity(p);
        }
        // Both terms are negative while closing: a uses the reported relative velocity, b the
        // point velocities from before the impact. With a = -6 and b = -8 the contact weighs in at
        // 8 and closes at 8. With a = 3 and b = 2 it adds no weight to the direction, yet its
        // closing speed is 3, because the size of a counts whatever its sign.
        const float a = glm::dot(n, closingVelocity);
        const float b = glm::dot(n, own - other);
        const ob::Vector3 localNormal = toLocal * n;
        batch->AddContactDirection(localNormal, std::max({0.0f, -a, -b}));
        const float contactClosing = std::max(std::abs(a), std::max(-b, 0.0f));
        closing = std::max(closing, contactClosing);
        if (otherBody != nullptr && otherCar == nullptr) {
            // A kinematic body is not moved by the impact, so its own mass says nothing about how
            // hard it hits and a fixed value replaces it.
            const float otherMass = otherBody->IsKinematic() ? KinematicMass : otherBody->GetMass();
            batch->RigidScale =
                std::max(batch->RigidScale, VehicleImpactMath::RigidImpactScale(carMass, otherMass, contactClosing,
                                                                                std::max(glm::dot(n, other), 0.0f),
                                                                                rigidImpactMultiplier));
        }
        const ob::Vector3 localPoint = DamageLocalContact(contact);
        bool merged = false;
        // Two nearby points with different normals are kept apart, so an edge or corner retains
        // both faces; between two cars closeness alone merges them. A merged contact has already
        // counted towards direction and closing speed above.
        for (int i = 0; i < batch->Count && !merged; ++i) {
            const size_t k = static_cast<size_t>(i);
            merged = glm::length2(batch->Points[k] - localPoint) < MergeDistanceSquared &&
                     (batch->VehicleContact || glm::dot(batch->Normals[k], localNormal) > MergeNormalDot);
        }
        // Points, Normals and Parts share one index and must be filled together. Beyond
        // MaximumPoints contacts are no longer stored, though TotalContacts goes on counting.
        if (!merged && batch->Count < MaximumPoints) {
            batch->Points[static_cast<size_t>(batch->Count)] = localPoint;
            batch->Normals[static_cast<size_t>(batch->Count)] = localNormal;
            ob::Collider* hit = contact.thisCollider != nullptr ? contact.thisCollider : collision.thisCollider;
            batch->Parts[static_cast<size_t>(batch->Count)] =
                hit != nullptr ? hit->GetGameObject()->GetComponentInParent<Tavik_DetachablePart>(true) : nullptr;
            ++batch->Count;
        }
    }
    batch->ClosingSpeed = std::max(batch->ClosingSpeed, closing);
    // The dent is worked out anew from the batch's summed impulse and highest closing speed, so it
    // has to follow both updates and replaces the earlier value instead of adding to it.
    if (source != nullptr && source->localPanelMass > 0.0f) {
        batch->PanelDent = source->PanelDent(batch->Impulse, batch->ClosingSpeed, impactThreshold, crushDeceleration);
        batch->PanelRadius = source->minimumDentRadius;
    }
    // This uses the mass of the body that was hit, possibly a part's, while the player event below
    // measures the same impulse against the mass of the whole car.
    batch->LocalDeltaVelocity =
        std::max(batch->LocalDeltaVelocity, VehicleImpactMath::DeltaVelocity(impulse, receiver->GetMass(), closing));
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (manager != nullptr && manager->activePlayerVehicle.Get() == car &&
        VehicleImpactMath::DeltaVelocity(impulse, carMass, closing) > impactThreshold) {
        Tavik_CarControllerV3::OnTavikPlayerCollision().Emit(*car, collision);
    }
}

// Gathers steady pressure over several steps into pendingCrushDepth, with contact points from the
// latest step. It dereferences the car and its rigidbody unchecked, relying on the tests in
// ReceiveDamageCollision.
void Tavik_CarDamage::QueueCrushingContact(const ob::Collision& collision, VehicleDamageSource& source) {
    Tavik_CarControllerV3* car = Car();
    const float impulse = glm::length(collision.impulse);
    const float step = ob::Time::FixedDeltaTime();
    // A contact without depth returns before any state changes, so it does not keep a press alive
    // in the gap test below.
    const float depth = source.CrushingDepth(impulse, car->rigid->GetMass(), step);
    if (depth <= 0.0f) {
        return;
    }
    const double now = ob::Time::FixedTime();
    // A first contact, marked by a negative crushingStep, or one after too long a gap starts a new
    // press: leftover depth is discarded and the next update is put off by a full interval.
    if (crushingStep < 0.0 || now - crushingStep > CrushingGapSteps * step) {
        pendingCrushDepth = 0.0f;
        nextCrushUpdate = now + CrushingInterval;
    }
    // A new step replaces points and maxima but leaves pendingCrushDepth alone, since that total
    // spans the whole press.
    if (crushingStep != now) {
        crushingStep = now;
        crushingStepDepth = 0.0f;
        crushingImpact.Count = crushingImpact.TotalContacts = 0;
        crushingImpact.Impulse = 0.0f;
        crushingImpact.SourceRadius = 1.0f;
    }
    // Within one step only the deepest contact counts. Depths of 0.010, 0.015 and 0.012 add 0.010,
    // 0.005 and nothing, 0.015 in total, so many colliders under one press do not multiply the
    // crush.
    if (depth > crushingStepDepth) {
        pendingCrushDepth += depth - crushingStepDepth;
        crushingStepDepth = depth;
    }
    crushingImpact.Impulse = std::max(crushingImpact.Impulse, impulse);
    crushingImpact.SourceName = source.GetName();
    crushingImpact.SourceRadius = std::max(crushingImpact.SourceRadius, source.RadiusMultiplier());
    crushingImpact.TotalContacts += collision.ContactCount();
    const ob::Quaternion toLocal = DamageNormalToLocal();
    for (const ob::ContactPoint& contact : collision.contacts) {
        const ob::Vector3 localPoint = DamageLocalContact(contact);
        const ob::Vector3 localNormal = toLocal * contact.normal;
        bool near = false;
        // Unlike the impact batches, merging here requires matching normals for every kind of
        // source.
        for (int i = 0; i < crushingImpact.Count && !near; ++i) {
            const size_t k = static_cast<size_t>(i);
            near = glm::length2(crushingImpact.Points[k] - localPoint) < CrushMergeDistanceSquared &&
                   glm::dot(crushingImpact.Normals[k], localNormal) > MergeNormalDot;
        }
        // The receiving name follows the last stored point that has a collider; merged or surplus
        // contacts leave it unchanged.
        if (!near && crushingImpact.Count < MaximumPoints) {
            crushingImpact.Points[static_cast<size_t>(crushingImpact.Count)] = localPoint;
            crushingImpact.Normals[static_cast<size_t>(crushingImpact.Count)] = localNormal;
            ++crushingImpact.Count;
            if (contact.thisCollider != nullptr) {
                crushingImpact.ReceivingCollider = contact.thisCollider->GetName();
            }
        }
    }
}
