/*
 * Turns each wheel's slip intensity into particles emitted by hand into particle systems that the
 * wheels of a scene share. GetForScene finds or makes the scene's manager, CreateEmitter
 * instantiates a template on first use and hands out a light emitter, and the owner then calls
 * Emit once per fixed step. The fraction of a particle still owed and the last position belong to
 * the emitter, while the shape, emitter velocity and play state belong to the shared system. Emit
 * therefore rewrites that shared state before it emits, since another wheel may have used the
 * system in between.
 */
#include "vehicle/Tavik_WheelParticles.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneManager.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

constexpr std::string_view LogCategory = "Tavik_WheelParticles";

bool Finite(const ob::Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Euler angles in 0..360 degrees, as the shape module is handed them.
ob::Vector3 PositiveEuler(const ob::Quaternion& q) {
    ob::Vector3 e = ob::Quat::EulerAngles(q);
    for (int i = 0; i < 3; ++i) {
        // fmod keeps the sign of its input, so -30 stays -30 here and the step below lifts it to
        // 330.
        e[i] = std::fmod(e[i], 360.0f);
        if (e[i] < 0.0f) {
            e[i] += 360.0f;
        }
    }
    return e;
}

// Logs a template that gives no emitter once, however many wheels ask for it.
void LogOnce(const std::string& name, std::string_view why) {
    // The set lives as long as the program, so a name is reported once across all scenes and
    // managers, with whichever reason came first.
    static std::set<std::string, std::less<>> logged;
    if (logged.insert(name).second) {
        ob::Log::Warning(LogCategory, "the wheel effect template '{}' {}; wheels emit nothing for it", name, why);
    }
}

} // namespace

// ---- shared effect ----

Tavik_WheelParticles::SharedEffect::SharedEffect(ob::ParticleSystem& root) : system(&root) {
    root.Stop(true, ob::ParticleStopBehavior::StopEmittingAndClear);
    for (ob::ParticleSystem* each : root.SystemsWithChildren()) {
        const ob::Transform* t = each->GetTransform();
        EmissionShape shape;
        // The pose is recorded before any scale is reset, because a child's world position and
        // scale depend on its parents. Merging this loop with the next would record children under
        // parents already set to scale one.
        shape.position = t->TransformPoint(each->shape.position);
        shape.rotation = t->GetRotation() * ob::Quat::Euler(each->shape.rotation);
        shape.scale = t->GetLossyScale() * each->shape.scale;
        shape.enabled = each->shape.enabled;
        systems.emplace_back(each);
        shapes.push_back(shape);
        each->main.maxParticles = MaxParticlesPerSystem;
        each->main.simulationSpace = ob::ParticleSimulationSpace::World;
        each->main.playOnAwake = false;
        each->main.stopAction = ob::ParticleStopAction::None;
    }
    for (const ob::Ref<ob::ParticleSystem>& each : systems) {
        each->GetTransform()->SetLocalScale(ob::Vector3(1.0f));
    }
    defaultColor = root.main.startColor.min;
    simulationSpeed = root.main.simulationSpeed;
    root.main.emitterVelocityMode = ob::ParticleEmitterVelocityMode::Custom;
    // The inherit-velocity module only ever hands on the velocity at birth, which is what a wheel's
    // smoke wants: a puff keeps the push of the moment it left the tyre.
    emissionRate = root.emission.rateOverTime * EmissionRateMultiplier;
    root.emission.enabled = false;
}

// ---- emitter ----

void Tavik_WheelParticles::Emitter::Reset() {
    // The infinite past fails the time test in Emit, so the next emission starts at its own
    // position and previousPosition needs no clearing.
    remainder = 0.0f;
    lastEmissionTime = -std::numeric_limits<double>::infinity();
}

void Tavik_WheelParticles::Emitter::Emit(float intensity, const ob::Vector3& position, const ob::Quaternion& rotation,
                                         const ob::Vector3& scale, const ob::Vector3& velocity,
                                         std::optional<ob::Color> color) {
    // Written as a negated comparison so that a NaN intensity is also turned away; an infinite one
    // is caught by the next check.
    if (!(intensity > 0.0f) || !effect || !effect->system) {
        return;
    }
    // One NaN would poison the shared system's bounds and with it every wheel's smoke in the scene.
    if (!std::isfinite(intensity) || !Finite(position) || !Finite(velocity)) {
        return;
    }
    SharedEffect& shared = *effect;
    const float dt = ob::Time::FixedDeltaTime();
    const double now = ob::Time::FixedTime();
    const float owedBefore = remainder;
    // Particles due this step. With speed 1, a step of 0.02 s, a rate of 100 and intensity 1 this
    // is 2; with 0.7 owed from before, 2.7 are due, 2 are emitted and 0.7 is carried over.
    const float amount = shared.simulationSpeed * dt * shared.emissionRate * intensity;
    const float owed = owedBefore + amount;
    const auto count = static_cast<int>(std::floor(owed));
    remainder = owed - static_cast<float>(count);

    ob::Vector3 start = position;
    // Joins this emission to the last only if the contact was practically unbroken. At a step of
    // 0.02 s the window is 0.03 s, so one step passes and a skipped step does not; at 20 m/s the
    // distance limit is 1.4 m, which keeps a teleported car from drawing a line of smoke.
    if (now - lastEmissionTime <= static_cast<double>(TrailMaxSteps * dt) &&
        ob::Vec3::Distance(previousPosition, position) <= ob::Vec3::Magnitude(velocity) * dt + TrailSlackMetres) {
        start = previousPosition;
    }
    // Updated even when no whole particle is due, because the spacing below covers only this
    // step's stretch of the path.
    previousPosition = position;
    lastEmissionTime = now;
    if (count <= 0 || !(amount > 0.0f)) {
        return;
    }

    for (size_t i = 0; i < shared.systems.size(); ++i) {
        const SharedEffect::EmissionShape& recorded = shared.shapes[i];
        ob::ParticleSystem* each = shared.systems[i].Get();
        if (each == nullptr || !recorded.enabled) {
            continue;
        }
        // Recomputed from the recorded shape each time; building on the module's current values
        // would accumulate the poses of earlier emissions.
        each->shape.position = rotation * (scale * recorded.position);
        each->shape.rotation = PositiveEuler(rotation * recorded.rotation);
        each->shape.scale = scale * recorded.scale;
    }
    ob::ParticleSystem& root = *shared.system;
    root.main.emitterVelocity = velocity;
    if (!root.IsPlaying()) {
        root.Play(false);
    }
    ob::ParticleSystem::EmitParams params;
    params.applyShapeToPosition = true;
    if (color) {
        // An override changes only the hue; the template's alpha stays, so the smoke keeps its
        // authored opacity.
        params.startColor = ob::Color{color->r, color->g, color->b, shared.defaultColor.a};
    }
    // With 0.7 owed before and 2 added, the particles fall due at (1 - 0.7) / 2 = 0.15 and (2 -
    // 0.7) / 2 = 0.65 of the way.
    for (int i = 0; i < count; ++i) {
        // Each particle sits where the contact point was when it fell due.
        const float along = std::clamp((static_cast<float>(i) + 1.0f - owedBefore) / amount, 0.0f, 1.0f);
        params.position = start + (position - start) * along;
        root.Emit(params, 1);
    }
}

// ---- manager ----

std::map<int, ob::Ref<Tavik_WheelParticles>>& Tavik_WheelParticles::Managers() {
    static std::map<int, ob::Ref<Tavik_WheelParticles>> managers;
    return managers;
}

void Tavik_WheelParticles::ResetManagers() { Managers().clear(); }

Tavik_WheelParticles* Tavik_WheelParticles::GetForScene(ob::Scene* scene) {
    if (scene == nullptr) {
        return nullptr;
    }
    auto& managers = Managers();
    // An entry whose manager has been destroyed counts as absent, and the new manager overwrites
    // it below.
    if (auto found = managers.find(scene->GetHandle()); found != managers.end() && found->second) {
        return found->second.Get();
    }
    ob::GameObject* object = ob::GameObject::Create(std::string(ObjectName));
    if (object->GetScene() != scene && !ob::SceneManager::Instance().MoveGameObjectToScene(object, scene)) {
        ob::Log::Warning(LogCategory, "scene '{}' is not loaded; its wheel effects live in '{}'", scene->GetName(),
                         object->GetScene() != nullptr ? object->GetScene()->GetName() : std::string());
    }
    auto* manager = object->AddComponent<Tavik_WheelParticles>();
    manager->sceneHandle = scene->GetHandle();
    // Registered under the requested scene's handle even if the move failed, so later calls find
    // this manager instead of creating another.
    managers[scene->GetHandle()] = manager;
    return manager;
}

void Tavik_WheelParticles::OnDestroy() {
    auto& managers = Managers();
    // The handle may already map to a replacement manager, which must stay registered.
    if (auto found = managers.find(sceneHandle); found != managers.end() && found->second.Get() == this) {
        managers.erase(found);
    }
}

std::shared_ptr<Tavik_WheelParticles::Emitter>
Tavik_WheelParticles::CreateEmitter(const std::shared_ptr<ob::Prefab>& effectTemplate) {
    if (!effectTemplate || effectTemplate->Root() == nullptr) {
        return nullptr;
    }
    auto found = effects.find(effectTemplate.get());
    // A destroyed root system triggers a fresh copy. Emitters made earlier keep the old effect and
    // emit nothing, so their owners have to ask for new ones.
    if (found == effects.end() || !found->second.effect->system) {
        const ob::GameObject* source = effectTemplate->Root();
        if (source->GetComponentInChildren<ob::ParticleSystem>(true) == nullptr) {
            LogOnce(source->GetName(), "holds no particle system");
            return nullptr;
        }
        ob::GameObject* copy = ob::Instantiate(source, GetTransform(), false);
        // LiveParticles finds effects by this name, so the copy must carry exactly the template's.
        copy->SetName(source->GetName());
        ob::ParticleSystem* root = copy->GetComponent<ob::ParticleSystem>();
        if (root == nullptr) {
            root = copy->GetComponentInChildren<ob::ParticleSystem>(true);
        }
        Entry entry{effectTemplate, std::make_shared<SharedEffect>(*root)};
        found = effects.insert_or_assign(effectTemplate.get(), std::move(entry)).first;
    }
    // The effect is shared, but each call returns a separate emitter with its own remainder and
    // trail.
    return std::make_shared<Emitter>(found->second.effect);
}

std::shared_ptr<Tavik_WheelParticles::Emitter> Tavik_WheelParticles::CreateEmitter(std::string_view templatePath) {
    if (templatePath.empty()) {
        return nullptr;
    }
    if (!ob::Resources::Exists(templatePath)) {
        LogOnce(std::string(templatePath), "is missing");
        return nullptr;
    }
    return CreateEmitter(ob::Resources::Load<ob::Prefab>(templatePath));
}

int Tavik_WheelParticles::LiveParticles(std::string_view templateName) const {
    int live = 0;
    for (const auto& [key, entry] : effects) {
        const ob::ParticleSystem* root = entry.effect->system.Get();
        // Different templates with the same name are added together.
        if (root == nullptr || root->GetGameObject()->GetName() != templateName) {
            continue;
        }
        for (const ob::Ref<ob::ParticleSystem>& each : entry.effect->systems) {
            if (each) {
                live += each->ParticleCount();
            }
        }
    }
    return live;
}
