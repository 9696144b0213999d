/*
 * Hangs the caliper on a pivot created under the wheel, then moves that pivot to the wheel's pose
 * each frame. Start must have made the pivot before Update has any effect.
 */
#include "vehicle/lights/Tavik_Caliper.h"

#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "vehicle/Tavik_WheelCollider.h"

void Tavik_Caliper::Start() {
    Tavik_WheelCollider* wheel = wheelCollider.Get();
    // Without a wheel there is nothing to follow, so the component switches itself off before
    // creating a pivot.
    if (wheel == nullptr) {
        SetEnabled(false);
        return;
    }
    ob::GameObject* pivot = ob::GameObject::Create("Pivot_" + GetGameObject()->GetName(), wheel->GetTransform());
    GetTransform()->SetParent(pivot->GetTransform(), true);
    GetTransform()->SetLocalPosition(ob::Vector3(0.0f));
    newPivot = pivot->GetTransform();
    defLocalRotation = pivot->GetTransform()->GetLocalRotation();
}

void Tavik_Caliper::Update() {
    Tavik_WheelCollider* wheel = wheelCollider.Get();
    ob::Transform* pivot = newPivot.Get();
    Plorin::Rotal::RotalCollider* collider = wheel != nullptr ? wheel->wheelCollider() : nullptr;
    if (pivot == nullptr || collider == nullptr || !wheel->wheelModel) {
        return;
    }
    ob::Vector3 position;
    ob::Quaternion rotation;
    collider->GetWorldPose(position, rotation);
    pivot->SetPosition(position);
    // Only the steering angle is added to the starting rotation. The pose's own rotation is left
    // unused, which keeps wheel spin off the caliper.
    pivot->SetLocalRotation(defLocalRotation * ob::Quat::AngleAxis(collider->steerAngle(), ob::Vec3::Up()));
}
