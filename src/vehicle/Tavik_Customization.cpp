/*
 * Overlays saved tuning on a car, using the preferences as a flat key and value store. LoadStats
 * builds the key prefix from the car object's name, passes the two axles to LoadAxle, then reads
 * the engine, gearbox and assist values itself. Each read offers the live value as the fallback,
 * so missing keys change nothing. Because the keys depend on the name, cars whose objects share a
 * name also share their stored values.
 */
#include "vehicle/Tavik_Customization.h"

#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_WheelCollider.h"
#include "vehicle/rotal/RotalCollider.h"

#include <string>

namespace {

float LoadFloat(const std::string& key, float current) { return ob::Prefs::GetFloat(key, current); }

// The current value is passed as the text it would be stored as, so a missing key comes back as
// the same boolean.
bool LoadBool(const std::string& key, bool current) {
    const std::string text = ob::Prefs::GetString(key, current ? "True" : "False");
    return text == "True" ? true : text == "False" ? false : current;
}

// One axle: the camber of its adapters and the suspension of their wheels.
void LoadAxle(const std::string& prefix, const std::string& axle, Tavik_WheelCollider* left,
              Tavik_WheelCollider* right) {
    // Both wheels of an axle read the same keys, for example "Truck_FrontCamber", so one stored
    // value sets left and right alike.
    for (Tavik_WheelCollider* wheel : {left, right}) {
        if (wheel == nullptr) {
            continue;
        }
        // Camber belongs to the adapter and is applied before the collider check, so it takes
        // effect even if the physics does not exist yet.
        wheel->camber = LoadFloat(prefix + axle + "Camber", wheel->camber);
        // The wheel's physics exists only once the adapter has woken.
        Plorin::Rotal::RotalCollider* collider = wheel->wheelCollider();
        if (collider == nullptr) {
            continue;
        }
        const float distance = LoadFloat(prefix + axle + "SuspensionsDistance", collider->suspensionDistance());
        if (distance != collider->suspensionDistance()) {
            collider->suspensionDistance(distance);
        }
        // Writing the spring also sets the rebound to the damper: only a stored change may do that.
        const Plorin::Rotal::JointSpring current = collider->suspensionSpring();
        // Starting from a copy keeps the spring setting that has no key of its own.
        Plorin::Rotal::JointSpring spring = current;
        spring.spring = LoadFloat(prefix + axle + "SuspensionsSpring", current.spring);
        spring.damper = LoadFloat(prefix + axle + "SuspensionsDamper", current.damper);
        // Exact comparison works here because a missing key returns the very number that was
        // passed in.
        if (spring.spring != current.spring || spring.damper != current.damper) {
            collider->suspensionSpring(spring);
        }
    }
}

} // namespace

void Tavik_Customization::LoadStats(Tavik_CarControllerV3* car) {
    if (car == nullptr) {
        return;
    }
    const std::string name = car->GetGameObject()->GetName();
    // Most keys put an underscore after the name, but the last three reads below use the bare
    // name: "Truck_ABS" but "TruckNOS". Changing either form would lose touch with values already
    // stored.
    const std::string prefix = name + "_";
    LoadAxle(prefix, "Front", car->FrontLeftWheelCollider.Get(), car->FrontRightWheelCollider.Get());
    LoadAxle(prefix, "Rear", car->RearLeftWheelCollider.Get(), car->RearRightWheelCollider.Get());
    car->maxspeed = LoadFloat(prefix + "MaximumSpeed", car->maxspeed);
    car->brakeTorque = LoadFloat(prefix + "MaximumBrake", car->brakeTorque);
    car->maxEngineTorque = LoadFloat(prefix + "MaximumTorque", car->maxEngineTorque);
    // Kept as a plain number until the range check has passed, and only then converted to the
    // drive type.
    const int drivetrain = ob::Prefs::GetInt(prefix + "DrivetrainMode", static_cast<int>(car->wheelTypeChoise));
    // A stored value outside the drive types would leave no wheel powered.
    if (drivetrain >= static_cast<int>(Tavik_CarControllerV3::WheelType::FWD) &&
        drivetrain <= static_cast<int>(Tavik_CarControllerV3::WheelType::BIASED)) {
        car->wheelTypeChoise = static_cast<Tavik_CarControllerV3::WheelType>(drivetrain);
    }
    car->gearShiftingThreshold = LoadFloat(prefix + "GearShiftingThreshold", car->gearShiftingThreshold);
    car->clutchInertia = LoadFloat(prefix + "ClutchingThreshold", car->clutchInertia);
    car->useCounterSteering = LoadBool(prefix + "CounterSteering", car->useCounterSteering);
    car->ABS = LoadBool(prefix + "ABS", car->ABS);
    car->ESP = LoadBool(prefix + "ESP", car->ESP);
    car->TCS = LoadBool(prefix + "TCS", car->TCS);
    car->steeringHelper = LoadBool(prefix + "SH", car->steeringHelper);
    car->useNOS = LoadBool(name + "NOS", car->useNOS);
    car->useTurbo = LoadBool(name + "Turbo", car->useTurbo);
    car->useExhaustFlame = LoadBool(name + "ExhaustFlame", car->useExhaustFlame);
}
