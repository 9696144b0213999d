/*
 * Exercises respawn volumes by calling RespawnMethod directly and, in the last test, through real
 * trigger contacts. A loose object, an occupant part or another car is destroyed, while a collider
 * of the player's car makes a replacement appear at the nearest respawn point and the old car go
 * away. That contact also raises blockspawn on every volume, which keeps the car's other colliders
 * from spawning again until the flag drops a moment later. Destruction is checked after a further
 * frame, through ob::Ref handles that turn false once their object is gone.
 */
#include "vehicle/RegistryFixture.h"

#include "environment/RespawnCol.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/VehicleSpawner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Role = Tavik_CarControllerV3::VehicleRole;

// The registry world with a one-car catalogue (the car a respawn spawns) and respawn volumes.
struct RespawnFixture : RegistryFixture {
    RespawnFixture() {
        // The catalogue comes from inline JSON with a single entry, which is why Template can take
        // index 0 without a check.
        ob::Resources::Register<Tavik_DemoVehicles>(std::string(Tavik_DemoVehicles::ResourcePath), [] {
            return Tavik_DemoVehicles::FromJson(R"({"TavikDemoVehicles": [{"carControllerPrefabPath": "TestSedan"}]})");
        });
    }

    static Tavik_CarControllerV3* Template() {
        return Tavik_DemoVehicles::Instance()->TavikDemoVehicles[0].GetCarController();
    }
    static Tavik_CarControllerV3* SpawnPlayer(const ob::Vector3& at, bool controllable = true) {
        return Tavik::SpawnTavik(Template(), at, ob::Quat::Identity(), true, controllable, true);
    }
    // A volume with respawn points at `points`, each turned by 90 degrees about the vertical.
    static RespawnCol* Volume(const std::vector<ob::Vector3>& points, const char* name = "Kill") {
        ob::GameObject* object = ob::GameObject::Create(name);
        // No collider is added, so the volume reacts only to direct RespawnMethod calls unless a
        // test gives it a trigger box. Empty `points` leave it with nowhere to send a car.
        auto* volume = object->AddComponent<RespawnCol>();
        for (const ob::Vector3& at : points) {
            ob::GameObject* point = ob::GameObject::Create("respawn");
            point->GetTransform()->SetPositionAndRotation(at, ob::Quat::Euler(0.0f, 90.0f, 0.0f));
            volume->SpawnPoints.emplace_back(point->GetTransform());
        }
        return volume;
    }
    static Tavik_CarControllerV3* Player() { return Tavik_SceneManager::Instance()->activePlayerVehicle.Get(); }
    // The one car of the scene other than `old` (a car spawned without control is no registered
    // player); null when there is none or more than one.
    static Tavik_CarControllerV3* OtherCar(const Tavik_CarControllerV3* old) {
        Tavik_CarControllerV3* found = nullptr;
        for (Tavik_CarControllerV3* car : ob::FindObjectsOfType<Tavik_CarControllerV3>()) {
            if (car != old) {
                // With `old` null no car is skipped, so the result is non-null only if the scene
                // holds exactly one car.
                if (found != nullptr) {
                    return nullptr;
                }
                found = car;
            }
        }
        return found;
    }
};

TEST(RespawnColTest, LooseObjectsOccupantPartsAndOtherCarsAreDestroyedAndThePlayerCarStays) {
    struct Case {
        const char* name;
        bool occupantPart, spawnedCar;
    };
    for (const Case& c :
         {Case{"loose object", false, false}, Case{"occupant part", true, false}, Case{"spawned car", false, true}}) {
        SCOPED_TRACE(c.name);
        RespawnFixture f;
        Tavik_CarControllerV3* player = RespawnFixture::SpawnPlayer({0.0f, 0.7f, 0.0f});
        RespawnCol* volume = f.Volume({{50.0f, 1.0f, 0.0f}});
        f.Frames(2);
        ob::Ref<ob::GameObject> touched;
        ob::Ref<ob::GameObject> gone;
        if (c.spawnedCar) {
            Tavik_CarControllerV3* other = VehicleSpawner::Create(f.Template(), ob::Vector3(10.0f, 0.7f, 0.0f),
                                                                  ob::Quat::Identity(), Role::Spawned);
            other->GetGameObject()->SetActive(true);
            f.Frames(1);
            // The contact is reported for a wheel, but the whole car has to vanish, so the volume
            // must find the car that the collider belongs to.
            touched = other->FrontLeftWheelCollider->GetGameObject();
            gone = other->GetGameObject();
        } else if (c.occupantPart) {
            // Parented to the player's car, so following the parents would end at that car. The
            // tagged part must go alone and leave the car in place.
            touched = ob::GameObject::Create("Pelvis", player->GetTransform());
            touched->SetTag("SeatMan");
            gone = touched;
        } else {
            touched = ob::GameObject::Create("Crate");
            gone = touched;
        }
        volume->RespawnMethod(*touched);
        f.Frames(1);
        EXPECT_FALSE(gone);
        EXPECT_FALSE(touched);
        EXPECT_EQ(RespawnFixture::Player(), player) << "the player's car is neither replaced nor destroyed";
        // No respawn took place, so nothing may be blocked; a raised flag would keep the player's
        // car from being replaced on its next contact.
        EXPECT_FALSE(volume->blockspawn);
    }
}

TEST(RespawnColTest, PlayerCarRespawnsAtTheFirstClosestPointAndItsOtherCollidersOnlyDestroyThemselves) {
    for (bool controllable : {true, false}) {
        SCOPED_TRACE(controllable ? "driven" : "not driven: silent");
        RespawnFixture f;
        Tavik_CarControllerV3* old = RespawnFixture::SpawnPlayer({0.0f, 0.7f, 0.0f}, controllable);
        // From the car's spawn position these points are about 10.0, 5.01 and 5.01 away. The
        // second and third tie, and the second must win because an equal distance does not
        // displace the point already chosen.
        RespawnCol* volume = f.Volume({{0.0f, 1.0f, 10.0f}, {0.0f, 1.0f, -5.0f}, {5.0f, 1.0f, 0.0f}});
        // Has no points of its own: it shows that the block reaches other volumes and that a
        // contact there does not spawn a second car.
        RespawnCol* other = f.Volume({}, "OtherKill");
        f.Frames(2);
        // The old car still exists right after RespawnMethod, so its raw pointer can be read for
        // the distance check. Once a frame has run, only these handles may be asked about it.
        ob::Ref<Tavik_CarControllerV3> oldRef = old;
        ob::Ref<ob::GameObject> secondWheel = old->RearRightWheelCollider->GetGameObject();

        volume->RespawnMethod(*old->FrontLeftWheelCollider->GetGameObject());
        EXPECT_TRUE(volume->blockspawn);
        EXPECT_TRUE(other->blockspawn) << "every volume of the scene is blocked";
        EXPECT_EQ(volume->lastClosePoint.Get(), volume->SpawnPoints[1].Get()) << "a later point must be closer";
        EXPECT_FLOAT_EQ(volume->lastCloseDistance,
                        ob::Vec3::Distance(old->GetTransform()->GetPosition(), volume->SpawnPoints[1]->GetPosition()));
        Tavik_CarControllerV3* respawned = RespawnFixture::OtherCar(old);
        ASSERT_NE(respawned, nullptr);
        // The replacement takes over the old car's canControl, while its engine runs in both
        // rounds. Without control there is no registered player, hence the null expected next.
        EXPECT_EQ(respawned->canControl, controllable);
        EXPECT_EQ(RespawnFixture::Player(), controllable ? respawned : nullptr);
        EXPECT_TRUE(respawned->engineRunning);
        EXPECT_LT(ob::Vec3::Distance(respawned->GetTransform()->GetPosition(), {0.0f, 1.0f, -5.0f}), 1e-3f);

        // The same car's other wheel in the same step, through the other volume.
        other->RespawnMethod(*secondWheel);
        f.Frames(1);
        EXPECT_FALSE(oldRef);
        EXPECT_FALSE(secondWheel);
        EXPECT_EQ(RespawnFixture::OtherCar(nullptr), respawned) << "no second replacement";

        // Together with the single frame above, eight frames have passed since the block went up.
        // A shorter frame time in the fixture would need more of them here.
        f.Frames(7);
        EXPECT_FALSE(volume->blockspawn) << "unblocked after a tenth of a second of game time";
        EXPECT_FALSE(other->blockspawn);
    }
}

TEST(RespawnColTest, WithoutRespawnPointsTheCarStaysAndTheVolumesUnblock) {
    RespawnFixture f;
    Tavik_CarControllerV3* player = RespawnFixture::SpawnPlayer({0.0f, 0.7f, 0.0f});
    RespawnCol* volume = f.Volume({});
    f.Frames(2);
    // With no point to choose there is nowhere to spawn, yet the block still goes up. It has to
    // come down by itself, or one such contact would leave the volumes blocked for good.
    volume->RespawnMethod(*player->FrontLeftWheelCollider->GetGameObject());
    EXPECT_TRUE(volume->blockspawn);
    f.Frames(1);
    EXPECT_EQ(RespawnFixture::Player(), player);
    EXPECT_TRUE(player->GetGameObject()->ActiveInHierarchy());
    f.Frames(7);
    EXPECT_FALSE(volume->blockspawn);
}

// Through real physics: the car falls into the volume's trigger, and each of its colliders reports
// the contact in the same step; the car comes back once, at the point, and stays there.
TEST(RespawnColTest, CarFallingIntoTheTriggerComesBackOnceAtThePoint) {
    RespawnFixture f;
    RespawnCol* volume = f.Volume({{100.0f, 0.7f, 0.0f}});
    auto* box = volume->GetGameObject()->AddComponent<ob::BoxCollider>();
    // Centred at y -5 and 4 high, the box has its top at y -3, so the car spawned at 0.7 starts
    // clear of it and has to fall in. It reaches only to x 10, far from the respawn point at x
    // 100, so the replacement does not land in it again.
    box->SetSize({20.0f, 4.0f, 20.0f});
    box->SetIsTrigger(true);
    volume->GetTransform()->SetPosition({0.0f, -5.0f, 0.0f});
    Tavik_CarControllerV3* fallen = RespawnFixture::SpawnPlayer({0.0f, 0.7f, 0.0f});
    ob::Ref<Tavik_CarControllerV3> fallenRef = fallen;
    int replacements = 0;
    // Used for its address only, so comparing it stays valid after the old car is destroyed. The
    // player is compared after each frame because a second replacement at the same point would
    // leave the same final position; a moment without any player would count as a change too.
    Tavik_CarControllerV3* last = fallen;
    for (int i = 0; i < 120; ++i) {
        f.Frames(1);
        if (RespawnFixture::Player() != last) {
            ++replacements;
            last = RespawnFixture::Player();
        }
    }
    EXPECT_FALSE(fallenRef);
    EXPECT_EQ(replacements, 1);
    ASSERT_NE(last, nullptr);
    // Only x is tested: the old car started at x 0, so a value above 90 means the car was moved to
    // the respawn point.
    EXPECT_GT(last->GetTransform()->GetPosition().x, 90.0f);
}

} // namespace
