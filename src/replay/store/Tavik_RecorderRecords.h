#pragma once

#include "platform/core/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Tavik_ReplayData;

// The recorder's records that recordings store. Their layout belongs to the store; the recorder
// (`Tavik_Recorder`) derives from this type, so that the game names them `Tavik_Recorder::PlayerInput`
// and so on.
struct Tavik_RecorderRecords {
    // The door action of an input sample.
    enum class DoorTypeClick : int32_t { None = 0, Open = 1, Close = 2 };

    // Driver inputs and switches of one sample.
    struct PlayerInput {
        // In a captured sample the recording time; in the legacy arrays the step since the previous
        // sample, seconds.
        float time = 0.0f;
        float throttleInput = 0.0f;
        float brakeInput = 0.0f;
        float steerInput = 0.0f;
        float handbrakeInput = 0.0f;
        float clutchInput = 0.0f;
        float boostInput = 0.0f;
        float fuelInput = 0.0f;
        int32_t direction = 0;
        int32_t currentGear = 0;
        bool canGoReverse = false;
        bool changingGear = false;
        bool lowBeamHeadLightsOn = false;
        bool highBeamHeadLightsOn = false;
        bool PoliceSoundActive = false;
        bool FlareActive = false;
        // The car's `IndicatorsOn` value.
        int32_t indicatorsOn = 0;
        DoorTypeClick PublicDoorAction = DoorTypeClick::None;
    };

    // World pose of the car.
    struct PlayerTransform {
        PlayerTransform() = default;
        PlayerTransform(const ob::Vector3& position, const ob::Quaternion& rotation)
            : position(position), rotation(rotation) {}
        ob::Vector3 position{0.0f};
        ob::Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
    };

    // Linear (m/s) and angular (rad/s) velocity of the car.
    struct PlayerRigidBody {
        PlayerRigidBody() = default;
        PlayerRigidBody(const ob::Vector3& velocity, const ob::Vector3& angularVelocity)
            : velocity(velocity), angularVelocity(angularVelocity) {}
        ob::Vector3 velocity{0.0f};
        ob::Vector3 angularVelocity{0.0f};
    };

    // One saved entry of a recorder: the legacy per-sample arrays (equal length), or a captured
    // recording in `data`.
    struct Recorded {
        Recorded() = default;
        Recorded(std::vector<PlayerInput> inputs, std::vector<PlayerTransform> transforms,
                 std::vector<PlayerRigidBody> rigids, std::string name)
            : recordName(std::move(name)), inputs(std::move(inputs)), transforms(std::move(transforms)),
              rigids(std::move(rigids)) {}

        // Display name.
        std::string recordName = "New Record";
        std::vector<PlayerInput> inputs;
        std::vector<PlayerTransform> transforms;
        std::vector<PlayerRigidBody> rigids;
        // The recording; the entry holds one reference of it.
        std::shared_ptr<Tavik_ReplayData> data;
    };
};
