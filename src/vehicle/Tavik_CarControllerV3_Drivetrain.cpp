// The car's physics step: engine, drive torque, gearbox, clutch, rev limiter, turbo, nitrous, fuel
// and heat, in the one order every car keeps.
#include "vehicle/Tavik_CarControllerV3.h"

#include "platform/audio/AudioSource.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <cmath>

namespace {

// Returns a reference to the row for this number of gears, first gear first, or to an empty list
// outside 1 to 8. InitGears turns a missing entry into ratio 0.
const std::vector<float>& GearRatios(int count) {
    static const std::vector<std::vector<float>> table = {
        {1.0f},
        {2.0f, 1.0f},
        {2.0f, 1.5f, 1.0f},
        {2.86f, 1.62f, 1.0f, 0.72f},
        {4.23f, 2.52f, 1.66f, 1.22f, 1.0f},
        {4.35f, 2.5f, 1.66f, 1.23f, 1.0f, 0.85f},
        {4.5f, 2.5f, 1.66f, 1.23f, 1.0f, 0.9f, 0.8f},
        {4.6f, 2.5f, 1.86f, 1.43f, 1.23f, 1.05f, 0.9f, 0.72f},
    };
    // Static so that the returned reference stays valid after the call.
    static const std::vector<float> none;
    return count >= 1 && count <= 8 ? table[static_cast<size_t>(count - 1)] : none;
}

// The engine may run this far (rpm) past its limit while the clutch slips or without a rev limiter.
constexpr float EngineOverRevRPM = 500.0f;
// The rev limiter gives the throttle back below this share of the limit, so it does not chatter.
constexpr float RevLimiterRestoreShare = 0.95f;
// The automatic clutch closes on its target at this rate (per second).
constexpr float ClutchFollowRate = 20.0f;
// Turbo boost runs 0..TurboMaxBoost; the blow-off valve opens while a boost above TurboBlowOffBoost falls.
constexpr float TurboMaxBoost = 30.0f;
constexpr float TurboBlowOffBoost = 25.0f;
// Nitrous flows while boost and throttle are held past this and more than NitrousReserve is left; it
// refills, at a third less than it is used, NitrousRefillDelaySeconds after the last use.
constexpr float NitrousInput = 0.8f;
constexpr float NitrousReserve = 5.0f;
constexpr float NitrousRefillDelaySeconds = 3.0f;
constexpr float NitrousRefillShare = 1.0f / 1.5f;
constexpr float NitrousFull = 100.0f;

// Shared by every car and by both the gear-shift and blow-off clip choices, from a fixed seed.
ob::Random& ShiftRandom() {
    static ob::Random random(0x7a51u);
    return random;
}

// One of the settings' blow-off clips, or none when it has none (the valve then vents silently).
std::shared_ptr<ob::AudioClip> BlowOffClip(const Tavik_Settings* settings) {
    if (settings == nullptr || settings->blowoutClip.empty()) {
        return nullptr;
    }
    const auto& clips = settings->blowoutClip;
    return clips[static_cast<size_t>(ShiftRandom().Range(0, static_cast<int>(clips.size())))];
}

} // namespace

// The order matters. The curve, gears and powered-wheel count must be ready before Engine and
// Wheels use them, Engine sets the speed and revs that the later steps read, and the grounded flag
// must be fresh before YawAssist.
void Tavik_CarControllerV3::FixedUpdate() {
    if (ReplayDepth > 0) {
        // A replayed car is frozen, but its recorded revs and siren still sound.
        EngineSounds();
        Siren();
        return;
    }
    RefreshTorqueCurve();
    // Engine and Wheels index gears with currentGear without checking, so the list must not be
    // empty past this point.
    if (gears.empty()) {
        InitGears();
    }
    // Counted afresh on each step, so a change to a wheel's canPower takes effect at once in the
    // torque split and the average wheel speed.
    poweredWheels = 0;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        poweredWheels += wheel && wheel->canPower ? 1 : 0;
    }
    Engine();
    EngineSounds();
    Siren();
    Wheels();
    // Without a driver there is no automatic shifting and no clutch update, so clutchInput keeps
    // its last value.
    if (canControl || externalController) {
        AutomaticGearbox();
        ReverseSound();
        if (useAutomaticClutch()) {
            Clutch();
        }
    }
    AntiRollBars();
    // Starts true and is cleared by the first wheel in the air, so it means that no wheel is
    // airborne. Missing wheels are passed over, and a car with no wheels counts as grounded.
    isGrounded = true;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        if (wheel && wheel->wheelCollider() != nullptr && !wheel->wheelCollider()->isGrounded()) {
            isGrounded = false;
        }
    }
    // Runs after Clutch, so a change to cutGas opens or frees the clutch on the next step.
    RevLimiter();
    if (useTurbo) {
        Turbo();
    }
    if (useNOS) {
        NOS();
    }
    if (useFuelConsumption) {
        Fuel();
    }
    if (useEngineHeat) {
        EngineHeat();
    }
    if (steeringHelper) {
        SteerHelper();
    }
    if (tractionHelper) {
        TractionHelper();
    }
    if (angularDragHelper) {
        AngularDragHelper();
    }
    if (ESP) {
        ESPCheck();
    } else {
        // Cleared when ESP is off because Wheels does not release the brakes while ESPAct is set.
        // A leftover true would keep them applied.
        ESPAct = false;
        frontSlip = rearSlip = 0.0f;
        underSteering = overSteering = false;
    }
    YawAssist();
    // Pushes along the car's own down axis, not the world's, and grows in step with speed: 100
    // km/h with downForce 25 gives 2500.
    rigid->AddForce(-GetTransform()->Up() * (speed * downForce));
}

// Compares the inputs with the copies kept from the last build, so the curve is rebuilt only after
// a change. A new peak torque counts only with autoGenerateEngineRPMCurve, while the rev values
// count either way.
void Tavik_CarControllerV3::RefreshTorqueCurve() {
    if ((autoGenerateEngineRPMCurve && maxEngineTorque != oldEngineTorque) ||
        maxEngineTorqueAtRPM != oldMaxTorqueAtRPM || minEngineRPM != oldMinEngineRPM ||
        maxEngineRPM != oldMaxEngineRPM) {
        CreateEngineCurve();
    }
}

void Tavik_CarControllerV3::CreateEngineCurve() {
    // Torque rises from 0 to its peak at maxEngineTorqueAtRPM, then drops to two thirds at the
    // limit: a peak of 300 ends at 200.
    engineTorqueCurve =
        VehicleCurve({{0.0f, 0.0f}, {maxEngineTorqueAtRPM, maxEngineTorque}, {maxEngineRPM, maxEngineTorque / 1.5f}});
    // Remembering the inputs is what stops RefreshTorqueCurve from rebuilding on the next step.
    oldEngineTorque = maxEngineTorque;
    oldMaxTorqueAtRPM = maxEngineTorqueAtRPM;
    oldMinEngineRPM = minEngineRPM;
    oldMaxEngineRPM = maxEngineRPM;
}

// Spreads the gears evenly over maxspeed, with each upshift speed a fixed share of the gear's top
// speed. For maxspeed 200, 4 gears and threshold 0.5, the second gear tops out at 100 and shifts
// up at 50. Fractions are cut off by the casts.
void Tavik_CarControllerV3::InitGears() {
    // A template with no gears still gets one, so the gear reads below always have a gear 0.
    const int n = std::max(totalGears, 1);
    const std::vector<float>& ratios = GearRatios(totalGears);
    gears.assign(static_cast<size_t>(n), Gear{});
    for (int i = 0; i < n; ++i) {
        // Gears beyond the ratio row get 0, which keeps the read inside the list.
        const float ratio = i < static_cast<int>(ratios.size()) ? ratios[static_cast<size_t>(i)] : 0.0f;
        const int top = static_cast<int>(maxspeed / static_cast<float>(n) * static_cast<float>(i + 1));
        const int target = static_cast<int>(ob::Mathf::Clamp01(static_cast<float>(i + 1) / static_cast<float>(n)) *
                                            maxspeed * ob::Mathf::Clamp01(gearShiftingThreshold));
        gears[static_cast<size_t>(i)].SetGear(ratio, top, target);
    }
}

// The sum keeps its sign, so wheels turning in opposite directions cancel out. Callers divide by
// at least 1, so a car with no powered wheel gives 0.
float Tavik_CarControllerV3::PoweredWheelRPMSum() const {
    float sum = 0.0f;
    for (const ob::Ref<Tavik_WheelCollider>& wheel : allWheelColliders) {
        if (wheel && wheel->canPower && wheel->_wheelCollider) {
            sum += wheel->_wheelCollider->rpm();
        }
    }
    return sum;
}

// In metres per second and negative when rolling backwards, unlike speed, which is in km/h, has no
// sign and includes sideways and vertical motion.
float Tavik_CarControllerV3::ForwardVelocity() const {
    return ob::Vec3::Dot(rigid->GetVelocity(), GetTransform()->Forward());
}

// Blends two sources of revs by clutchInput. Fully open, the throttle sets them: limits 800 and
// 7000 at half throttle give 4150. Fully closed, the wheels do: 500 rpm times ratio 2.5 and
// finalRatio 3.2, plus the 800 minimum, is 4800.
void Tavik_CarControllerV3::Engine() {
    const float dt = ob::Time::FixedDeltaTime();
    // 3.6 turns metres per second into km/h: 20 becomes 72.
    speed = ob::Vec3::Magnitude(rigid->GetVelocity()) * 3.6f;
    // Steering moves from orgSteerAngle towards highspeedsteerAngle as speed rises. With no
    // reference speed set, the high-speed angle applies at once, which avoids dividing by 0.
    steerAngle = ob::Mathf::Lerp(orgSteerAngle, highspeedsteerAngle,
                                 highspeedsteerAngleAtspeed > 0.0f ? speed / highspeedsteerAngleAtspeed : 1.0f);
    const float w = PoweredWheelRPMSum() / static_cast<float>(std::max(1, poweredWheels));
    const float ratio = gears[static_cast<size_t>(currentGear)].maxRatio;
    // fuelInput scales the whole target, so an empty tank lets the revs run down to 0 however fast
    // the wheels turn.
    const float target =
        fuelInput * (ob::Mathf::Lerp(minEngineRPM, maxEngineRPM + EngineOverRevRPM, clutchInput * throttleInput) +
                     (1.0f - clutchInput) * finalRatio * std::fabs(w) * ratio);
    float velocity = 0.0f;
    engineRPM = ob::Mathf::SmoothDamp(engineRPM, target, velocity, engineInertia, dt);
    engineRPM = std::clamp(engineRPM, 0.0f, maxEngineRPM + EngineOverRevRPM);

    // Without autoReverse, reverse is unlocked by releasing the brake below 5 km/h and locked by
    // braking while rolling forward faster than 1 m/s. In between, the last value holds, so
    // braking to a stop does not run straight into reverse.
    if (autoReverse()) {
        canGoReverseNow = true;
    } else if (brakeInput < 0.5f && speed < 5.0f) {
        canGoReverseNow = true;
    } else if (brakeInput > 0.0f && ForwardVelocity() > 1.0f) {
        canGoReverseNow = false;
    }
}

void Tavik_CarControllerV3::Wheels() {
    // Curve torque 300, ratio 2, finalRatio 3, full throttle and two powered wheels give 900 per
    // wheel. Direction makes it negative in reverse and 0 in neutral, an open clutch removes it,
    // and boostInput 1 doubles it.
    const float torque = engineTorqueCurve.Evaluate(engineRPM) * gears[static_cast<size_t>(currentGear)].maxRatio *
                         finalRatio * (1.0f + boostInput) * throttleInput * static_cast<float>(direction) *
                         (1.0f - clutchInput) / static_cast<float>(std::max(1, poweredWheels));
    for (const ob::Ref<Tavik_WheelCollider>& ref : allWheelColliders) {
        Tavik_WheelCollider* wheel = ref.Get();
        if (wheel == nullptr || wheel->wheelCollider() == nullptr) {
            continue;
        }
        wheel->wheelCollider()->AutoHoldEnabled = throttleInput <= 0.01f;
        // An unpowered wheel is given 0 explicitly, so it does not keep torque from when it was
        // powered.
        wheel->ApplyMotorTorque(wheel->canPower ? torque * wheel->powerMultiplier : 0.0f);
        if (wheel->canSteer) {
            wheel->ApplySteering(steerInput * wheel->steeringMultiplier, steerAngle);
        } else {
            wheel->ApplySteering(0.0f, 0.0f);
        }
        // Only one of these cases applies. A handbrake past 0.5 overrides the foot brake, and when
        // neither is used the brakes are released, unless ESP is acting and the release would wipe
        // out its braking.
        if (handbrakeInput > 0.5f) {
            if (wheel->canHandbrake) {
                wheel->ApplyBrakeTorque(handbrakeInput * brakeTorque * wheel->handbrakeMultiplier);
            }
        } else if (brakeInput >= 0.05f) {
            if (wheel->canBrake) {
                wheel->ApplyBrakeTorque(brakeInput * brakeTorque * wheel->brakingMultiplier);
            }
        } else if (!ESPAct) {
            wheel->ApplyBrakeTorque(0.0f);
        }
        // Comes last so that it overrides whatever the cases above set on a wheel that may not
        // brake.
        if (!wheel->canBrake) {
            wheel->wheelCollider()->brakeTorque(0.0f);
        }
    }
}

// Shifts only when speed and revs agree. With targets 25 and 50 for the first two gears, the
// second shifts up from 50 km/h and down below 25, and the gap keeps it from hunting between
// gears.
void Tavik_CarControllerV3::AutomaticGearbox() {
    if (!automaticGear()) {
        return;
    }
    const int last = static_cast<int>(gears.size()) - 1;
    if (currentGear < last && !changingGear && direction == 1 &&
        speed >= static_cast<float>(gears[static_cast<size_t>(currentGear)].targetSpeedForNextGear) &&
        engineRPM >= gearShiftUpRPM) {
        ChangeGear(currentGear + 1);
    }
    // The test for a gear above 0 must come first, because the next condition reads the entry
    // before the current one.
    if (currentGear > 0 && !changingGear && direction != -1 &&
        speed < static_cast<float>(gears[static_cast<size_t>(currentGear - 1)].targetSpeedForNextGear) &&
        engineRPM <= gearShiftDownRPM) {
        ChangeGear(currentGear - 1);
    }
}

void Tavik_CarControllerV3::ReverseSound() {
    ob::AudioSource* source = reversingSound.Get();
    if (source == nullptr) {
        return;
    }
    if (direction == -1) {
        if (!source->IsPlaying()) {
            source->Play();
        }
        // A gear whose top speed rounds to 0 must not turn the volume into NaN.
        const float top = static_cast<float>(gears.front().maxSpeed);
        source->volume = top > 0.0f ? ob::Mathf::Clamp01(speed / top) : 1.0f;
        source->pitch = source->volume;
    } else {
        source->Stop();
        source->volume = 0.0f;
        source->pitch = 0.0f;
    }
}

// clutchInput 1 is fully open and 0 passes all the torque. Higher gears open it only during a
// shift. In first gear it closes as the car gets going: before launched reaches 0.25 the target is
// 1 / speed, so 5 km/h gives 0.2.
void Tavik_CarControllerV3::Clutch() {
    const float dt = ob::Time::FixedDeltaTime();
    const float w = PoweredWheelRPMSum();
    float target = 0.0f;
    if (currentGear != 0) {
        target = changingGear ? 1.0f : 0.0f;
    } else if (launched >= 0.25f) {
        const float perWheel = w / static_cast<float>(std::max(1, poweredWheels));
        const float gearTarget = static_cast<float>(gears.front().targetSpeedForNextGear);
        // A tiny top speed gives a first-gear target of 0: the clutch then counts as fully caught.
        const float caught = gearTarget > 0.0f ? ob::Mathf::Clamp01(perWheel / gearTarget) : 1.0f;
        // With clutchInertia 0.2, caught 0.5 and full throttle, the target is 0.1. With no
        // throttle it is 1, so the clutch stays open.
        target = ob::Mathf::Lerp(1.0f, ob::Mathf::Lerp(clutchInertia, 0.0f, caught), std::fabs(throttleInput));
    } else {
        // At standstill the launch clutch is fully open rather than 1/0.
        target = speed > 1.0f ? 1.0f / speed : 1.0f;
    }
    // A step of 0.02 s covers 0.4 of the remaining gap. The clamp keeps a long step from
    // overshooting the target.
    clutchInput += (target - clutchInput) * ob::Mathf::Clamp01(dt * ClutchFollowRate);
    // Placed after the easing so that the clutch opens fully at once in these cases.
    if (cutGas || handbrakeInput >= 0.1f || NGear) {
        clutchInput = 1.0f;
    }
    clutchInput = ob::Mathf::Clamp01(clutchInput);
}

// With a limit of 7000 the gas is cut at 7000 and returns below 6650, and in between the flag
// keeps its value. With useRevLimiter off, the flag can only be cleared.
void Tavik_CarControllerV3::RevLimiter() {
    if (useRevLimiter && engineRPM >= maxEngineRPM) {
        cutGas = true;
    } else if (engineRPM < maxEngineRPM * RevLimiterRestoreShare) {
        cutGas = false;
    }
}

// Begins a shift to the given gear, where -1 means reverse, and returns its handle. The gear
// itself changes only after gearShiftingDelay.
ob::RoutineHandle Tavik_CarControllerV3::ChangeGear(int gear) {
    // A second shift replaces the first instead of racing it to write the gear.
    if (shiftRoutine) {
        // A shift stopped during its wait does not get to clear changingGear. The routine started
        // next does that when it ends.
        StopRoutine(shiftRoutine);
        shiftRoutine = {};
    }
    shiftRoutine = StartRoutine(ShiftRoutine(gear));
    return shiftRoutine;
}

// Until the wait is over, currentGear and direction keep their old values, and changingGear holds
// off automatic shifts and opens the clutch in the higher gears.
ob::Routine Tavik_CarControllerV3::ShiftRoutine(int gear) {
    changingGear = true;
    Tavik_Settings* settings = TavikSettings();
    if (settings != nullptr && !settings->gearShiftingClips.empty()) {
        const auto& clips = settings->gearShiftingClips;
        const auto& clip = clips[static_cast<size_t>(ShiftRandom().Range(0, static_cast<int>(clips.size())))];
        gearShiftingSound =
            NewAudioSource(settings->audioMixer, *GetGameObject(), gearSoundPosition, "Gear Shifting AudioSource", 1.0f,
                           5.0f, settings->maxGearShiftingSoundVolume, clip, false, true, true);
    }
    co_await ob::WaitSeconds{gearShiftingDelay};
    // Reverse uses gear 0 with direction -1, so it shares the first gear's ratio. Other requests
    // are clamped to the list, which keeps later indexing in range.
    currentGear = gear == -1 ? 0 : std::clamp(gear, 0, static_cast<int>(gears.size()) - 1);
    direction = NGear ? 0 : (gear == -1 ? -1 : 1);
    changingGear = false;
    // Drops the handle so that the next ChangeGear does not try to stop a finished routine.
    shiftRoutine = {};
}

void Tavik_CarControllerV3::GearShiftUp() {
    if (currentGear < static_cast<int>(gears.size()) - 1 && !changingGear) {
        // Reverse also has currentGear 0, so adding 1 there would skip first gear. Direction tells
        // the two apart.
        ChangeGear(direction == -1 ? 0 : currentGear + 1);
    }
}

void Tavik_CarControllerV3::GearShiftDown() {
    if (currentGear >= 0) {
        // From gear 0 this asks for -1, which ShiftRoutine takes as reverse.
        ChangeGear(currentGear - 1);
    }
}

// Accepts -1 for reverse up to the last gear. Requests outside that range or for the current gear
// number are ignored.
void Tavik_CarControllerV3::GearShiftTo(int gear) {
    if (gear >= -1 && gear < static_cast<int>(gears.size()) && gear != currentGear) {
        ChangeGear(gear);
    }
}

// Turns a held brake at near standstill into reverse, and returns to first gear once the throttle
// is let go and the car has almost stopped. The first check is needed because ForwardVelocity uses
// rigid directly.
void Tavik_CarControllerV3::AutomaticReverse() {
    if (!rigid || gears.empty()) {
        return;
    }
    const float forward = ForwardVelocity();
    const bool reverseCondition =
        forward < 1.0f && canGoReverseNow && automaticGear() && !semiAutomaticGear && !changingGear && direction != -1;
    bool started = false;
    // A traffic car reverses only when its driver's own direction is -1, and then a light brake
    // above 0.1 is enough. Other cars need the pedal past 0.9 and AiBrakeNow off.
    if (carAiTraffic) {
        if (brakeInput > 0.1f && reverseCondition && carAiTraffic->direction == -1) {
            ChangeGear(-1);
            started = true;
        }
    } else if (brakeInput > 0.9f && reverseCondition && !AiBrakeNow) {
        ChangeGear(-1);
        started = true;
    }
    if (!started && throttleInput < 0.1f && forward > -1.0f && direction == -1 && !changingGear && automaticGear() &&
        !semiAutomaticGear) {
        ChangeGear(0);
    }
}

// The tenth power keeps boost low until throttle or revs are near full: throttle 0.8 adds about
// 3.2, full throttle 30. The two parts are summed and capped at TurboMaxBoost.
void Tavik_CarControllerV3::Turbo() {
    const float dt = ob::Time::FixedDeltaTime();
    EnsureBoostSources();
    const float target =
        std::clamp(TurboMaxBoost * std::pow(throttleInput, 10.0f) +
                       TurboMaxBoost * std::pow(maxEngineRPM > 0.0f ? engineRPM / maxEngineRPM : 0.0f, 10.0f),
                   0.0f, TurboMaxBoost);
    turboBoost = ob::Mathf::Lerp(turboBoost, target, dt * 10.0f);
    ob::AudioSource* turbo = turboSound.Get();
    if (turbo == nullptr) {
        return;
    }
    // The turbo's volume trails the boost, so a boost below volume times 30 is falling. This must
    // be read before the volume is updated below.
    if (ob::AudioSource* blow = blowSound.Get(); blow != nullptr && turboBoost >= TurboBlowOffBoost &&
                                                 turboBoost < turbo->volume * TurboMaxBoost && !blow->IsPlaying()) {
        blow->SetClip(BlowOffClip(TavikSettings()));
        blow->Play();
    }
    turbo->volume = ob::Mathf::Lerp(turbo->volume, turboBoost / TurboMaxBoost, dt * 5.0f);
    turbo->pitch = ob::Mathf::Lerp(std::clamp(turbo->pitch, 2.0f, 3.0f), turboBoost / TurboMaxBoost * 2.0f, dt * 5.0f);
}

// Either burns nitrous and returns, or counts the time since the last use and refills. The sources
// are checked for null, so the tank works without sound.
void Tavik_CarControllerV3::NOS() {
    const float dt = ob::Time::FixedDeltaTime();
    EnsureBoostSources();
    ob::AudioSource* nitrous = NOSSound.Get();
    // A burst ends by itself once the tank is down to 5, even with the inputs still held.
    if (boostInput >= NitrousInput && throttleInput >= NitrousInput && NoS > NitrousReserve) {
        NoSRegenerateTime = 0.0f;
        NoS -= NoSConsumption * dt;
        if (nitrous != nullptr && !nitrous->IsPlaying()) {
            nitrous->Play();
        }
        return;
    }
    // With NoSConsumption 30 the tank refills at 20 per second, capped at 100. Each use resets the
    // timer, so short bursts keep putting the refill off.
    if (NoS < NitrousFull && NoSRegenerateTime > NitrousRefillDelaySeconds) {
        NoS = std::min(NoS + NoSConsumption * NitrousRefillShare * dt, NitrousFull);
    }
    NoSRegenerateTime += dt;
    // The playing check makes the blow-off sound once per burst, since the source is already
    // stopped on the next step.
    if (nitrous != nullptr && nitrous->IsPlaying()) {
        nitrous->Stop();
        if (ob::AudioSource* blow = blowSound.Get()) {
            blow->SetClip(BlowOffClip(TavikSettings()));
            blow->Play();
        }
    }
}

// Use grows with revs: 5000 rpm at a rate of 0.1 burns 0.05 per second. An empty tank sets
// fuelInput to 0, which Engine picks up on the next step.
void Tavik_CarControllerV3::Fuel() {
    fuelTank -= (engineRPM / 10000.0f) * fuelConsumptionRate * ob::Time::FixedDeltaTime();
    fuelTank = std::clamp(fuelTank, 0.0f, fuelTankCapacity);
    if (fuelTank <= 0.0f) {
        fuelInput = 0.0f;
    }
}

// Adds heat by revs and takes away a tenth of engineCoolRate all the time, plus the full rate
// above the threshold. With a cool rate of 10, that is 1 per second below it and 11 above.
void Tavik_CarControllerV3::EngineHeat() {
    const float dt = ob::Time::FixedDeltaTime();
    engineHeat += (engineRPM / 10000.0f) * engineHeatRate * dt;
    if (engineHeat > engineCoolingWaterThreshold) {
        engineHeat -= engineCoolRate * dt;
    }
    engineHeat -= engineCoolRate / 10.0f * dt;
    // Keeps the heat within 15 to 120, so a cooling engine settles at 15 and not at 0.
    engineHeat = std::clamp(engineHeat, 15.0f, 120.0f);
}

// Adds a turning push for player-driven cars whose behaviour preset asks for it. It is left out in
// the air and for both kinds of AI driver.
void Tavik_CarControllerV3::YawAssist() {
    Tavik_Settings* settings = TavikSettings();
    const Tavik_Settings::BehaviorType* preset = settings != nullptr ? settings->selectedBehaviorType() : nullptr;
    if (preset == nullptr || !preset->applyRelativeTorque || carAi || carAiTraffic || !isGrounded) {
        return;
    }
    // The last factor weakens the push with speed: 1.5 at rest, 1 at 50 km/h and 0.5 from 100 km/h
    // on. Direction flips it in reverse and removes it in neutral.
    const float amount =
        (steerInput * throttleInput * static_cast<float>(direction)) * (1.5f - ob::Mathf::Clamp01(speed / 100.0f));
    rigid->AddRelativeTorque(ob::Vec3::Up() * amount, ob::ForceMode::Acceleration);
}
