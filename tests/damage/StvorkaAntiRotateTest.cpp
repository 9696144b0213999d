/*
 * Checks the guard that turns a loose bus door leaf and its partner back to zero angles when the
 * road is close below. The fixture links two leaves, puts the guard on the first, ticks once and
 * swings both open by 40 degrees. A case then sets the leaf's state, lays boxes under the guard's
 * ray and ticks again. The outcome is read from both leaves' angles and from the changes pending
 * in PhysicsTransformSync.
 */
#include "damage/StvorkaAntiRotate.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/Tavik_DetachablePart.h"

#include "core/PhysicsTransformSync.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int Ground = StvorkaAntiRotate::GroundLayer;
const ob::Vector3 Swung{0.0f, 40.0f, 0.0f};

// Two leaves of one bus door standing 1 m above whatever a case puts under them, both swung open.
class StvorkaAntiRotateTest : public ::testing::Test {
protected:
    ob::Engine engine;
    Tavik_DetachablePart* part = nullptr;
    Tavik_DetachablePart* otherPart = nullptr;
    StvorkaAntiRotate* guard = nullptr;

    // The link to the other leaf is set before the guard is added, because the guard finds its
    // partner through it. Swinging comes last, so tests start from open leaves whatever the first
    // tick did.
    void SetUp() override {
        RegisterDamageComponents();
        PhysicsTransformSync::ResetSession();
        ob::GameObject* leaf = ob::GameObject::Create("left leaf");
        ob::GameObject* other = ob::GameObject::Create("right leaf");
        leaf->GetTransform()->SetPosition({0.0f, 1.0f, 0.0f});
        other->GetTransform()->SetPosition({5.0f, 1.0f, 0.0f});
        part = leaf->AddComponent<Tavik_DetachablePart>();
        otherPart = other->AddComponent<Tavik_DetachablePart>();
        part->loosehOtherIfthis = {true, ob::Ref<Tavik_DetachablePart>(otherPart)};
        guard = leaf->AddComponent<StvorkaAntiRotate>();
        engine.Tick(ob::Time::FixedDeltaTime());
        Swing();
    }
    void Swing() {
        part->GetTransform()->SetLocalEulerAngles(Swung);
        otherPart->GetTransform()->SetLocalEulerAngles(Swung);
    }
    // A flat box whose top is `top` m high under the ray's start (0.2 m behind the leaf).
    ob::GameObject* Slab(const std::string& name, int layer, float top) {
        ob::GameObject* slab = ob::GameObject::Create(name);
        slab->SetLayer(layer);
        const ob::Vector3 below = part->GetTransform()->GetPosition() - part->GetTransform()->Forward() * 0.2f;
        // The box is 0.1 m thick and placed by its centre, so a top of 0 puts the centre at -0.05.
        // The spot follows the leaf's current heading, so the leaf must already be swung.
        slab->GetTransform()->SetPosition({below.x, top - 0.05f, below.z});
        slab->AddComponent<ob::BoxCollider>()->SetSize({0.6f, 0.1f, 0.6f});
        return slab;
    }
    bool Snapped() const {
        return glm::length(part->GetTransform()->GetLocalEulerAngles()) < 1e-3f &&
               glm::length(otherPart->GetTransform()->GetLocalEulerAngles()) < 1e-3f;
    }
};

TEST_F(StvorkaAntiRotateTest, TagsBothLeavesAndIsRegistered) {
    EXPECT_TRUE(part->GetGameObject()->CompareTag("DoorBus"));
    EXPECT_TRUE(otherPart->GetGameObject()->CompareTag("DoorBus"));
    EXPECT_EQ(guard->otherRotate.Get(), otherPart->GetGameObject());
    const auto* info = ob::ComponentRegistry::Find("StvorkaAntiRotate");
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->FindField("raycastDistance"), nullptr);
    EXPECT_FLOAT_EQ(guard->raycastDistance, 1.2f);
}

TEST_F(StvorkaAntiRotateTest, SnapsBackOnlyALooseLeafAboutToMeetTheGround) {
    struct Case {
        const char* name;
        bool loosed;
        bool broken;
        int layer;       // of the slab under the leaf
        const char* tag; // of the slab
        float top;       // m, height of the slab's top (the leaf's origin is at 1 m)
        bool snaps;
    };
    // The ray is 1.2 m long and starts at the leaf's height of 1 m, so it reaches down to -0.2 m:
    // a top at 0 is met, one at -0.5 is missed.
    const Case cases[] = {
        {"loose over the road", true, false, Ground, "Untagged", 0.0f, true},
        {"firmly attached", false, false, Ground, "Untagged", 0.0f, false},
        {"already broken off", true, true, Ground, "Untagged", 0.0f, false},
        {"over another bus's leaf", true, false, Ground, "DoorBus", 0.0f, false},
        {"over something not the road", true, false, 0, "Untagged", 0.0f, false},
        {"road beyond the ray", true, false, Ground, "Untagged", -0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that snapped left both leaves at zero; without opening them again, Snapped would
        // hold with no work by the guard.
        Swing();
        part->loosed = c.loosed;
        part->broken = c.broken;
        ob::GameObject* slab = Slab(c.name, c.layer, c.top);
        slab->SetTag(c.tag);
        // Swinging the leaves and making the slab may have noted changes of their own, which would
        // hide what the tick adds.
        PhysicsTransformSync::ResetSession();
        engine.Tick(ob::Time::FixedDeltaTime());
        EXPECT_EQ(Snapped(), c.snaps);
        EXPECT_EQ(PhysicsTransformSync::HasPendingChanges(), c.snaps) << "moved leaves must reach physics";
        ob::DestroyImmediate(slab);
    }
}

TEST_F(StvorkaAntiRotateTest, LooksThroughOtherLayersAndNeverAtItsOwnDoor) {
    part->loosed = true;
    // The paired leaf itself lying on the ground layer under the ray is no road.
    otherPart->GetTransform()->SetPosition(part->GetTransform()->GetPosition() -
                                           part->GetTransform()->Forward() * 0.2f - ob::Vector3(0.0f, 0.6f, 0.0f));
    // The lowered leaf's box has its top at 0.45 m, 0.55 m below the ray's start, so distance is
    // not what rules it out.
    otherPart->GetGameObject()->SetLayer(Ground);
    otherPart->GetGameObject()->AddComponent<ob::BoxCollider>()->SetSize({0.3f, 0.1f, 0.3f});
    otherPart->GetTransform()->SetLocalEulerAngles(Swung);
    engine.Tick(ob::Time::FixedDeltaTime());
    EXPECT_FALSE(Snapped());
    ob::DestroyImmediate(otherPart->GetGameObject()->GetComponent<ob::BoxCollider>());

    // Something on another layer above the road does not hide it.
    Slab("kerb", 0, 0.8f);
    // The kerb's top is 0.2 m below the ray's start and the road's 1 m, so a ray that took the
    // nearest collider of whatever layer would stop at the kerb.
    Slab("road", Ground, 0.0f);
    engine.Tick(ob::Time::FixedDeltaTime());
    EXPECT_TRUE(Snapped());
}

} // namespace
