// Wheel damage of the car: anchors that carry wheels with the dented body, impacts and landings that
// bend wheels and wear their mounts, and the tearing off of a wheel whose mount gave way.
#include "damage/Tavik_CarDamage.h"

#include "core/GameState.h"
#include "damage/Tavik_DetachablePart.h"
#include "damage/VehicleImpactMath.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>
#include <cmath>

namespace {

using WheelDamageMode = Tavik_CarControllerV3::WheelDamage;

// Squared lengths sort in the same order as lengths, so the nearest-point comparisons below can do
// without the square root.
float LengthSquared(const ob::Vector3& v) { return glm::dot(v, v); }

} // namespace

// Returns the weights of a, b and c for the point of the triangle nearest to p; they sum to 1. It
// first projects p onto the plane and keeps that point if it falls inside, else it takes the best
// point on the three edges. With a at the origin, b at (1,0,0), c at (0,1,0) and p at
// (0.25,0.25,1), den is 1 and v and w are 0.25, giving (0.5, 0.25, 0.25).
ob::Vector3 Tavik_CarDamage::ClosestTriangleWeights(const ob::Vector3& p, const ob::Vector3& a, const ob::Vector3& b,
                                                    const ob::Vector3& c) {
    const ob::Vector3 ab = b - a;
    const ob::Vector3 ac = c - a;
    const ob::Vector3 ap = p - a;
    const float d00 = glm::dot(ab, ab);
    const float d11 = glm::dot(ac, ac);
    const float d01 = glm::dot(ab, ac);
    const float d20 = glm::dot(ap, ab);
    const float d21 = glm::dot(ap, ac);
    // The squared length of the cross product of ab and ac. It nears zero when the corners lie on
    // one line, and dividing by it would then give huge or undefined weights, so such triangles go
    // straight to the edge search.
    const float den = d00 * d11 - d01 * d01;
    if (den > DegenerateTriangle) {
        const float v = (d20 * d11 - d01 * d21) / den;
        const float w = (d00 * d21 - d20 * d01) / den;
        if (v >= 0.0f && w >= 0.0f && v + w <= 1.0f) {
            return {1.0f - v - w, v, w};
        }
    }
    // Outside the triangle, or no inside at all: the nearest point lies on an edge.
    const float tab = d00 > 0.0f ? ob::Mathf::Clamp01(d20 / d00) : 0.0f;
    // An edge of zero length takes parameter 0, its first corner, instead of dividing zero by
    // zero. Clamping keeps the point on the edge: an unclamped 1.4 becomes 1, the far corner.
    const float tac = d11 > 0.0f ? ob::Mathf::Clamp01(d21 / d11) : 0.0f;
    const ob::Vector3 bc = c - b;
    const float dbc = glm::dot(bc, bc);
    const float tbc = dbc > 0.0f ? ob::Mathf::Clamp01(glm::dot(p - b, bc) / dbc) : 0.0f;
    const float onAb = LengthSquared(p - (a + ab * tab));
    const float onAc = LengthSquared(p - (a + ac * tac));
    const float onBc = LengthSquared(p - (b + bc * tbc));
    // Ties go to the earlier edge, so a point nearest to a shared corner still gets one definite
    // answer.
    if (onAb <= onAc && onAb <= onBc) {
        return {1.0f - tab, tab, 0.0f};
    }
    if (onAc <= onBc) {
        return {1.0f - tac, 0.0f, tac};
    }
    return {0.0f, 1.0f - tbc, tbc};
}

// Binds each wheel to the nearest triangle of the car's fixed body meshes. It measures against the
// Original vertices, so the anchor describes the undented shape and UpdateWheelBodyAnchors can
// later read the dent as a difference from it. Wheels and vertices are compared in world space at
// the same moment, so it does not matter where the car stands.
void Tavik_CarDamage::InitializeWheelBodyAnchors() {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr || !meshes) {
        return;
    }
    wheelBodyAnchors.clear();
    for (Tavik_WheelCollider* wheel : car->GetGameObject()->GetComponentsInChildren<Tavik_WheelCollider>(true)) {
        WheelBodyAnchor anchor;
        Plorin::Rotal::RotalCollider* collider = wheel->wheelCollider();
        if (collider != nullptr) {
            anchor.Wheel = wheel;
            anchor.Position = wheel->GetTransform()->TransformPoint(collider->center);
            // The search radius is the wheel's diameter but at least WheelAnchorMinimumReach. Its
            // square is the first distance to beat and shrinks with each nearer triangle; for a
            // radius of 0.4 that is 0.8, so 0.64 unless the minimum is larger. A wheel with
            // nothing that close gets no triangle.
            const float reach = std::max(2.0f * collider->radius(), WheelAnchorMinimumReach);
            anchor.DistanceSquared = reach * reach;
        }
        // A wheel without a collider still adds an entry, but its Wheel is unset, and the search
        // below and the update both pass over it.
        wheelBodyAnchors.push_back(anchor);
    }
    ob::Rigidbody* body = car->rigid.Get();
    // The anchor stores this index, not a pointer, so it holds only while damageGeometry keeps its
    // order. After a change there the anchors have to be built again.
    for (size_t g = 0; g < meshes->damageGeometry.size(); ++g) {
        const DamageGeometry& geometry = *meshes->damageGeometry[g];
        ob::Transform* transform = geometry.Transform.Get();
        ob::Renderer* renderer = geometry.Renderer.Get();
        // A door or bonnet may come off: a wheel bound to it would follow the debris.
        if (!geometry.Filter || geometry.Part || renderer == nullptr || !renderer->IsEnabled() ||
            transform == nullptr || !geometry.Mesh || transform->GetGameObject()->CompareTag("DashboardObj") ||
            IsWheelGeometry(*transform) || body == nullptr ||
            transform->GetGameObject()->GetComponentInParent<ob::Rigidbody>(true) != body) {
            continue;
        }
        // Each mesh is taken to world space once, before the triangle loop, because its vertices
        // are shared by many triangles and tested against every wheel.
        std::vector<ob::Vector3> world(geometry.Original.size());
        for (size_t i = 0; i < world.size(); ++i) {
            world[i] = transform->TransformPoint(geometry.Original[i]);
        }
        for (int sub = 0; sub < geometry.Mesh->SubMeshCount(); ++sub) {
            if (geometry.Mesh->GetTopology(sub) != ob::MeshTopology::Triangles) {
                continue;
            }
            const std::vector<uint32_t>& indices = geometry.Mesh->GetIndices(sub);
            // The t + 2 bound drops an incomplete triple at the end of the list, and triangles
            // with an index past the vertex array are skipped.
            for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                const uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
                if (ia >= world.size() || ib >= world.size() || ic >= world.size()) {
                    continue;
                }
                for (WheelBodyAnchor& anchor : wheelBodyAnchors) {
                    if (!anchor.Wheel) {
                        continue;
                    }
                    const ob::Vector3 w = ClosestTriangleWeights(anchor.Position, world[ia], world[ib], world[ic]);
                    const ob::Vector3 nearest = world[ia] * w.x + world[ib] * w.y + world[ic] * w.z;
                    const float d = LengthSquared(anchor.Position - nearest);
                    // The strict comparison keeps the first of several equally near triangles, so
                    // the same meshes in the same order give the same anchors.
                    if (d < anchor.DistanceSquared) {
                        anchor.Geometry = static_cast<int32_t>(g);
                        anchor.A = static_cast<int32_t>(ia);
                        anchor.B = static_cast<int32_t>(ib);
                        anchor.C = static_cast<int32_t>(ic);
                        anchor.Weights = w;
                        anchor.DistanceSquared = d;
                    }
                }
            }
        }
    }
}

// Moves wheels along with the body around them. The displacement of the anchor triangle's corners
// is blended with the stored weights, handed to the wheel in car space and, in realistic mode,
// compared with the crush limit that tears the wheel off.
void Tavik_CarDamage::UpdateWheelBodyAnchors() {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr || !meshes) {
        return;
    }
    for (const WheelBodyAnchor& anchor : wheelBodyAnchors) {
        Tavik_WheelCollider* wheel = anchor.Wheel.Get();
        if (wheel == nullptr || !wheel->GetGameObject()->ActiveInHierarchy() || anchor.Geometry < 0 ||
            static_cast<size_t>(anchor.Geometry) >= meshes->damageGeometry.size()) {
            continue;
        }
        const DamageGeometry& geometry = *meshes->damageGeometry[static_cast<size_t>(anchor.Geometry)];
        ob::Transform* transform = geometry.Transform.Get();
        // Geometry that is not Dirty has no new dent to pass on, so the wheel keeps the
        // deformation it was last given.
        if (!geometry.Dirty || transform == nullptr) {
            continue;
        }
        ob::Vector3 offset(0.0f);
        const int32_t corners[3] = {anchor.A, anchor.B, anchor.C};
        for (int k = 0; k < 3; ++k) {
            const size_t v = static_cast<size_t>(corners[k]);
            if (v < geometry.Vertices.size() && v < geometry.Original.size()) {
                // Blends displacements rather than positions, so an undented triangle gives
                // exactly zero. With weights 0.5, 0.25 and 0.25 and only corner A pushed in by
                // 0.1, the offset is 0.05.
                offset += anchor.Weights[k] * (geometry.Vertices[v] - geometry.Original[v]);
            }
        }
        // Goes from mesh space to world space, where the length can be compared with the crush
        // limit, and then into the car's space for the wheel.
        offset = transform->TransformVector(offset);
        wheel->SetBodyDeformation(GetTransform()->InverseTransformVector(offset));
        Plorin::Rotal::RotalCollider* collider = wheel->wheelCollider();
        if (!car->repairNow && car->wheelDamage == WheelDamageMode::Realistic && GameState::Settings().WheelDamage &&
            collider != nullptr) {
            // The limit grows with the wheel radius but stays between WheelCrushMinimum and
            // WheelCrushMaximum, so very small and very large wheels keep a sensible margin.
            const float limit = std::clamp(WheelCrushRadii * collider->radius(), WheelCrushMinimum, WheelCrushMaximum);
            // The loose copy and its body are checked here as well as in DetachWheel. Otherwise
            // heal would drop to zero for a wheel that DetachWheel then leaves on the car.
            if (glm::length(offset) >= limit && wheel->clonedWheel && wheel->rigidDam) {
                wheel->heal = 0.0f;
                // Zero damage means zero sideways kick: a crushed wheel drops off with the motion
                // of the car alone.
                DetachWheel(*wheel, 0.0f);
            }
        }
    }
}

// Spreads one impact over the wheels near its contact points. Every mode but Off bends camber and
// toe, Visual stops there, and the others also wear the mount through heal; only Realistic can
// tear the wheel off.
void Tavik_CarDamage::DamageImpactWheels(const ImpactBatch& batch, float deltaVelocity, float radius, float scale) {
    Tavik_CarControllerV3* car = Car();
    if (car == nullptr || car->wheelDamage == WheelDamageMode::Off) {
        return;
    }
    const float reach = std::max(wheelDamageRadius, radius);
    const int count = std::clamp(batch.Count, 0, MaximumPoints);
    // The wheels may come off below; the list is the car's own and does not change meanwhile.
    for (const ob::Ref<Tavik_WheelCollider>& entry : car->allWheelColliders) {
        Tavik_WheelCollider* wheel = entry.Get();
        if (wheel == nullptr || !wheel->GetGameObject()->ActiveInHierarchy()) {
            continue;
        }
        const ob::Vector3 position = wheel->GetTransform()->GetPosition();
        // The strongest single point decides, not the sum, so a contact reported with many points
        // does not bend a wheel more than the same hit reported with one.
        float influence = 0.0f;
        ob::Vector3 direction(0.0f);
        for (int j = 0; j < count; ++j) {
            const size_t k = static_cast<size_t>(j);
            const float f = VehicleImpactMath::Falloff(glm::length(position - batch.WorldPoints[k]), reach);
            if (f > influence) {
                influence = f;
                direction = batch.WorldNormals[k];
            }
        }
        // Bend follows the square of the velocity change: a hit at twice the speed bends four
        // times as much.
        const float bend = deltaVelocity * deltaVelocity * influence * scale * WheelBendShare;
        if (bend <= 0.0f) {
            continue;
        }
        const ob::Vector3 local = GetTransform()->InverseTransformDirection(direction);
        // The sideways part of the contact normal bends camber and the lengthwise part bends toe.
        // Bends add up over impacts, and the clamp stops them at the limit in either direction.
        wheel->damagedCamber = std::clamp(wheel->damagedCamber + bend * local.x * CamberPerImpact,
                                          -DamagedAlignmentLimit, DamagedAlignmentLimit);
        wheel->damagedToe = std::clamp(wheel->damagedToe + bend * local.z * ToePerImpact, -DamagedAlignmentLimit,
                                       DamagedAlignmentLimit);
        if (car->wheelDamage == WheelDamageMode::Visual) {
            continue;
        }
        // The root makes the square of this value equal to influence times scale times the squared
        // velocity change, in line with the bend above. An influence of 0.25 at scale 1 turns 8
        // m/s into 4.
        const float wheelDeltaVelocity = std::sqrt(influence * scale) * deltaVelocity;
        wheel->heal = std::max(wheel->heal - VehicleImpactMath::WheelMountDamage(wheelDeltaVelocity), 0.0f);
        // A worn-out mount is not enough: this impact must itself reach the threshold, so a light
        // tap does not drop a wheel whose heal is already zero.
        if (car->wheelDamage == WheelDamageMode::Realistic &&
            wheelDeltaVelocity >= VehicleImpactMath::WheelDetachThreshold && wheel->heal <= 0.0f) {
            DetachWheel(*wheel, wheelDeltaVelocity);
        }
    }
}

// Turns a wheel's ground contact into a load, which may shake nearby parts, wear the mount and
// tear the wheel off. peakLoad belongs to the caller and goes by reference to RegisterWheelLoad,
// so it has to be kept between calls for the same wheel.
void Tavik_CarDamage::ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                                        const ob::Vector3& incomingVelocity, float& peakLoad) {
    Tavik_CarControllerV3* car = Car();
    ob::Collider* ground = hit.collider.Get();
    if (car == nullptr || !car->useDamage || !car->rigid || ground == nullptr) {
        return;
    }
    ob::Vector3 groundVelocity(0.0f);
    if (ob::Rigidbody* groundBody = ground->GetAttachedRigidbody()) {
        groundVelocity = groundBody->GetPointVelocity(hit.point);
    }
    // Closing speed along the ground normal, relative to the ground's own motion. Falling at 5 m/s
    // onto level, still ground gives 5; moving away gives 0.
    const float approach = std::max(-glm::dot(incomingVelocity - groundVelocity, hit.normal), 0.0f);
    Plorin::Rotal::RotalCollider* collider = wheel.wheelCollider();
    float mass = collider != nullptr ? collider->sprungMass : 0.0f;
    // Without a usable sprung mass the wheel takes an even share of the car: 1200 kg on four
    // wheels is 300 kg each. The lower bound of 1 avoids dividing by zero when the list is empty.
    if (mass <= 0.0f) {
        mass = car->rigid->GetMass() / static_cast<float>(std::max<size_t>(car->allWheelColliders.size(), 1));
    }
    const float setting = VehicleImpactMath::PartDamageSettingScale(GameState::Settings().DamageMultiplier);
    const float load =
        VehicleImpactMath::DeltaVelocity(hit.force * ob::Time::FixedDeltaTime(), mass, approach) * std::sqrt(setting);
    float damage = 0.0f;
    if (!VehicleImpactMath::RegisterWheelLoad(load, peakLoad, damage)) {
        return;
    }
    // This comes before the wheel damage settings are checked, so doors are shaken even when
    // wheels cannot be damaged.
    if (load >= VehicleImpactMath::LatchShockThreshold) {
        // A hard landing jolts the doors and bonnet near the wheel through the body; a latch can give.
        ShakeDetachablePartsNear(hit.point, load, hit.normal);
    }
    if (!GameState::Settings().WheelDamage || car->wheelDamage != WheelDamageMode::Realistic || damage <= 0.0f) {
        return;
    }
    wheel.heal = std::max(wheel.heal - damage, 0.0f);
    const float breakSpeed = collider != nullptr ? collider->minimumBreakSpeed : 0.0f;
    // All three must hold for the same landing: no heal left, enough load, and a closing speed of
    // at least the collider's break speed. Without a collider that speed is 0 and the last test
    // passes.
    if (wheel.heal <= 0.0f && load >= VehicleImpactMath::WheelDetachThreshold && approach >= breakSpeed) {
        DetachWheel(wheel, load);
    }
}

// Passes the shock to linked parts with a strength that fades with distance. Parts already broken,
// inactive or using useOnlyThisMeshDam are left out, and ApplyAttachmentShock itself drops what
// arrives below its threshold.
void Tavik_CarDamage::ShakeDetachablePartsNear(const ob::Vector3& point, float load, const ob::Vector3& direction) {
    // A shock may loosen a linked part too, but never changes the list itself.
    for (const auto& entry : detachableParts) {
        Tavik_DetachablePart* part = entry.Get();
        if (part == nullptr || part->broken || !part->GetGameObject()->ActiveInHierarchy() ||
            part->useOnlyThisMeshDam) {
            continue;
        }
        const float f = VehicleImpactMath::Falloff(glm::distance(part->ImpactPosition(), point),
                                                   VehicleImpactMath::AttachmentRadius);
        if (f > 0.0f) {
            part->ApplyAttachmentShock(load * f, direction);
        }
    }
}

// Swaps the live wheel for its loose copy, which leaves with the car's motion. Switching off the
// wheel's object also guards against a second run: the ActiveSelf test then ends any later call.
void Tavik_CarDamage::DetachWheel(Tavik_WheelCollider& wheel, float howmuchDamage) {
    Tavik_CarControllerV3* car = Car();
    ob::GameObject* loose = wheel.clonedWheel.Get();
    ob::Rigidbody* looseBody = wheel.rigidDam.Get();
    // Without its loose copy the wheel stays on: tearing it off would make it vanish.
    if (car == nullptr || !wheel.GetGameObject()->ActiveSelf() || loose == nullptr || looseBody == nullptr) {
        return;
    }
    if (ob::Transform* model = wheel.wheelModel.Get()) {
        model->GetGameObject()->SetActive(false);
    }
    wheel.GetGameObject()->SetActive(false);
    loose->GetTransform()->SetParent(nullptr, true);
    loose->SetActive(true);
    if (ob::Rigidbody* body = car->rigid.Get()) {
        // The velocity at the wheel's own position includes the car's spin, so the copy starts as
        // the wheel was moving.
        looseBody->SetVelocity(body->GetPointVelocity(wheel.GetTransform()->GetPosition()));
        looseBody->SetAngularVelocity(body->GetAngularVelocity());
    }
    float kick = std::min(maximumDebrisSpeed, std::max(howmuchDamage, 0.0f) * debrisVelocityScale);
    // Wheels on the negative x side get the kick reversed, so debris flies away from the car on
    // both sides.
    if (GetTransform()->InverseTransformPoint(wheel.GetTransform()->GetPosition()).x < 0.0f) {
        kick = -kick;
    }
    // A velocity change ignores mass, so the cap in maximumDebrisSpeed holds for light and heavy
    // wheels alike.
    looseBody->AddForce(GetTransform()->Right() * kick, ob::ForceMode::VelocityChange);
    car->ESPBroken = true;
    WaitingDestroy* lifetime = loose->GetComponent<WaitingDestroy>();
    if (lifetime == nullptr) {
        lifetime = loose->AddComponent<WaitingDestroy>();
    }
    lifetime->DestroyDetachedPart(car);
}

void Tavik_CarDamage::UploadDamageGeometry() {
    if (!meshes) {
        return;
    }
    // Anchors look at the Dirty flags, so they run before the upload, while the flags are as the
    // dents left them.
    UpdateWheelBodyAnchors();
    meshes->UploadDamageGeometry();
}
