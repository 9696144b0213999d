#include "ReplayPlayerFixture.h"

#include "platform/core/Resources.h"
#include "platform/render/ParticleSystem.h"

#include <vector>

namespace {

using Data = Tavik_ReplayData;
using Player = Tavik_ReplayData::VehiclePlayer;

// A spark effect: a short burst on the root and a second system below it, both seeded.
std::shared_ptr<ob::Prefab> MakeSparkTemplate() {
    auto prefab = std::make_shared<ob::Prefab>("Sparks");
    auto configure = [](ob::ParticleSystem& system) {
        system.main.loop = false;
        system.main.duration = 0.05f;
        system.main.startLifetime = ob::MinMaxFloat(0.3f, 0.6f);
        system.main.startSpeed = ob::MinMaxFloat(1.0f, 6.0f);
        system.main.simulationSpace = ob::ParticleSimulationSpace::World;
        system.main.stopAction = ob::ParticleStopAction::Disable;
        system.emission.rateOverTime = 400.0f;
        system.useAutoRandomSeed = true;
    };
    configure(*prefab->Root()->AddComponent<ob::ParticleSystem>());
    ob::GameObject* child = ob::GameObject::Create("Embers", prefab->Root()->GetTransform());
    configure(*child->AddComponent<ob::ParticleSystem>());
    return prefab;
}

std::vector<ob::Vector3> Positions(const Data::ContactSparkPlayer& sparks) {
    std::vector<ob::Vector3> all;
    for (const auto& [number, slot] : sparks.Slots()) {
        for (const ob::Ref<ob::ParticleSystem>& system : slot.Systems) {
            for (const ob::Particle& p : system->GetParticles()) {
                all.push_back(p.position);
            }
        }
    }
    return all;
}

class ContactSparkPlayerTest : public replay_player_test::ReplayPlayerFixture {
protected:
    RecordedCar rig;
    std::shared_ptr<Data> data;
    std::shared_ptr<ob::Prefab> sparkTemplate = MakeSparkTemplate();

    void SetUp() override {
        ReplayPlayerFixture::SetUp();
        rig = SpawnSedan();
        data = Record({rig}, 1.0);
        Data::Vehicle::ContactSpark spark;
        spark.Time = 0.2f;
        spark.Slot = 3;
        spark.Prefab = sparkTemplate;
        spark.Position = ob::Vector3(1.0f, 0.5f, 2.0f);
        spark.Seeds = {11u, 22u};
        data->Vehicles[0]->ContactSparks.push_back(spark);
    }

    // Plays from `from` to `to` in frames of `step` seconds.
    static void Play(Player& player, float from, float to, float step, bool restart) {
        player.Apply(from, restart);
        for (float t = from + step; t < to; t += step) {
            player.Apply(t, false);
        }
        player.Apply(to, false);
    }
};

// Two passes of a loop, with frames of other lengths, show the very same particles; a rewind
// empties every spark system.
TEST_F(ContactSparkPlayerTest, LoopPassesShowIdenticalParticlesAndARewindEmptiesThem) {
    Player player(data->Vehicles[0], rig.recorder, false);
    Play(player, 0.0f, 0.45f, 0.015f, false);
    const std::vector<ob::Vector3> first = Positions(player.ContactSparks());
    ASSERT_GT(first.size(), 10u);
    const Data::ContactSparkPlayer::Slot& slot = player.ContactSparks().Slots().at(3);
    EXPECT_EQ(slot.System->GetGameObject()->GetName(), "Recorded contact sparks");
    EXPECT_TRUE(slot.System->GetGameObject()->IsHiddenAndUnsaved());
    EXPECT_EQ(slot.System->randomSeed, 11u);
    EXPECT_EQ(slot.Systems.size(), 2u);

    Play(player, 0.01f, 0.45f, 0.007f, true);
    const std::vector<ob::Vector3> second = Positions(player.ContactSparks());
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i], first[i]) << "particle " << i;
    }

    player.Apply(0.1f, false);
    EXPECT_TRUE(Positions(player.ContactSparks()).empty());
    for (const auto& [number, each] : player.ContactSparks().Slots()) {
        EXPECT_FALSE(each.System->IsAlive(true));
    }
    player.Dispose(false);
}

// A shown spark is raised again on the live car with its time moved to now, once per apply that
// starts it, so that a capture of the replayed car keeps it; a hidden replay raises nothing.
TEST_F(ContactSparkPlayerTest, ShownSparksAreRaisedOnTheLiveCarAsSampledEvents) {
    std::vector<Data::Vehicle::ContactSpark> raised;
    ob::ScopedConnection heard = rig.damage->ReplayContactSpark.ConnectScoped(
        [&](const Data::Vehicle::ContactSpark& spark) { raised.push_back(spark); });
    Player player(data->Vehicles[0], rig.recorder, false);
    player.Apply(0.0f, false);
    player.Apply(0.25f, false);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_TRUE(raised[0].SampledTime);
    EXPECT_NEAR(raised[0].Time, static_cast<float>(ob::Time::GameTime()) - 0.05f, 1e-3f);
    EXPECT_EQ(raised[0].Seeds, (std::vector<uint32_t>{11u, 22u}));
    player.Apply(0.3f, false);
    EXPECT_EQ(raised.size(), 1u);
    player.SetVisible(false);
    player.Apply(0.0f, true);
    player.Apply(0.3f, false);
    EXPECT_EQ(raised.size(), 1u);
    player.Dispose(false);
}

// A template without a particle system on its root shows nothing and leaves no instance.
TEST_F(ContactSparkPlayerTest, TemplateWithoutARootSystemIsIgnored) {
    auto empty = std::make_shared<ob::Prefab>("Not sparks");
    data->Vehicles[0]->ContactSparks[0].Prefab = empty;
    Player player(data->Vehicles[0], rig.recorder, false);
    player.Apply(0.5f, false);
    EXPECT_TRUE(player.ContactSparks().Slots().empty());
    EXPECT_EQ(player.ContactSparks().Cursor(), 1);
    player.Dispose(false);
}

} // namespace
