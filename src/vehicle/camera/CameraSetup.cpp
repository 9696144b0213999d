/*
 * Makes the camera component types known to the component registry by name and binds their
 * adjustable members to field names. One function does it all: each type is registered once, and
 * its Field calls are chained on the result. It creates no camera and sets no values, so defaults
 * stay with the classes themselves. Unlike the vehicle registry's set-up, it does not look a name
 * up before registering it.
 */
#include "vehicle/camera/CameraSetup.h"

#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "vehicle/camera/Tavik_Camera.h"
#include "vehicle/camera/Tavik_CameraCarSelection.h"
#include "vehicle/camera/Tavik_CinematicCamera.h"
#include "vehicle/camera/Tavik_FOVForCinematicCamera.h"
#include "vehicle/camera/Tavik_FixedCamera.h"

void RegisterCameraComponents() {
    using ob::ComponentRegistry;
    // Each entry pairs a text name with a member pointer. The compiler checks only the pointer:
    // renaming a member breaks the build here, but a misspelt or outdated text name compiles
    // unnoticed. A new member stays out of this registration until it gets a Field line of its
    // own.
    ComponentRegistry::Register<Tavik_Camera>("Tavik_Camera")
        .Field("isRendering", &Tavik_Camera::isRendering)
        .Field("useTopCameraMode", &Tavik_Camera::useTopCameraMode)
        .Field("useHoodCameraMode", &Tavik_Camera::useHoodCameraMode)
        .Field("useOrbitInTPSCameraMode", &Tavik_Camera::useOrbitInTPSCameraMode)
        .Field("useOrbitInHoodCameraMode", &Tavik_Camera::useOrbitInHoodCameraMode)
        .Field("useWheelCameraMode", &Tavik_Camera::useWheelCameraMode)
        .Field("useFixedCameraMode", &Tavik_Camera::useFixedCameraMode)
        .Field("useCinematicCameraMode", &Tavik_Camera::useCinematicCameraMode)
        .Field("useFreeCameraMode", &Tavik_Camera::useFreeCameraMode)
        .Field("useOrthoForTopCamera", &Tavik_Camera::useOrthoForTopCamera)
        .Field("useOcclusion", &Tavik_Camera::useOcclusion)
        .Field("useAutoChangeCamera", &Tavik_Camera::useAutoChangeCamera)
        .Field("pivot", &Tavik_Camera::pivot)
        .Field("topCameraAngle", &Tavik_Camera::topCameraAngle)
        .Field("maximumZDistanceOffset", &Tavik_Camera::maximumZDistanceOffset)
        .Field("topCameraDistance", &Tavik_Camera::topCameraDistance)
        .Field("TPSDistance", &Tavik_Camera::TPSDistance)
        .Field("TPSHeight", &Tavik_Camera::TPSHeight)
        .Field("TPSRotationDamping", &Tavik_Camera::TPSRotationDamping)
        .Field("TPSYaw", &Tavik_Camera::TPSYaw)
        .Field("TPSPitch", &Tavik_Camera::TPSPitch)
        .Field("TPSAutoFocus", &Tavik_Camera::TPSAutoFocus)
        .Field("TPSAutoReverse", &Tavik_Camera::TPSAutoReverse)
        .Field("TPSCollision", &Tavik_Camera::TPSCollision)
        .Field("TPSOffset", &Tavik_Camera::TPSOffset)
        .Field("TPSStartRotation", &Tavik_Camera::TPSStartRotation)
        .Field("TPSMinimumFOV", &Tavik_Camera::TPSMinimumFOV)
        .Field("TPSMaximumFOV", &Tavik_Camera::TPSMaximumFOV)
        .Field("hoodCameraFOV", &Tavik_Camera::hoodCameraFOV)
        .Field("wheelCameraFOV", &Tavik_Camera::wheelCameraFOV)
        .Field("minimumOrtSize", &Tavik_Camera::minimumOrtSize)
        .Field("maximumOrtSize", &Tavik_Camera::maximumOrtSize)
        .Field("minOrbitY", &Tavik_Camera::minOrbitY)
        .Field("maxOrbitY", &Tavik_Camera::maxOrbitY)
        .Field("orbitXSpeed", &Tavik_Camera::orbitXSpeed)
        .Field("orbitYSpeed", &Tavik_Camera::orbitYSpeed)
        .Field("orbitSmooth", &Tavik_Camera::orbitSmooth)
        .Field("orbitReset", &Tavik_Camera::orbitReset);
    // The hood and wheel cameras are registered by name alone, with no fields. Neither has an
    // include of its own above; their definitions arrive through the other camera headers, so
    // removing one of those can break these lines.
    ComponentRegistry::Register<Tavik_HoodCamera>("Tavik_HoodCamera");
    ComponentRegistry::Register<Tavik_WheelCamera>("Tavik_WheelCamera");
    ComponentRegistry::Register<Tavik_FixedCamera>("Tavik_FixedCamera")
        .Field("maxDistance", &Tavik_FixedCamera::maxDistance)
        .Field("minimumFOV", &Tavik_FixedCamera::minimumFOV)
        .Field("maximumFOV", &Tavik_FixedCamera::maximumFOV);
    // Field names belong to the type they are registered on, so this pivot and the one of
    // Tavik_Camera are separate entries bound to different classes.
    ComponentRegistry::Register<Tavik_CinematicCamera>("Tavik_CinematicCamera")
        .Field("pivot", &Tavik_CinematicCamera::pivot)
        .Field("targetFOV", &Tavik_CinematicCamera::targetFOV);
    // This FOV and the targetFOV of the cinematic camera are two separate values; registering them
    // does not link them.
    ComponentRegistry::Register<Tavik_FOVForCinematicCamera>("Tavik_FOVForCinematicCamera")
        .Field("FOV", &Tavik_FOVForCinematicCamera::FOV);
    // Registration does not compare values, so nothing here keeps yMinLimit below yMaxLimit; the
    // same goes for the minimum and maximum pairs of the cameras above.
    ComponentRegistry::Register<Tavik_CameraCarSelection>("Tavik_CameraCarSelection")
        .Field("target", &Tavik_CameraCarSelection::target)
        .Field("distance", &Tavik_CameraCarSelection::distance)
        .Field("xSpeed", &Tavik_CameraCarSelection::xSpeed)
        .Field("ySpeed", &Tavik_CameraCarSelection::ySpeed)
        .Field("yMinLimit", &Tavik_CameraCarSelection::yMinLimit)
        .Field("yMaxLimit", &Tavik_CameraCarSelection::yMaxLimit)
        .Field("selfTurn", &Tavik_CameraCarSelection::selfTurn);
}
