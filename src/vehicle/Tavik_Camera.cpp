/*
 * Provides the shared camera-spawn signal, built on first use, stores a view mode set directly,
 * and creates a rig by adding this component to a newly created object.
 */
#include "vehicle/Tavik_Camera.h"

#include "platform/core/GameObject.h"

ob::Signal<ob::GameObject&>& Tavik_Camera::OnNemsaCameraSpawned() {
    static ob::Signal<ob::GameObject&> signal;
    return signal;
}

void Tavik_Camera::SetTarget(ob::GameObject*) {}
void Tavik_Camera::RemoveTarget() {}
void Tavik_Camera::ChangeCamera(bool) {}
void Tavik_Camera::ChangeCamera(CameraMode mode) { cameraMode = mode; }
void Tavik_Camera::OnDrag(const ob::PointerEventData&) {}

Tavik_Camera* Tavik_Camera::CreateRig() { return ob::GameObject::Create("Tavik Camera")->AddComponent<Tavik_Camera>(); }
