#pragma once

#include "platform/core/Layers.h"
#include "platform/core/Random.h"
#include "platform/render/Gradient.h"
#include "platform/render/Renderer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ob {

// A value drawn uniformly between two constants (equal ends: a constant).
struct MinMaxFloat {
    float min = 0.0f;
    float max = 0.0f;
    MinMaxFloat() = default;
    MinMaxFloat(float constant) : min(constant), max(constant) {}
    MinMaxFloat(float lo, float hi) : min(lo), max(hi) {}
};
struct MinMaxColor {
    Color min = Color::White();
    Color max = Color::White();
    MinMaxColor() = default;
    MinMaxColor(const Color& constant) : min(constant), max(constant) {}
    MinMaxColor(const Color& a, const Color& b) : min(a), max(b) {}
};

enum class ParticleSimulationSpace : uint8_t { Local, World };
enum class ParticleShape : uint8_t { Sphere, Hemisphere, Cone, Box };
enum class ParticleStopBehavior : uint8_t { StopEmitting, StopEmittingAndClear };
// Where the velocity particles inherit comes from: the transform's movement, or a value the caller sets
// (a wheel's contact velocity, say).
enum class ParticleEmitterVelocityMode : uint8_t { Transform, Custom };
// What happens to the object once the system has stopped and its last particle died.
enum class ParticleStopAction : uint8_t { None, Disable, Destroy };

// Where a particle's path met the world, in world space.
struct ParticleCollisionHit {
    Vector3 point{0.0f};
    // Unit, facing back along the path.
    Vector3 normal{0.0f, 1.0f, 0.0f};
};

struct Particle {
    // In the system's simulation space.
    Vector3 position{0.0f};
    Vector3 velocity{0.0f};
    float startLifetime = 1.0f;
    float remainingLifetime = 1.0f;
    float startSize = 1.0f;
    Color startColor = Color::White();
    // Degrees about the view axis.
    float rotation = 0.0f;
    uint32_t randomSeed = 0;
};

// Billboard particles, seeded and deterministic: with useAutoRandomSeed off, the same randomSeed and
// the same calls give the same particles on every machine. Simulate(t) runs in steps of `fixedStep`
// seconds, so that simulating 3 s at once or as 1 s three times gives the same particles; frame updates
// (the render system advances every playing system by the frame's delta after LateUpdate) step by
// the frame's delta instead.
class ParticleSystem final : public Renderer {
    OB_COMPONENT(ParticleSystem)

    struct MainModule {
        float duration = 5.0f;
        bool loop = true;
        MinMaxFloat startDelay = 0.0f;
        MinMaxFloat startLifetime = 5.0f;
        MinMaxFloat startSpeed = 5.0f;
        MinMaxFloat startSize = 1.0f;
        MinMaxFloat startRotation = 0.0f;
        MinMaxColor startColor;
        // Times the world's gravity (0, -9.81, 0).
        float gravityModifier = 0.0f;
        ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;
        int maxParticles = 1000;
        bool playOnAwake = true;
        // Factor on every advance and simulation of this system (0 freezes it).
        float simulationSpeed = 1.0f;
        ParticleEmitterVelocityMode emitterVelocityMode = ParticleEmitterVelocityMode::Transform;
        // World space, m/s; read in Custom mode.
        Vector3 emitterVelocity{0.0f};
        ParticleStopAction stopAction = ParticleStopAction::None;
    };
    struct Burst {
        float time = 0.0f;
        int count = 1;
    };
    struct EmissionModule {
        bool enabled = true;
        // Particles per second.
        float rateOverTime = 10.0f;
        // Particles per metre the system moved (world space).
        float rateOverDistance = 0.0f;
        std::vector<Burst> bursts;
    };
    struct ShapeModule {
        bool enabled = true;
        ParticleShape shapeType = ParticleShape::Cone;
        float radius = 1.0f;
        // Half-angle of the cone in degrees.
        float angle = 25.0f;
        Vector3 boxSize{1.0f};
        // Pose of the shape in the system's object: an offset (m), Euler angles (degrees) and a scale
        // per axis, applied to the drawn point and direction.
        Vector3 position{0.0f};
        Vector3 rotation{0.0f};
        Vector3 scale{1.0f};
    };
    // New particles start with the emitter's velocity (see emitterVelocityMode) times `multiplier`
    // added to their own; later changes of the emitter's velocity do not reach them.
    struct InheritVelocityModule {
        bool enabled = false;
        float multiplier = 1.0f;
    };
    // Overrides of one Emit call; unset fields come from the modules.
    struct EmitParams {
        // In simulation space (world space for a world-space system).
        std::optional<Vector3> position;
        // With a position: the shape's drawn offset is added to it (else the particle starts on it).
        bool applyShapeToPosition = false;
        std::optional<Color> startColor;
    };
    // Particles meet the world through the installed collision query (SetCollisionQuery): a
    // particle whose step would take it into a surface stops a radius short of it and leaves
    // with its speed along the surface times (1 - dampen) and its speed into it turned back
    // times bounce. Nothing collides while no query is installed.
    struct CollisionModule {
        bool enabled = false;
        LayerMask collidesWith = LayerMask::Everything();
        // 0..1: share of the speed along the surface lost at each hit.
        float dampen = 0.0f;
        // 0..1: share of the speed into the surface kept, turned back.
        float bounce = 1.0f;
        // 0..1: share of the start lifetime lost at each hit.
        float lifetimeLoss = 0.0f;
        // The particle's radius is its current size × this / 2.
        float radiusScale = 1.0f;
    };
    struct ColorOverLifetimeModule {
        bool enabled = false;
        Gradient color;
    };
    struct SizeOverLifetimeModule {
        bool enabled = false;
        // Multiplies the start size, over the particle's normalised age.
        Curve size;
    };

    ParticleSystem() = default;
    ParticleSystem(const ParticleSystem& other);

    MainModule main;
    EmissionModule emission;
    ShapeModule shape;
    InheritVelocityModule inheritVelocity;
    CollisionModule collision;
    ColorOverLifetimeModule colorOverLifetime;
    SizeOverLifetimeModule sizeOverLifetime;
    uint32_t randomSeed = 0;
    // When on, Play picks a fresh seed from the global generator.
    bool useAutoRandomSeed = false;
    // Step length of Simulate, in seconds.
    float fixedStep = 1.0f / 60.0f;

    // This system only; the forms with `withChildren` also reach the particle systems on the objects
    // below this one (inactive ones included).
    void Play();
    void Play(bool withChildren);
    void Stop(ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Stop(bool withChildren, ParticleStopBehavior behavior = ParticleStopBehavior::StopEmitting);
    void Pause();
    void Pause(bool withChildren);
    // Removes every live particle (emission state stays).
    void Clear();
    void Clear(bool withChildren);
    // This system and every particle system below it, inactive included.
    std::vector<ParticleSystem*> SystemsWithChildren() const;
    // Emits `count` particles at once (emission timing untouched).
    void Emit(int count);
    void Emit(const EmitParams& params, int count);
    // Runs the system `seconds` × simulationSpeed forward in fixed steps; with restart it first returns to time 0 and
    // the seed's start. Leaves it paused, as a common engine does, unless it was playing.
    void Simulate(float seconds, bool restart = true);
    // The same for this system and every system below it (inactive ones included).
    void Simulate(float seconds, bool withChildren, bool restart);
    // Still showing or about to show particles: not stopped and emitting, or with live particles.
    // With `withChildren`, also true when any system below it is alive.
    bool IsAlive(bool withChildren = true) const;
    // One variable step of `seconds` × simulationSpeed; the render system calls it with the frame's delta.
    void Advance(float seconds);

    bool IsPlaying() const { return playing; }
    bool IsPaused() const { return paused; }
    bool IsStopped() const { return !playing && !paused; }
    bool IsEmitting() const { return emitting; }
    int ParticleCount() const { return static_cast<int>(particles.size()); }
    // Seconds into the current cycle.
    float GetTime() const { return time; }
    const std::vector<Particle>& GetParticles() const { return particles; }
    void SetParticles(std::vector<Particle> values);
    // Current size and colour of a particle (over-lifetime modules applied).
    float CurrentSize(const Particle& p) const;
    Color CurrentColor(const Particle& p) const;

    // True when the segment from `from` to `to` (world space) meets something on `mask`, with the
    // first point met; the physics world's ray cast in the game.
    using CollisionQuery =
        std::function<bool(const Vector3& from, const Vector3& to, LayerMask mask, ParticleCollisionHit& hit)>;
    static void SetCollisionQuery(CollisionQuery query);
    static bool HasCollisionQuery();
    // Collision queries all systems may make per frame together (the rest of the particles move
    // through the world that frame); negative is unlimited. 4096 by default. The render system starts
    // each frame's count before it advances the systems.
    static void SetCollisionBudget(int queriesPerFrame);
    static int GetCollisionBudget();
    static void BeginCollisionFrame();
    // Queries made since the frame began.
    static int CollisionQueriesThisFrame();

    void Awake() override;
    Bounds GetLocalBounds() const override;
    Kind GetKind() const override { return Kind::Procedural; }
    bool BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const override;
    const Matrix4x4& DrawMatrix() const override;

protected:
    uint64_t LocalBoundsVersion() const override { return version; }
    const Transform* BoundsTransform() const override;

private:
    void Restart();
    void Step(float dt);
    void EmitOne(const EmitParams* params = nullptr);
    Vector3 EmitterVelocity() const;
    void Stopped();
    void Collide(Particle& p, const Vector3& before);
    Vector3 EmitterPosition() const;

    std::vector<Particle> particles;
    Random random{0};
    float time = 0.0f;
    float delayLeft = 0.0f;
    float emitAccumulator = 0.0f;
    float distanceAccumulator = 0.0f;
    size_t nextBurst = 0;
    double simulatedTime = 0.0;
    uint64_t simulatedSteps = 0;
    std::optional<Vector3> lastEmitterPosition;
    // The transform's movement over the last step (Transform velocity mode), world m/s.
    std::optional<Vector3> lastStepPosition;
    Vector3 transformVelocity{0.0f};
    bool playing = false;
    bool paused = false;
    bool emitting = false;
    bool started = false;
    uint64_t version = 1;
};

} // namespace ob
