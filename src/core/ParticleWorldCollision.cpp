/*
 * Answers each particle collision query with one physics ray cast over the stretch from `from` to
 * `to`; `hit` is written only when something was struck.
 */
#include "core/ParticleWorldCollision.h"

#include "platform/physics/Physics.h"
#include "platform/render/ParticleSystem.h"

namespace ob {

void ParticleWorldCollision::Install() {
    ParticleSystem::SetCollisionQuery(
        [](const Vector3& from, const Vector3& to, LayerMask mask, ParticleCollisionHit& hit) {
            const Vector3 path = to - from;
            const float length = glm::length(path);
            // Without this exit, equal end points would make `path / length` divide by zero.
            if (length <= 0.0f) {
                return false;
            }
            RaycastHit found;
            if (!Physics::Raycast(from, path / length, found, length, mask, QueryTriggerInteraction::Ignore)) {
                return false;
            }
            hit.point = found.point;
            hit.normal = found.normal;
            return true;
        });
}

} // namespace ob
