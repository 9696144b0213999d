/*
 * Connects one physics wheel to its car: ground grip, slip, sound, skid marks, smoke, stability
 * braking and the pose of the visible wheel. The physics step finds the contact and its ground
 * index first, and friction, slip, audio and effects then work from those two. Drive, brake and
 * steering requests arrive through the Apply methods, which pass them through traction control,
 * ABS and steering geometry before they reach the collider. Start wraps the model in a pivot and
 * prepares a loose copy for detaching; the rendered frame then poses that pivot. Wheel damage
 * shifts the mount, the angles or just the picture, depending on the car's damage mode.
 */
#include "vehicle/Tavik_WheelCollider.h"

#include "core/GameState.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Collider.h"
#include "platform/physics/CollisionMesh.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"
#include "platform/render/MeshFilter.h"
#include "platform/render/Renderer.h"
#include "vehicle/RespawnColBase.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_SkidmarksManager.h"
#include "vehicle/WheelColorDataBase.h"
#include "vehicle/rotal/VehicleExecutionOrder.h"

#include <cmath>

using Plorin::Rotal::RotalCollider;
using Plorin::Rotal::WheelFrictionCurve;

namespace {

// Below this wheel speed (rpm) the slip of a starting wheel says nothing, so traction control does
// not judge it.
constexpr float TcsMinimumWheelRPM = 100.0f;
// A handbrake held past this halves the rear tyres' lateral grip, so the tail can be thrown out.
constexpr float HandbrakeSlideInput = 0.75f;
constexpr float HandbrakeSlideGrip = 0.5f;
// ABS stands aside from this handbrake input on: a locked rear is what the driver asks for.
constexpr float AbsOffHandbrakeInput = 0.1f;
// Tyre smoke: slip past the ground's threshold and slide speed (m/s) each reach full smoke at 1 / gain;
// a driven wheel spinning more than the margin (m/s) faster than the ground moves turns smoke into a
// burnout cloud over a further 1 / gain m/s. Puffs start this far (m) above the contact.
constexpr float SmokeSlipGain = 2.0f;
constexpr float SmokeSlideGain = 0.5f;
constexpr float BurnoutSpinMargin = 2.0f;
// With these values a spin of 2 m/s over the ground gives no burnout share, 4 m/s gives half and 6
// m/s gives all of it.
constexpr float BurnoutSpinGain = 0.25f;
constexpr float SmokeLift = 0.05f;
// ESP brakes single wheels only while the driver is off the pedal and the handbrake (below these).
constexpr float EspMaxBrakeInput = 0.5f;
constexpr float EspMaxHandbrakeInput = 0.5f;
// Steering geometry of the reference car: wheelbase over the outer and inner wheels' turning radii
// (2.55 / 6.75 and 2.55 / 5.25) as angles in degrees, and the wheelbase (metres) the lock scales by.
constexpr float AckermannOuterFactor = 20.695452f;
// The inner wheel runs on the smaller radius and so needs the larger angle: atan(2.55 / 5.25) is
// about 25.9 degrees.
constexpr float AckermannInnerFactor = 25.906507f;
constexpr float AckermannWheelbase = 2.55f;
// A gear ratio below this counts as none: the wheel's drive speed is then not capped.
constexpr float MinimumGearRatio = 0.001f;
// Without a rev limiter the engine, and so the driven wheel, may run this far (rpm) past the limit.
constexpr float EngineOverRevRPM = 500.0f;
// Traction control: the share of last step's drive torque it takes per step at twice the ground's
// slip threshold (in proportion below that), how much more than last step it lets through while the
// tyre grips, and the torque (Nm) it always allows, so that a wheel standing still can start...
constexpr float TcsCutPerStep = 0.35f;
constexpr float TcsRegainPerStep = 1.25f;
constexpr float TcsRegainFloorTorque = 100.0f;
// ...and the share of the torque asked for it always lets through, so the drive is back at once
// after a gear shift instead of climbing from nothing.
constexpr float TcsRegainShareOfAsked = 0.2f;
// The narrowest slip band over which the cut fades in, so a ground with a threshold near 0 does not
// turn it into an on/off switch.
constexpr float TcsMinimumSlipWindow = 0.05f;
// Torques (Nm) at or below this are sent as 0, so rounding noise never holds a wheel.
constexpr float MinimumWheelTorque = 1.0f;

} // namespace

// Returned by reference, so the shared slot can be replaced through it. A wheel keeps its own
// pointer from Start and compares it with this one, which tells it when the terrain has changed
// since.
std::shared_ptr<const Tavik_TerrainWeights>& Tavik_TerrainWeights::Active() {
    static std::shared_ptr<const Tavik_TerrainWeights> terrain;
    return terrain;
}

// Maps a world position to a cell of the weight grid and returns the highest-numbered layer with
// any weight there, not the heaviest one. Weights of 0.7, 0.3 and 0 give layer 1. The result is -1
// off the map or without usable dimensions, and 0 for a cell where no layer has weight.
int Tavik_TerrainWeights::TopLayerAt(const ob::Vector3& p) const {
    if (width <= 0 || height <= 0 || layers <= 0 || size.x <= 0.0f || size.z <= 0.0f) {
        return -1;
    }
    const float fx = (p.x - position.x) / size.x * static_cast<float>(width);
    const float fz = (p.z - position.z) / size.z * static_cast<float>(height);
    // Tested before the cast, because truncation would turn -0.5 into cell 0. The negated form
    // also rejects NaN, which fails every comparison.
    if (!(fx >= 0.0f) || !(fz >= 0.0f)) {
        return -1;
    }
    const int column = static_cast<int>(fx);
    const int row = static_cast<int>(fz);
    // A point exactly on the far edge yields column == width, which is already outside the grid.
    if (column >= width || row >= height) {
        return -1;
    }
    // Cells are stored row by row with a cell's layers side by side: with width 4 and 3 layers,
    // row 1, column 2 starts at (1 * 4 + 2) * 3 = 18.
    const size_t cell = (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) *
                        static_cast<size_t>(layers);
    int top = 0;
    for (int k = 0; k < layers; ++k) {
        // The length check covers a weight array shorter than the dimensions promise; the absent
        // entries count as no weight.
        if (cell + static_cast<size_t>(k) < weights.size() && weights[cell + static_cast<size_t>(k)] > 0.0f) {
            top = k;
        }
    }
    return top;
}

int Tavik_WheelCollider::ExecutionOrder() const { return VehicleExecutionOrder::WheelAdapter; }

// The lookup is marked done only once it has succeeded, so an early call that finds nothing does
// not stop later calls from trying again.
Tavik_Settings* Tavik_WheelCollider::TavikSettings() {
    if (!isTavikSettingsSet) {
        TavikSettingsInstance = Tavik_Settings::Instance();
        isTavikSettingsSet = TavikSettingsInstance != nullptr;
    }
    return TavikSettingsInstance.get();
}

// Unlike the settings, the first result is kept even when it is null. The friction, audio and
// effect steps use the table without a check, so it has to be available before the first of them
// runs.
Tavik_GroundMaterials* Tavik_WheelCollider::TavikGroundMaterials() {
    if (!isTavikGroundMaterialsSet) {
        TavikGroundMaterialsInstance = Tavik_GroundMaterials::instance();
        isTavikGroundMaterialsSet = true;
    }
    return TavikGroundMaterialsInstance.get();
}

// Looked up once and remembered, including a failed lookup, so the collider must be on the object
// before the first call.
RotalCollider* Tavik_WheelCollider::wheelCollider() {
    if (!isWheelColliderSet) {
        _wheelCollider = GetGameObject()->GetComponent<RotalCollider>();
        isWheelColliderSet = true;
    }
    return _wheelCollider.Get();
}

Tavik_CarControllerV3* Tavik_WheelCollider::carController() {
    if (!isCarControllerSet) {
        _carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
        isCarControllerSet = true;
    }
    return _carController.Get();
}

ob::Rigidbody* Tavik_WheelCollider::rigid() {
    if (!isRigidSet) {
        _rigid = GetGameObject()->GetComponentInParent<ob::Rigidbody>(true);
        isRigidSet = true;
    }
    return _rigid.Get();
}

// Judged by the position relative to the parent; a wheel at exactly x = 0 counts as right.
bool Tavik_WheelCollider::IsLeft() const { return GetTransform()->GetLocalPosition().x < 0.0f; }

// Decided by the car's wheel slots, not by position, so a wheel on an additional axle is neither
// front nor rear.
bool Tavik_WheelCollider::IsFrontWheel() {
    Tavik_CarControllerV3* car = carController();
    return car != nullptr && (car->FrontLeftWheelCollider.Get() == this || car->FrontRightWheelCollider.Get() == this);
}

bool Tavik_WheelCollider::IsRearWheel() {
    Tavik_CarControllerV3* car = carController();
    return car != nullptr && (car->RearLeftWheelCollider.Get() == this || car->RearRightWheelCollider.Get() == this);
}

Tavik_SkidmarksManager* Tavik_WheelCollider::SkidmarksManager() const { return skidmarksManager.Get(); }

// Traffic cars get no marks or smoke, whether they are recognised by role or by the AI flag.
bool Tavik_WheelCollider::WheelVisualEffectsEnabled() {
    Tavik_CarControllerV3* car = carController();
    return car != nullptr && car->vehicleRole != Tavik_CarControllerV3::VehicleRole::Traffic && !car->carAiTraffic;
}

// Runs in a fixed order: the pivot must exist before the loose wheel is copied from it, and the
// contact handler that may detach that copy is connected after both. Without a car or collider the
// component switches itself off.
void Tavik_WheelCollider::Start() {
    Tavik_CarControllerV3* car = carController();
    if (car == nullptr || wheelCollider() == nullptr) {
        SetEnabled(false);
        return;
    }
    allWheelColliders.clear();
    for (Tavik_WheelCollider* wheel : car->GetGameObject()->GetComponentsInChildren<Tavik_WheelCollider>(true)) {
        allWheelColliders.emplace_back(wheel);
    }
    mTerrainData = Tavik_TerrainWeights::Active();
    CheckBehavior();
    Tavik_Settings* settings = TavikSettings();
    if (WheelVisualEffectsEnabled() && settings != nullptr && !settings->dontUseSkidmarks) {
        // A manager already in the scene is reused, so wheels share it; one is created from the
        // settings' prefab only when none is found.
        skidmarksManager = ob::FindObjectOfType<Tavik_SkidmarksManager>();
        if (!skidmarksManager) {
            if (std::shared_ptr<ob::Prefab> manager = settings->skidmarksManager.Get()) {
                skidmarksManager = ob::Instantiate(manager->Root(), ob::Vector3(0.0f), ob::Quat::Identity())
                                       ->GetComponent<Tavik_SkidmarksManager>();
            }
        }
    }
    audioSource = NewAudioSource(settings != nullptr ? settings->audioMixer : nullptr, *car->GetGameObject(),
                                 "Skid Sound AudioSource", 5.0f, 50.0f, 0.0f, audioClip, true, true, false, 0.5f);
    // The source is created for the car's object, so it is moved to the wheel for the skid to be
    // heard from there.
    audioSource->GetTransform()->SetPosition(GetTransform()->GetPosition());
    CreateWheelParticles();

    // The pivot sits at the centre of the rendered shape, because a model whose own origin lies
    // elsewhere would wobble when turned.
    if (ob::Transform* model = wheelModel.Get()) {
        ob::Vector3 centre = model->GetPosition();
        if (auto* renderer = model->GetGameObject()->GetComponentInChildren<ob::Renderer>(true)) {
            centre = renderer->GetBounds().center;
        }
        ob::GameObject* pivot = ob::GameObject::Create("Pivot_" + model->GetName());
        pivot->GetTransform()->SetParent(model->GetParent(), false);
        pivot->GetTransform()->SetPositionAndRotation(centre, GetTransform()->GetRotation());
        const ob::Vector3 right = GetTransform()->Right();
        // The model moves outward from the pivot by the offset, and WheelAlign moves the pivot
        // inward by the same amount. The two cancel while the wheel points straight ahead; when it
        // steers, the model swings round a point inboard of its centre.
        model->SetPosition(model->GetPosition() +
                           (GetTransform()->GetLocalPosition().x > 0.0f ? right : -right) * offset);
        model->SetParent(pivot->GetTransform(), true);
        // From here on wheelModel means the pivot, and the actual model is its child.
        wheelModel = pivot->GetTransform();
    }
    // Flags are set but not cleared here: a front wheel authored with a handbrake keeps it. Which
    // wheels are driven is decided in the physics step instead.
    if (car->overrideWheels) {
        if (IsFrontWheel()) {
            canSteer = true;
            canBrake = true;
            brakingMultiplier = 1.0f;
        } else if (IsRearWheel()) {
            canHandbrake = true;
            canBrake = true;
            brakingMultiplier = 0.5f;
        }
    }
    InitDamWheel();
    contactConnection = wheelCollider()->BeforeForces.Connect([this](RotalCollider& c) { OnWheelContact(c); });
    wheelCollider()->Width(width);
}

// Makes sure there is a loose wheel with a body to throw when the mount breaks. An authored one is
// used as it is apart from interpolation; otherwise the visible model is copied and given a body
// and a collision shape.
void Tavik_WheelCollider::InitDamWheel() {
    if (ob::GameObject* authored = clonedWheel.Get()) {
        rigidDam = authored->GetComponent<ob::Rigidbody>();
        if (ob::Rigidbody* body = rigidDam.Get()) {
            body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        }
    } else if (ob::Transform* pivot = wheelModel.Get()) {
        // The pivot built in Start has the model as its first child; a pivot without children is
        // copied itself.
        ob::Transform* model = pivot->ChildCount() > 0 ? pivot->GetChild(0) : pivot;
        ob::GameObject* copy =
            ob::Instantiate(model->GetGameObject(), model->GetPosition(), model->GetRotation(), pivot);
        // Hidden before it has a body, so that it never pushes the car it sits in.
        copy->SetActive(false);
        copy->SetName(model->GetName() + " (loose)");
        ob::MeshFilter* biggest = nullptr;
        // Starting below zero lets a completely flat mesh, whose volume is 0, still be chosen when
        // there is nothing larger.
        float biggestVolume = -1.0f;
        for (ob::MeshFilter* filter : copy->GetComponentsInChildren<ob::MeshFilter>(true)) {
            if (const auto& mesh = filter->GetSharedMesh(); mesh && !mesh->vertices.empty()) {
                const ob::Vector3 size = mesh->bounds.Size();
                const float volume = size.x * size.y * size.z;
                if (volume > biggestVolume) {
                    biggestVolume = volume;
                    biggest = filter;
                }
            }
        }
        auto* body = copy->AddComponent<ob::Rigidbody>();
        body->SetMass(LooseWheelMass);
        body->SetInterpolation(ob::RigidbodyInterpolation::Interpolate);
        body->SetDrag(LooseWheelDrag);
        body->SetAngularDrag(LooseWheelAngularDrag);
        body->SetCollisionDetectionMode(ob::CollisionDetectionMode::Continuous);
        // The mesh with the largest bounding box stands for the whole wheel. The collider goes on
        // that mesh's own object because the vertices are in its local space. Without a usable
        // mesh the loose wheel has a body but no shape added here.
        if (biggest != nullptr) {
            auto shape = std::make_shared<ob::CollisionMesh>();
            const auto& mesh = biggest->GetSharedMesh();
            shape->positions = mesh->vertices;
            shape->indices = mesh->GetAllIndices();
            auto* collider = biggest->GetGameObject()->AddComponent<ob::MeshCollider>();
            collider->SetConvex(true);
            collider->SetMesh(std::move(shape));
        }
        clonedWheel = copy;
        rigidDam = body;
    }
    Tavik_CarControllerV3* car = carController();
    if (auto* paint = car != nullptr ? car->GetGameObject()->GetComponent<WheelColorDataBase>() : nullptr;
        paint != nullptr && clonedWheel) {
        // Registered whether authored or copied, so the paint component knows the loose wheel as
        // well.
        paint->RegisterWheel(clonedWheel.Get());
    }
}

// The subscription pairs with the one removed in OnDisable, so a disabled wheel does not react to
// behaviour changes. The peak load starts again from zero, as it does when the wheel leaves the
// ground.
void Tavik_WheelCollider::OnEnable() {
    peakWheelLoad = 0.0f;
    behaviorConnection = Tavik_SceneManager::OnBehaviorChanged().Connect([this] { CheckBehavior(); });
}

// Leaves nothing behind that would carry over into the next enabling: slip, ground, puffs and
// sound all return to rest.
void Tavik_WheelCollider::OnDisable() {
    Tavik_SceneManager::OnBehaviorChanged().Disconnect(behaviorConnection);
    behaviorConnection = {};
    wheelSlipAmountForward = wheelSlipAmountSideways = totalSlip = 0.0f;
    audioVolume = 0.0f;
    groundIndex = 0;
    for (auto* emitters : {&groundParticleEffects, &burnoutParticleEffects}) {
        for (const auto& emitter : *emitters) {
            if (emitter) {
                // Emitters are reset rather than released, since the wheel may be enabled again;
                // releasing them is left to OnDestroy.
                emitter->Reset();
            }
        }
    }
    if (ob::AudioSource* source = audioSource.Get()) {
        source->volume = 0.0f;
        source->Stop();
    }
}

void Tavik_WheelCollider::OnDestroy() {
    for (auto* emitters : {&groundParticleEffects, &burnoutParticleEffects}) {
        for (const auto& emitter : *emitters) {
            if (emitter) {
                emitter->Release();
            }
        }
    }
}

// Takes the collider's current curves and replaces their four shape points with those of the
// chosen preset. Stiffness is left alone, because Frictions sets it from the ground in the physics
// step. Without a preset the curves go back unchanged.
void Tavik_WheelCollider::CheckBehavior() {
    RotalCollider* c = wheelCollider();
    Tavik_Settings* settings = TavikSettings();
    if (c == nullptr || settings == nullptr) {
        return;
    }
    forwardFrictionCurve = c->forwardFriction();
    sidewaysFrictionCurve = c->sidewaysFriction();
    Tavik_CarControllerV3* car = carController();
    // AI cars that are not traffic take the first preset in the list, so the behaviour the player
    // selects does not change how they grip.
    const Tavik_Settings::BehaviorType* preset =
        car != nullptr && car->carAi && !car->carAiTraffic && !settings->behaviorTypes.empty()
            ? &settings->behaviorTypes.front()
            : settings->selectedBehaviorType();
    if (preset != nullptr) {
        forwardFrictionCurve.extremumSlip = preset->forwardExtremumSlip;
        forwardFrictionCurve.extremumValue = preset->forwardExtremumValue;
        forwardFrictionCurve.asymptoteSlip = preset->forwardAsymptoteSlip;
        forwardFrictionCurve.asymptoteValue = preset->forwardAsymptoteValue;
        sidewaysFrictionCurve.extremumSlip = preset->sidewaysExtremumSlip;
        sidewaysFrictionCurve.extremumValue = preset->sidewaysExtremumValue;
        sidewaysFrictionCurve.asymptoteSlip = preset->sidewaysAsymptoteSlip;
        sidewaysFrictionCurve.asymptoteValue = preset->sidewaysAsymptoteValue;
    }
    c->forwardFriction(forwardFrictionCurve);
    c->sidewaysFriction(sidewaysFrictionCurve);
}

// The order matters: the ground index selects the friction row, Frictions hands the ground's clip
// and volume to Audio, and the slip must be current before sound, marks and smoke compare it with
// the ground's threshold.
void Tavik_WheelCollider::FixedUpdate() {
    RotalCollider* c = wheelCollider();
    Tavik_CarControllerV3* car = carController();
    if (c == nullptr || car == nullptr) {
        return;
    }
    isGrounded = c->GetGroundHit(wheelHit);
    groundIndex = GetGroundMaterialIndex();
    // Circumference times revolutions per hour, in km/h: a radius of 0.34 m at 800 rpm gives 0.34
    // * 6.28 * 800 * 60 / 1000, about 102.5. A wheel turning backwards reads 0.
    wheelRPM2Speed = std::max(c->radius() * 6.28f * c->rpm() * 60.0f / 1000.0f, 0.0f);
    if (car->overrideWheels) {
        using W = Tavik_CarControllerV3::WheelType;
        // Read again in each step, so a change of drive layout takes effect on the next one.
        // Wheels outside the four slots are driven only with AWD or BIASED.
        const W drive = car->wheelTypeChoise;
        if (IsFrontWheel()) {
            canPower = drive == W::FWD || drive == W::AWD || drive == W::BIASED;
        } else if (IsRearWheel()) {
            canPower = drive == W::RWD || drive == W::AWD || drive == W::BIASED;
        } else {
            canPower = drive == W::AWD || drive == W::BIASED;
        }
    }
    Frictions();
    UpdateWheelSlip();
    Audio();
    if (WheelVisualEffectsEnabled()) {
        SkidMarks();
        Particles();
    }
    // Outside the visual effects check, so traffic cars trigger respawn volumes too.
    CheckRespawnCol();
    ESPBraking();
}

// Turns the contact into a row of the friction table: first by the collider's material, then, for
// a terrain material, by the painted layer under the wheel. Row 0 is the fallback, so the table
// needs at least one row.
int Tavik_WheelCollider::GetGroundMaterialIndex() {
    // A contact point within about 0.01 mm of the world origin is read as an unfilled hit.
    if (ob::Vec3::SqrMagnitude(wheelHit.point) < 1e-10f || !wheelHit.collider) {
        return 0;
    }
    Tavik_GroundMaterials* table = TavikGroundMaterials();
    const std::shared_ptr<ob::PhysicMaterial>& material = wheelHit.collider->GetSharedMaterial();
    if (material) {
        int found = -1;
        // The search does not stop at a match, so the last row with this material wins; the
        // terrain search below works the same way.
        for (size_t i = 0; i < table->frictions.size(); ++i) {
            if (table->frictions[i].groundMaterial == material) {
                found = static_cast<int>(i);
            }
        }
        if (found >= 0) {
            return found;
        }
        const Tavik_GroundMaterials::TerrainFrictions* terrain = nullptr;
        for (const auto& entry : table->terrainFrictions) {
            if (entry.groundMaterial == material) {
                terrain = &entry;
            }
        }
        // Without the terrain read at start, or off its map, there is no cell to read.
        if (terrain != nullptr && mTerrainData && mTerrainData == Tavik_TerrainWeights::Active()) {
            const int k = mTerrainData->TopLayerAt(GetTransform()->GetPosition());
            if (k >= 0 && k < static_cast<int>(terrain->splatmapIndexes.size())) {
                // The stored index is used on the friction table without a range check, so the
                // terrain entries must refer to existing rows.
                return terrain->splatmapIndexes[static_cast<size_t>(k)].index;
            }
        }
    }
    return 0;
}

// Writes the grip of the current ground into the collider. Stiffness is set afresh from the table
// rather than scaled from its last value, so the handbrake reduction does not build up from step
// to step.
void Tavik_WheelCollider::Frictions() {
    Tavik_CarControllerV3* car = carController();
    const Tavik_GroundMaterials::GroundMaterialFrictions& g =
        TavikGroundMaterials()->frictions[static_cast<size_t>(groundIndex)];
    const float m = IsRearWheel() && car->handbrakeInput > HandbrakeSlideInput ? HandbrakeSlideGrip : 1.0f;
    forwardFrictionCurve.stiffness = g.forwardStiffness;
    sidewaysFrictionCurve.stiffness = LowStiffnes
                                          ? g.sidewaysStiffness - m * LowStiffnesFloat * tractionHelpedSidewaysStiffness
                                          : m * g.sidewaysStiffness * tractionHelpedSidewaysStiffness;
    Tavik_Settings* settings = TavikSettings();
    const Tavik_Settings::BehaviorType* preset = settings != nullptr ? settings->selectedBehaviorType() : nullptr;
    // Drift reshapes the curves, so it has to run before they are written to the collider. AI cars
    // are left out.
    if (preset != nullptr && preset->applyExternalWheelFrictions && !car->carAi) {
        Drift();
    }
    RotalCollider* c = wheelCollider();
    c->forwardFriction(forwardFrictionCurve);
    c->sidewaysFriction(sidewaysFrictionCurve);
    c->wheelDampingRate = g.damp;
    // Only stored here; Audio applies both later in the same step.
    audioClip = g.groundSound;
    audioVolume = g.volume;
}

// Lowers the curve values as the car slides. At 5 m/s sideways and a forward slip of 0.4, s is 25
// / 50 + 0.16 * 1.5 = 0.74, so a front tyre's forward peak aims at 0.26 and its sideways peak
// stops at the lower bound of 0.6.
void Tavik_WheelCollider::Drift() {
    ob::Rigidbody* body = rigid();
    if (body == nullptr) {
        return;
    }
    const ob::Vector3 local = GetTransform()->InverseTransformDirection(body->GetVelocity());
    const float s = local.x * local.x / 50.0f + std::fabs(wheelHit.forwardSlip * wheelHit.forwardSlip) * 1.5f;
    // The lower bound is tested first, so it wins if a configured upper bound lies below it;
    // std::clamp is undefined for such a range.
    auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); };
    if (IsFrontWheel()) {
        forwardFrictionCurve.extremumValue = clamp(1.0f - s, 0.1f, maxForwardStiffness);
        forwardFrictionCurve.asymptoteValue = clamp(0.75f - s / 2.0f, 0.1f, minForwardStiffness);
        sidewaysFrictionCurve.extremumValue = clamp(1.0f - s, 0.6f, std::max(maxSidewaysStiffness, 0.6f));
        sidewaysFrictionCurve.asymptoteValue = clamp(0.75f - s / 2.0f, 0.6f, std::max(minSidewaysStiffness, 0.6f));
    } else {
        // With s above 0 both forward values fall below 1 and are lifted back to it, so these
        // tyres keep their drive grip in a slide and lose only sideways grip.
        forwardFrictionCurve.extremumValue = clamp(1.0f - s, 1.0f, maxForwardStiffness);
        forwardFrictionCurve.asymptoteValue = clamp(0.75f - s / 2.0f, 1.0f, minForwardStiffness);
        sidewaysFrictionCurve.extremumValue = clamp(1.0f - s, 0.5f, std::max(maxSidewaysStiffness, 0.5f));
        sidewaysFrictionCurve.asymptoteValue = clamp(0.75f - s / 2.0f, 0.5f, std::max(minSidewaysStiffness, 0.5f));
    }
}

// Averages both slips and smooths the result. With a 0.02 s step a tenth of the gap closes per
// step: from 0 towards a mean of 0.5 it reaches 0.05, then 0.095. It also fades slowly after
// take-off, which is why marks and smoke check for ground contact themselves.
void Tavik_WheelCollider::UpdateWheelSlip() {
    if (isGrounded) {
        wheelSlipAmountForward = std::fabs(wheelHit.forwardSlip);
        wheelSlipAmountSideways = std::fabs(wheelHit.sidewaysSlip);
    } else {
        wheelSlipAmountForward = wheelSlipAmountSideways = 0.0f;
    }
    const float mean = (wheelSlipAmountForward + wheelSlipAmountSideways) / 2.0f;
    totalSlip = ob::Mathf::Lerp(totalSlip, mean, ob::Time::FixedDeltaTime() * 5.0f);
}

void Tavik_WheelCollider::Audio() {
    const Tavik_GroundMaterials::GroundMaterialFrictions& g =
        TavikGroundMaterials()->frictions[static_cast<size_t>(groundIndex)];
    ob::AudioSource* source = audioSource.Get();
    if (source != nullptr) {
        if (totalSlip > g.slip) {
            if (source->GetClip() != audioClip) {
                source->SetClip(audioClip);
            }
            if (!source->IsPlaying()) {
                source->Play();
            }
            ob::Rigidbody* body = rigid();
            // At 1 m/s or less the sound is muted but keeps playing, so it can come back without
            // being restarted.
            if (body != nullptr && ob::Vec3::Magnitude(body->GetVelocity()) > 1.0f) {
                // The first 0.2 is cut off so that faint slip stays silent. A ground volume of 1
                // and a slip of 0.5 give a volume of 0.3 and a pitch of 0.94.
                source->volume = ob::Mathf::Clamp01(audioVolume * ob::Mathf::Clamp01(totalSlip) - 0.2f);
                source->pitch = 1.0f - 0.2f * ob::Mathf::Clamp01(source->volume);
            } else {
                source->volume = 0.0f;
            }
        } else {
            source->volume = 0.0f;
            if (source->IsPlaying()) {
                source->Stop();
            }
        }
    }
    // The bump sound itself comes with the car sounds; the change of load is measured here.
    bumpForce = wheelHit.force - oldForce;
    // Saved after the difference is taken, so the next step measures against this one.
    oldForce = wheelHit.force;
}

// Extends the wheel's current trail by a point, or ends it. A lastSkidmark of -1 means there is no
// trail, so the next mark starts a new one instead of being joined to a distant old one.
void Tavik_WheelCollider::SkidMarks() {
    Tavik_Settings* settings = TavikSettings();
    if (settings != nullptr && settings->dontUseSkidmarks) {
        return;
    }
    const Tavik_GroundMaterials::GroundMaterialFrictions& g =
        TavikGroundMaterials()->frictions[static_cast<size_t>(groundIndex)];
    if (totalSlip <= g.slip) {
        lastSkidmark = -1;
        return;
    }
    Tavik_SkidmarksManager* manager = skidmarksManager.Get();
    ob::Rigidbody* body = rigid();
    RotalCollider* c = wheelCollider();
    // The minimum normal length matters for the projection below, which has no direction to work
    // with when the normal is close to zero.
    if (manager == nullptr || body == nullptr || ob::Vec3::Magnitude(body->GetVelocity()) <= 1.0f || !isGrounded ||
        ob::Vec3::SqrMagnitude(wheelHit.normal) < Tavik_Skidmarks::MinimumSqrNormal) {
        lastSkidmark = -1;
        return;
    }
    // A change of ground ends the trail.
    const int previous = lastSkidGround == groundIndex ? lastSkidmark : -1;
    const ob::Vector3 centre = c->Center();
    // Drops the wheel centre along the normal onto the contact plane. On flat ground the mark lies
    // straight below the centre even when the contact point is 5 cm to one side.
    const ob::Vector3 position = centre - ob::Vec3::Project(centre - wheelHit.point, wheelHit.normal);
    const float intensity = totalSlip - g.slip;
    lastSkidmark =
        manager->AddSkidMark(position, wheelHit.normal, intensity, previous, groundIndex, width, carController(), this);
    lastSkidGround = groundIndex;
    // An index equal to the previous one means that no new mark was laid, so nothing is recorded.
    if (lastSkidmark >= 0 && lastSkidmark != previous) {
        Tavik_ReplaySkidmarkSample sample;
        sample.Intensity = intensity;
        sample.Width = width;
        sample.Position = position;
        sample.Normal = wheelHit.normal;
        sample.Ground = groundIndex;
        // Tells the recording whether to join this point to the one before it or to begin a new
        // trail.
        sample.Continues = previous >= 0;
        sample.Wheel = this;
        sample.Manager = manager;
        sample.Time = 0.0f;
        SkidmarkRecorded.Emit(sample);
    }
}

// Builds two lists parallel to the friction table, so groundIndex selects the emitter as well.
// When effects are off both lists stay empty, and Particles takes that as its signal to do
// nothing. Missing settings count as effects allowed.
void Tavik_WheelCollider::CreateWheelParticles() {
    Tavik_Settings* settings = TavikSettings();
    Tavik_WheelParticles* manager = nullptr;
    if (WheelVisualEffectsEnabled() && (settings == nullptr || !settings->dontUseAnyParticleEffects)) {
        manager = Tavik_WheelParticles::GetForScene(GetGameObject()->GetScene());
    }
    if (manager == nullptr) {
        return;
    }
    const auto& grounds = TavikGroundMaterials()->frictions;
    groundParticleEffects.assign(grounds.size(), nullptr);
    burnoutParticleEffects.assign(grounds.size(), nullptr);
    for (size_t i = 0; i < grounds.size(); ++i) {
        groundParticleEffects[i] = manager->CreateEmitter(grounds[i].groundParticles);
        burnoutParticleEffects[i] = manager->CreateEmitter(grounds[i].burnoutParticles);
    }
}

// Works out how much smoke the contact makes and splits it between ordinary smoke and a burnout
// cloud.
void Tavik_WheelCollider::Particles() {
    RotalCollider* c = wheelCollider();
    Tavik_Settings* settings = TavikSettings();
    const auto& grounds = TavikGroundMaterials()->frictions;
    if (groundParticleEffects.empty() || !isGrounded || c == nullptr || !c->IsEnabled() || !wheelHit.collider ||
        groundIndex < 0 || static_cast<size_t>(groundIndex) >= grounds.size() ||
        static_cast<size_t>(groundIndex) >= groundParticleEffects.size() ||
        (settings != nullptr && settings->dontUseAnyParticleEffects)) {
        return;
    }
    const Tavik_GroundMaterials::GroundMaterialFrictions& g = grounds[static_cast<size_t>(groundIndex)];
    if (totalSlip <= g.slip) {
        return;
    }
    ob::Rigidbody* body = rigid();
    // Taken at the contact point, so the car's rotation counts as well as its travel.
    const ob::Vector3 carVelocity = body != nullptr ? body->GetPointVelocity(wheelHit.point) : ob::Vector3(0.0f);
    ob::Vector3 relative = carVelocity;
    // The ground's own motion is subtracted so that a wheel resting on a moving body does not
    // smoke.
    if (const ob::Rigidbody* ground = wheelHit.collider->GetAttachedRigidbody()) {
        relative -= ground->GetPointVelocity(wheelHit.point);
    }
    const float along = std::fabs(glm::dot(relative, wheelHit.forwardDir));
    const float across = std::fabs(glm::dot(relative, wheelHit.sidewaysDir));
    const ob::Vector3 scale = GetTransform()->GetLossyScale();
    // Surface speed of the tyre in m/s: 600 rpm at a radius of 0.34 m and a scale of 1 is about
    // 21.4.
    const float rim = std::fabs(c->rpm()) * ob::Mathf::Pi * 2.0f / 60.0f * c->radius() * std::fabs(scale.y);
    // The larger of lengthwise and sideways sliding counts. A locked wheel at 15 m/s has a rim
    // speed of 0 and so slides at 15.
    const float slide = std::max(std::fabs(rim - along), across);
    const float slipAmount = ob::Mathf::Clamp01((totalSlip - g.slip) * SmokeSlipGain);
    const float speedAmount = ob::Mathf::Clamp01(slide * SmokeSlideGain);
    const auto& burnout = burnoutParticleEffects[static_cast<size_t>(groundIndex)];
    float burnoutShare = 0.0f;
    // Reserved for driven wheels that slip more forwards than sideways, so a drift makes ordinary
    // smoke.
    if (canPower && burnout && wheelSlipAmountForward > wheelSlipAmountSideways) {
        // The sign is kept here: a locked wheel comes out negative and gets no burnout share. A
        // rim speed of 12 m/s over 7 m/s of travel gives (5 - 2) * 0.25 = 0.75, leaving a quarter
        // for ordinary smoke.
        burnoutShare = ob::Mathf::Clamp01((rim - along - BurnoutSpinMargin) * BurnoutSpinGain);
    }
    // A product, so slip without real sliding speed makes no smoke. Slip 0.25 past the threshold
    // and 1 m/s of sliding give 0.5 * 0.5 = 0.25.
    const float rate = slipAmount * speedAmount;
    if (rate <= 0.0f) {
        return;
    }
    const ob::Vector3 at = wheelHit.point + wheelHit.normal * SmokeLift;
    const ob::Quaternion rotation = GetTransform()->GetRotation();
    if (const auto& smoke = groundParticleEffects[static_cast<size_t>(groundIndex)]) {
        smoke->Emit(rate * (1.0f - burnoutShare), at, rotation, scale, carVelocity, smokeColor);
    }
    if (burnout) {
        burnout->Emit(rate * burnoutShare, at, rotation, scale, carVelocity, smokeColor);
    }
}

// An explicitly set colour comes first, then the default of the first ground's effect, then white.
ob::Color Tavik_WheelCollider::SmokeColor() const {
    if (smokeColor) {
        return *smokeColor;
    }
    if (!groundParticleEffects.empty() && groundParticleEffects.front() &&
        groundParticleEffects.front()->Effect() != nullptr) {
        return groundParticleEffects.front()->Effect()->defaultColor;
    }
    return ob::Color::White();
}

// Compares the object under the wheel with the scene's respawn volumes and hands this wheel's
// object to the first match. Stopping there keeps one contact from triggering several volumes in a
// step.
void Tavik_WheelCollider::CheckRespawnCol() {
    if (!isGrounded || !wheelHit.collider) {
        return;
    }
    Tavik_SceneManager* manager = Tavik_SceneManager::Existing();
    if (manager == nullptr) {
        return;
    }
    for (const ob::Ref<RespawnColBase>& volume : manager->RespawnColsInScene) {
        if (volume && volume->GetGameObject() == wheelHit.collider->GetGameObject()) {
            volume->RespawnMethod(*GetGameObject());
            return;
        }
    }
}

// Steadies the car by braking a single wheel: a front one in understeer, a rear one in oversteer.
// It relies on FixedUpdate having checked the car.
void Tavik_WheelCollider::ESPBraking() {
    Tavik_CarControllerV3* car = carController();
    if (!car->IsActiveAndEnabled() || !car->ESP || car->brakeInput >= EspMaxBrakeInput ||
        car->handbrakeInput >= EspMaxHandbrakeInput) {
        return;
    }
    const float b = car->brakeTorque * car->ESPStrength;
    // The sign of the rear slip picks the side. With a brake torque of 2000, a strength of 0.25
    // and a slip of -0.4 the left wheel gets 200 Nm and the right one 0. The torque replaces what
    // the collider held rather than adding to it.
    if (car->underSteering) {
        if (car->FrontLeftWheelCollider.Get() == this) {
            ApplyBrakeTorque(b * std::max(-car->rearSlip, 0.0f));
        } else if (car->FrontRightWheelCollider.Get() == this) {
            ApplyBrakeTorque(b * std::max(car->rearSlip, 0.0f));
        }
    }
    // Mirrors the case above: the front axle's slip now chooses which rear wheel brakes.
    if (car->overSteering) {
        if (car->RearLeftWheelCollider.Get() == this) {
            ApplyBrakeTorque(b * std::max(-car->frontSlip, 0.0f));
        } else if (car->RearRightWheelCollider.Get() == this) {
            ApplyBrakeTorque(b * std::max(car->frontSlip, 0.0f));
        }
    }
}

// Called by the collider through BeforeForces, so the hit is refreshed here and not just in
// FixedUpdate. Either the mount breaks and the wheel comes off, or the contact goes on to the car
// as a landing.
void Tavik_WheelCollider::OnWheelContact(RotalCollider& c) {
    isGrounded = c.GetGroundHit(wheelHit);
    if (!isGrounded) {
        // Cleared in the air so that the next landing does not start with the peak of the last
        // one.
        peakWheelLoad = 0.0f;
        return;
    }
    Tavik_CarControllerV3* car = carController();
    if (car == nullptr) {
        return;
    }
    if (car->useDamage && GameState::Settings().WheelDamage &&
        car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Realistic && c.NewContact && clonedWheel && rigidDam) {
        // A ratio of 1 means the load has reached what the mount can bear. It is tested only on a
        // new contact and only when a loose wheel with a body is ready to take over.
        if (c.MountLoadRatio(heal) >= 1.0f) {
            // Brings the visible wheel up to date before it is detached, since the last rendered
            // frame may have left it in an older pose.
            WheelAlign();
            heal = 0.0f;
            car->DetachWheel(*this, 0.0f);
            // A wheel that has just come off must not pass on a landing as well.
            return;
        }
    }
    car->ApplyWheelLanding(*this, wheelHit, c.IncomingVelocity, peakWheelLoad);
}

// Limits the requested torque by traction control, speed and engine state, then sends it to the
// collider. The car's current gear must be a valid index.
void Tavik_WheelCollider::ApplyMotorTorque(float torque) {
    Tavik_CarControllerV3* car = carController();
    RotalCollider* c = wheelCollider();
    const auto& gear = car->gears[static_cast<size_t>(car->currentGear)];
    const float ratio = std::fabs(car->finalRatio * gear.maxRatio);
    // Converts the engine's limit to wheel speed: 7000 rpm through a total ratio of 7 caps the
    // wheel at 1000 rpm, or about 1071 without a limiter. The absolute ratio makes this work for
    // reverse too.
    c->MaximumDriveRPM = ratio > MinimumGearRatio
                             ? (car->maxEngineRPM + (car->useRevLimiter ? 0.0f : EngineOverRevRPM)) / ratio
                             : INFINITY;
    if (car->TCS) {
        const float f = wheelHit.forwardSlip;
        const float slip = TavikGroundMaterials()->frictions[static_cast<size_t>(groundIndex)].slip;
        const bool judged = std::fabs(c->rpm()) >= TcsMinimumWheelRPM;
        // Cut and regain are steps from the torque of the last step. A cut of f x torque on the
        // torque asked for settles where the cut torque balances the grip, which for a strong engine
        // or nitrous is a tyre spinning far past its grip peak; and a full torque let through after
        // a cut throws the wheel straight back past the threshold.
        const float last = std::max(c->motorTorque(), 0.0f);
        // With a threshold of 0.25, a slip of 0.375 and strength 1, excess is 0.5 and the cap
        // becomes 82.5 % of the last torque: 400 Nm falls to 330. The cut repeats each step until
        // the slip is back under the threshold.
        if (judged && f > slip) {
            car->TCSAct = true;
            const float excess =
                ob::Mathf::Clamp01((f - slip) / std::max(slip, TcsMinimumSlipWindow) * car->TCSStrength);
            torque = std::min(torque, last * (1.0f - excess * TcsCutPerStep));
        } else {
            car->TCSAct = false;
            // A tyre turning slower than the ground has negative slip and loses drive in
            // proportion: -0.1 takes 500 Nm to 450 at strength 1. The cap that follows lets torque
            // return gradually: after 80 Nm, a request for 1000 gets max(80, 100, 200) * 1.25 =
            // 250.
            if (judged) {
                torque += std::min(f * torque * car->TCSStrength, 0.0f);
            }
            // Also below the judging speed: a wheel cut down to it must not get the full torque at once.
            torque = std::min(torque, std::max({last, TcsRegainFloorTorque, torque * TcsRegainShareOfAsked}) *
                                          TcsRegainPerStep);
        }
    }
    // Comes after traction control so that nothing restores the drive. The zero is also what the
    // next step reads as its last torque, so traction control then regains from its floor or from
    // the share of the request.
    if (car->speed > car->maxspeed ||
        (car->speed > static_cast<float>(gear.maxSpeed) && car->engineRPM > car->maxEngineRPM) || !car->engineRunning) {
        torque = 0.0f;
    }
    c->motorTorque(std::fabs(torque) > MinimumWheelTorque ? torque : 0.0f);
}

// Releases the brake completely while the wheel slips too much. Once the slip has dropped, a later
// call applies the torque again, which produces the pulsing of ABS.
void Tavik_WheelCollider::ApplyBrakeTorque(float torque) {
    Tavik_CarControllerV3* car = carController();
    if (car->ABS && car->handbrakeInput <= AbsOffHandbrakeInput) {
        // From 1 Nm upwards the clamped torque is 1, so the slip alone decides; with no torque the
        // product is 0. A slip of 0.4 against a threshold of 0.35 releases the brake.
        if (std::fabs(wheelHit.forwardSlip) * ob::Mathf::Clamp01(torque) >= car->ABSThreshold) {
            car->ABSAct = true;
            torque = 0.0f;
        } else {
            car->ABSAct = false;
        }
    }
    wheelCollider()->brakeTorque(std::fabs(torque) > MinimumWheelTorque ? torque : 0.0f);
}

// Turns the steering input into a different angle for the inner and outer wheel. At 40 degrees and
// full right input base is about 1.78, so the left, outer wheel turns 36.8 degrees and the right
// one 46.1.
void Tavik_WheelCollider::ApplySteering(float steer, float angleDegrees) {
    const float base = angleDegrees * 3.14159265f / 180.0f * AckermannWheelbase;
    const bool left = IsLeft();
    float result = 0.0f;
    if (steer > 0.0f) {
        result = base * (left ? AckermannOuterFactor : AckermannInnerFactor) * steer;
    } else if (steer < 0.0f) {
        result = base * (left ? AckermannInnerFactor : AckermannOuterFactor) * steer;
    }
    Tavik_CarControllerV3* car = carController();
    const bool mechanical = car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Mechanical ||
                            car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Realistic;
    // Damage to the toe affects steering only in the two modes where damage changes the driving.
    const float toeAngle = mechanical ? toe + damagedToe : toe;
    // The sign is mirrored so that a positive toe turns both wheels towards the middle of the car.
    wheelCollider()->steerAngle(result + (left ? toeAngle : -toeAngle));
}

// Poses the wheel per rendered frame rather than per physics step, and leaves it alone while the
// car is inactive.
void Tavik_WheelCollider::Update() {
    Tavik_CarControllerV3* car = carController();
    if (car != nullptr && car->IsActiveAndEnabled()) {
        WheelAlign();
    }
}

// Brings the pose up to date outside the normal frame update. The model is checked first because
// WheelAlign disables the component when there is none.
void Tavik_WheelCollider::AlignForReplayCapture() {
    if (IsActiveAndEnabled() && wheelModel && wheelCollider() != nullptr) {
        WheelAlign();
    }
}

// The mount is moved even for a wheel without a model, which is why this does not rely on
// WheelAlign alone. The second call from there finds no difference and changes nothing.
void Tavik_WheelCollider::SetBodyDeformation(const ob::Vector3& value) {
    bodyDeformation = value;
    ApplyBodyDeformation();
    if (wheelModel) {
        WheelAlign();
    }
}

// Moves the physics mount by the difference between the wanted and the applied deformation, so
// repeated calls do not add up: from 0.05 m to 0.08 m it moves 0.03 m. In the other damage modes
// the target is zero, which brings the wheel back.
void Tavik_WheelCollider::ApplyBodyDeformation() {
    Tavik_CarControllerV3* car = carController();
    const bool mechanical = car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Mechanical ||
                            car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Realistic;
    const ob::Vector3 target = mechanical ? bodyDeformation : ob::Vector3(0.0f);
    // Differences under 0.01 mm are skipped without being recorded as applied, so small changes
    // still add up until they count.
    if (ob::Vec3::SqrMagnitude(target - appliedBodyDeformation) >= 1e-10f) {
        ob::Transform* t = GetTransform();
        t->SetPosition(t->GetPosition() + car->GetTransform()->TransformVector(target - appliedBodyDeformation));
        appliedBodyDeformation = target;
    }
}

// Deformation and camber go to the collider first, because the pose read back from it should
// already contain them.
void Tavik_WheelCollider::WheelAlign() {
    ob::Transform* pivot = wheelModel.Get();
    if (pivot == nullptr) {
        SetEnabled(false);
        return;
    }
    Tavik_CarControllerV3* car = carController();
    RotalCollider* c = wheelCollider();
    ApplyBodyDeformation();
    const bool left = IsLeft();
    // Camber and caster damage show in all modes but Off, unlike toe damage, which needs a mode
    // that affects driving.
    const bool damaged = car->wheelDamage != Tavik_CarControllerV3::WheelDamage::Off;
    const float camberAngle = camber + (damaged ? damagedCamber : 0.0f);
    c->CamberAngle(left ? -camberAngle : camberAngle);
    ob::Vector3 position;
    ob::Quaternion rotation;
    c->GetWorldPose(position, rotation);
    // In this mode the mount stays where it was, so the dent is added to the picture only. In the
    // mechanical modes the pose already includes it.
    if (car->wheelDamage == Tavik_CarControllerV3::WheelDamage::Visual) {
        position += car->GetTransform()->TransformVector(bodyDeformation);
    }
    const ob::Vector3 right = GetTransform()->Right();
    pivot->SetPositionAndRotation(position + (left ? right : -right) * offset, rotation);
    const float casterAngle = caster + (damaged ? damagedCaster : 0.0f);
    // Applied after the pose has been set afresh, so the tilt does not accumulate from frame to
    // frame. It turns the visible pivot alone, mirrored for the left side.
    if (casterAngle != 0.0f) {
        pivot->RotateAround(pivot->GetPosition(), right, left ? -casterAngle : casterAngle);
    }
}
