/*
 * Builds the scene shared by the camera tests and offers short helpers to script inputs, advance
 * time and read the view. The constructor makes the engine and ground, spawns the car with its
 * camera anchors, then creates the rig, registers it as active and points it at the car.
 * Afterwards a test calls Drive to set inputs and Run to let them act.
 */
#pragma once

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/core/Transform.h"
#include "platform/input/InputSystem.h"
#include "platform/render/Camera.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/TestWorld.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"
#include "vehicle/camera/Tavik_FixedCamera.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"

#include <cmath>
#include <memory>

// A sedan on the proving ground, the camera rig following it, and the roadside and cinematic
// vantage points of the scene.
struct CameraWorld {
    static constexpr float Step = 0.015f;

    // First member, so it is built before the world and destroyed after it.
    ob::Engine engine;
    TestWorld world;
    // These pointers own nothing and are not cleared when a test destroys the object; hold an
    // ob::Ref where that matters.
    Tavik_CarControllerV3* car = nullptr;
    Tavik_Camera* camera = nullptr;
    Tavik_FixedCamera* fixed = nullptr;
    Tavik_CinematicCamera* cinematic = nullptr;

    CameraWorld() {
        ResetVehicleState();
        engine.AddModule(std::make_unique<ob::InputSystem>());
        world = TestWorld::Build();
        car = CarTemplates::Spawn("Sedan", {0.0f, 0.7f, 0.0f});
        AddAnchor("HoodCamera", {0.0f, 1.2f, 0.4f}).AddComponent<Tavik_HoodCamera>();
        AddAnchor("WheelCamera", {1.1f, 0.5f, 1.0f}).AddComponent<Tavik_WheelCamera>();
        ob::GameObject* roadside = ob::GameObject::Create("Roadside");
        roadside->GetTransform()->SetPosition({8.0f, 2.0f, 25.0f});
        fixed = roadside->AddComponent<Tavik_FixedCamera>();
        cinematic = ob::GameObject::Create("Cinematic")->AddComponent<Tavik_CinematicCamera>();
        camera = Tavik_Camera::CreateRig();
        Tavik_SceneManager::Instance()->activePlayerCamera = camera;
        camera->SetTarget(car->GetGameObject());
        Run(0.1f);
    }
    ~CameraWorld() {
        // Scripted inputs and the time scale are global. A test that ends at scale 0 would
        // otherwise leave the next one frozen.
        Tavik_InputManager::Reset();
        ob::Time::SetTimeScale(1.0f);
    }

    ob::GameObject& AddAnchor(const char* name, const ob::Vector3& local) {
        // An anchor the car already has is moved instead of duplicated, so a lookup by name stays
        // unambiguous.
        ob::Transform* existing = car->GetTransform()->Find(name);
        ob::GameObject* anchor =
            existing != nullptr ? existing->GetGameObject() : ob::GameObject::Create(name, car->GetTransform());
        anchor->GetTransform()->SetLocalPosition(local);
        return *anchor;
    }
    void Run(float seconds) {
        // Time is rounded to whole ticks: 0.1 s is 6.67 steps and runs 7, and less than half a
        // step runs none.
        for (int i = 0; i < std::lround(seconds / Step); ++i) {
            engine.Tick(Step);
        }
    }
    // The inputs stay in force over later runs until the next call replaces them.
    void Drive(float throttle, float steer = 0.0f, float brake = 0.0f) {
        Tavik_Inputs inputs;
        inputs.throttleInput = throttle;
        inputs.steerInput = steer;
        inputs.brakeInput = brake;
        Tavik_InputManager::ScriptInputs(inputs);
    }
    ob::Transform* View() const { return camera->thisCam->GetTransform(); }
    // Where the view is, in the car's own frame.
    ob::Vector3 ViewInCar() const { return car->GetTransform()->InverseTransformPoint(View()->GetPosition()); }
    float ViewYaw() const {
        const ob::Vector3 f = camera->GetTransform()->Forward();
        // Yaw is 0 along +z and 90 along +x, and it wraps at 180, so compare two yaws with
        // DeltaAngle.
        return std::atan2(f.x, f.z) * ob::Mathf::Rad2Deg;
    }
    float CarYaw() const {
        const ob::Vector3 f = car->GetTransform()->Forward();
        return std::atan2(f.x, f.z) * ob::Mathf::Rad2Deg;
    }
};
