/*
 * Builds the spark template in code and offers it as a resource. Build fills in a fresh prefab
 * with one particle system and its material. RegisterResource hands Build over as a factory under
 * the resource path, so every template made from it starts from the same settings.
 */
#include "damage/ContactSparks.h"

#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleSystem.h"

#include <string>

std::shared_ptr<ob::Prefab> ContactSparks::Build() {
    auto prefab = std::make_shared<ob::Prefab>("Tavik_ContactParticles");
    auto* sparks = prefab->Root()->AddComponent<ob::ParticleSystem>();
    // The car's pool plays a copy per impact; a copy that played on waking would spray at the spawn.
    sparks->main.playOnAwake = false;
    sparks->main.loop = false;
    sparks->main.duration = 0.1f;
    sparks->main.startLifetime = {0.15f, 0.45f};
    sparks->main.startSpeed = {2.5f, 7.0f};
    sparks->main.startSize = {0.025f, 0.06f};
    sparks->main.startColor = {ob::Color{1.0f, 0.95f, 0.7f, 1.0f}, ob::Color{1.0f, 0.6f, 0.15f, 1.0f}};
    sparks->main.gravityModifier = 1.0f;
    // Sparks stay where they flew even when the car that threw them drives on.
    sparks->main.simulationSpace = ob::ParticleSimulationSpace::World;
    // Room for two bursts, 2 * 24 = 48 particles, so a second burst fits while the first 24 sparks
    // are still alive.
    sparks->main.maxParticles = BurstCount * 2;
    // With no steady emission the burst at time 0 is the only source of sparks.
    sparks->emission.rateOverTime = 0.0f;
    sparks->emission.bursts = {{0.0f, BurstCount}};
    sparks->shape.shapeType = ob::ParticleShape::Sphere;
    sparks->shape.radius = 0.05f;
    sparks->colorOverLifetime.enabled = true;
    // Alpha falls from 0.9 at 60% of a spark's life to 0 at its end, so sparks fade out rather
    // than vanish while bright.
    sparks->colorOverLifetime.color = {{{0.0f, ob::Color{1.0f, 1.0f, 1.0f, 1.0f}},
                                        {0.6f, ob::Color{1.0f, 0.7f, 0.35f, 0.9f}},
                                        {1.0f, ob::Color{0.6f, 0.15f, 0.0f, 0.0f}}}};
    sparks->sizeOverLifetime.enabled = true;
    sparks->sizeOverLifetime.size = ob::Curve::Linear(1.0f, 0.3f);
    auto glow = std::make_shared<ob::Material>("Particles/Additive");
    glow->name = "Contact Sparks";
    glow->SetColor("_TintColor", ob::Color{1.0f, 0.9f, 0.6f, 1.0f});
    sparks->SetSharedMaterial(std::move(glow));
    return prefab;
}

void ContactSparks::RegisterResource() {
    // A template already registered at this path wins and is left in place.
    if (!ob::Resources::Exists(ResourcePath)) {
        ob::Resources::Register<ob::Prefab>(std::string(ResourcePath), [] { return Build(); });
    }
}
