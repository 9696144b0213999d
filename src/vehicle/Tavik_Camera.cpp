#include "vehicle/Tavik_Camera.h"

ob::Signal<ob::GameObject&>& Tavik_Camera::OnNemsaCameraSpawned() {
    static ob::Signal<ob::GameObject&> signal;
    return signal;
}

void Tavik_Camera::SetTarget(ob::GameObject*) {}
void Tavik_Camera::RemoveTarget() {}
void Tavik_Camera::ChangeCamera(bool) {}
void Tavik_Camera::ChangeCamera(CameraMode mode) { cameraMode = mode; }
void Tavik_Camera::OnDrag(const ob::PointerEventData&) {}
