/*
 * Checks when trigger volumes report Enter, Stay and Exit, and to which objects. Log is attached
 * to the objects of interest, Steps runs the world, and Count then tells how many calls an object
 * received, optionally from one named partner. Log has to come before the steps whose events are
 * counted.
 */
#include "PhysicsFixture.h"

namespace ob::test {
namespace {

class TriggerTest : public PhysicsTest {
protected:
    GameObject* Zone(const std::string& name, const Vector3& position, const Vector3& size = Vector3(2.0f),
                     Transform* parent = nullptr) {
        GameObject* go = GameObject::Create(name, parent);
        // Sets the world position even when there is a parent, so callers pass world coordinates
        // for child zones too.
        go->GetTransform()->SetPosition(position);
        auto* box = go->AddComponent<BoxCollider>();
        box->SetSize(size);
        box->SetIsTrigger(true);
        return go;
    }
};

TEST_F(TriggerTest, FallingBodyEntersAndLeavesAStaticTrigger) {
    Log(Zone("zone", {0, 2, 0}));
    Log(Ball("ball", {0, 5, 0}, 0.25f));
    // In 80 steps (1.2 s) the ball falls about 7 m, with no ground to stop it, and so passes right
    // through the zone between y = 3 and 1.
    Steps(80);
    for (const char* self : {"zone", "ball"}) {
        SCOPED_TRACE(self);
        EXPECT_EQ(Count("TriggerEnter", self), 1);
        EXPECT_EQ(Count("TriggerExit", self), 1);
        EXPECT_GT(Count("TriggerStay", self), 3);
    }
    EXPECT_EQ(Count("CollisionEnter", "ball"), 0);
}

TEST_F(TriggerTest, TriggerOnAChildOfAMovingBodyReportsToItsObjectAndTheBodys) {
    GameObject* cone = GameObject::Create("cone");
    cone->GetTransform()->SetPosition({6, 0, 0});
    cone->AddComponent<BoxCollider>();
    Log(cone);
    GameObject* car = Box("car", {0, 0, 0});
    car->GetComponent<Rigidbody>()->SetIsKinematic(true);
    GameObject* sensor = Zone("sensor", {2, 0, 0}, Vector3(1.0f), car->GetTransform());
    Log(car);
    Log(sensor);
    for (int i = 1; i <= 60; ++i) {
        // The car goes from x = 0 to 6. The sensor, 2 m ahead, meets the cone at a car position of
        // about 3 and leaves it at about 5, just as the car's own box arrives.
        car->GetComponent<Rigidbody>()->MovePosition({0.1f * i, 0, 0});
        Steps(1);
    }
    for (const char* self : {"sensor", "car", "cone"}) {
        SCOPED_TRACE(self);
        // The cone hears of the sensor's collider, not of the car that carries it.
        EXPECT_EQ(Count("TriggerEnter", self, self == std::string("cone") ? "sensor" : "cone"), 1);
        EXPECT_EQ(Count("TriggerExit", self, self == std::string("cone") ? "sensor" : "cone"), 1);
    }
    // The car itself reached the cone too: a kinematic contact with a static collider.
    EXPECT_EQ(Count("CollisionEnter", "car", "cone"), 1);
}

TEST_F(TriggerTest, TriggerPairsNeedABodyOnOneSide) {
    Log(Zone("still a", {0, 0, 0}));
    Log(Zone("still b", {0.5f, 0, 0}));
    GameObject* carrier = GameObject::Create("carrier");
    carrier->GetTransform()->SetPosition({0, 0, 1});
    carrier->AddComponent<Rigidbody>()->SetIsKinematic(true);
    // Spans z = 0.5 to 1.5 and so overlaps both still zones, which reach to z = 1.
    Log(Zone("carried", {0, 0, 1}, Vector3(1.0f), carrier->GetTransform()));
    Steps(3);
    EXPECT_EQ(Count("TriggerEnter", "still a", "still b"), 0);
    EXPECT_EQ(Count("TriggerEnter", "still a", "carried"), 1);
    EXPECT_EQ(Count("TriggerEnter", "carried", "still a"), 1);
    EXPECT_EQ(Count("TriggerEnter", "carried", "still b"), 1);
}

TEST_F(TriggerTest, ObjectsAlreadyInsideEnterOnTheNextStep) {
    Ground();
    GameObject* box = Box("box", {0, 0.5f, 0});
    Steps(5);
    // Put to sleep by hand, so that the zone is created around a body that is not moving.
    box->GetComponent<Rigidbody>()->Sleep();
    Steps(1);
    ASSERT_TRUE(box->GetComponent<Rigidbody>()->IsSleeping());
    Log(box);
    GameObject* zone = Zone("zone", {0, 0.5f, 0}, Vector3(3.0f));
    Log(zone);
    Steps(1);
    EXPECT_EQ(Count("TriggerEnter", "box", "zone"), 1);
    EXPECT_EQ(Count("TriggerEnter", "zone", "box"), 1);
    // Disabling the collider counts as leaving, and enabling it again as a new Enter, though
    // nothing has moved.
    zone->GetComponent<BoxCollider>()->SetEnabled(false);
    Steps(1);
    EXPECT_EQ(Count("TriggerExit", "box", "zone"), 1);
    zone->GetComponent<BoxCollider>()->SetEnabled(true);
    Steps(1);
    EXPECT_EQ(Count("TriggerEnter", "box", "zone"), 2);
    // A sleeping pair stays in without Stay calls.
    int stays = Count("TriggerStay", "box", "zone");
    Steps(5);
    EXPECT_EQ(Count("TriggerStay", "box", "zone"), stays);
    EXPECT_TRUE(box->GetComponent<Rigidbody>()->IsSleeping());
}

} // namespace
} // namespace ob::test
