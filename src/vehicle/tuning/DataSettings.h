#pragma once

#include "platform/core/Behaviour.h"

#include <string>
#include <vector>

// The factory values of one catalogue car for the tuning panel (CarSettingsManager), set per car
// template. When the player's car wakes it registers with the panel on "GameController", remembers its
// gear ratios and takes back the tuning saved for its id in the current scene.
class DataSettings final : public ob::Behaviour {
    OB_COMPONENT(DataSettings)

    // A suspension range of the car's own in place of the panel's 0..6.
    struct CustomWheels {
        bool customSuspension = false; // use minValue..maxValue
        int maxValue = 6;              // highest panel value
        int minValue = 0;              // lowest panel value
    };

    // authored (template)
    std::string carName;                 // stable id (the catalogue id); suffix of the stored keys
    int defualtMotorForce = 300;         // factory engine torque, N·m
    int defualtMaxSpeed = 240;           // factory top speed, km/h
    int defualtBrakeForce = 2000;        // factory brake torque, N·m
    float defualtFrontSuspension = 2.5f; // factory front setting on the panel's scale (2.5: centre 0)
    float defualtBackSuspension = 2.5f;  // factory rear setting on the panel's scale
    int defualtMaxSpeedOnLastGear = 240; // last gear's top speed while the top speed is the factory one, km/h
    bool ChangeRatioGear = true;         // gear ratios follow the engine force
    bool Rear = true;                    // factory: rear axle driven
    bool Front = false;                  // factory: front axle driven
    CustomWheels wheelsSupsensionCustom; // the car's own suspension range
    // running
    std::vector<float> originalGearsRatio; // each gear's ratio when the car woke

    // The car wake: after every Awake, so that the car has its wheels and the panel its ground table.
    void Start() override;
};
