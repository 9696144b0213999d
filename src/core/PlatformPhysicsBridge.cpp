/*
 * Fills a fresh PhysicsBridge with calls into the engine's physics and hands it to Connect, which
 * drops whatever was connected before. setDefaultContactOffset stays empty, so callers must test
 * it first: calling an empty std::function throws.
 */
#include "core/PhysicsBridge.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

void PhysicsBridge::ConnectPlatformPhysics() {
    PhysicsBridge bridge;
    bridge.setContactOffsets = [](ob::GameObject& root, float offset) {
        for (ob::Collider* collider : root.GetComponentsInChildren<ob::Collider>(true)) {
            collider->SetContactOffset(offset);
        }
    };
    // Colliders are created with the game's offset already; there is no world-wide default to set.
    bridge.autoSyncTransforms = [] { return ob::Physics::AutoSyncTransforms(); };
    bridge.syncTransforms = [] { ob::Physics::SyncTransforms(); };
    bridge.placeBodies = [](ob::Transform& root) {
        for (ob::Rigidbody* body : root.GetGameObject()->GetComponentsInChildren<ob::Rigidbody>(true)) {
            // Reading each body's own transform, not `root`, keeps the parts' placement relative
            // to one another.
            body->SetPosition(body->GetTransform()->GetPosition());
            body->SetRotation(body->GetTransform()->GetRotation());
        }
    };
    Connect(std::move(bridge));
}
