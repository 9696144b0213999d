/*
 * Shoots particles at a box collider and checks that they stop on it only when collision is
 * enabled, and that the collision queries of a frame can be capped. The query and its budget are
 * static state of ParticleSystem. The fixture's destructor removes the query, so Install has to be
 * called again before each fixture.
 */
#include "core/ParticleWorldCollision.h"

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/render/ParticleSystem.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Particles shot down at a floor whose top is at y = 0: with collision they stay above it.
struct FallingSmoke {
    ob::Engine engine;
    ob::ParticleSystem* smoke = nullptr;

    // The floor is 1 high and centred at -0.5, which puts its top at 0. Smoke leaves from y = 1 at
    // speed 6, so a second is ample to pass -1 if nothing stops it, and the lifetime of 3 outlasts
    // that second.
    explicit FallingSmoke(bool collide) {
        ob::GameObject* floor = ob::GameObject::Create("floor");
        floor->GetTransform()->SetPosition({0.0f, -0.5f, 0.0f});
        floor->AddComponent<ob::BoxCollider>()->SetSize({20.0f, 1.0f, 20.0f});
        ob::GameObject* pipe = ob::GameObject::Create("pipe");
        pipe->GetTransform()->SetPosition({0.0f, 1.0f, 0.0f});
        // The cone's +Z points at the floor.
        pipe->GetTransform()->SetRotation(ob::Quat::Euler(90.0f, 0.0f, 0.0f));
        smoke = pipe->AddComponent<ob::ParticleSystem>();
        smoke->main.simulationSpace = ob::ParticleSimulationSpace::World;
        smoke->main.startSpeed = 6.0f;
        smoke->main.startSize = 0.2f;
        smoke->main.startLifetime = 3.0f;
        smoke->emission.rateOverTime = 40.0f;
        smoke->collision.enabled = collide;
        smoke->collision.bounce = 0.0f;
        engine.Tick(0.015f);
    }
    ~FallingSmoke() { ob::ParticleSystem::SetCollisionQuery(nullptr); }

    float Lowest() const {
        // With no particles this value is returned, so a check for a low position fails instead of
        // passing on an empty system.
        float lowest = 1e9f;
        for (const ob::Particle& p : smoke->GetParticles()) {
            lowest = std::min(lowest, p.position.y);
        }
        return lowest;
    }
};

TEST(ParticleWorldCollisionTest, CollidingSmokeStopsOnTheFloorAndOtherSmokeGoesThrough) {
    ob::ParticleWorldCollision::Install();
    {
        FallingSmoke through(false);
        through.smoke->Simulate(1.0f);
        EXPECT_LT(through.Lowest(), -1.0f) << "without collision the smoke falls through";
    }
    // Needed again because the first fixture's destructor has just cleared the query.
    ob::ParticleWorldCollision::Install();
    FallingSmoke stopped(true);
    stopped.smoke->Simulate(1.0f);
    ASSERT_GT(stopped.smoke->ParticleCount(), 10);
    // A particle rests a radius (half its size) above the floor.
    EXPECT_GE(stopped.Lowest(), 0.1f - 1e-3f);
    EXPECT_LT(stopped.Lowest(), 0.2f) << "it lies on the floor, not far above";
}

TEST(ParticleWorldCollisionTest, TheBudgetCapsTheQueriesOfAFrame) {
    ob::ParticleWorldCollision::Install();
    FallingSmoke smoke(true);
    ob::ParticleSystem::SetCollisionBudget(3);
    smoke.smoke->Simulate(0.5f);
    // Begins a new count, so the number read below covers only the Simulate call that follows.
    ob::ParticleSystem::BeginCollisionFrame();
    smoke.smoke->Simulate(0.1f, false);
    EXPECT_LE(ob::ParticleSystem::CollisionQueriesThisFrame(), 3);
    // The budget is static and the fixture does not restore it; without this line later tests in
    // the process would run with 3.
    ob::ParticleSystem::SetCollisionBudget(4096);
}

} // namespace
