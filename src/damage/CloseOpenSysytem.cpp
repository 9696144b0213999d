/*
 * Runs a small state machine over the door's local Y angle. BeenOpen arms it and picks the opening
 * side, then Update first waits for a wide swing and after that for the return to shut, where one
 * random draw decides between latching and another swing. A latch sets the closed angle, disarms
 * the door, locks the joint and plays a sound.
 */
#include "damage/CloseOpenSysytem.h"

#include "core/PhysicsTransformSync.h"
#include "damage/Tavik_DetachablePart.h"
#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/GameObject.h"
#include "platform/core/Random.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/ConfigurableJoint.h"
#include "vehicle/Tavik_Settings.h"

#include <cmath>
#include <string>

void CloseOpenSysytem::BeenOpen(const ob::SoftJointLimit& lowAngularXLimit, const ob::SoftJointLimit& highAngularXLimit,
                                ob::ConfigurableJoint* doorJoint) {
    // The low limit is tested first, so it wins if both are set. With both zero the door keeps its
    // previous state and is not armed.
    float limit = 0.0f;
    if (lowAngularXLimit.limit != 0.0f) {
        SideThisObject = Side::right;
        limit = lowAngularXLimit.limit;
    } else if (highAngularXLimit.limit != 0.0f) {
        SideThisObject = Side::left;
        limit = highAngularXLimit.limit;
    } else {
        return;
    }
    joint = doorJoint;
    // The sign is dropped because a low limit may be negative: -60 gives a MAX_OPEN of 57.
    MAX_OPEN = std::fabs(limit) - OpenMargin;
    DoorOpen = true;
    haveMax = false;
}

void CloseOpenSysytem::jointLock() {
    PhysicsTransformSync::MarkDirty();
    if (ob::ConfigurableJoint* j = joint.Get()) {
        Tavik_DetachablePart::DetachableJoint::Lock(*j);
    }
}

void CloseOpenSysytem::Update() {
    if (!DoorOpen) {
        return;
    }
    ob::Transform* t = GetTransform();
    const ob::Vector3 angles = t->GetLocalEulerAngles();
    // Brings the angle into 0 to 360, so a right door that swings to -60 reads as 300.
    float y = std::fmod(angles.y, 360.0f);
    if (y < 0.0f) {
        y += 360.0f;
    }
    const float magnitude = std::fabs(y);
    if (!haveMax) {
        // A right door opens downwards from 360: with MAX_OPEN 57, a reading of 300 is 60 degrees
        // open and passes, while 310 is only 50 and does not. The lower bound keeps a closed door
        // at 0 from counting as 360 degrees open.
        const bool wideOpen = SideThisObject == Side::right
                                  ? magnitude > RightDoorLeftClosed && 360.0f - magnitude >= MAX_OPEN
                                  : magnitude >= MAX_OPEN;
        if (wideOpen) {
            haveMax = true;
            cantryclose = true;
        }
        return;
    }
    const bool shut = SideThisObject == Side::right ? y <= ShutAngle : magnitude <= ShutAngle;
    if (!shut || !cantryclose) {
        return;
    }
    ob::Random& source = random != nullptr ? *random : ob::Random::Global();
    // One draw per swing: 0.82 latches, 0.4 does not. Drawing on every frame spent near shut would
    // make a latch likely, about 83% after five frames.
    if (source.Value() > LatchDraw) {
        StartRoutine(AudioClose());
        // The angle is set before jointLock, so the joint locks with the door at its closed angle.
        t->SetLocalEulerAngles({angles.x, MIN_OPEN, angles.z});
        DoorOpen = false;
        haveMax = false;
        cantryclose = false;
        jointLock();
    } else {
        // Bounced off the latch: the door has to swing wide open again first.
        cantryclose = false;
        haveMax = false;
    }
}

ob::Routine CloseOpenSysytem::AudioClose() {
    ob::Random& source = random != nullptr ? *random : ob::Random::Global();
    const std::string name = "Exit" + std::to_string(source.Range(1, 3));
    // Content may ship without the clips; asking for a missing one would log every latch.
    std::shared_ptr<ob::AudioClip> clip =
        ob::Resources::Exists(name) ? ob::Resources::Load<ob::AudioClip>(name) : nullptr;
    if (!clip) {
        co_return;
    }
    // Each latch adds its own source, which is destroyed after CloseSoundSeconds, so a longer clip
    // would be cut off.
    auto* sound = GetGameObject()->AddComponent<ob::AudioSource>();
    sound->playOnAwake = false;
    sound->volume = CloseVolume;
    sound->spatialBlend = 1.0f;
    sound->dopplerLevel = 0.0f;
    sound->rolloffMode = ob::AudioRolloffMode::Linear;
    sound->maxDistance = CloseMaximumDistance;
    // Without settings the sound still plays, only with no mixer group assigned here.
    if (std::shared_ptr<Tavik_Settings> settings = Tavik_Settings::Instance()) {
        sound->outputAudioMixerGroup = settings->audioMixer;
    }
    sound->SetClip(clip);
    sound->Play();
    ob::Destroy(sound, CloseSoundSeconds);
    co_return;
}
