/*
 * Places one dummy per spot by casting a ray down to the ground layer and standing a copy of the
 * template on the hit. A missing template ends the work early, and a spot without ground is logged
 * and skipped.
 */
#include "content/CrashDummyRow.h"

#include "platform/core/GameObject.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/Physics.h"

#include <cmath>
#include <memory>

void CrashDummyRow::Start() {
    if (templatePath.empty() || !ob::Resources::Exists(templatePath)) {
        return;
    }
    std::shared_ptr<ob::Prefab> dummy = ob::Resources::Load<ob::Prefab>(templatePath);
    if (!dummy) {
        return;
    }
    for (const ob::Vector3& spot : spots) {
        ob::RaycastHit hit;
        const ob::Vector3 from = spot + ob::Vector3(0.0f, ProbeHeight, 0.0f);
        if (!ob::Physics::Raycast(from, {0.0f, -1.0f, 0.0f}, hit, ProbeHeight * 2.0f, ob::LayerMask::Of(groundLayer))) {
            ob::Log::Warning("CrashDummyRow", "no ground under the dummy spot at {}, {}", spot.x, spot.z);
            continue;
        }
        const ob::Vector3 up = glm::normalize(hit.normal);
        // Removes the part of `facing` that points along the normal. On flat ground with `facing`
        // straight up nothing is left, and the fallback gives (1,0,0) x (0,1,0) = (0,0,1).
        ob::Vector3 forward = facing - up * glm::dot(facing, up);
        if (glm::dot(forward, forward) < 1e-6f) {
            forward = glm::cross(ob::Vector3(1.0f, 0.0f, 0.0f), up); // facing straight along the normal
        }
        ob::GameObject* copy = ob::Instantiate(dummy->Root(), hit.point + up * SpawnClearance,
                                               ob::Quat::LookRotation(glm::normalize(forward), up), GetTransform());
        copy->SetName("CrashTestDummy");
    }
}
