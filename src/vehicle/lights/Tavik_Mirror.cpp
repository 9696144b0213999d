/*
 * Sets up a camera for a mirrored picture once in Awake, then lets the car's canControl flag
 * switch it on and off each frame. Each enabling also starts a routine that sets the camera's
 * depth at the end of the frame.
 */
#include "vehicle/lights/Tavik_Mirror.h"

#include "platform/core/GameObject.h"
#include "platform/core/Routine.h"
#include "platform/render/Camera.h"
#include "vehicle/Tavik_CarControllerV3.h"

#include <glm/gtc/matrix_transform.hpp>

void Tavik_Mirror::Awake() {
    cam = GetGameObject()->GetComponent<ob::Camera>();
    carController = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true);
    if (ob::Camera* camera = cam.Get()) {
        camera->ResetProjectionMatrix();
        // The reset comes first so the flip starts from an unflipped projection; a second flip
        // would cancel the first.
        camera->SetProjectionMatrix(camera->ProjectionMatrix() * glm::scale(ob::Matrix4x4(1.0f), {-1.0f, 1.0f, 1.0f}));
        // The flip turns every triangle's winding round; culling the other faces keeps the fronts.
        camera->invertCulling = true;
    }
}

void Tavik_Mirror::OnEnable() {
    // The camera handle is a parameter, not a capture: the lambda object is gone before the
    // routine resumes.
    StartRoutine([](ob::Ref<ob::Camera> camera) -> ob::Routine {
        co_await ob::WaitEndOfFrame();
        if (ob::Camera* c = camera.Get()) {
            c->depth = EnabledDepth;
        }
    }(cam));
}

void Tavik_Mirror::Update() {
    ob::Camera* camera = cam.Get();
    const Tavik_CarControllerV3* car = carController.Get();
    if (camera == nullptr || car == nullptr) {
        return;
    }
    camera->SetEnabled(car->canControl);
}
