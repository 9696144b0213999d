/*
 * Rewrites the object's world rotation each frame from the car's yaw alone, with a fixed pitch and
 * zero roll. If Start finds no car among the parents, root stays unset and the rotation is left
 * alone.
 */
#include "vehicle/lights/Tavik_ShadowRotConst.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_CarControllerV3.h"

namespace {
// Pitched this far (degrees) the holder's +Z points at the ground.
constexpr float DownwardPitch = 90.0f;
} // namespace

void Tavik_ShadowRotConst::Start() {
    if (Tavik_CarControllerV3* car = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>(true)) {
        root = car->GetTransform();
    }
}

void Tavik_ShadowRotConst::Update() {
    if (const ob::Transform* car = root.Get()) {
        GetTransform()->SetRotation(ob::Quat::Euler(DownwardPitch, car->GetEulerAngles().y, 0.0f));
    }
}
