#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ob {
class ParticleSystem;
class Prefab;
class Scene;
} // namespace ob

// The tyre smoke, dust and burnout effects of one scene: every effect template is instantiated once
// here, in world simulation space, and every wheel emits into that one shared system through a light
// Emitter, so the number of particle systems does not grow with the number of cars. Lives on a scene
// object named "_Tavik_WheelParticles", one per loaded scene.
class Tavik_WheelParticles final : public ob::Behaviour {
    OB_COMPONENT(Tavik_WheelParticles)

public:
    static constexpr std::string_view ObjectName = "_Tavik_WheelParticles";
    // Live particles one shared system (and each of its children) holds at most.
    static constexpr int MaxParticlesPerSystem = 250;
    // Factor on a template's emission rate: the rate at intensity 1, particles per second.
    static constexpr float EmissionRateMultiplier = 0.8f;
    // An emission starts where the last one ended only if that was at most this many fixed steps ago.
    static constexpr float TrailMaxSteps = 1.5f;
    // ... and at most |velocity| × dt + this many metres away.
    static constexpr float TrailSlackMetres = 1.0f;

    // One template's shared system in this scene.
    struct SharedEffect {
        // Where a system's shape module sat as instantiated, in world terms of the template.
        struct EmissionShape {
            ob::Vector3 position{0.0f};                      // world space through its system's transform
            ob::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f}; // system rotation × shape rotation
            ob::Vector3 scale{1.0f};                         // system world scale × shape scale, per axis
            bool enabled = false;                            // the shape module is on
        };

        // Stops and clears `root` and its children and sets them up for hand emission: at most
        // MaxParticlesPerSystem particles each, world space, no start on waking, no stop action,
        // local scale one, custom emitter velocity, the emission module off.
        explicit SharedEffect(ob::ParticleSystem& root);

        ob::Ref<ob::ParticleSystem> system;               // the instantiated root particle system
        float emissionRate = 0.0f;                        // particles per second at intensity 1
        float simulationSpeed = 1.0f;                     // the template's simulation speed
        ob::Color defaultColor = ob::Color::White();      // the template's start colour
        std::vector<ob::Ref<ob::ParticleSystem>> systems; // the root and all its children, inactive included
        std::vector<EmissionShape> shapes;                // one per entry of systems
    };

    // One wheel's handle on one shared effect.
    class Emitter {
    public:
        explicit Emitter(std::shared_ptr<SharedEffect> shared) : effect(std::move(shared)) {}

        // Emits what `intensity` (0..1 of the effect's rate) owes this fixed step, spread along the
        // path from the last emission to `position` (world). `rotation` and `scale` are the wheel's world
        // pose, `velocity` the car's at the contact (m/s). Nothing for a non-finite position or velocity.
        void Emit(float intensity, const ob::Vector3& position, const ob::Quaternion& rotation,
                  const ob::Vector3& scale, const ob::Vector3& velocity, std::optional<ob::Color> color);
        void Reset();
        // Drops the effect; the emitter never emits again.
        void Release() { effect.reset(); }

        // The shared effect, null after Release.
        const SharedEffect* Effect() const { return effect.get(); }
        float Remainder() const { return remainder; }
        ob::Vector3 PreviousPosition() const { return previousPosition; }

    private:
        std::shared_ptr<SharedEffect> effect;
        float remainder = 0.0f;                                             // fraction of a particle owed
        double lastEmissionTime = -std::numeric_limits<double>::infinity(); // fixed time of the last emission, s
        ob::Vector3 previousPosition{0.0f};                                 // the last emission position, world
    };

    Tavik_WheelParticles() = default;

    // The manager of `scene`: the registered one while it exists, else a new object moved into the
    // scene. Null for a null scene.
    static Tavik_WheelParticles* GetForScene(ob::Scene* scene);
    // Forgets every manager; the start-up calls it before the first scene loads.
    static void ResetManagers();

    // A new emitter on the template's shared effect (made on first use); null, with one log line per
    // template, when the template is missing or holds no particle system.
    std::shared_ptr<Emitter> CreateEmitter(const std::shared_ptr<ob::Prefab>& effectTemplate);
    // The same for a template named by its resource path (empty: null, quietly).
    std::shared_ptr<Emitter> CreateEmitter(std::string_view templatePath);

    // Live particles of the named template's shared system and its children in this scene; 0 when it
    // has none.
    int LiveParticles(std::string_view templateName) const;
    int SceneHandle() const { return sceneHandle; }

    void OnDestroy() override;

private:
    static std::map<int, ob::Ref<Tavik_WheelParticles>>& Managers();

    struct Entry {
        std::shared_ptr<ob::Prefab> source; // keeps the key's template alive
        std::shared_ptr<SharedEffect> effect;
    };
    std::map<const ob::Prefab*, Entry> effects; // the shared instance of each template used here
    int sceneHandle = 0;                        // the scene this manager belongs to
};
