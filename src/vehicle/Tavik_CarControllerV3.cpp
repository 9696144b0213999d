// Set-up, roles, events, frame work, automatic reset and the steering-wheel model of the car.
#include "vehicle/Tavik_CarControllerV3.h"

#include "vehicle/equipment/DoorBusSystem.h"
#include "vehicle/equipment/FlareManager.h"
#include "vehicle/equipment/Tavik_TruckTrailer.h"

#include "core/GameState.h"
#include "core/PhysicsTimePolicy.h"
#include "core/PhysicsTransformSync.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/ColorDataBase.h"
#include "vehicle/DetachedPartBase.h"
#include "vehicle/NoResetZone.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/VehicleWheelDamage.h"
#include "vehicle/WindowsColorDataBase.h"
#include "vehicle/rotal/RotalCollider.h"
#include "vehicle/rotal/VehicleExecutionOrder.h"

#include <algorithm>
#include <cmath>

namespace {

// The registry holds handles, so an entry can outlive its car and then tests false; readers have
// to check each one before using it.
std::vector<ob::Ref<Tavik_CarControllerV3>>& EnabledCars() {
    static std::vector<ob::Ref<Tavik_CarControllerV3>> vehicles;
    return vehicles;
}

void JoinActiveVehicles(Tavik_CarControllerV3* car) {
    std::vector<ob::Ref<Tavik_CarControllerV3>>& cars = EnabledCars();
    // A car already listed keeps its place. A car that was disabled has left the list, so enabling
    // it again puts it at the end.
    if (std::find(cars.begin(), cars.end(), car) == cars.end()) {
        cars.emplace_back(car);
    }
}

// Also drops handles of cars freed without leaving (a scene torn down around them).
void LeaveActiveVehicles(const Tavik_CarControllerV3* car) {
    std::erase_if(EnabledCars(), [car](const ob::Ref<Tavik_CarControllerV3>& ref) { return !ref || ref == car; });
}

} // namespace

const std::vector<ob::Ref<Tavik_CarControllerV3>>& Tavik_CarControllerV3::ActiveVehicles() { return EnabledCars(); }

void Tavik_CarControllerV3::ResetActiveVehicles() { EnabledCars().clear(); }

ob::Signal<Tavik_CarControllerV3&>& Tavik_CarControllerV3::OnTavikPlayerSpawned() {
    static ob::Signal<Tavik_CarControllerV3&> signal;
    return signal;
}

ob::Signal<Tavik_CarControllerV3&>& Tavik_CarControllerV3::OnTavikPlayerDestroyed() {
    static ob::Signal<Tavik_CarControllerV3&> signal;
    return signal;
}

ob::Signal<Tavik_CarControllerV3&, const ob::Collision&>& Tavik_CarControllerV3::OnTavikPlayerCollision() {
    static ob::Signal<Tavik_CarControllerV3&, const ob::Collision&> signal;
    return signal;
}

int Tavik_CarControllerV3::ExecutionOrder() const { return VehicleExecutionOrder::CarController; }

Tavik_Settings* Tavik_CarControllerV3::TavikSettings() {
    // While no settings asset is found the lookup is repeated on each call, and the result stays
    // null, which is why callers test it.
    if (!TavikSettingsInstance) {
        TavikSettingsInstance = Tavik_Settings::Instance();
    }
    return TavikSettingsInstance.get();
}

bool Tavik_CarControllerV3::runEngineAtAwake() {
    return TavikSettings() != nullptr && TavikSettings()->runEngineAtAwake;
}
bool Tavik_CarControllerV3::autoReverse() {
    // An externally controlled car reverses and shifts by itself whatever the player chose; for
    // other cars missing settings count as false.
    return externalController || (TavikSettings() != nullptr && TavikSettings()->autoReverse);
}
bool Tavik_CarControllerV3::automaticGear() {
    return externalController || (TavikSettings() != nullptr && TavikSettings()->useAutomaticGear);
}
bool Tavik_CarControllerV3::useAutomaticClutch() {
    return TavikSettings() != nullptr && TavikSettings()->useAutomaticClutch;
}

// Player gets control only, Traffic gets external control only, and Spawned gets neither. This
// must precede the wake, because Awake reads externalController to decide whether the engine
// starts running.
void Tavik_CarControllerV3::ConfigureRole(VehicleRole role) {
    canControl = role == VehicleRole::Player;
    vehicleRole = role;
    externalController = role == VehicleRole::Traffic;
    GetGameObject()->SetTag(role == VehicleRole::Player ? "Player" : "SpawnObject");
    if (auto* paint = GetGameObject()->GetComponent<ColorDataBase>()) {
        paint->SpawnedCar = role != VehicleRole::Player;
    }
    if (auto* tint = GetGameObject()->GetComponent<WindowsColorDataBase>()) {
        tint->SpawnedCar = role != VehicleRole::Player;
    }
}

void Tavik_CarControllerV3::OnMessage(std::string_view name, const std::any& argument) {
    (void)argument;
    if (name == "RefreshReplayVisuals") {
        RefreshReplayVisuals();
    }
}

void Tavik_CarControllerV3::Awake() {
    ob::GameObject* go = GetGameObject();
    ob::Transform* t = GetTransform();
    // Maps carry cars: a broken template must not take the game down with it.
    rigid = go->GetComponent<ob::Rigidbody>();
    // The missing pieces are collected first so that one log line names them all, for example "
    // body COM".
    std::string missing;
    if (!rigid) {
        missing += " body";
    }
    if (!FrontLeftWheelCollider || !FrontRightWheelCollider || !RearLeftWheelCollider || !RearRightWheelCollider) {
        missing += " wheels";
    }
    if (!COM) {
        missing += " COM";
    }
    if (!missing.empty()) {
        // Cleared before the car is disabled because OnEnable tests it: a later attempt to enable
        // the car then neither lists nor announces it.
        templateValid = false;
        ob::Log::Error("vehicle", "car '{}' is disabled: its template lacks{}", go->GetName(), missing);
        SetEnabled(false);
        return;
    }

    if (UpCarWhenSpawned) {
        PhysicsTransformSync::SetHierarchyPose(*t, t->GetPosition() + ob::Vec3::Up() * 0.9f, t->GetRotation());
    }
    PhysicsTimePolicy::ApplyContactOffsets(*go);
    // The assists and helper strengths are saved before CheckBehavior runs further down, since a
    // preset may switch or clamp them and the template's own values would be lost.
    absStart = ABS;
    tcsStart = TCS;
    espStart = ESP;
    StartTemp_steerHelperAngularVelStrength = steerHelperAngularVelStrength;
    StartTemp_steerHelperLinearVelStrength = steerHelperLinearVelStrength;
    GameState::Scene().DetachWheels = false;
    if (SteeringWheel) {
        orgSteeringWheelRot = SteeringWheel->GetLocalRotation();
    }
    if (TavikSettings() != nullptr) {
        rigid->SetMaxAngularVelocity(TavikSettings()->maxAngularVelocity);
    }
    gearShiftingThreshold = std::clamp(gearShiftingThreshold, 0.25f, 1.0f);
    // An inertia above 0.4 falls back to 0.15 rather than to the limit: 0.5 becomes 0.15, 0.3
    // stays, and 0.01 is raised to 0.02 by the clamp below.
    if (engineInertia > 0.4f) {
        engineInertia = 0.15f;
    }
    engineInertia = std::clamp(engineInertia, 0.02f, 0.4f);
    if (autoGenerateEngineRPMCurve) {
        CreateEngineCurve();
    }
    // Emptied first so the list holds just the adapters found now, with no duplicates from an
    // earlier fill.
    allWheelColliders.clear();
    for (Tavik_WheelCollider* wheel : go->GetComponentsInChildren<Tavik_WheelCollider>(true)) {
        allWheelColliders.emplace_back(wheel);
    }
    // The four named adapters can be used without a test because the template check above returned
    // if one was missing.
    FrontLeftWheelCollider->wheelModel = FrontLeftWheelTransform;
    FrontRightWheelCollider->wheelModel = FrontRightWheelTransform;
    RearLeftWheelCollider->wheelModel = RearLeftWheelTransform;
    RearRightWheelCollider->wheelModel = RearRightWheelTransform;
    // Adapters and models pair up by index and the loop stops at the shorter list: with four
    // adapters and two models, only the first two adapters get one.
    for (size_t i = 0; i < ExtraRearWheelsCollider.size() && i < ExtraRearWheelsTransform.size(); ++i) {
        if (ExtraRearWheelsCollider[i]) {
            ExtraRearWheelsCollider[i]->wheelModel = ExtraRearWheelsTransform[i];
        }
    }
    // Saved at wake because steerAngle is later recomputed from speed, and the full lock could not
    // be recovered from it.
    orgSteerAngle = steerAngle;
    ob::GameObject* particles = ob::GameObject::Create("All Contact Particles");
    particles->GetTransform()->SetParent(t, false);
    CreateSounds();
    CheckBehavior();
    if (runEngineAtAwake() || externalController) {
        // The engine is simply running here, without the start sound or the delay; the fuel input
        // is raised with it, as in the other start paths.
        engineRunning = true;
        fuelInput = 1.0f;
    }
    PlayerSettingsState& settings = GameState::Settings();
    // A negative multiplier is replaced by 1 in the shared settings state, so cars waking later
    // read the corrected value too.
    if (settings.EngineSoundMultiplier < 0.0f) {
        settings.EngineSoundMultiplier = 1.0f;
    }
    // The volumes are scaled in place, so this may run only once per car: 0.85 at a multiplier of
    // 0.5 becomes 0.425, and a second pass would halve it again.
    maxEngineSoundVolume *= settings.EngineSoundMultiplier;
    idleEngineSoundVolume *= settings.EngineSoundMultiplier;
    // The marker's world position is converted to the car's own space, so the result does not
    // depend on where the car was spawned.
    rigid->SetCenterOfMass(t->InverseTransformPoint(COM->GetPosition()));
    if (policeSounds) {
        flareman = go->GetComponentInChildren<FlareManager>(true);
    }
    bussys = go->GetComponent<DoorBusSystem>();
}

void Tavik_CarControllerV3::DetachTrailer() {
    if (Tavik_TruckTrailer* trailer = attachedTrailer.Get()) {
        trailer->DetachTrailer();
    }
}

void Tavik_CarControllerV3::OnEnable() {
    if (!templateValid) {
        return;
    }
    JoinActiveVehicles(this);
    // Cleared so that a shift flag left from before the car was disabled cannot carry over.
    changingGear = false;
    StartRoutine(TavikPlayerSpawned());
    behaviorConnection = Tavik_SceneManager::OnBehaviorChanged().Connect([this] { CheckBehavior(); });
}

ob::Routine Tavik_CarControllerV3::TavikPlayerSpawned() {
    // The role is tested after the wait, not before, so a car switched to external control later
    // in the frame it was enabled is not announced as a player car.
    co_await ob::WaitEndOfFrame{};
    if (!externalController) {
        OnTavikPlayerSpawned().Emit(*this);
    }
}

void Tavik_CarControllerV3::OnDisable() {
    LeaveActiveVehicles(this);
    // The connected lambda captures this, so the connection must not outlive the enabled car;
    // OnEnable makes a new one.
    Tavik_SceneManager::OnBehaviorChanged().Disconnect(behaviorConnection);
    behaviorConnection = {};
}

void Tavik_CarControllerV3::OnDestroy() {
    // Usually OnDisable has already done this; a second removal finds nothing and does no harm.
    LeaveActiveVehicles(this);
    // A scene that unloads destroys its cars too; they leave no recording and are not announced.
    ob::Scene* scene = GetGameObject()->GetScene();
    const bool sceneLoaded = scene != nullptr && scene->IsLoaded();
    // The hook is a callable that may be unset, so it is tested before it is called.
    if (sceneLoaded && Tavik_ReplayHooks::ForgetVehicle()) {
        Tavik_ReplayHooks::ForgetVehicle()(*this);
    }
    ClearDetachedParts();
    if (sceneLoaded) {
        // Announced last: listeners still get a usable reference, while the car has already left
        // the registry and its debris is cleared.
        OnTavikPlayerDestroyed().Emit(*this);
    }
}

void Tavik_CarControllerV3::RegisterDetachedPart(DetachedPartBase& part) {
    // The piece is compared as a handle, so registering the same one twice leaves a single entry.
    const ob::Ref<DetachedPartBase> entry(&part);
    if (std::find(detachedParts.begin(), detachedParts.end(), entry) == detachedParts.end()) {
        detachedParts.push_back(entry);
    }
}

void Tavik_CarControllerV3::UnregisterDetachedPart(DetachedPartBase& part) {
    std::erase(detachedParts, ob::Ref<DetachedPartBase>(&part));
}

void Tavik_CarControllerV3::ClearDetachedParts() {
    // Each entry leaves the list before it acts: removing a piece unregisters it again.
    while (!detachedParts.empty()) {
        ob::Ref<DetachedPartBase> part = detachedParts.back();
        detachedParts.pop_back();
        // A piece that was already destroyed leaves an empty handle, which is just dropped.
        if (DetachedPartBase* alive = part.Get()) {
            alive->DestroyWithOwner();
        }
    }
}

void Tavik_CarControllerV3::Update() {
    const float dt = ob::Time::DeltaTime();
    // A replay supplies the car's motion and inputs, so reading the driver, reversing and
    // automatic reset are skipped; wind and brake sounds and the blink still run from the current
    // state.
    if (ReplayDepth > 0) {
        WindAndBrakeSounds();
        IndicatorTimer(dt);
        return;
    }
    // Inputs come first because later steps of the same frame use their results: the steering
    // wheel reads steerInput and the launch counter reads throttleInput.
    Inputs();
    AutomaticReverse();
    WindAndBrakeSounds();
    AutoReset();
    SteeringWheelModel();
    IndicatorTimer(dt);
    // Fills in proportion to the throttle and drains at full rate below 0.1. At half throttle it
    // takes two seconds to reach 1; after release it is back to 0 in one.
    launched += throttleInput >= 0.1f ? throttleInput * dt : -dt;
    launched = std::clamp(launched, 0.0f, 1.0f);
    wheelDamage = GameState::Settings().WheelDamage ? WheelDamage::Realistic : WheelDamage::Visual;
}

// The car owns the blink: its lamps only read the timer, so every lamp blinks in step whatever
// their order, and the timer stays bounded on a car without indicator lamps.
void Tavik_CarControllerV3::IndicatorTimer(float dt) {
    constexpr float BlinkPeriodSeconds = 1.0f;
    if (indicatorsOn == IndicatorsOn::Off) {
        indicatorTimer = 0.0f;
        return;
    }
    indicatorTimer += dt;
    // The timer restarts from zero instead of carrying the remainder: 0.99 plus a 0.02 second
    // frame gives 0, not 0.01. Readers therefore see values from 0 up to, but not including, 1.
    if (indicatorTimer >= BlinkPeriodSeconds) {
        indicatorTimer = 0.0f;
    }
}

namespace {

// A car slower than this (km/h) that lies past this roll either side of upright (degrees) for this
// long (seconds) is put back on its wheels, this high (metres) above where it lay. Weak gravity (a
// world's y component above this, m/s²) means a tool or a zone floats it, so it is left alone.
constexpr float ResetMaximumSpeed = 5.0f;
constexpr float ResetMinimumRoll = 60.0f;
constexpr float ResetDelaySeconds = 3.0f;
constexpr float ResetLift = 3.0f;
constexpr float ResetMaximumGravityY = -4.0f;

} // namespace

void Tavik_CarControllerV3::AutoReset() {
    ob::Rigidbody* body = rigid.Get();
    // Roll is wrapped to 0..360, so a lean to the other side reads as a large angle: 350 means 10
    // degrees and passes as upright. With the 60 degree limit, a car counts as tipped between 60
    // and 300.
    const float roll = ob::Mathf::Repeat(GetTransform()->GetEulerAngles().z, 360.0f);
    // All conditions must hold in every frame of the delay. The zone lookup stands last because it
    // walks and prunes occupant lists, so it runs only for a car that meets the rest.
    const bool onItsSide = speed < ResetMaximumSpeed && body != nullptr && !body->IsKinematic() && canControl &&
                           TavikSettings() != nullptr && TavikSettings()->autoReset &&
                           ob::Physics::GetGravity().y < ResetMaximumGravityY && roll > ResetMinimumRoll &&
                           roll < 360.0f - ResetMinimumRoll && !NoResetZone::Contains(*this);
    if (!onItsSide) {
        // A later, unrelated tip starts counting from zero.
        resetTime = 0.0f;
        return;
    }
    resetTime += ob::Time::DeltaTime();
    if (resetTime > ResetDelaySeconds) {
        GameState::Scene().DetachWheels = false;
        ob::Transform* t = GetTransform();
        // Only the heading survives the reset: pitch and roll become zero, so the car comes down
        // level and facing the way it did.
        const float yaw = t->GetEulerAngles().y;
        PhysicsTransformSync::SetHierarchyPose(*t, t->GetPosition() + ob::Vec3::Up() * ResetLift,
                                               ob::Quat::Euler(0.0f, yaw, 0.0f));
        // Both velocities are cleared so that the car drops from the lift height without the
        // motion or spin it had while lying.
        body->SetVelocity(ob::Vector3(0.0f));
        body->SetAngularVelocity(ob::Vector3(0.0f));
        // If the car tips again, it has to lie for the full delay once more.
        resetTime = 0.0f;
    }
}

void Tavik_CarControllerV3::SteeringWheelModel() {
    ob::Transform* wheel = SteeringWheel.Get();
    if (wheel == nullptr) {
        return;
    }
    const ob::Vector3 axis = steeringWheelRotateAround == SteeringWheelRotateAround::XAxis   ? ob::Vec3::Right()
                             : steeringWheelRotateAround == SteeringWheelRotateAround::YAxis ? ob::Vec3::Up()
                                                                                             : ob::Vec3::Forward();
    // The turn is applied to the rotation saved at wake, not to the current one, so it does not
    // build up over frames. With a multiplier of 11, half steer and a 40 degree lock, the wheel
    // turns by -220 degrees.
    wheel->SetLocalRotation(orgSteeringWheelRot *
                            ob::Quat::AngleAxis(-(steeringWheelAngleMultiplier * steerInput * steerAngle), axis));
}

void Tavik_CarControllerV3::KillOrStartEngine() {
    if (engineRunning) {
        KillEngine();
    } else {
        StartEngine();
    }
}

void Tavik_CarControllerV3::KillEngine() {
    // Fuel input and engine state change together, so a stopped engine is not left with fuel.
    fuelInput = 0.0f;
    engineRunning = false;
}

void Tavik_CarControllerV3::StartEngine() {
    if (!engineRunning) {
        StartRoutine(StartEngineDelayed());
    }
}

void Tavik_CarControllerV3::StartEngine(bool instantStart) {
    if (instantStart) {
        fuelInput = 1.0f;
        engineRunning = true;
    } else {
        StartRoutine(StartEngineDelayed());
    }
}

void Tavik_CarControllerV3::SetEngine(bool state) {
    if (state) {
        StartEngine();
    } else {
        KillEngine();
    }
}

// Plays the start sound, lets the engine run after one second and ends after another. When the
// engine already runs it only waits, so both paths last two seconds.
ob::Routine Tavik_CarControllerV3::StartEngineDelayed() {
    if (!engineRunning) {
        engineStartSound = NewAudioSource(TavikSettings() ? TavikSettings()->audioMixer : nullptr, *GetGameObject(),
                                          engineSoundPosition, "Engine Start AudioSource", 1.0f, 10.0f, 1.0f,
                                          engineStartClip, false, true, true);
        co_await ob::WaitSeconds{1.0f};
        engineRunning = true;
        fuelInput = 1.0f;
        co_await ob::WaitSeconds{1.0f};
    } else {
        co_await ob::WaitSeconds{2.0f};
    }
}

// The body is made kinematic so that full throttle spins the wheels without driving the car away.
// Passing false also clears canControl, so a caller that wants a drivable car must set control
// afterwards.
void Tavik_CarControllerV3::PreviewSmokeParticle(bool state) {
    canControl = state;
    permanentGas = state;
    if (rigid) {
        rigid->SetIsKinematic(state);
    }
}

void Tavik_CarControllerV3::RefreshWheelCollisionPairs() {
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        // Adapters that are gone or have no wheel collider yet are skipped.
        if (wheel && wheel->wheelCollider() != nullptr) {
            wheel->wheelCollider()->RefreshCollisionPairs();
        }
    }
}

void Tavik_CarControllerV3::RefreshWheelCollisionPairs(ob::GameObject& changedHierarchy) {
    // The colliders of the changed hierarchy are gathered once and handed to each wheel, which
    // then need not refresh all its pairs.
    for (ob::Collider* collider : changedHierarchy.GetComponentsInChildren<ob::Collider>(true)) {
        changedWheelCollisionColliders.push_back(collider);
    }
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        if (wheel && wheel->wheelCollider() != nullptr) {
            wheel->wheelCollider()->RefreshCollisionPairs(changedWheelCollisionColliders);
        }
    }
    // The scratch list holds bare pointers, so it is emptied before returning; the colliders may
    // be destroyed later, and the next call must start with an empty list.
    changedWheelCollisionColliders.clear();
}

void Tavik_CarControllerV3::ApplyWheelLanding(Tavik_WheelCollider& wheel, const Plorin::Rotal::WheelHit& hit,
                                              const ob::Vector3& incomingVelocity, float& peakLoad) {
    // The handler is kept as a plain component handle and cast at each use; a missing or destroyed
    // handler, or one of another type, gives null and takes the fallback below.
    if (auto* handler = dynamic_cast<VehicleWheelDamage*>(wheelDamageHandler.Get())) {
        handler->ApplyWheelLanding(wheel, hit, incomingVelocity, peakLoad);
        return;
    }
    // Only the highest load is kept: a peak of 3000 rises to 4500 on a harder hit and stays there
    // after one of 2000.
    peakLoad = std::max(peakLoad, hit.force);
}

void Tavik_CarControllerV3::DetachWheel(Tavik_WheelCollider& wheel, float load) {
    if (auto* handler = dynamic_cast<VehicleWheelDamage*>(wheelDamageHandler.Get())) {
        handler->DetachWheel(wheel, load);
        return;
    }
    ob::Log::Info("vehicle", "the mount of wheel '{}' broke", wheel.GetGameObject()->GetName());
}

// Lost adapters count in neither the sum nor the divisor: slips of 0.2 and 0.4 on the two that
// remain give 0.3. Values are added with their signs as stored.
float Tavik_CarControllerV3::MeanSidewaysSlip() const {
    float sum = 0.0f;
    int count = 0;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        if (wheel) {
            sum += wheel->wheelSlipAmountSideways;
            ++count;
        }
    }
    return count > 0 ? sum / static_cast<float>(count) : 0.0f;
}
