#include "vehicle/templates/GroundEffects.h"

#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/render/Material.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Texture2D.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_WheelParticles.h"
#include "vehicle/templates/CarLamps.h"
#include "vehicle/templates/CarSoundSynthesizer.h"

#include <array>
#include <memory>
#include <string>

namespace {

// How one effect looks and moves. Rates are particles per second at full intensity before the shared
// system's EmissionRateMultiplier; sizes in metres; lifetimes and speeds in s and m/s; gravity × g
// (negative rises).
struct EffectLook {
    std::string_view path;
    const char* name;
    ob::Color start;
    ob::Color end;
    float rate;
    ob::MinMaxFloat lifetime;
    ob::MinMaxFloat speed;
    ob::MinMaxFloat size;
    float growth; // size at the end of life × the start size
    float gravity;
    float spread;  // radius of the sphere the particles leave from, m
    float inherit; // share of the car's velocity a particle keeps
};

// Smoke hangs and grows; dust billows lower; thrown sand, dirt and spray fly out and fall back.
const std::array<EffectLook, 6> Looks{{
    {GroundEffects::TyreSmokePath,
     "Tavik_TyreSmoke",
     {0.92f, 0.92f, 0.92f, 0.55f},
     {0.8f, 0.8f, 0.82f, 0.0f},
     120.0f,
     {1.6f, 2.6f},
     {0.3f, 1.0f},
     {0.5f, 0.8f},
     4.0f,
     -0.02f,
     0.15f,
     0.25f},
    {GroundEffects::BurnoutSmokePath,
     "Tavik_BurnoutSmoke",
     {1.0f, 1.0f, 1.0f, 0.8f},
     {0.9f, 0.9f, 0.92f, 0.0f},
     200.0f,
     {2.5f, 3.5f},
     {0.5f, 1.5f},
     {0.7f, 1.1f},
     5.0f,
     -0.03f,
     0.2f,
     0.15f},
    {GroundEffects::GrassDirtPath,
     "Tavik_GrassDirt",
     {0.33f, 0.27f, 0.16f, 0.9f},
     {0.3f, 0.3f, 0.15f, 0.0f},
     90.0f,
     {0.5f, 0.9f},
     {1.5f, 3.0f},
     {0.08f, 0.2f},
     1.2f,
     0.9f,
     0.1f,
     0.4f},
    {GroundEffects::SandDustPath,
     "Tavik_SandDust",
     {0.78f, 0.67f, 0.47f, 0.6f},
     {0.8f, 0.7f, 0.52f, 0.0f},
     110.0f,
     {1.2f, 2.0f},
     {0.4f, 1.2f},
     {0.5f, 0.9f},
     3.5f,
     0.02f,
     0.2f,
     0.3f},
    {GroundEffects::SandThrowPath,
     "Tavik_SandThrow",
     {0.7f, 0.58f, 0.38f, 0.95f},
     {0.72f, 0.6f, 0.4f, 0.0f},
     160.0f,
     {0.6f, 1.1f},
     {2.0f, 4.5f},
     {0.1f, 0.3f},
     2.0f,
     1.0f,
     0.15f,
     0.2f},
    {GroundEffects::IceSprayPath,
     "Tavik_IceSpray",
     {0.86f, 0.93f, 1.0f, 0.7f},
     {0.9f, 0.95f, 1.0f, 0.0f},
     100.0f,
     {0.4f, 0.8f},
     {1.0f, 2.2f},
     {0.08f, 0.22f},
     2.5f,
     0.5f,
     0.1f,
     0.35f},
}};

std::shared_ptr<ob::Prefab> BuildEffect(const EffectLook& look) {
    auto prefab = std::make_shared<ob::Prefab>(look.name);
    auto* system = prefab->Root()->AddComponent<ob::ParticleSystem>();
    system->main.playOnAwake = false;
    system->main.startLifetime = look.lifetime;
    system->main.startSpeed = look.speed;
    system->main.startSize = look.size;
    system->main.startRotation = {0.0f, 360.0f};
    system->main.startColor = look.start;
    system->main.gravityModifier = look.gravity;
    system->main.simulationSpace = ob::ParticleSimulationSpace::World;
    system->main.maxParticles = Tavik_WheelParticles::MaxParticlesPerSystem;
    system->emission.rateOverTime = look.rate;
    system->shape.shapeType = ob::ParticleShape::Hemisphere;
    system->shape.radius = look.spread;
    // The hemisphere opens along +z; turned to open upwards from the contact.
    system->shape.rotation = {-90.0f, 0.0f, 0.0f};
    system->inheritVelocity.enabled = true;
    system->inheritVelocity.multiplier = look.inherit;
    system->sizeOverLifetime.enabled = true;
    system->sizeOverLifetime.size = ob::Curve::Linear(1.0f, look.growth);
    system->colorOverLifetime.enabled = true;
    system->colorOverLifetime.color = ob::Gradient::Between(ob::Color::White(), {1.0f, 1.0f, 1.0f, 0.0f});
    auto material = std::make_shared<ob::Material>("Particles/Alpha Blended");
    material->name = look.name;
    material->SetTexture("_MainTex", CarLamps::PuffTexture());
    material->SetColor("_TintColor",
                       look.end.a > 0.0f ? look.end : ob::Color{look.end.r, look.end.g, look.end.b, 1.0f});
    system->SetSharedMaterial(std::move(material));
    return prefab;
}

// One built-in ground's content.
struct GroundContent {
    const char* material;
    std::string_view particles;
    std::string_view burnout;
    std::shared_ptr<ob::AudioClip> (*sound)();
};

// The last three are grounds a downloaded map can name: a glassy one and two of snow, which spray
// and sound like ice and sand.
constexpr std::array<GroundContent, 7> Grounds{{
    {"Asphalt", GroundEffects::TyreSmokePath, GroundEffects::BurnoutSmokePath, &CarSoundSynthesizer::TyreSqueal},
    {"Grass", GroundEffects::GrassDirtPath, {}, &CarSoundSynthesizer::GrassSwish},
    {"Sand", GroundEffects::SandDustPath, GroundEffects::SandThrowPath, &CarSoundSynthesizer::SandCrunch},
    {"Ice", GroundEffects::IceSprayPath, {}, &CarSoundSynthesizer::IceHiss},
    {"ZeroFriction", GroundEffects::IceSprayPath, {}, &CarSoundSynthesizer::IceHiss},
    {"Snow", GroundEffects::IceSprayPath, {}, &CarSoundSynthesizer::SandCrunch},
    {"SnowRoad", GroundEffects::IceSprayPath, {}, &CarSoundSynthesizer::IceHiss},
}};

// The skid clips are synthesized once per run; every table shares them.
std::shared_ptr<ob::AudioClip> SoundOf(size_t ground) {
    static std::array<std::shared_ptr<ob::AudioClip>, Grounds.size()> clips;
    // Grounds that sound alike share one clip.
    for (size_t earlier = 0; earlier < ground; ++earlier) {
        if (Grounds[earlier].sound == Grounds[ground].sound) {
            return SoundOf(earlier);
        }
    }
    if (!clips[ground]) {
        clips[ground] = Grounds[ground].sound();
    }
    return clips[ground];
}

int Live(const Tavik_WheelParticles& particles, const EffectLook& a, const EffectLook& b) {
    return particles.LiveParticles(a.name) + particles.LiveParticles(b.name);
}

} // namespace

void GroundEffects::Apply(Tavik_GroundMaterials& table) {
    for (const EffectLook& look : Looks) {
        if (!ob::Resources::Exists(look.path)) {
            ob::Resources::Register<ob::Prefab>(std::string(look.path), [&look] { return BuildEffect(look); });
        }
    }
    for (Tavik_GroundMaterials::GroundMaterialFrictions& g : table.frictions) {
        for (size_t i = 0; i < Grounds.size(); ++i) {
            if (!g.groundMaterial || g.groundMaterial != Tavik_GroundMaterials::Material(Grounds[i].material)) {
                continue;
            }
            if (g.groundParticles.empty()) {
                g.groundParticles = Grounds[i].particles;
            }
            if (g.burnoutParticles.empty()) {
                g.burnoutParticles = Grounds[i].burnout;
            }
            if (!g.groundSound) {
                g.groundSound = SoundOf(i);
            }
        }
    }
}

int GroundEffects::LiveSmokeParticles(const Tavik_WheelParticles& particles) {
    return Live(particles, Looks[0], Looks[1]);
}

int GroundEffects::LiveDustParticles(const Tavik_WheelParticles& particles) {
    return Live(particles, Looks[3], Looks[4]);
}
