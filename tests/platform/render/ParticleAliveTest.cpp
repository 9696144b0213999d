#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/render/ParticleSystem.h"

#include <gtest/gtest.h>

using namespace ob;

namespace {

ParticleSystem* MakeBurst(GameObject* object, uint32_t seed) {
    auto* ps = object->AddComponent<ParticleSystem>();
    ps->main.playOnAwake = false;
    ps->main.loop = false;
    ps->main.duration = 0.1f;
    ps->main.startLifetime = 0.5f;
    ps->emission.rateOverTime = 100.0f;
    ps->randomSeed = seed;
    // It woke playing, before play-on-awake was switched off.
    ps->Stop(false, ParticleStopBehavior::StopEmittingAndClear);
    return ps;
}

// IsAlive follows a system through play, emission and the death of its last particle, and with
// children it answers for the whole tree; Simulate and Pause reach the systems below.
TEST(ParticleAliveTest, AliveSimulateAndPauseOverASystemAndItsChildren) {
    Engine engine;
    GameObject* root = GameObject::Create("Root");
    ParticleSystem* parent = MakeBurst(root, 1);
    ParticleSystem* child = MakeBurst(GameObject::Create("Child", root->GetTransform()), 2);
    child->main.startLifetime = 2.0f;
    EXPECT_FALSE(parent->IsAlive(true)) << "never played";

    parent->Simulate(0.2f, true, true);
    EXPECT_GT(parent->ParticleCount(), 0);
    EXPECT_GT(child->ParticleCount(), 0) << "simulated with its parent";
    EXPECT_TRUE(parent->IsPaused());
    EXPECT_TRUE(child->IsPaused());
    EXPECT_TRUE(parent->IsAlive(false));

    parent->Simulate(0.6f, true, false);
    EXPECT_EQ(parent->ParticleCount(), 0) << "its burst died";
    EXPECT_FALSE(parent->IsAlive(false));
    EXPECT_TRUE(parent->IsAlive(true)) << "the child's particles live longer";
    EXPECT_TRUE(child->IsAlive(false));

    parent->Simulate(2.0f, true, false);
    EXPECT_FALSE(parent->IsAlive(true));

    parent->Play(true);
    parent->Pause(true);
    EXPECT_TRUE(child->IsPaused());
    EXPECT_TRUE(parent->IsAlive(true)) << "paused while still to emit";
    parent->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
    EXPECT_FALSE(parent->IsAlive(true));
}

} // namespace
