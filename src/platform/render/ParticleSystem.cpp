/*
 * Runs a seeded particle simulation and turns the live particles into camera-facing quads. Play,
 * Emit and Simulate change a small set of state flags, and the first use goes through Restart,
 * which seeds the generator. Advance (frame time) and Simulate (fixed steps) both feed Step, which
 * moves and culls the old particles, lets Collide bend their paths, then has EmitOne append new
 * ones. Collision settings and the per-frame query count are shared by every system, while the
 * rest of the state belongs to one instance. BuildGeometry and GetLocalBounds only read the
 * particle list that the last step left behind.
 */
#include "platform/render/ParticleSystem.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"

#include <algorithm>
#include <cmath>

namespace ob {

namespace {
constexpr float Gravity = 9.81f;
// Frame updates longer than this are split, so that a hitch does not throw particles through walls.
constexpr float MaxStep = 0.1f;

// Equal ends return without using up a random number. Turning a constant into a range therefore
// shifts the later draws of the same seed.
float Draw(Random& random, const MinMaxFloat& range) {
    return range.min == range.max ? range.min : random.Range(range.min, range.max);
}

Color Draw(Random& random, const MinMaxColor& range) {
    if (range.min == range.max) {
        return range.min;
    }
    // One factor serves all four channels, so the result lies on the straight line between the two
    // colours: black to white with t = 0.25 gives a quarter grey, never a tint.
    float t = random.Value();
    const Color& a = range.min;
    const Color& b = range.max;
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
} // namespace

// Copies the settings only. Particles, generator, clocks and flags keep their defaults, so the
// copy counts as never started and its first Play or Emit goes through Restart.
ParticleSystem::ParticleSystem(const ParticleSystem& other)
    : Renderer(other), main(other.main), emission(other.emission), shape(other.shape),
      inheritVelocity(other.inheritVelocity), collision(other.collision), colorOverLifetime(other.colorOverLifetime),
      sizeOverLifetime(other.sizeOverLifetime), randomSeed(other.randomSeed),
      useAutoRandomSeed(other.useAutoRandomSeed), fixedStep(other.fixedStep) {}

void ParticleSystem::Awake() {
    if (main.playOnAwake) {
        Play();
    }
}

// Puts the run back to its beginning but leaves playing, paused and emitting to the caller. The
// seed has to be set before the delay is drawn, because that draw is the first one in the
// sequence.
void ParticleSystem::Restart() {
    if (useAutoRandomSeed) {
        // The drawn seed is stored in the public field, so a run can be repeated later by keeping
        // that value and switching useAutoRandomSeed off.
        randomSeed = static_cast<uint32_t>(Random::Global().Range(0, 0x7FFFFFFF));
    }
    random.InitState(randomSeed);
    particles.clear();
    time = 0.0f;
    delayLeft = Draw(random, main.startDelay);
    emitAccumulator = 0.0f;
    distanceAccumulator = 0.0f;
    nextBurst = 0;
    // With no earlier position on record, the first step measures no movement. Otherwise a jump
    // made between two runs would count as travelled distance and velocity.
    lastEmitterPosition.reset();
    lastStepPosition.reset();
    transformVelocity = Vector3(0.0f);
    started = true;
    ++version;
}

// Resuming from a pause keeps the time, the burst position and the fractions of particles still
// owed; only a stopped system gets a fresh cycle.
void ParticleSystem::Play() {
    if (playing && !paused) {
        return;
    }
    if (!started) {
        Restart();
    } else if (!playing && !paused) {
        // Playing again after a stop begins a new cycle; live particles carry on.
        time = 0.0f;
        nextBurst = 0;
        emitAccumulator = 0.0f;
        // The generator is not seeded again here, so this delay and the particles after it
        // continue the old sequence instead of repeating the first cycle.
        delayLeft = Draw(random, main.startDelay);
    }
    playing = true;
    paused = false;
    emitting = true;
}

void ParticleSystem::Play(bool withChildren) {
    if (!withChildren) {
        Play();
        return;
    }
    for (ParticleSystem* system : SystemsWithChildren()) {
        system->Play();
    }
}

void ParticleSystem::Stop(ParticleStopBehavior behavior) {
    // Remembered so that the stop action runs only on the change from playing to stopped; calling
    // Stop on a stopped system does not trigger it again.
    const bool wasPlaying = playing;
    emitting = false;
    // Advance ignores a paused system, so the remaining particles could not age and die if the
    // pause stayed on.
    paused = false;
    if (behavior == ParticleStopBehavior::StopEmittingAndClear) {
        Clear();
        playing = false;
    }
    // With particles left it keeps playing until they die.
    if (particles.empty()) {
        playing = false;
    }
    if (wasPlaying && !playing) {
        Stopped();
    }
}

void ParticleSystem::Stop(bool withChildren, ParticleStopBehavior behavior) {
    if (!withChildren) {
        Stop(behavior);
        return;
    }
    for (ParticleSystem* system : SystemsWithChildren()) {
        system->Stop(behavior);
    }
}

void ParticleSystem::Stopped() {
    GameObject* object = GetGameObject();
    if (object == nullptr) {
        return;
    }
    switch (main.stopAction) {
    case ParticleStopAction::None:
        break;
    case ParticleStopAction::Disable:
        object->SetActive(false);
        break;
    case ParticleStopAction::Destroy:
        Destroy(object);
        break;
    }
}

// The search covers the whole hierarchy below, so callers loop over this flat list and use the
// single-system form on each entry rather than recursing.
std::vector<ParticleSystem*> ParticleSystem::SystemsWithChildren() const {
    const GameObject* object = GetGameObject();
    if (object == nullptr) {
        return {const_cast<ParticleSystem*>(this)};
    }
    std::vector<ParticleSystem*> systems = object->GetComponentsInChildren<ParticleSystem>(true);
    // This one first, whatever the order of components on its own object.
    auto self = std::find(systems.begin(), systems.end(), this);
    if (self != systems.end()) {
        // Moves this system to the front and keeps the others in order: [A, this, B] becomes
        // [this, A, B].
        std::rotate(systems.begin(), self, self + 1);
    } else {
        systems.insert(systems.begin(), const_cast<ParticleSystem*>(this));
    }
    return systems;
}

// A stopped system ignores the call, so IsStopped stays true for it.
void ParticleSystem::Pause() {
    if (playing) {
        paused = true;
    }
}

void ParticleSystem::Pause(bool withChildren) {
    if (!withChildren) {
        Pause();
        return;
    }
    for (ParticleSystem* system : SystemsWithChildren()) {
        system->Pause();
    }
}

void ParticleSystem::Simulate(float seconds, bool withChildren, bool restart) {
    if (!withChildren) {
        Simulate(seconds, restart);
        return;
    }
    for (ParticleSystem* system : SystemsWithChildren()) {
        system->Simulate(seconds, restart);
    }
}

bool ParticleSystem::IsAlive(bool withChildren) const {
    if (!particles.empty() || (emitting && !IsStopped())) {
        return true;
    }
    if (!withChildren) {
        return false;
    }
    for (const ParticleSystem* system : SystemsWithChildren()) {
        // The list already holds the deeper descendants, so each one is asked about itself alone;
        // passing true would walk the same subtrees repeatedly.
        if (system != this && system->IsAlive(false)) {
            return true;
        }
    }
    return false;
}

void ParticleSystem::Clear() {
    particles.clear();
    // LocalBoundsVersion reports this counter, so raising it marks earlier bounds as out of date.
    ++version;
}

void ParticleSystem::Clear(bool withChildren) {
    if (!withChildren) {
        Clear();
        return;
    }
    for (ParticleSystem* system : SystemsWithChildren()) {
        system->Clear();
    }
}

// Keeps the first maxParticles entries and drops the rest; a negative limit counts as 0. Positions
// are taken as they are, in simulation space, and the playing state does not change.
void ParticleSystem::SetParticles(std::vector<Particle> values) {
    particles = std::move(values);
    if (particles.size() > static_cast<size_t>(std::max(main.maxParticles, 0))) {
        particles.resize(static_cast<size_t>(std::max(main.maxParticles, 0)));
    }
    ++version;
}

void ParticleSystem::Emit(int count) {
    // Restart clears the particle list, so it has to come before the new particles are added.
    if (!started) {
        Restart();
    }
    for (int i = 0; i < count; ++i) {
        EmitOne();
    }
    // Advance skips a system that is not playing, so these particles would hang still. Emission
    // stays as it was: a stopped system plays just until they have died.
    if (!particles.empty() && !playing) {
        playing = true;
    }
}

void ParticleSystem::Emit(const EmitParams& params, int count) {
    if (!started) {
        Restart();
    }
    for (int i = 0; i < count; ++i) {
        EmitOne(&params);
    }
    if (!particles.empty() && !playing) {
        playing = true;
    }
}

Vector3 ParticleSystem::EmitterVelocity() const {
    return main.emitterVelocityMode == ParticleEmitterVelocityMode::Custom ? main.emitterVelocity : transformVelocity;
}

Vector3 ParticleSystem::EmitterPosition() const {
    const Transform* t = GetTransform();
    return t != nullptr ? t->GetPosition() : Vector3(0.0f);
}

// Builds a particle in shape space, moves it into simulation space, then applies the overrides and
// the inherited velocity. At the particle limit it returns before the first draw, so a refused
// particle uses no random numbers.
void ParticleSystem::EmitOne(const EmitParams* params) {
    if (particles.size() >= static_cast<size_t>(std::max(main.maxParticles, 0))) {
        return;
    }
    // The draws happen in one fixed order so that a seed always gives the same particles.
    Particle p;
    // The floor keeps the lifetime above zero, because CurrentSize and CurrentColor divide by it.
    p.startLifetime = std::max(Draw(random, main.startLifetime), 1e-4f);
    p.remainingLifetime = p.startLifetime;
    float speed = Draw(random, main.startSpeed);
    p.startSize = Draw(random, main.startSize);
    p.rotation = Draw(random, main.startRotation);
    p.startColor = Draw(random, main.startColor);
    // The colour is drawn even when it is overridden, so an override does not disturb the draws
    // that follow.
    if (params != nullptr && params->startColor) {
        p.startColor = *params->startColor;
    }
    p.randomSeed = static_cast<uint32_t>(random.Range(0, 0x7FFFFFFF));
    Vector3 position(0.0f);
    // Used as it stands by the box and by a disabled shape, which also emits from the origin.
    Vector3 direction(0.0f, 0.0f, 1.0f);
    if (shape.enabled) {
        switch (shape.shapeType) {
        case ParticleShape::Sphere:
        case ParticleShape::Hemisphere: {
            Vector3 inside = random.InsideUnitSphere();
            if (shape.shapeType == ParticleShape::Hemisphere) {
                // Folds the lower half of the ball onto the upper one, so no draw has to be thrown
                // away.
                inside.z = std::fabs(inside.z);
            }
            position = inside * shape.radius;
            // A point almost at the centre has no usable direction, so it falls back to +z.
            direction = glm::length2(inside) > 1e-8f ? Vec3::Normalized(inside) : Vector3(0, 0, 1);
            break;
        }
        case ParticleShape::Cone: {
            Vector2 disc = random.InsideUnitCircle();
            position = Vector3(disc * shape.radius, 0.0f);
            // The same disc point sets both the start and the tilt: the centre flies straight and
            // the rim at the full angle. With 45 degrees, a point halfway out gets a slope of 0.5,
            // about 26.6 degrees. The clamp stops short of 90, where the tangent grows without
            // bound.
            float spread = std::tan(Mathf::Clamp(shape.angle, 0.0f, 89.0f) * Mathf::Deg2Rad);
            direction = Vec3::Normalized(Vector3(disc * spread, 1.0f));
            break;
        }
        case ParticleShape::Box:
            position = Vector3(random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f), random.Range(-0.5f, 0.5f)) *
                       shape.boxSize;
            break;
        }
    }
    if (shape.enabled) {
        const Quaternion turn = Quat::Euler(shape.rotation);
        // Scale comes first, along the shape's own axes, then rotation, then the offset, which is
        // therefore neither scaled nor turned.
        position = turn * (position * shape.scale) + shape.position;
        direction = Vec3::Normalized(turn * (direction * shape.scale));
        // A normalised direction has squared length 1, so anything below 0.5 means the scale
        // flattened it, as a z scale of 0 does to (0, 0, 1).
        if (glm::length2(direction) < 0.5f) {
            direction = turn * Vector3(0.0f, 0.0f, 1.0f);
        }
    }
    p.velocity = direction * speed;
    p.position = position;
    const Transform* t = GetTransform();
    // World-space particles are converted once, here, and stay behind when the object moves. Local
    // ones keep object coordinates and follow it, being transformed when they are drawn.
    const bool world = main.simulationSpace == ParticleSimulationSpace::World && t != nullptr;
    if (world) {
        p.position = t->TransformPoint(position);
        p.velocity = t->TransformDirection(p.velocity);
    }
    if (params != nullptr && params->position) {
        p.position = *params->position;
        if (params->applyShapeToPosition) {
            // The drawn point is an offset from the given position here, so the object's
            // translation must not be added to it.
            p.position += world ? t->TransformVector(position) : position;
        }
    }
    if (inheritVelocity.enabled) {
        const Vector3 inherited = EmitterVelocity() * inheritVelocity.multiplier;
        // The emitter's velocity is in world space, so for a local system it is first turned into
        // the object's axes.
        p.velocity += world || t == nullptr ? inherited : t->InverseTransformDirection(inherited);
    }
    particles.push_back(p);
}

namespace {

struct CollisionState {
    ParticleSystem::CollisionQuery query;
    // The highest quality level's (QualitySettings).
    int budget = 4096;
    int used = 0;
};

// The state is created on first use, so it is ready however early a caller installs a query.
CollisionState& Collisions() {
    static CollisionState state;
    return state;
}

} // namespace

void ParticleSystem::SetCollisionQuery(CollisionQuery query) { Collisions().query = std::move(query); }
bool ParticleSystem::HasCollisionQuery() { return static_cast<bool>(Collisions().query); }
void ParticleSystem::SetCollisionBudget(int queriesPerFrame) { Collisions().budget = queriesPerFrame; }
int ParticleSystem::GetCollisionBudget() { return Collisions().budget; }
void ParticleSystem::BeginCollisionFrame() { Collisions().used = 0; }
int ParticleSystem::CollisionQueriesThisFrame() { return Collisions().used; }

// The query works in world space, so a local particle is converted on the way in and its new
// position and velocity are converted back. Without a query, or with the budget spent, the
// particle keeps the move Step already gave it.
void ParticleSystem::Collide(Particle& p, const Vector3& before) {
    CollisionState& state = Collisions();
    if (!state.query || (state.budget >= 0 && state.used >= state.budget)) {
        return;
    }
    const Transform* t = main.simulationSpace == ParticleSimulationSpace::Local ? GetTransform() : nullptr;
    const Vector3 from = t != nullptr ? t->TransformPoint(before) : before;
    const Vector3 to = t != nullptr ? t->TransformPoint(p.position) : p.position;
    // A particle that did not move has no direction to normalise, and it should not use up budget
    // either.
    if (Vec3::Distance(from, to) <= 0.0f) {
        return;
    }
    ++state.used;
    const float radius = CurrentSize(p) * 0.5f * collision.radiusScale;
    // The ray reaches a radius past the step, so a particle never ends inside the surface.
    const Vector3 along = glm::normalize(to - from);
    ParticleCollisionHit hit;
    if (!state.query(from, to + along * radius, collision.collidesWith, hit)) {
        return;
    }
    // A hit without a usable normal is treated as head-on, which sends the particle back the way
    // it came.
    const Vector3 normal = glm::length(hit.normal) > 1e-6f ? glm::normalize(hit.normal) : -along;
    Vector3 world = hit.point + normal * radius;
    Vector3 velocity = t != nullptr ? t->TransformDirection(p.velocity) : p.velocity;
    // Splits the velocity into a part along the normal and a part along the surface. For (3, -4,
    // 0) on a floor with dampen 0.5 and bounce 0.5, the surface part becomes 1.5 and the normal
    // part turns from -4 to 2, giving (1.5, 2, 0).
    const Vector3 normalPart = normal * glm::dot(velocity, normal);
    velocity = (velocity - normalPart) * (1.0f - Mathf::Clamp01(collision.dampen)) -
               normalPart * Mathf::Clamp01(collision.bounce);
    p.position = t != nullptr ? t->InverseTransformPoint(world) : world;
    p.velocity = t != nullptr ? t->InverseTransformDirection(velocity) : velocity;
    // The loss is a share of the start lifetime, not of what is left: 0.25 of 4 s costs 1 s per
    // hit. It can end the particle, which is why Step tests the lifetime again after this call.
    p.remainingLifetime -= Mathf::Clamp01(collision.lifetimeLoss) * p.startLifetime;
}

// Old particles move before new ones are emitted, so a new particle ends the step at its spawn
// point with its full lifetime.
void ParticleSystem::Step(float dt) {
    if (dt <= 0.0f) {
        return;
    }
    ++version;
    // Measured before the delay can shorten dt or leave the step, since the movement happened over
    // the full dt.
    if (main.emitterVelocityMode == ParticleEmitterVelocityMode::Transform) {
        const Vector3 here = EmitterPosition();
        transformVelocity = lastStepPosition ? (here - *lastStepPosition) / dt : Vector3(0.0f);
        lastStepPosition = here;
    }
    if (delayLeft > 0.0f) {
        delayLeft -= dt;
        if (delayLeft > 0.0f) {
            return;
        }
        // The part of the step beyond the delay is still simulated: with 0.03 s of delay left and
        // a step of 0.05 s, 0.02 s remain.
        dt = -delayLeft;
        delayLeft = 0.0f;
    }
    Vector3 gravity(0.0f, -Gravity * main.gravityModifier * dt, 0.0f);
    if (main.simulationSpace == ParticleSimulationSpace::Local) {
        if (const Transform* t = GetTransform()) {
            // Gravity points down in the world, so a tilted local system needs it expressed in its
            // own axes.
            gravity = t->InverseTransformDirection(gravity);
        }
    }
    // Survivors are packed towards the front in their old order. The write index never passes the
    // read index, so no unread particle is overwritten.
    size_t kept = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        Particle& p = particles[i];
        p.remainingLifetime -= dt;
        if (p.remainingLifetime <= 0.0f) {
            continue;
        }
        p.velocity += gravity;
        const Vector3 before = p.position;
        p.position += p.velocity * dt;
        if (collision.enabled) {
            Collide(p, before);
            if (p.remainingLifetime <= 0.0f) {
                continue;
            }
        }
        particles[kept++] = p;
    }
    particles.resize(kept);

    if (emitting) {
        float before = time;
        time += dt;
        if (emission.enabled) {
            emitAccumulator += emission.rateOverTime * dt;
            if (emission.rateOverDistance > 0.0f) {
                Vector3 here = EmitterPosition();
                if (lastEmitterPosition) {
                    distanceAccumulator += Vec3::Distance(here, *lastEmitterPosition) * emission.rateOverDistance;
                }
                lastEmitterPosition = here;
            }
            // Whole particles are emitted and the fractions wait: 25 per second at 0.1 s steps
            // gives 2.5, so 2 now and 3 on the next step. Time and distance keep separate
            // remainders.
            int count = static_cast<int>(emitAccumulator) + static_cast<int>(distanceAccumulator);
            emitAccumulator -= std::floor(emitAccumulator);
            distanceAccumulator -= std::floor(distanceAccumulator);
            // The walk ends at the first burst still in the future, so the list has to be sorted
            // by ascending time.
            for (; nextBurst < emission.bursts.size(); ++nextBurst) {
                const Burst& burst = emission.bursts[nextBurst];
                if (burst.time > time) {
                    break;
                }
                if (burst.time >= before || before == 0.0f) {
                    count += burst.count;
                }
            }
            for (int i = 0; i < count; ++i) {
                EmitOne();
            }
        }
        if (time >= main.duration) {
            if (main.loop && main.duration > 0.0f) {
                // The overshoot carries into the next cycle, so cycles do not drift: 5.03 s with a
                // duration of 5 continues at 0.03. The duration test above keeps fmod from
                // dividing by zero.
                time = std::fmod(time, main.duration);
                nextBurst = 0;
            } else {
                time = main.duration;
                emitting = false;
            }
        }
    }
    // A finished system goes on playing until its last particle is gone, and only then does the
    // stop action run.
    if (!emitting && particles.empty() && playing) {
        playing = false;
        Stopped();
    }
}

void ParticleSystem::Advance(float seconds) {
    if (!playing || paused) {
        return;
    }
    // A negative speed counts as 0, as the simulation cannot run backwards.
    seconds *= std::max(main.simulationSpeed, 0.0f);
    while (seconds > 0.0f) {
        // A hitch of 0.25 s becomes steps of 0.1, 0.1 and 0.05.
        float dt = std::min(seconds, MaxStep);
        Step(dt);
        seconds -= dt;
    }
}

// Counts its own time and steps apart from Advance. Time short of a whole step waits for the next
// call: with a step of 0.25, a call for 0.3 s runs one step and a second such call, reaching 0.6 s
// in total, runs one more.
void ParticleSystem::Simulate(float seconds, bool restart) {
    bool wasPlaying = playing && !paused;
    if (restart || !started) {
        Restart();
        simulatedSteps = 0;
        simulatedTime = 0.0;
    }
    playing = true;
    paused = false;
    if (restart) {
        emitting = true;
    }
    float step = fixedStep > 0.0f ? fixedStep : 1.0f / 60.0f;
    simulatedTime += static_cast<double>(std::max(seconds * main.simulationSpeed, 0.0f));
    // Whole steps so far, counted from the restart, so that split calls land on the same steps.
    auto target = static_cast<uint64_t>(std::floor(simulatedTime / static_cast<double>(step) + 1e-6));
    for (; simulatedSteps < target; ++simulatedSteps) {
        Step(step);
    }
    // If the system ran out during these steps, playing is already false and it stays stopped
    // rather than paused.
    if (!wasPlaying && playing) {
        paused = true;
    }
}

float ParticleSystem::CurrentSize(const Particle& p) const {
    // Age runs from 0 at birth to 1 at death: with 1 s left of 4 it is 0.75.
    float age = 1.0f - p.remainingLifetime / p.startLifetime;
    return sizeOverLifetime.enabled ? p.startSize * sizeOverLifetime.size.Evaluate(age) : p.startSize;
}

Color ParticleSystem::CurrentColor(const Particle& p) const {
    if (!colorOverLifetime.enabled) {
        return p.startColor;
    }
    float age = 1.0f - p.remainingLifetime / p.startLifetime;
    Color over = colorOverLifetime.color.Evaluate(age);
    return {p.startColor.r * over.r, p.startColor.g * over.g, p.startColor.b * over.b, p.startColor.a * over.a};
}

const Transform* ParticleSystem::BoundsTransform() const {
    return main.simulationSpace == ParticleSimulationSpace::Local ? GetTransform() : nullptr;
}

// The box is in simulation space, matching BoundsTransform, which gives the object's transform for
// a local system and null for a world one.
Bounds ParticleSystem::GetLocalBounds() const {
    Bounds box;
    if (particles.empty()) {
        box.center = main.simulationSpace == ParticleSimulationSpace::World ? EmitterPosition() : Vector3(0.0f);
        return box;
    }
    // Starting from a real particle keeps the origin out of the box when the particles are far
    // from it.
    box.center = particles[0].position;
    float largest = 0.0f;
    for (const Particle& p : particles) {
        box.Encapsulate(p.position);
        largest = std::max(largest, CurrentSize(p));
    }
    box.Expand(largest);
    return box;
}

// BuildGeometry already writes world-space vertices, so a further transform would move them twice.
// The matrix is static because a reference to it is returned.
const Matrix4x4& ParticleSystem::DrawMatrix() const {
    static const Matrix4x4 identity(1.0f);
    return identity;
}

// Appends to out and leaves it untouched when there are no particles. The quads share the view's
// axes, built from forward alone: looking along +z gives right = +x and up = +y.
bool ParticleSystem::BuildGeometry(const Vector3& eye, const Vector3& forward, ProceduralGeometry& out) const {
    (void)eye;
    if (particles.empty()) {
        return false;
    }
    Vector3 right = Vec3::Normalized(glm::cross(Vector3(0, 1, 0), forward));
    // Looking straight up or down makes the cross product vanish, so the x axis is used instead.
    if (glm::length2(right) < 0.5f) {
        right = Vector3(1, 0, 0);
    }
    Vector3 up = glm::cross(forward, right);
    const Transform* t = GetTransform();
    bool local = main.simulationSpace == ParticleSimulationSpace::Local && t != nullptr;
    for (const Particle& p : particles) {
        // Only the centre goes through the transform, so the object's scale spreads the particles
        // without enlarging the quads.
        Vector3 centre = local ? t->TransformPoint(p.position) : p.position;
        float half = CurrentSize(p) * 0.5f;
        float angle = p.rotation * Mathf::Deg2Rad;
        float c = std::cos(angle) * half;
        float s = std::sin(angle) * half;
        // Turns the quad's axes within the view plane, each half a particle long: at 90 degrees r
        // points along up and u along minus right.
        Vector3 r = right * c + up * s;
        Vector3 u = up * c - right * s;
        uint32_t colour = PackColor(CurrentColor(p));
        // Indices count from the vertices already in the buffer, so geometry added earlier stays
        // valid.
        auto base = static_cast<uint32_t>(out.vertices.size());
        // The corners run top left, top right, bottom right, bottom left, with v growing
        // downwards; the two triangles share the diagonal from the first to the third.
        out.vertices.push_back({centre - r + u, Vector2(0, 0), colour});
        out.vertices.push_back({centre + r + u, Vector2(1, 0), colour});
        out.vertices.push_back({centre + r - u, Vector2(1, 1), colour});
        out.vertices.push_back({centre - r - u, Vector2(0, 1), colour});
        out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return true;
}

} // namespace ob
