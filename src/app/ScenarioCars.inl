#pragma once

#include "platform/core/Engine.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"
#include "vehicle/Tavik_CarControllerV3.h"

namespace ob::app::ScenarioCars {

template <typename Gap, typename Done>
float Drive(Engine& engine, Tavik_CarControllerV3& car, float kmh, Gap gap, Done done) {
    const float speed = kmh / 3.6f;
    float lastSpeed = 0.0f;
    for (double t = 0.0; t < LongestDriveSeconds && !done(); t += FrameSeconds) {
        if (gap() > FreeRollMetres) {
            car.rigid->SetVelocity(car.GetTransform()->Forward() * speed);
            car.rigid->SetAngularVelocity(Vector3(0.0f));
        }
        lastSpeed = SpeedKmh(car);
        engine.Tick(FrameSeconds);
    }
    return lastSpeed;
}

} // namespace ob::app::ScenarioCars
