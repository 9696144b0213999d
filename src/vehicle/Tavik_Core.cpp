/*
 * Builds sound objects under a car, puts the stored behaviour choice into effect, copies a
 * behaviour preset onto a car and generates wheel colliders from the wheel models. The stored
 * choice travels in two steps: SetBehaviorFromSaves turns the saved number into a selection, and
 * SetBehavior later reads that selection from the settings and writes it to one car. The two
 * static flags belong to the first step and are shared by all cars, so a choice read for one car
 * is not read again for the next. The sound and wheel builders keep no state of their own.
 */
#include "vehicle/Tavik_Core.h"

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioFilters.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "vehicle/Tavik.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <algorithm>

bool Tavik_Core::fromSave = false;

namespace {

// Set while the stored choice is being applied: the change it raises makes every car ask again.
bool readingSaves = false;

// Finds the shared parent for a car's sounds by name and creates it on first need, so that later
// sounds reuse the same object.
ob::Transform* AudioRoot(ob::GameObject& go) {
    ob::Transform* root = go.GetTransform()->Find("All Audio Sources");
    if (root == nullptr) {
        ob::GameObject* made = ob::GameObject::Create("All Audio Sources");
        made->GetTransform()->SetParent(go.GetTransform(), false);
        root = made->GetTransform();
    }
    return root;
}

} // namespace

ob::AudioSource* Tavik_Core::NewAudioSource(const std::shared_ptr<ob::AudioMixerGroup>& audioMixer, ob::GameObject& go,
                                            const ob::Vector3& localPosition, const std::string& audioName,
                                            float minDistance, float maxDistance, float volume,
                                            const std::shared_ptr<ob::AudioClip>& audioClip, bool loop, bool playNow,
                                            bool destroyAfterFinished) {
    ob::GameObject* object = ob::GameObject::Create(audioName);
    object->GetTransform()->SetParent(AudioRoot(go), false);
    // Gives the sound the car's world position and rotation. The next call then replaces the
    // position with the offset from the sound parent, so only the rotation set here lasts.
    object->GetTransform()->SetPositionAndRotation(go.GetTransform()->GetPosition(), go.GetTransform()->GetRotation());
    object->GetTransform()->SetLocalPosition(localPosition);
    auto* source = object->AddComponent<ob::AudioSource>();
    source->outputAudioMixerGroup = audioMixer;
    source->minDistance = minDistance;
    source->maxDistance = maxDistance;
    source->volume = volume;
    source->SetClip(audioClip);
    source->loop = loop;
    source->dopplerLevel = 0.5f;
    // Two zero distances mark a sound without a place in the world, which plays flat at 0. A
    // single non-zero distance is enough to make it fully 3D: 0 and 50 give 1.
    source->spatialBlend = minDistance == 0.0f && maxDistance == 0.0f ? 0.0f : 1.0f;
    source->playOnAwake = playNow;
    if (playNow) {
        source->Play();
    }
    if (destroyAfterFinished) {
        // The clip's length is the delay before the object goes. Without a clip the delay is 0, as
        // there is nothing to wait for.
        ob::Destroy(object, audioClip ? audioClip->Length() : 0.0f);
    }
    return source;
}

ob::AudioSource* Tavik_Core::NewAudioSource(const std::shared_ptr<ob::AudioMixerGroup>& audioMixer, ob::GameObject& go,
                                            const std::string& audioName, float minDistance, float maxDistance,
                                            float volume, const std::shared_ptr<ob::AudioClip>& audioClip, bool loop,
                                            bool playNow, bool destroyAfterFinished, float dopplerLevel) {
    // The longer overload does all the building. Its fixed Doppler level of 0.5 is then
    // overwritten with the caller's, which is why the assignments follow the call.
    ob::AudioSource* source = NewAudioSource(audioMixer, go, ob::Vector3(0.0f), audioName, minDistance, maxDistance,
                                             volume, audioClip, loop, playNow, destroyAfterFinished);
    source->dopplerLevel = dopplerLevel;
    source->ignoreListenerPause = false;
    source->ignoreListenerVolume = false;
    return source;
}

void Tavik_Core::NewHighPassFilter(ob::AudioSource* source, float freq, float level) {
    if (source == nullptr) {
        return;
    }
    // The filter goes on the source's own object, so each sound object carries its own filter.
    auto* filter = source->GetGameObject()->AddComponent<ob::AudioHighPassFilter>();
    filter->cutoffFrequency = freq;
    filter->highpassResonanceQ = level;
}

void Tavik_Core::NewLowPassFilter(ob::AudioSource* source, float freq) {
    if (source == nullptr) {
        return;
    }
    source->GetGameObject()->AddComponent<ob::AudioLowPassFilter>()->cutoffFrequency = freq;
}

// Turns the saved number into the current selection, or returns early if that was done already or
// is in progress. Only a stored key sets fromSave; while the key is missing, later calls look
// again and keep asking for preset 0.
void Tavik_Core::SetBehaviorFromSaves() {
    if (fromSave || readingSaves) {
        return;
    }
    int index = 0;
    if (ob::Prefs::HasKey("LastBeh")) {
        fromSave = true;
        index = ob::Prefs::GetInt("LastBeh", 0);
    }
    // Every car reads the choice as it wakes; announcing a selection that already stands would make
    // every enabled car apply it again for each car that joins.
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    // The index alone is not enough: a matching number counts as already selected only while the
    // override is switched on.
    if (settings && settings->overrideBehavior && settings->behaviorSelectedIndex == index) {
        return;
    }
    // The flag must be up before the call and down after it. SetBehavior can lead back into this
    // method, and the nested call then returns at the top.
    readingSaves = true;
    Tavik::SetBehavior(index, true);
    readingSaves = false;
}

// Writes the active preset to one car. Switches are mostly copied, while numeric tuning is only
// pulled into the preset's bounds, so a value already inside them survives. Without settings or a
// selected preset the car is left untouched.
void Tavik_Core::SetBehavior(Tavik_CarControllerV3& car) {
    std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance();
    const Tavik_Settings::BehaviorType* selected = settings ? settings->selectedBehaviorType() : nullptr;
    if (selected == nullptr) {
        return;
    }
    // Cars driven by either AI take the first preset in the list instead of the selected one. The
    // local shared pointer keeps the settings, and with them this reference, alive until the end
    // of the method.
    const Tavik_Settings::BehaviorType& p = (car.carAi || car.carAiTraffic) && !settings->behaviorTypes.empty()
                                                ? settings->behaviorTypes.front()
                                                : *selected;

    // Only the Drift preset touches the drive layout here, and only on spawned vehicles; in other
    // cases the car keeps the layout it has.
    if (p.behaviorName == "Drift" && car.IsSpawnedVehicle()) {
        car.wheelTypeChoise = Tavik_CarControllerV3::WheelType::RWD;
    }
    car.steeringHelper = p.steeringHelper;
    const auto& flags = car.TractionHelperBehaviurs;
    const std::string& name = selected->behaviorName;
    // A car can opt out of the steering helper for a named preset. With the Racing flag off and
    // Racing selected, the helper goes off even though the preset had just switched it on; names
    // outside these four have no opt-out.
    if ((!flags.Simulator && name == "Simulator") || (!flags.Racing && name == "Racing") ||
        (!flags.Drift && name == "Drift") || (!flags.Fun && name == "Fun")) {
        car.steeringHelper = false;
    }
    car.tractionHelper = p.tractionHelper;
    car.angularDragHelper = p.angularDragHelper;
    car.useSteeringLimiter = p.limitSteering;
    car.useCounterSteering = p.counterSteering;
    // A car built without an assist stays without it under every preset.
    if (car.absStart || car.ABS) {
        car.ABS = p.ABS;
    }
    if (car.espStart || car.ESP) {
        car.ESP = p.ESP;
    }
    if (car.tcsStart || car.TCS) {
        car.TCS = p.TCS;
    }
    // Each clamp works on the car's current value, not on its original one. With bounds 20 to 40
    // an angle of 50 becomes 40, and a later preset of 30 to 60 leaves it at 40. std::clamp
    // requires the minimum not to exceed the maximum, so the presets must keep that order.
    car.highspeedsteerAngle =
        std::clamp(car.highspeedsteerAngle, p.highSpeedSteerAngleMinimum, p.highSpeedSteerAngleMaximum);
    car.highspeedsteerAngleAtspeed = std::clamp(car.highspeedsteerAngleAtspeed, p.highSpeedSteerAngleAtspeedMinimum,
                                                p.highSpeedSteerAngleAtspeedMaximum);
    car.counterSteeringFactor =
        std::clamp(car.counterSteeringFactor, p.counterSteeringMinimum, p.counterSteeringMaximum);
    car.steerHelperAngularVelStrength =
        std::clamp(car.steerHelperAngularVelStrength, p.steerHelperAngularVelStrengthMinimum,
                   p.steerHelperAngularVelStrengthMaximum);
    // The second clamp applies the car's own limits and has the last word. A strength of 0.4 with
    // preset bounds 0.5 to 1 and car limits 0 to 0.3 goes to 0.5 and ends at 0.3.
    car.steerHelperAngularVelStrength =
        std::clamp(car.steerHelperAngularVelStrength, car.minValSteeringHelper, car.maxValSteeringHelper);
    car.steerHelperLinearVelStrength = std::clamp(
        car.steerHelperLinearVelStrength, p.steerHelperLinearVelStrengthMinimum, p.steerHelperLinearVelStrengthMaximum);
    car.steerHelperLinearVelStrength =
        std::clamp(car.steerHelperLinearVelStrength, car.minValSteeringHelper, car.maxValSteeringHelper);
    car.tractionHelperStrength =
        std::clamp(car.tractionHelperStrength, p.tractionHelperStrengthMinimum, p.tractionHelperStrengthMaximum);
    // Anti-roll has a lower bound only: a softer car is raised to the minimum and a stiffer one
    // keeps its value.
    car.antiRollFrontHorizontal = std::max(car.antiRollFrontHorizontal, p.antiRollFrontHorizontalMinimum);
    car.antiRollRearHorizontal = std::max(car.antiRollRearHorizontal, p.antiRollRearHorizontalMinimum);
    car.gearShiftingDelay = std::clamp(car.gearShiftingDelay, 0.0f, p.gearShiftingDelayMaximum);
    if (ob::Rigidbody* body = car.rigid.Get()) {
        // The preset gives the lower bound and 1 is the fixed upper bound, so the preset's drag
        // must not be above 1.
        body->SetAngularDrag(std::clamp(body->GetAngularDrag(), p.angularDrag, 1.0f));
    }
    car.angularDragHelperStrength =
        std::clamp(car.angularDragHelperStrength, p.angularDragHelperMinimum, p.angularDragHelperMaximum);
}

void Tavik_Core::CreateWheelColliders(Tavik_CarControllerV3& car) {
    ob::Transform* carTransform = car.GetTransform();
    ob::GameObject* holder = ob::GameObject::Create("Wheel Colliders");
    holder->GetTransform()->SetParent(carTransform, false);
    std::vector<ob::Transform*> models;
    // The order of this list matters: the results are handed back by position, front left, front
    // right, rear left, rear right, with the extra rear wheels after them.
    for (const ob::Ref<ob::Transform>& model : {car.FrontLeftWheelTransform, car.FrontRightWheelTransform,
                                                car.RearLeftWheelTransform, car.RearRightWheelTransform}) {
        if (model) {
            models.push_back(model.Get());
        }
    }
    for (const ob::Ref<ob::Transform>& model : car.ExtraRearWheelsTransform) {
        if (model) {
            models.push_back(model.Get());
        }
    }
    std::vector<Tavik_WheelCollider*> made;
    for (ob::Transform* model : models) {
        ob::Vector3 centre = model->GetPosition();
        float radius = 0.3f;
        // The collider is fitted to the rendered shape: its centre and half its height, never
        // below 0.05. Half heights of 0.34 and 0.01 give radii of 0.34 and 0.05. A model without a
        // renderer uses its own position and a radius of 0.3.
        if (auto* renderer = model->GetGameObject()->GetComponentInChildren<ob::Renderer>(true)) {
            ob::Bounds bounds = renderer->GetBounds();
            centre = bounds.center;
            radius = std::max(bounds.extents.y, 0.05f);
        }
        ob::GameObject* wheel = ob::GameObject::Create(model->GetName(), holder->GetTransform());
        // Position comes from the wheel but rotation from the car, so a model's own turned axes do
        // not tilt the collider.
        wheel->GetTransform()->SetPositionAndRotation(centre, carTransform->GetRotation());
        auto* collider = wheel->AddComponent<Plorin::Rotal::RotalCollider>();
        collider->radius(radius);
        collider->suspensionSpring({40000.0f, 1500.0f, 0.5f});
        collider->suspensionDistance(0.2f);
        collider->mass = 40.0f;
        collider->wheelDampingRate = 1.0f;
        collider->forceAppPointDistance = 0.0f;
        // The adapter is added after the collider on the same object has received its values.
        made.push_back(wheel->AddComponent<Tavik_WheelCollider>());
    }
    ob::Ref<Tavik_WheelCollider>* named[] = {&car.FrontLeftWheelCollider, &car.FrontRightWheelCollider,
                                             &car.RearLeftWheelCollider, &car.RearRightWheelCollider};
    // Emptied first, because the loop below appends and would otherwise keep entries from before.
    car.ExtraRearWheelsCollider.clear();
    for (size_t i = 0; i < made.size(); ++i) {
        // The first four colliders go to the named slots and the rest to the extra list: of six, 0
        // to 3 are named and 4 and 5 are extras.
        if (i < 4) {
            *named[i] = made[i];
        } else {
            car.ExtraRearWheelsCollider.emplace_back(made[i]);
        }
    }
}
