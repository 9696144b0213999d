/*
 * Turns the contact points Bullet holds after a step into enter, stay and exit callbacks on
 * behaviours. GatherContacts reads the manifolds into a key-sorted list with one entry per
 * touching collider pair, and Deliver merges that list with the one kept from the step before to
 * tell new, lasting and ended contacts apart. DeliverPair then calls both sides of a pair, each
 * with its own view of the data. Gathering has to come before delivery, because both share the
 * pair lists and the point buffer. Callbacks may destroy objects, so handles are resolved again
 * before each call.
 */
#include "platform/core/Behaviour.h"
#include "platform/core/GameObject.h"
#include "platform/core/GuardedCall.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/JointBreakListener.h"
#include "platform/physics/PhysicsWorldInternal.h"

#include <algorithm>

namespace ob {

using namespace detail;

namespace {

// Unscoped so that a value converts to the plain int that DeliverPair takes.
enum EventKind { Enter = 0, Stay = 1, Exit = 2 };

// Appends without clearing, so lists of two objects can be joined. With activeOnly false, disabled
// behaviours are listed too, and the caller has to test them just before the call.
void AddReceivers(const GameObject* go, std::vector<Ref<Behaviour>>& out, bool activeOnly = true) {
    for (const auto& component : go->Components()) {
        if (auto* b = dynamic_cast<Behaviour*>(component.get());
            b != nullptr && (!activeOnly || b->IsActiveAndEnabled())) {
            out.emplace_back(b);
        }
    }
}

// A collider without a body counts as asleep, so a sleeping body resting on static ground makes
// the whole pair asleep and its stay callbacks stop. A kinematic body never counts as asleep here,
// whatever its activation state.
bool SideAsleep(const ColliderRecord& record) {
    if (record.body == nullptr) {
        return true;
    }
    return !record.body->kinematicInWorld && record.body->body->getActivationState() == ISLAND_SLEEPING;
}

} // namespace

// Deliver swaps the lists at its end, so between steps this counts the pairs of the last delivered
// step, triggers and sleeping pairs included.
size_t PhysicsWorld::TouchingPairCount() const { return previousPairs.size(); }

// Works in two passes: the first opens an entry whenever the pair changes along a manifold's
// points, the second sorts the entries by key and folds equal keys into one. Afterwards
// currentPairs holds unique, ascending keys, which the merge in Deliver relies on.
void PhysicsWorld::GatherContacts() {
    gatheredPairs.clear();
    pairPoints.clear();
    btDispatcher& bulletDispatcher = *world->getDispatcher();
    int manifolds = bulletDispatcher.getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = bulletDispatcher.getManifoldByIndexInternal(m);
        int count = manifold->getNumContacts();
        // A manifold nearly always holds one pair of colliders; a new pair starts a new entry.
        size_t open = SIZE_MAX;
        // The tags of the last point and what they resolved to: the points of a manifold mostly
        // share them.
        int lastTags[4] = {-1, -1, -1, -1};
        ColliderRecord* r0 = nullptr;
        ColliderRecord* r1 = nullptr;
        for (int k = 0; k < count; ++k) {
            const btManifoldPoint& p = manifold->getContactPoint(k);
            // Without the tag the index and part fields do not hold a slot and generation, so they
            // must not be resolved.
            if ((p.m_contactPointFlags & TaggedContactPoint) == 0) {
                continue;
            }
            // The records start as null, so even tags equal to the initial -1 values would only
            // skip the point.
            if (p.m_index0 != lastTags[0] || p.m_partId0 != lastTags[1] || p.m_index1 != lastTags[2] ||
                p.m_partId1 != lastTags[3]) {
                lastTags[0] = p.m_index0;
                lastTags[1] = p.m_partId0;
                lastTags[2] = p.m_index1;
                lastTags[3] = p.m_partId1;
                r0 = ResolveSlot(p.m_index0, p.m_partId0);
                r1 = ResolveSlot(p.m_index1, p.m_partId1);
            }
            if (r0 == nullptr || r1 == nullptr || r0 == r1 || r0->collider == nullptr || r1->collider == nullptr ||
                !r0->attached || !r1->attached) {
                continue;
            }
            // Triggers report real overlap; solid pairs report anything within their contact offsets.
            if ((r0->isTrigger || r1->isTrigger) && p.getDistance() > 0.0f) {
                continue;
            }
            // Ordering by serial gives a pair the same key whichever way round Bullet lists it.
            // With serials 7 and 4, swap is true, A is the collider with serial 4, and the key is
            // 4 in the high half and 7 in the low half.
            bool swap = r0->serial > r1->serial;
            ColliderRecord* a = swap ? r1 : r0;
            ColliderRecord* b = swap ? r0 : r1;
            uint64_t key = (static_cast<uint64_t>(a->serial) << 32) | b->serial;
            if (open == SIZE_MAX || gatheredPairs[open].key != key) {
                open = gatheredPairs.size();
                PairState& pair = gatheredPairs.emplace_back();
                pair.key = key;
                pair.recordA = a;
                pair.recordB = b;
                pair.a = a->collider;
                pair.b = b->collider;
                pair.bodyA = a->body != nullptr ? a->body->rb : nullptr;
                pair.bodyB = b->body != nullptr ? b->body->rb : nullptr;
                pair.trigger = a->isTrigger || b->isTrigger;
                pair.asleep = SideAsleep(*a) && SideAsleep(*b);
                pair.firstPoint = static_cast<uint32_t>(pairPoints.size());
                // Taken from the velocity stored before the step, since the solver has already
                // changed the current one by now. A side without a body counts as at rest.
                btVector3 va = a->body != nullptr ? a->body->preStepVelocity : btVector3(0, 0, 0);
                btVector3 vb = b->body != nullptr ? b->body->preStepVelocity : btVector3(0, 0, 0);
                pair.relativeVelocity = ToOb(vb - va);
            }
            PairState& pair = gatheredPairs[open];
            // Bullet's normal points from body 1 towards body 0; ours towards A.
            btVector3 normal = swap ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
            ContactPoint point;
            point.point = ToOb((p.m_positionWorldOnA + p.m_positionWorldOnB) * 0.5f);
            point.normal = ToOb(normal);
            point.separation = p.getDistance();
            point.impulse = p.getAppliedImpulse();
            pairPoints.push_back(point);
            ++pair.pointCount;
            // The normal points towards A, so the sum is the impulse that A received over its
            // points.
            pair.impulse += point.normal * point.impulse;
        }
    }
    // Key order for the Enter/Stay/Exit merge; manifold order (deterministic) among equal keys.
    pairOrder.resize(gatheredPairs.size());
    for (size_t i = 0; i < pairOrder.size(); ++i) {
        pairOrder[i] = static_cast<uint32_t>(i);
    }
    // Sorts indices rather than the larger entries. std::sort is not stable, so the index
    // comparison is what keeps equal keys in a repeatable order.
    std::sort(pairOrder.begin(), pairOrder.end(), [this](uint32_t x, uint32_t y) {
        const uint64_t kx = gatheredPairs[x].key;
        const uint64_t ky = gatheredPairs[y].key;
        return kx != ky ? kx < ky : x < y;
    });
    currentPairs.clear();
    for (uint32_t index : pairOrder) {
        const PairState& pair = gatheredPairs[index];
        if (currentPairs.empty() || currentPairs.back().key != pair.key) {
            currentPairs.push_back(pair);
            continue;
        }
        // The same pair in two manifolds: its points are made contiguous at the end.
        PairState& merged = currentPairs.back();
        // Both runs are copied to the end because other pairs' points may lie between them. With
        // two points at 0 and one at 5 in a buffer of six, the copies land at 6 to 8, firstPoint
        // becomes 6 and pointCount 3. The old points stay behind unused, so the indices of other
        // pairs remain valid.
        size_t first = pairPoints.size();
        for (uint32_t k = 0; k < merged.pointCount; ++k) {
            pairPoints.push_back(pairPoints[merged.firstPoint + k]);
        }
        for (uint32_t k = 0; k < pair.pointCount; ++k) {
            pairPoints.push_back(pairPoints[pair.firstPoint + k]);
        }
        merged.firstPoint = static_cast<uint32_t>(first);
        merged.pointCount += pair.pointCount;
        merged.impulse += pair.impulse;
        merged.asleep = merged.asleep && pair.asleep;
    }
}

// The collider's own behaviours come first, then those of its body's object when that is a
// different one. Disabled behaviours are kept in the list, because switching one on or off does
// not change the stamp; DeliverPair checks the state before each call.
const std::vector<Ref<Behaviour>>& PhysicsWorld::ReceiversOf(ColliderRecord& record) {
    // Components are only ever appended, so the count and the newest one's id change whenever a
    // behaviour could have come or gone: the cached list is rebuilt only then.
    auto stamp = [](const GameObject* go, uint64_t h) {
        const auto& components = go->Components();
        h = (h ^ components.size()) * 1099511628211ull;
        if (!components.empty()) {
            h = (h ^ components.back()->GetInstanceID()) * 1099511628211ull;
        }
        return h;
    };
    const GameObject* own = record.collider->GetGameObject();
    const GameObject* bodyObject =
        record.body != nullptr && record.body->rb != nullptr ? record.body->rb->GetGameObject() : nullptr;
    uint64_t h = stamp(own, 1469598103934665603ull);
    if (bodyObject != nullptr && bodyObject != own) {
        h = stamp(bodyObject, h ^ 0x9e3779b97f4a7c15ull);
    }
    // Keeps the stamp from being zero, the initial value of receiverStamp, so the first call for a
    // record fills its list.
    h |= 1u;
    if (h != record.receiverStamp) {
        record.receiverStamp = h;
        record.receivers.clear();
        AddReceivers(own, record.receivers, false);
        if (bodyObject != nullptr && bodyObject != own) {
            AddReceivers(bodyObject, record.receivers, false);
        }
    }
    return record.receivers;
}

// Broken joints are reported first, then the two sorted pair lists are walked side by side. With
// current keys 1 and 3 and previous keys 1 and 2, key 1 stays, key 2 exits and key 3 enters.
void PhysicsWorld::Deliver() {
    // While this is set, Flush applies nothing, so structural changes asked for by callbacks wait
    // until delivery is over.
    delivering = true;
    for (const BrokenJoint& broken : brokenJoints) {
        Joint* joint = broken.joint.Get();
        if (joint == nullptr) {
            continue;
        }
        // Listing the handles first lets a listener add or remove components without disturbing
        // the loop.
        receivers.clear();
        AddReceivers(joint->GetGameObject(), receivers);
        for (const Ref<Behaviour>& ref : receivers) {
            Behaviour* b = ref.Get();
            auto* listener = dynamic_cast<JointBreakListener*>(b);
            if (listener != nullptr && b->IsActiveAndEnabled()) {
                GuardedCall(*b, "OnJointBreak", [&] { listener->OnJointBreak(broken.value); });
            }
        }
        // Looked up again because a listener may already have destroyed the joint.
        if (Joint* still = broken.joint.Get()) {
            Destroy(still);
        }
    }
    brokenJoints.clear();

    size_t i = 0;
    size_t j = 0;
    while (i < currentPairs.size() || j < previousPairs.size()) {
        if (j == previousPairs.size() || (i < currentPairs.size() && currentPairs[i].key < previousPairs[j].key)) {
            DeliverPair(currentPairs[i++], Enter);
        } else if (i == currentPairs.size() || previousPairs[j].key < currentPairs[i].key) {
            DeliverPair(previousPairs[j++], Exit);
        } else {
            // A pair that switched between trigger and solid ends under its old kind and begins
            // under the new one, so a behaviour sees matching enter and exit callbacks.
            if (currentPairs[i].trigger != previousPairs[j].trigger) {
                DeliverPair(previousPairs[j], Exit);
                DeliverPair(currentPairs[i], Enter);
            } else if (!currentPairs[i].asleep) {
                DeliverPair(currentPairs[i], Stay);
            }
            ++i;
            ++j;
        }
    }
    // The record pointers and point indices in these entries are only good for this step. The exit
    // sent later uses just the handles, the trigger flag and the relative velocity.
    std::swap(previousPairs, currentPairs);
    delivering = false;
}

void PhysicsWorld::DeliverPair(const PairState& pair, int kind) {
    for (int side = 0; side < 2; ++side) {
        const Ref<Collider>& selfRef = side == 0 ? pair.a : pair.b;
        const Ref<Collider>& otherRef = side == 0 ? pair.b : pair.a;
        const Ref<Rigidbody>& selfBodyRef = side == 0 ? pair.bodyA : pair.bodyB;
        const Ref<Rigidbody>& otherBodyRef = side == 0 ? pair.bodyB : pair.bodyA;
        Collider* self = selfRef.Get();
        if (self == nullptr) {
            continue;
        }
        // Records are only valid for pairs found in this step; an Exit may outlive its records.
        ColliderRecord* record = kind == Exit ? nullptr : (side == 0 ? pair.recordA : pair.recordB);
        const std::vector<Ref<Behaviour>>* list = &receivers;
        // A record whose collider pointer no longer matches cannot supply the cached list, so the
        // receivers are collected from the live objects instead.
        if (record != nullptr && record->collider == self) {
            list = &ReceiversOf(*record);
        } else {
            receivers.clear();
            AddReceivers(self->GetGameObject(), receivers);
            if (Rigidbody* selfBody = selfBodyRef.Get();
                selfBody != nullptr && selfBody->GetGameObject() != self->GetGameObject()) {
                AddReceivers(selfBody->GetGameObject(), receivers);
            }
        }
        if (list->empty()) {
            continue;
        }
        if (pair.trigger) {
            for (const Ref<Behaviour>& ref : *list) {
                Behaviour* b = ref.Get();
                Collider* other = otherRef.Get();
                // Trigger callbacks take the other collider by reference, so the loop ends once
                // either collider is gone, even if an earlier receiver destroyed it.
                if (!selfRef || other == nullptr) {
                    break;
                }
                if (b == nullptr || !b->IsActiveAndEnabled()) {
                    continue;
                }
                if (kind == Enter) {
                    GuardedCall(*b, "OnTriggerEnter", [&] { b->OnTriggerEnter(*other); });
                } else if (kind == Stay) {
                    GuardedCall(*b, "OnTriggerStay", [&] { b->OnTriggerStay(*other); });
                } else {
                    GuardedCall(*b, "OnTriggerExit", [&] { b->OnTriggerExit(*other); });
                }
            }
            continue;
        }
        Collision collision;
        // Pair data is stored as A sees it. An impulse of (0, 5, 0) on A reaches B's behaviours as
        // (0, -5, 0), and the normals and relative velocity flip likewise.
        float sign = side == 0 ? 1.0f : -1.0f;
        // Rebuilt whenever a callback destroyed one side, so that no pointer outlives its object.
        auto build = [&] {
            collision.thisCollider = selfRef.Get();
            collision.collider = otherRef.Get();
            collision.thisRigidbody = selfBodyRef.Get();
            collision.rigidbody = otherBodyRef.Get();
            collision.impulse = kind == Exit ? Vector3(0.0f) : pair.impulse * sign;
            collision.relativeVelocity = pair.relativeVelocity * sign;
            viewPoints.clear();
            // The point buffer was refilled for the current step, so the indices of an ended pair
            // no longer refer to its own points.
            if (kind != Exit) {
                for (uint32_t k = 0; k < pair.pointCount; ++k) {
                    ContactPoint point = pairPoints[pair.firstPoint + k];
                    point.normal *= sign;
                    point.thisCollider = collision.thisCollider;
                    point.otherCollider = collision.collider;
                    viewPoints.push_back(point);
                }
            }
            // The span looks into a buffer that the next build reuses, so a behaviour that wants
            // the contacts after its callback must copy them.
            collision.contacts = std::span<const ContactPoint>(viewPoints.data(), viewPoints.size());
        };
        build();
        for (const Ref<Behaviour>& ref : *list) {
            if (!selfRef) {
                break;
            }
            // A destroyed object resolves to null and then differs from the pointer stored in the
            // collision. Unlike the trigger path, delivery goes on when the other collider is
            // gone, with a null collider in the rebuilt data.
            if (collision.collider != otherRef.Get() || collision.rigidbody != otherBodyRef.Get() ||
                collision.thisRigidbody != selfBodyRef.Get()) {
                build();
            }
            Behaviour* b = ref.Get();
            if (b == nullptr || !b->IsActiveAndEnabled()) {
                continue;
            }
            if (kind == Enter) {
                GuardedCall(*b, "OnCollisionEnter", [&] { b->OnCollisionEnter(collision); });
            } else if (kind == Stay) {
                GuardedCall(*b, "OnCollisionStay", [&] { b->OnCollisionStay(collision); });
            } else {
                GuardedCall(*b, "OnCollisionExit", [&] { b->OnCollisionExit(collision); });
            }
        }
    }
}

} // namespace ob
