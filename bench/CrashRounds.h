#pragma once

// Rounds of crashes for the replay benchmarks: every round sets the cars back to their starts and
// holds each at its own speed until it has hit something.

#include "core/PhysicsTransformSync.h"
#include "platform/core/Math.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "replay/playback/Tavik_Recorder.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <vector>

namespace bench {

struct CrashRoundCar {
    Tavik_CarControllerV3* car = nullptr;
    ob::Vector3 startPosition{0.0f};
    ob::Quaternion startRotation{1.0f, 0.0f, 0.0f, 0.0f};
    float speed = 0.0f; // m/s
    // Held at speed until this round's hit.
    bool holding = false;
    float damageAtRoundStart = 0.0f;
};

// The recorder of `car`, or null.
inline Tavik_Recorder* RecorderOf(const Tavik_CarControllerV3* car) { return Tavik_Recorder::FindVehicleRecorder(car); }

// Sets every car back to its start, standing, to be held at speed again.
template <typename Car> void StartRound(std::vector<Car>& cars) {
    for (CrashRoundCar& c : cars) {
        PhysicsTransformSync::SetHierarchyPose(*c.car->GetTransform(), c.startPosition, c.startRotation);
        c.car->rigid->SetVelocity(ob::Vector3(0.0f));
        c.car->rigid->SetAngularVelocity(ob::Vector3(0.0f));
        c.holding = true;
        c.damageAtRoundStart = c.car->allDamage;
    }
}

// Holds every car that has not hit yet this round at its speed; returns the cars that hit since the
// last call.
template <typename Car> int HoldSpeeds(std::vector<Car>& cars) {
    int hits = 0;
    for (CrashRoundCar& c : cars) {
        if (c.holding && c.car->allDamage > c.damageAtRoundStart) {
            c.holding = false;
            ++hits;
        }
        if (c.holding) {
            c.car->rigid->SetVelocity(c.car->GetTransform()->Forward() * c.speed);
            c.car->rigid->SetAngularVelocity(ob::Vector3(0.0f));
        }
    }
    return hits;
}

} // namespace bench
