#pragma once

#include "platform/core/Behaviour.h"
#include "platform/core/Math.h"
#include "platform/core/Object.h"
#include "vehicle/JsonFieldReader.h"

#include <array>
#include <string_view>

namespace ob {
class GameObject;
class Rigidbody;
class Transform;
} // namespace ob

class Tavik_CarControllerV3;

// The driver figure of a car: a low-poly skinned body in the driving seat, without rigid bodies or
// colliders. One skinned renderer on "Driver" (placed at the data file's "driver" block: "seat",
// [x, y, z] of the pelvis in the car's space; on the "SeatFrontLeft" side unless "steeringWheel"
// says "right") over the bones "Driver Pelvis" > "Driver Spine" > "Driver Head", with "Driver Left
// Arm" and "Driver Right Arm" on the spine reaching for the wheel. A car without a "driver" block
// gets none. The figure is posed by CarDriverSway.
namespace CarDriver {

inline constexpr std::array<std::string_view, 5> BoneNames = {"Driver Pelvis", "Driver Spine", "Driver Head",
                                                              "Driver Left Arm", "Driver Right Arm"};

// Adds the figure under `root` when the data file has a "driver" block; null otherwise.
ob::GameObject* Add(ob::GameObject& root, const JsonFieldReader& data);

} // namespace CarDriver

// Sways the driver figure with its car: the spine and head lean against the car's acceleration in
// its own frame, on a damped spring, and the arms turn with the steering. It carries on from
// whatever pose its bones have (a replay's hand-back sets them), keeping only the swing's speed.
class CarDriverSway : public ob::Behaviour {
    OB_COMPONENT(CarDriverSway)
public:
    CarDriverSway() = default;
    CarDriverSway(const CarDriverSway& other) = default;

    // ---- authored ----
    ob::Ref<ob::Transform> spine;
    ob::Ref<ob::Transform> head;
    ob::Ref<ob::Transform> leftArm;
    ob::Ref<ob::Transform> rightArm;
    ob::Ref<Tavik_CarControllerV3> car;
    float leanPerAcceleration = 3.0f; // degrees of lean per m/s² of the car's acceleration
    float maxLean = 40.0f;            // degrees, either way about either axis
    float stiffness = 200.0f;         // 1/s², the spring's pull towards the lean
    float damping = 12.0f;            // 1/s, the spring's loss
    float armSteer = 25.0f;           // degrees the arms turn at full steer

    // ---- running ----
    ob::Vector2 swingSpeed{0.0f};   // degrees per second: x forward lean, y side lean
    ob::Vector3 lastVelocity{0.0f}; // the car body's velocity at the last step, m/s
    bool hasVelocity = false;

    void OnEnable() override;
    void FixedUpdate() override;
};
