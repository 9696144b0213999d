#pragma once

#include "platform/core/SceneManager.h"

namespace ob {
class GameObject;
class Scene;
} // namespace ob

// The physics timing of the whole game and the colliders' contact offset. From the first scene's load
// until the menu's reset, every scene that loads has its colliders given the contact offset; scenes
// loaded later keep the offset colliders are created with, which is ContactOffset (cars apply it to
// themselves when they wake). Main thread only.
class PhysicsTimePolicy {
public:
    // Seconds per physics step.
    static constexpr float FixedStep = 0.015f;
    // Most game seconds one frame may advance.
    static constexpr float MaximumFrameStep = 0.06f;
    // Metres.
    static constexpr float ContactOffset = 0.01f;

    // Fixed step and largest frame step; stops configuring loaded scenes. At program start, on entering the menu and on
    // a gameplay start.
    static void ResetSession();
    // Configures every loaded scene, then every scene that loads until the next ResetSession. Runs
    // once, after the first scene has loaded.
    static void InitializeScenes();
    // Contact offsets for each root object of a valid, loaded scene.
    static void ConfigureScene(ob::Scene& scene, ob::LoadSceneMode mode);
    // The contact offset on every collider under `root`, inactive ones included.
    static void ApplyContactOffsets(ob::GameObject& root);
    // Loaded scenes are being configured (between InitializeScenes and ResetSession).
    static bool ConfiguresLoadedScenes();

    PhysicsTimePolicy() = delete;
};
