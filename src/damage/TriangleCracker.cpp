#include "damage/TriangleCracker.h"

#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"

void TriangleCracker::Awake() { owner = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true); }

void TriangleCracker::OnCollisionEnter(const ob::Collision& collision) {
    // A replayed car shows its recorded glass; live hits must not break it.
    if (burst || (owner && owner->ReplayDepth > 0)) {
        return;
    }
    if (glm::length(collision.impulse) > BreakImpulse) {
        Burst(collision.impulse);
    }
}

void TriangleCracker::Burst(const ob::Vector3& impulse) {
    burst = true;
    const float length = glm::length(impulse);
    const ob::Vector3 push = length > NoDirectionLength ? impulse * (-ShardPush / length) : ob::Vector3(0.0f);
    ob::Random& source = random != nullptr ? *random : ob::Random::Global();
    Tavik_CarControllerV3* car = owner.Get();
    for (const ob::Ref<ob::Rigidbody>& part : Parts) {
        ob::Rigidbody* shard = part.Get();
        if (shard == nullptr) {
            continue;
        }
        ob::GameObject* piece = shard->GetGameObject();
        piece->GetTransform()->SetParent(nullptr, true);
        piece->SetActive(true);
        shard->AddForce(push, ob::ForceMode::Impulse);
        const float x = source.Range(-ShardSpin, ShardSpin);
        const float y = source.Range(-ShardSpin, ShardSpin);
        const float z = source.Range(-ShardSpin, ShardSpin);
        shard->AddTorque(ob::Vector3(x, y, z), ob::ForceMode::Impulse);
        auto* lifetime = piece->GetComponent<WaitingDestroy>();
        if (lifetime == nullptr) {
            lifetime = piece->AddComponent<WaitingDestroy>();
        }
        lifetime->DestroyDetachedPart(car);
    }
    RemovePane();
}

void TriangleCracker::RemovePane() {
    ob::GameObject* pane = GetGameObject();
    // Off at once, so the next physics step of this frame no longer meets the pane.
    pane->SetActive(false);
    if (Tavik_ReplayHooks::Retained(*pane) && Tavik_ReplayHooks::DeferDestroy(*pane)) {
        return;
    }
    ob::Destroy(pane);
}
