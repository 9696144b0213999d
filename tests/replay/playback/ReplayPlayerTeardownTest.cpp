/*
 * Checks that a replay player takes over a live car and later gives it back as it was. Most tests
 * prepare a car whose state differs from the recording, construct one or more players, which
 * freezes the car, play for a while and dispose of them. The strictest ones take a snapshot of the
 * car before the first player exists and compare it with another taken right after the last
 * disposal. The others cover proxies kept for a hand-over, objects destroyed during playback and a
 * player that has no car.
 */
#include "ReplayPlayerFixture.h"

#include "platform/physics/Collider.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/Renderer.h"

#include <string>

namespace {

using replay_player_test::PlayerRecorder;
using Player = Tavik_ReplayData::VehiclePlayer;

// A script on the car that a replay pauses.
class Blinker : public ob::Behaviour {
    OB_COMPONENT(Blinker)
    Blinker() = default;
    Blinker(const Blinker& other) = default;
    // Counts the updates that really ran, so a test can tell a paused script from one that only
    // reports itself disabled.
    int updates = 0;
    void Update() override { ++updates; }
};

// Everything a replay must leave as it found it, read from the live car.
struct CarSnapshot {
    struct TransformPose {
        std::string name;
        ob::Vector3 position, scale;
        ob::Quaternion rotation;
    };
    struct Body {
        bool kinematic, collisions;
        ob::RigidbodyInterpolation interpolation;
        ob::CollisionDetectionMode detection;
        ob::Vector3 velocity, angularVelocity;
    };
    // This list and those below are in hierarchy order and are compared by index, so two snapshots
    // match only while the car holds the same objects in the same order.
    std::vector<TransformPose> transforms;
    std::vector<Body> bodies;
    std::vector<bool> renderersOff;
    std::vector<bool> collidersEnabled;
    // Kept only to compare identity: a restored collider must hold the very same mesh object, not
    // an equal copy. The pointers are not dereferenced and do not keep the meshes alive.
    std::vector<const ob::CollisionMesh*> colliderMeshes;
    std::vector<bool> behavioursEnabled;
    std::vector<bool> lightsEnabled;
    Tavik_RecorderRecords::PlayerInput input;
    float speed = 0.0f, rpm = 0.0f, damage = 0.0f;
    bool engineRunning = false, espBroken = false, external = false;
    int depth = 0;
    Tavik_RecorderBase* npc = nullptr;

    // The inputs come from the recorder's own car reference, not from `car`, so `reader` must be a
    // recorder of that same car.
    static CarSnapshot Of(Tavik_CarControllerV3& car, const PlayerRecorder& reader) {
        CarSnapshot s;
        ob::GameObject* root = car.GetGameObject();
        for (ob::Transform* t : root->GetComponentsInChildren<ob::Transform>(true)) {
            s.transforms.push_back({t->GetName(), t->GetLocalPosition(), t->GetLocalScale(), t->GetLocalRotation()});
        }
        for (ob::Rigidbody* b : root->GetComponentsInChildren<ob::Rigidbody>(true)) {
            s.bodies.push_back({b->IsKinematic(), b->GetDetectCollisions(), b->GetInterpolation(),
                                b->GetCollisionDetectionMode(), b->GetVelocity(), b->GetAngularVelocity()});
        }
        for (ob::Renderer* r : root->GetComponentsInChildren<ob::Renderer>(true)) {
            s.renderersOff.push_back(r->forceRenderingOff);
        }
        for (ob::Collider* c : root->GetComponentsInChildren<ob::Collider>(true)) {
            s.collidersEnabled.push_back(c->IsEnabled());
            auto* mesh = dynamic_cast<ob::MeshCollider*>(c);
            // Other collider types store null, which keeps this list aligned with
            // collidersEnabled.
            s.colliderMeshes.push_back(mesh != nullptr ? mesh->GetMesh().get() : nullptr);
        }
        for (ob::Behaviour* b : root->GetComponentsInChildren<ob::Behaviour>(true)) {
            s.behavioursEnabled.push_back(b->IsEnabled());
        }
        for (ob::Light* l : root->GetComponentsInChildren<ob::Light>(true)) {
            s.lightsEnabled.push_back(l->IsEnabled());
        }
        // The time passed here does not matter, as ExpectEqual leaves it out.
        s.input = reader.ReadInput(0.0f);
        s.speed = car.speed;
        s.rpm = car.engineRPM;
        s.damage = car.allDamage;
        s.engineRunning = car.engineRunning;
        s.espBroken = car.ESPBroken;
        s.external = car.externalController;
        s.depth = car.ReplayDepth;
        s.npc = car.recorderNpc.Get();
        return s;
    }

    // The size assertions guard the indexing that follows. A failed ASSERT leaves only this
    // function, so the calling test still runs on to its remaining checks. Positions and scales
    // must match exactly, while rotations and velocities get a small tolerance.
    void ExpectEqual(const CarSnapshot& o) const {
        ASSERT_EQ(transforms.size(), o.transforms.size());
        for (size_t i = 0; i < transforms.size(); ++i) {
            EXPECT_EQ(transforms[i].position, o.transforms[i].position) << "transform " << transforms[i].name;
            EXPECT_EQ(transforms[i].scale, o.transforms[i].scale) << "transform " << transforms[i].name;
            // Transforms keep rotations normalised, which may move the last bit.
            EXPECT_LT(glm::length(ob::Vector4(transforms[i].rotation.x - o.transforms[i].rotation.x,
                                              transforms[i].rotation.y - o.transforms[i].rotation.y,
                                              transforms[i].rotation.z - o.transforms[i].rotation.z,
                                              transforms[i].rotation.w - o.transforms[i].rotation.w)),
                      1e-6f)
                << "transform " << transforms[i].name;
        }
        ASSERT_EQ(bodies.size(), o.bodies.size());
        for (size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(bodies[i].kinematic, o.bodies[i].kinematic) << "body " << i;
            EXPECT_EQ(bodies[i].collisions, o.bodies[i].collisions) << "body " << i;
            EXPECT_EQ(bodies[i].interpolation, o.bodies[i].interpolation) << "body " << i;
            EXPECT_EQ(bodies[i].detection, o.bodies[i].detection) << "body " << i;
            // Velocities count only for bodies the physics moves. The kinematic flags were
            // compared just above, so a body that changed mode is still reported.
            if (!bodies[i].kinematic) {
                EXPECT_NEAR(glm::distance(bodies[i].velocity, o.bodies[i].velocity), 0.0f, 1e-5f) << "body " << i;
                EXPECT_NEAR(glm::distance(bodies[i].angularVelocity, o.bodies[i].angularVelocity), 0.0f, 1e-5f)
                    << "body " << i;
            }
        }
        EXPECT_EQ(renderersOff, o.renderersOff);
        EXPECT_EQ(collidersEnabled, o.collidersEnabled);
        EXPECT_EQ(colliderMeshes, o.colliderMeshes);
        EXPECT_EQ(behavioursEnabled, o.behavioursEnabled);
        EXPECT_EQ(lightsEnabled, o.lightsEnabled);
        EXPECT_EQ(input.throttleInput, o.input.throttleInput);
        EXPECT_EQ(input.steerInput, o.input.steerInput);
        EXPECT_EQ(input.brakeInput, o.input.brakeInput);
        EXPECT_EQ(input.currentGear, o.input.currentGear);
        EXPECT_EQ(input.direction, o.input.direction);
        EXPECT_EQ(input.lowBeamHeadLightsOn, o.input.lowBeamHeadLightsOn);
        EXPECT_EQ(input.indicatorsOn, o.input.indicatorsOn);
        EXPECT_EQ(speed, o.speed);
        EXPECT_EQ(rpm, o.rpm);
        EXPECT_EQ(damage, o.damage);
        EXPECT_EQ(engineRunning, o.engineRunning);
        EXPECT_EQ(espBroken, o.espBroken);
        EXPECT_EQ(external, o.external);
        EXPECT_EQ(depth, o.depth);
        EXPECT_EQ(npc, o.npc);
    }
};

class ReplayPlayerTeardownTest : public replay_player_test::ReplayPlayerFixture {
protected:
    // A Sedan with a script and a lamp of the test's own, a renderer forced off and a collider
    // switched off, recorded for 1.5 s driving a curve.
    struct Rich {
        RecordedCar rig;
        std::shared_ptr<Tavik_ReplayData> data;
        Blinker* script = nullptr;
    };
    // The script and the lamp are added under the car before recording starts, so the snapshots,
    // which search the car's children, include them. The recording takes 100 ticks (1.5 / 0.015).
    // Afterwards the live state is changed, so values left over from the replay cannot pass for
    // restored ones.
    Rich RecordRichCar() {
        Rich rich;
        rich.rig = SpawnSedan();
        Tavik_CarControllerV3* car = rich.rig.car;
        ob::GameObject* extra = ob::GameObject::Create("Test script", car->GetTransform());
        rich.script = extra->AddComponent<Blinker>();
        extra->AddComponent<ob::Light>();
        rich.data = Record({rich.rig}, 1.5, [&](int) {
            car->externalController = true;
            car->throttleInput = 1.0f;
            car->steerInput = 0.3f;
        });
        // A state to come back to that differs from what the replay writes.
        car->throttleInput = 0.25f;
        // The recording holds 0.3, so a replayed value left behind would differ even in sign.
        car->steerInput = -0.5f;
        car->lowBeamHeadLightsOn = true;
        car->indicatorsOn = Tavik_CarControllerV3::IndicatorsOn::Left;
        car->allDamage = 12.5f;
        // Off before any player exists, so a test that finds it on knows the player switched it
        // on.
        car->externalController = false;
        // With one renderer forced off and one collider disabled, a teardown that simply switched
        // everything back on, instead of restoring each saved value, would fail the comparison.
        car->GetGameObject()->GetComponentsInChildren<ob::Renderer>(true).back()->forceRenderingOff = true;
        car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true).back()->SetEnabled(false);
        engine.Tick(Step);
        return rich;
    }

    // Plays `player` over the recording, a frame per step.
    void PlayThrough(const std::vector<Player*>& players, float seconds) {
        // Each call starts again at time 0, so a second call on the same player jumps back instead
        // of continuing. Players are applied in list order at the same time, before the engine
        // step.
        for (float t = 0.0f; t <= seconds; t += static_cast<float>(Step)) {
            for (Player* player : players) {
                player->Apply(t, false);
            }
            engine.Tick(Step);
        }
    }
};

// A one-shot closed without a hand-back leaves the car exactly as it found it.
TEST_F(ReplayPlayerTeardownTest, OneShotClosedWithoutCommitRestoresTheCar) {
    Rich rich = RecordRichCar();
    Tavik_CarControllerV3* car = rich.rig.car;
    // Must be taken before the player is constructed, because construction already freezes the
    // car.
    const CarSnapshot before = CarSnapshot::Of(*car, *rich.rig.recorder);

    auto player = std::make_unique<Player>(rich.data->Vehicles[0], rich.rig.recorder, true);
    // The recording helper does not seal its data, so this shows that constructing a player does.
    EXPECT_TRUE(rich.data->IsSealed());
    EXPECT_EQ(car->ReplayDepth, 1);
    EXPECT_TRUE(car->externalController);
    // The last constructor argument decides this: with true the car's contacts go to the given
    // recorder, with false the reference is null, as the nested test shows.
    EXPECT_EQ(car->recorderNpc.Get(), rich.rig.recorder);
    EXPECT_FALSE(rich.script->IsEnabled());
    for (ob::Light* light : car->GetGameObject()->GetComponentsInChildren<ob::Light>(true)) {
        EXPECT_FALSE(light->IsEnabled());
    }
    // Read after the freeze, so an equal count after many engine steps means that no update ran in
    // between.
    const int updates = rich.script->updates;
    PlayThrough({player.get()}, 1.2f);
    EXPECT_EQ(rich.script->updates, updates) << "the paused script ran";
    EXPECT_GT(glm::distance(car->GetTransform()->GetPosition(), rich.data->Vehicles[0]->Frames.Item(0).Pose.position),
              0.5f)
        << "the live car follows the replay";
    // The reference becomes null when its object is destroyed, so it can still be asked after the
    // disposal.
    ob::Ref<ob::GameObject> root = player->Root();
    player->Dispose(false);
    // Compared before the next engine step, so the simulation has no chance to move the car away
    // from the restored state.
    CarSnapshot::Of(*car, *rich.rig.recorder).ExpectEqual(before);
    engine.Tick(Step);
    EXPECT_EQ(root.Get(), nullptr) << "the proxies go with the player";
}

// A car's own loop player and a group player that also shows the car freeze it one over the other;
// disposed in reverse order they leave it as it was.
TEST_F(ReplayPlayerTeardownTest, NestedLoopAndGroupPlayersRestoreTheCar) {
    Rich rich = RecordRichCar();
    Tavik_CarControllerV3* car = rich.rig.car;
    auto* group = ob::GameObject::Create("group recorder")->AddComponent<PlayerRecorder>();
    // Both recorders name the same car, which is what makes the two players overlap on it.
    group->carController = car;
    const CarSnapshot before = CarSnapshot::Of(*car, *rich.rig.recorder);

    auto loop = std::make_unique<Player>(rich.data->Vehicles[0], rich.rig.recorder, false);
    PlayThrough({loop.get()}, 0.4f);
    auto grouped = std::make_unique<Player>(rich.data->Vehicles[0], group, true);
    // The depth counts the players holding the car: 0 when live, 1 with the loop, 2 with the group
    // on top.
    EXPECT_EQ(car->ReplayDepth, 2);
    EXPECT_EQ(car->recorderNpc.Get(), group);
    PlayThrough({loop.get(), grouped.get()}, 0.8f);
    // The player created last goes first. It puts back the state it found, which is the car as
    // frozen by the loop player, so the car must still be under external control afterwards.
    grouped->Dispose(false);
    EXPECT_EQ(car->ReplayDepth, 1);
    EXPECT_EQ(car->recorderNpc.Get(), nullptr) << "the loop player does not route contacts";
    EXPECT_TRUE(car->externalController);
    loop->Dispose(false);
    // Only the outer player found the live state, so the full comparison has to wait for its
    // disposal.
    CarSnapshot::Of(*car, *rich.rig.recorder).ExpectEqual(before);
}

// A preserving disposal restores the car but keeps the proxies (inactive) for the hand-over;
// releasing them destroys them.
TEST_F(ReplayPlayerTeardownTest, PreservingDisposalKeepsTheProxiesUntilReleased) {
    Rich rich = RecordRichCar();
    auto player = std::make_unique<Player>(rich.data->Vehicles[0], rich.rig.recorder, true);
    PlayThrough({player.get()}, 0.3f);
    ob::Ref<ob::GameObject> root = player->Root();
    player->Dispose(true);
    // The car is released at once, even though the proxies stay.
    EXPECT_EQ(rich.rig.car->ReplayDepth, 0);
    // A step passes before the check, so a root that was merely waiting to be destroyed would be
    // gone by then.
    engine.Tick(Step);
    ASSERT_NE(root.Get(), nullptr);
    EXPECT_FALSE(root->ActiveSelf());
    EXPECT_TRUE(player->HandoffRootRetained());
    // A second disposal of the same player is allowed here: the car is already restored, and this
    // call releases the kept root.
    player->Dispose(false);
    engine.Tick(Step);
    EXPECT_EQ(root.Get(), nullptr);
    EXPECT_FALSE(player->HandoffRootRetained());
}

// Parts of the car destroyed during the playback are skipped at restore; the rest comes back.
TEST_F(ReplayPlayerTeardownTest, ObjectsDestroyedDuringPlaybackAreSkipped) {
    Rich rich = RecordRichCar();
    Tavik_CarControllerV3* car = rich.rig.car;
    auto player = std::make_unique<Player>(rich.data->Vehicles[0], rich.rig.recorder, true);
    PlayThrough({player.get()}, 0.3f);
    std::vector<ob::Renderer*> renderers = car->GetGameObject()->GetComponentsInChildren<ob::Renderer>(true);
    // This removes a whole object with its components, while the next two calls remove single
    // components, so the restore meets both kinds of gap.
    ob::Destroy(renderers.front()->GetGameObject());
    ob::Destroy(car->GetGameObject()->GetComponentsInChildren<ob::Collider>(true).front());
    ob::Destroy(rich.script);
    // Playback goes on with the objects missing, so Apply has to cope with the gaps as well as
    // Dispose.
    PlayThrough({player.get()}, 0.6f);
    player->Dispose(false);
    // A snapshot comparison is no use here, since the lists would differ in length. A few values
    // that the freeze changes are checked instead.
    EXPECT_EQ(car->ReplayDepth, 0);
    EXPECT_FALSE(car->externalController);
    EXPECT_FALSE(car->rigid->IsKinematic());
    // The lights are looked up again, so the list holds only those that survived.
    for (ob::Light* light : car->GetGameObject()->GetComponentsInChildren<ob::Light>(true)) {
        EXPECT_TRUE(light->IsEnabled());
    }
}

// A player without a car shows the recording and freezes nothing.
TEST_F(ReplayPlayerTeardownTest, PlayerWithoutACarBuildsProxiesOnly) {
    Rich rich = RecordRichCar();
    // Its carController is left unset, so the player gets a recorder without a car, although the
    // recorded car still exists in the scene.
    auto* orphan = ob::GameObject::Create("orphan recorder")->AddComponent<PlayerRecorder>();
    auto player = std::make_unique<Player>(rich.data->Vehicles[0], orphan, false);
    EXPECT_EQ(rich.rig.car->ReplayDepth, 0);
    EXPECT_FALSE(player->renderers.empty());
    player->Apply(0.5f, false);
    size_t shown = 0;
    for (const ob::Ref<ob::Renderer>& proxy : player->renderers) {
        // The null test comes first, so a proxy that no longer exists is not asked whether it is
        // enabled.
        shown += proxy.Get() != nullptr && proxy->IsEnabled() ? 1 : 0;
    }
    EXPECT_GT(shown, 0u);
    // Scene-wide look-ups never take the proxies for scene content.
    for (ob::Renderer* renderer : ob::FindObjectsOfType<ob::Renderer>(true)) {
        for (const ob::Ref<ob::Renderer>& proxy : player->renderers) {
            EXPECT_NE(renderer, proxy.Get());
        }
    }
    EXPECT_TRUE(player->Root()->IsHiddenAndUnsaved());
    player->Dispose(false);
    // Disposal must not lower the depth of a car that this player did not freeze.
    EXPECT_EQ(rich.rig.car->ReplayDepth, 0);
}

} // namespace
