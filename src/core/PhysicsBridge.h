#pragma once

#include <functional>

namespace ob {
class GameObject;
class Transform;
} // namespace ob

// What the physics timing and transform-sync services need of the physics layer. The physics module
// connects its calls here at start-up; while a call is not connected it does nothing, so the core's
// services run (and are tested) without a physics world.
struct PhysicsBridge {
    // Sets the contact offset (metres) of every collider under `root`, inactive ones included.
    std::function<void(ob::GameObject& root, float offset)> setContactOffsets;
    // The contact offset (metres) that colliders created from now on get.
    std::function<void(float offset)> setDefaultContactOffset;
    // True when the physics world reads moved transforms by itself before every query.
    std::function<bool()> autoSyncTransforms;
    // Pushes every moved transform into the physics world now.
    std::function<void()> syncTransforms;
    // Gives every rigid body under `root`, inactive ones included, the pose of its own transform.
    std::function<void(ob::Transform& root)> placeBodies;

    // The connected calls.
    static const PhysicsBridge& Current();
    static void Connect(PhysicsBridge bridge);
    // Connects the engine layer's physics (colliders, rigid bodies, the world's transform sync).
    static void ConnectPlatformPhysics();
    // Disconnects everything (tests).
    static void Reset();
};
