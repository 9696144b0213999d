#pragma once

#include "platform/core/Layers.h"
#include "platform/core/Math.h"
#include "platform/physics/PhysicsTypes.h"

#include <cmath>
#include <span>
#include <vector>

namespace ob {

class Collider;
class PhysicsWorld;

// The game-facing calls of the physics world of the running engine (made on first use). Queries
// take a layer mask (a collider answers when its object's layer is in it) and a trigger choice;
// they see pending collider changes, and transforms moved since the last step only when
// AutoSyncTransforms is on (else after SyncTransforms or the next step). Directions need not be unit
// length; a zero or non-finite direction or origin finds nothing (with a log line). An infinite
// maxDistance is taken as 100 km. Hits carry handles; collider lists are valid until objects are
// destroyed (do not keep them across frames).
namespace Physics {

// The physics module of the running engine, added to it on first use (PhysicsWorld.h).
PhysicsWorld& World();

// Registers the physics components by type name (Rigidbody, BoxCollider, SphereCollider,
// CapsuleCollider, MeshCollider, FixedJoint, CharacterJoint, ConfigurableJoint) with their plain
// settings as fields (through their setters), so that scene files can create them. Meshes, materials
// and the joints' springs and drives are left to code.
void RegisterComponents();

// ---- world settings ----
Vector3 GetGravity();
void SetGravity(const Vector3& metresPerSecondSquared);
// The 32×32 matrix of layers that collide (all of them by default); affects contacts and triggers,
// not queries.
void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
bool GetIgnoreLayerCollision(int layerA, int layerB);
// Two particular colliders never touch (until undone); kept while they are disabled.
void IgnoreCollision(Collider* a, Collider* b, bool ignore = true);
bool GetIgnoreCollision(const Collider* a, const Collider* b);
// Whether queries report triggers when they ask for QueryTriggerInteraction::UseGlobal (default yes).
bool QueriesHitTriggers();
void SetQueriesHitTriggers(bool value);
// Whether every query first syncs transforms moved by code (default no).
bool AutoSyncTransforms();
void SetAutoSyncTransforms(bool value);
// Pushes transforms moved by code into the simulation now.
void SyncTransforms();
SimulationMode GetSimulationMode();
void SetSimulationMode(SimulationMode mode);
// One step of `deltaSeconds` with callbacks; only in SimulationMode::Script (logged otherwise).
void Simulate(float deltaSeconds);
// Relative speed (m/s) under which contacts do not bounce (default 0.2).
float GetBounceThreshold();
void SetBounceThreshold(float metresPerSecond);
// Fraction of a fixed step elapsed since the last one, for Rigidbody::GetRenderPose.
float InterpolationAlpha();

// ---- rays ----
bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = INFINITY,
             LayerMask mask = DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance = INFINITY,
             LayerMask mask = DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// One hit per collider, nearest first.
std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance = INFINITY,
                                   LayerMask mask = DefaultRaycastLayers,
                                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// Fills `results` with the nearest hits (one per collider) and returns how many; no allocation once warm.
int RaycastNonAlloc(const Vector3& origin, const Vector3& direction, std::span<RaycastHit> results,
                    float maxDistance = INFINITY, LayerMask mask = DefaultRaycastLayers,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

// ---- sweeps (colliders the shape overlaps where it starts may be missed) ----
bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                float maxDistance = INFINITY, LayerMask mask = DefaultRaycastLayers,
                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> SphereCastAll(const Vector3& origin, float radius, const Vector3& direction,
                                      float maxDistance = INFINITY, LayerMask mask = DefaultRaycastLayers,
                                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
int SphereCastNonAlloc(const Vector3& origin, float radius, const Vector3& direction, std::span<RaycastHit> results,
                       float maxDistance = INFINITY, LayerMask mask = DefaultRaycastLayers,
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
// A capsule between the centres of its two caps.
bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction, RaycastHit& hit,
                 float maxDistance = INFINITY, LayerMask mask = DefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> CapsuleCastAll(const Vector3& point1, const Vector3& point2, float radius,
                                       const Vector3& direction, float maxDistance = INFINITY,
                                       LayerMask mask = DefaultRaycastLayers,
                                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool BoxCast(const Vector3& center, const Vector3& halfExtents, const Vector3& direction, RaycastHit& hit,
             const Quaternion& orientation = Quat::Identity(), float maxDistance = INFINITY,
             LayerMask mask = DefaultRaycastLayers,
             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<RaycastHit> BoxCastAll(const Vector3& center, const Vector3& halfExtents, const Vector3& direction,
                                   const Quaternion& orientation = Quat::Identity(), float maxDistance = INFINITY,
                                   LayerMask mask = DefaultRaycastLayers,
                                   QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

// ---- overlaps (every collider touching or inside the shape, once each) ----
std::vector<Collider*> OverlapSphere(const Vector3& position, float radius, LayerMask mask = LayerMask::Everything(),
                                     QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
int OverlapSphereNonAlloc(const Vector3& position, float radius, std::span<Collider*> results,
                          LayerMask mask = LayerMask::Everything(),
                          QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<Collider*> OverlapBox(const Vector3& center, const Vector3& halfExtents,
                                  const Quaternion& orientation = Quat::Identity(),
                                  LayerMask mask = LayerMask::Everything(),
                                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
int OverlapBoxNonAlloc(const Vector3& center, const Vector3& halfExtents, std::span<Collider*> results,
                       const Quaternion& orientation = Quat::Identity(), LayerMask mask = LayerMask::Everything(),
                       QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
std::vector<Collider*> OverlapCapsule(const Vector3& point0, const Vector3& point1, float radius,
                                      LayerMask mask = LayerMask::Everything(),
                                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
int OverlapCapsuleNonAlloc(const Vector3& point0, const Vector3& point1, float radius, std::span<Collider*> results,
                           LayerMask mask = LayerMask::Everything(),
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool CheckSphere(const Vector3& position, float radius, LayerMask mask = DefaultRaycastLayers,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
bool CheckBox(const Vector3& center, const Vector3& halfExtents, const Quaternion& orientation = Quat::Identity(),
              LayerMask mask = DefaultRaycastLayers,
              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

// ---- pairs of shapes ----
// The point of `collider`, placed at position/rotation instead of where it is, nearest to `point`.
Vector3 ClosestPoint(const Vector3& point, const Collider& collider, const Vector3& position,
                     const Quaternion& rotation);
// Whether a at poseA and b at poseB overlap; if so, the unit direction to move a along and the
// distance (m) that separates them.
bool ComputePenetration(const Collider& colliderA, const Vector3& positionA, const Quaternion& rotationA,
                        const Collider& colliderB, const Vector3& positionB, const Quaternion& rotationB,
                        Vector3& direction, float& distance);

} // namespace Physics
} // namespace ob
