#pragma once

#include "core/GameState.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/EmbeddedAssets.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/input/InputSystem.h"
#include "support/VehicleTestReset.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_GroundMaterials.h"
#include "vehicle/Tavik_RecorderBase.h"
#include "vehicle/Tavik_SceneManager.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/Tavik_InputManager.h"
#include "vehicle/templates/CarTemplates.h"
#include "vehicle/templates/Tavik_DemoVehicles.h"

#include <memory>
#include <string>
#include <vector>

// Stands in for replay playback's recorder under its registered name and counts the commands.
class CountingRecorder : public Tavik_RecorderBase {
    OB_COMPONENT(CountingRecorder)
    CountingRecorder() = default;
    void Record() override { ++records; }
    void Play() override { ++plays; }
    void Stop() override { ++stops; }
    int records = 0, plays = 0, stops = 0;
};

// A fresh engine with input, the package settings and one car template, "TestSedan", built from
// the Sedan data file at "Tavik Assets/MainCars/TestSedan"; `templateLoads` counts its loads.
struct RegistryFixture {
    static constexpr const char* TemplatePath = "Tavik Assets/MainCars/TestSedan";

    ob::Engine engine;
    std::shared_ptr<int> templateLoads = std::make_shared<int>(0);

    explicit RegistryFixture(bool withRecorder = true) {
        ResetVehicleState();
        ob::ComponentRegistry::Reset();
        Tavik_DemoVehicles::ResetInstance();
        engine.AddModule(std::make_unique<ob::InputSystem>());
        RegisterTavikSettings();
        RegisterTavikGroundMaterials();
        if (withRecorder) {
            ob::ComponentRegistry::Register<CountingRecorder>("Tavik_Recorder");
        }
        ob::Resources::Register<ob::Prefab>(TemplatePath, [loads = templateLoads] {
            ++*loads;
            return CarTemplates::Build(*ob::EmbeddedAssets::Find("vehicle/cars/Sedan.json"));
        });
    }
    ~RegistryFixture() { Tavik_DemoVehicles::ResetInstance(); }

    // A catalogue entry of the test template.
    static Tavik_DemoVehicles::Tavik_DemoVehicle Entry(std::string path = "TestSedan") {
        Tavik_DemoVehicles::Tavik_DemoVehicle entry;
        entry.carControllerPrefabPath = std::move(path);
        return entry;
    }

    // The test template of the catalogue entry.
    Tavik_CarControllerV3* Template() { return entry.GetCarController(); }
    // The stand-in recorders the scene manager added, and the one bound to `car` (null for none).
    static std::vector<CountingRecorder*> Recorders() {
        return Tavik_SceneManager::Instance()->GetGameObject()->GetComponents<CountingRecorder>();
    }
    static CountingRecorder* RecorderOf(const Tavik_CarControllerV3* car) {
        for (CountingRecorder* recorder : Recorders()) {
            if (recorder->carController.Get() == car) {
                return recorder;
            }
        }
        return nullptr;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            engine.Tick(0.015);
        }
    }

    Tavik_DemoVehicles::Tavik_DemoVehicle entry = Entry();
};
