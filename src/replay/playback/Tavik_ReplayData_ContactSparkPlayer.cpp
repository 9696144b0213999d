#include "replay/playback/Tavik_ReplayData_ContactSparkPlayer.h"

#include "damage/Tavik_CarDamage.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <algorithm>

namespace {
// The name of a spark instance under the proxy root.
constexpr const char* InstanceName = "Recorded contact sparks";
} // namespace

Tavik_ReplayData::ContactSparkPlayer::ContactSparkPlayer(std::shared_ptr<Vehicle> track, Tavik_CarControllerV3* car,
                                                         ob::Transform* root)
    : track(std::move(track)), car(car), root(root),
      carDamage(car != nullptr ? car->GetGameObject()->GetComponent<Tavik_CarDamage>() : nullptr) {}

// The slot's systems are walked from the list taken when it was made: a walk of the hierarchy
// would allocate its list on every frame of a replay.
void Tavik_ReplayData::ContactSparkPlayer::StopAndClear(Slot& slot) {
    for (const ob::Ref<ob::ParticleSystem>& each : slot.Systems) {
        if (ob::ParticleSystem* system = each.Get()) {
            system->Stop(ob::ParticleStopBehavior::StopEmittingAndClear);
            system->Clear();
        }
    }
}

void Tavik_ReplayData::ContactSparkPlayer::Apply(float time, bool active, bool restarted) {
    const bool rewound = time < lastTime || lastTime < 0.0f;
    if (rewound || restarted) {
        cursor = 0;
        for (auto& [number, slot] : slots) {
            StopAndClear(slot);
        }
    }
    // Sparks started before this threshold were already raised on the live car in an earlier apply
    // (or lie before the point a replay jumped into), so only later ones are raised again.
    const float threshold = restarted ? 0.0f : (rewound ? time : lastTime);
    const std::vector<Vehicle::ContactSpark>& sparks = track->ContactSparks;
    while (cursor < static_cast<int32_t>(sparks.size())) {
        const Vehicle::ContactSpark& spark = sparks[static_cast<size_t>(cursor)];
        if (!track->EventIsDue(spark.Time, time, spark.SampledTime, spark.ExclusiveTime)) {
            break;
        }
        ++cursor;
        bool impact = false;
        const float effective = spark.SampledTime ? spark.Time : track->EffectiveEventTime(spark.Time, &impact);
        Start(spark, effective);
        Tavik_CarDamage* damage = carDamage.Get();
        // The record copies its seed list: made only for a recording of the car that listens.
        if (active && damage != nullptr && effective >= threshold && !damage->ReplayContactSpark.Empty()) {
            DamageContactSpark again = spark;
            again.Time = static_cast<float>(ob::Time::GameTime() - static_cast<double>(time - effective));
            again.SampledTime = true;
            again.ExclusiveTime = spark.SampledTime ? spark.ExclusiveTime : impact;
            damage->NotifyReplayContactSpark(again);
        }
    }
    for (auto& [number, slot] : slots) {
        ob::ParticleSystem* system = slot.System.Get();
        if (system == nullptr) {
            continue;
        }
        const bool alive = std::any_of(slot.Systems.begin(), slot.Systems.end(),
                                       [](const auto& each) { return each.Get() != nullptr && each->IsAlive(false); });
        if (time > slot.Time && alive) {
            // On the systems' own fixed grid, counted from the spark's start, so that any split of
            // the frames gives the same particles.
            for (const ob::Ref<ob::ParticleSystem>& each : slot.Systems) {
                if (ob::ParticleSystem* one = each.Get()) {
                    one->Simulate(time - slot.Time, false);
                }
            }
        }
        for (const ob::Ref<ob::Renderer>& renderer : slot.Renderers) {
            if (ob::Renderer* r = renderer.Get()) {
                r->forceRenderingOff = !active;
            }
        }
        slot.Time = time;
    }
    lastTime = time;
}

void Tavik_ReplayData::ContactSparkPlayer::Start(const Vehicle::ContactSpark& spark, float effectiveTime) {
    // Without its template, or once the player's root is gone, there is nothing to show it on.
    if (spark.Prefab == nullptr || spark.Prefab->Root() == nullptr || root.Get() == nullptr) {
        return;
    }
    Slot& slot = slots[spark.Slot];
    if (slot.System.Get() == nullptr || slot.Prefab != spark.Prefab) {
        if (ob::ParticleSystem* old = slot.System.Get()) {
            ob::Destroy(old->GetGameObject());
        }
        slot = Slot{};
        ob::GameObject* instance = ob::Instantiate(spark.Prefab->Root(), root.Get());
        instance->SetName(InstanceName);
        instance->SetHiddenAndUnsaved(true);
        ob::ParticleSystem* system = instance->GetComponent<ob::ParticleSystem>();
        if (system == nullptr) {
            // A template without a particle system on its root shows nothing.
            ob::Destroy(instance);
            slots.erase(spark.Slot);
            return;
        }
        slot.System = system;
        slot.Prefab = spark.Prefab;
        for (ob::ParticleSystem* each : system->SystemsWithChildren()) {
            each->main.playOnAwake = false;
            each->main.stopAction = ob::ParticleStopAction::None;
            slot.Systems.emplace_back(each);
        }
        // The systems themselves are renderers too.
        for (ob::Renderer* renderer : instance->GetComponentsInChildren<ob::Renderer>(true)) {
            slot.Renderers.emplace_back(renderer);
        }
        system->Stop(true, ob::ParticleStopBehavior::StopEmittingAndClear);
        system->Clear(true);
    }
    ob::ParticleSystem* system = slot.System.Get();
    StopAndClear(slot);
    ob::Transform* transform = system->GetTransform();
    transform->SetPositionAndRotation(spark.Position, spark.Rotation);
    transform->SetLocalScale(spark.Scale);
    const size_t seeded = std::min(slot.Systems.size(), spark.Seeds.size());
    for (size_t i = 0; i < slot.Systems.size(); ++i) {
        ob::ParticleSystem* each = slot.Systems[i].Get();
        if (each == nullptr) {
            continue;
        }
        if (i < seeded) {
            each->useAutoRandomSeed = false;
            each->randomSeed = spark.Seeds[i];
        }
        each->emission.enabled = true;
    }
    // Played from the seed's start and paused there: Apply moves it on.
    for (const ob::Ref<ob::ParticleSystem>& each : slot.Systems) {
        if (ob::ParticleSystem* one = each.Get()) {
            one->Simulate(0.0f, true);
            one->Pause();
        }
    }
    slot.Time = effectiveTime;
}
