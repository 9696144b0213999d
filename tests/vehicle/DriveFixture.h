#pragma once

#include "platform/core/Engine.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/TestWorld.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <cmath>

namespace vehicle_test {

inline constexpr float Step = 0.015f;

// The driver's controls, scripted straight into the input layer.
inline void Press(float throttle, float brake = 0.0f, float steer = 0.0f) {
    Tavik_Inputs inputs;
    inputs.throttleInput = throttle;
    inputs.brakeInput = brake;
    inputs.steerInput = steer;
    Tavik_InputManager::ScriptInputs(inputs);
}

// A fresh engine, content and test world; inputs and shared assets start from defaults.
struct Drive {
    ob::Engine engine;
    TestWorld world;

    Drive() {
        ResetVehicleState();
        world = TestWorld::Build();
    }
    ~Drive() { Tavik_InputManager::Reset(); }

    // A car of the named template standing on its wheels at `at`.
    Tavik_CarControllerV3* Car(const char* name, const ob::Vector3& at,
                               const ob::Quaternion& rotation = ob::Quat::Identity()) {
        return CarTemplates::Spawn(name, at + ob::Vector3(0.0f, 0.7f, 0.0f), rotation);
    }
    Tavik_CarControllerV3* Car(const ob::Vector3& at, const ob::Quaternion& rotation = ob::Quat::Identity()) {
        return Car("Sedan", at, rotation);
    }
    void Run(float seconds) {
        for (int i = 0; i < std::lround(seconds / Step); ++i) {
            engine.Tick(Step);
        }
    }
    // Runs until `done` or `limit` seconds; returns the seconds it took (limit when never).
    template <typename Done> float RunUntil(float limit, Done done) {
        float t = 0.0f;
        while (t < limit && !done()) {
            engine.Tick(Step);
            t += Step;
        }
        return t;
    }
};

} // namespace vehicle_test
