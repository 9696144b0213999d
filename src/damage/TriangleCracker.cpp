#include "damage/TriangleCracker.h"

#include "damage/WaitingDestroy.h"

#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collision.h"
#include "platform/physics/Physics.h"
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
    // Applied as the impulses of one step, so that a burst inside the step's contact callbacks
    // still reaches the shards.
    const float step = ob::Time::FixedDeltaTime();
    const ob::Vector3 push =
        length > NoDirectionLength ? impulse * (-ShardPush * step / length) : ob::Vector3(0.0f);
    ob::Random& source = random != nullptr ? *random : ob::Random::Global();
    Tavik_CarControllerV3* car = owner.Get();
    std::vector<ob::Ref<ob::Rigidbody>> freed;
    std::vector<ob::Vector3> spins;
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
        freed.emplace_back(shard);
        spins.emplace_back(ob::Vector3(x, y, z) * step);
        auto* lifetime = piece->GetComponent<WaitingDestroy>();
        if (lifetime == nullptr) {
            lifetime = piece->AddComponent<WaitingDestroy>();
        }
        lifetime->DestroyDetachedPart(car);
    }
    if (!freed.empty()) {
        // Not the pane's own: the pane is gone before the frame ends.
        ob::Routines::Start(SpinShards(std::move(freed), std::move(spins)));
    }
    RemovePane();
}

ob::Routine TriangleCracker::SpinShards(std::vector<ob::Ref<ob::Rigidbody>> shards, std::vector<ob::Vector3> spins) {
    co_await ob::WaitEndOfFrame{};
    // Takes the woken shards into the world: only then does a shard turn with the inertia of its own
    // collider.
    ob::Physics::SyncTransforms();
    for (size_t i = 0; i < shards.size(); ++i) {
        if (ob::Rigidbody* shard = shards[i].Get()) {
            shard->AddTorque(spins[i], ob::ForceMode::Impulse);
        }
    }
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
