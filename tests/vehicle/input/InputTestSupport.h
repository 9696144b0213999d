/*
 * Gives the input tests a controllable device and a clean starting state. InputFixture resets the
 * shared settings, preferences and input managers, installs a FakeDevice and keeps a pointer to
 * it; a test changes the device's fields or the settings and then advances the engine with Frame
 * or Run. The fake answers straight from its fields and records some of the calls made to it, so a
 * test can check both results and traffic.
 */
#pragma once

#include "core/GameState.h"
#include "platform/core/Engine.h"
#include "platform/core/Prefs.h"
#include "platform/core/Resources.h"
#include "platform/input/DevicePlatform.h"
#include "platform/input/Input.h"
#include "platform/input/InputSystem.h"
#include "vehicle/Tavik_Settings.h"
#include "vehicle/input/InputManager.h"
#include "vehicle/input/Tavik_InputManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A device whose every answer a test sets: Android's configuration and feature queries, the
// emulator plug-in and the mouse-capture plug-in. Starts as a desktop with a keyboard.
struct FakeDevice final : ob::DevicePlatform {
    // Holds no state of its own: it answers from the device and logs to it, so the log can still
    // be read after the plug-in is gone. It must not be used after the device is destroyed.
    struct Plugin final : ob::MouseCapturePlugin {
        FakeDevice* device = nullptr;
        bool Init() override { return device->pluginInitSucceeds; }
        std::vector<float> UpdateState() override { return device->pluginState; }
        void EnableMouseCapture() override { device->captureCalls.push_back("enable"); }
        void DisableMouseCapture() override { device->captureCalls.push_back("disable"); }
    };

    bool android = false;
    // An empty optional means the device gives no answer, which differs from a definite one: the
    // emulator field below starts as a known false, not as unknown.
    std::optional<int> keyboardType;
    std::optional<int> hardKeyboardHidden;
    std::optional<bool> pcFeature;
    std::optional<int> apiLevel;
    std::optional<bool> emulator = false;
    std::vector<std::string> deviceNames{"AT Translated Set 2 Keyboard", "Mouse"};
    bool pluginInitSucceeds = true;
    std::vector<float> pluginState;
    std::vector<std::string> captureCalls;
    // These counters rise on each query, whatever the answer, so a test can tell a repeated query
    // from a remembered result.
    int emulatorChecks = 0;
    int featureChecks = 0;

    bool IsAndroid() const override { return android; }
    std::optional<int> KeyboardType() override { return keyboardType; }
    std::optional<int> HardKeyboardHidden() override { return hardKeyboardHidden; }
    // The test's answer applies to the PC feature alone; any other feature gets a definite false.
    std::optional<bool> HasSystemFeature(std::string_view feature) override {
        ++featureChecks;
        return feature == InputManager::PcFeature ? pcFeature : std::optional<bool>(false);
    }
    std::optional<int> ApiLevel() override { return apiLevel; }
    std::vector<std::string> InputDeviceNames() override { return deviceNames; }
    std::optional<bool> DetectEmulator() override {
        ++emulatorChecks;
        return emulator;
    }
    std::unique_ptr<ob::MouseCapturePlugin> CreateMouseCapturePlugin() override {
        auto plugin = std::make_unique<Plugin>();
        plugin->device = this;
        return plugin;
    }
};

// A fresh engine, stored settings, game state and settings asset per test, a fake device installed
// and the pad names defined; the window is 1280×720 so that canvas units are window pixels.
struct InputFixture : ::testing::Test {
    ob::Engine engine;
    FakeDevice* device = nullptr;
    std::shared_ptr<Tavik_Settings> settings;

    // The settings are fetched after the old instance is dropped and the new one registered, so
    // tests do not edit an object left from an earlier test. The raw device pointer is taken
    // before the move, since ownership then passes to Install.
    InputFixture() {
        ob::Resources::Reset();
        Tavik_Settings::ResetInstance();
        ob::Prefs::Reset();
        GameState::InitializeApplication();
        InputManager::Reset();
        Tavik_InputManager::Reset();
        RegisterTavikSettings();
        settings = Tavik_Settings::Instance();
        ob::Input::SetScreenSize({1280.0f, 720.0f});
        Tavik_InputManager::DefinePadInputs(ob::InputSystem::Get());
        auto fake = std::make_unique<FakeDevice>();
        device = fake.get();
        ob::DevicePlatform::Install(std::move(fake));
    }
    // The body runs before the members are destroyed, so the fake is uninstalled while the engine
    // still exists.
    ~InputFixture() override {
        ob::DevicePlatform::Install(nullptr);
        Tavik_InputManager::Reset();
        Tavik_Settings::ResetInstance();
    }

    void Frame(double seconds = 1.0 / 60.0) { engine.Tick(seconds); }
    // The small tolerance stops rounding in the running sum from adding a tick: 0.5 seconds gives
    // 30 ticks of 1/60. A length that is not a whole number of steps rounds up, so 0.51 gives 31,
    // and zero gives none.
    void Run(double seconds, double step = 1.0 / 60.0) {
        for (double t = 0.0; t < seconds - 1e-9; t += step) {
            engine.Tick(step);
        }
    }
};
