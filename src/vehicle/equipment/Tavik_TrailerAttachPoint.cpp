/*
 * Turns the meeting of two hitches into a message to the trailer. The car is looked up from the
 * hitch that entered and the joint from this hitch's own parents, so a hitch with no joint above
 * it sends nothing.
 */
#include "vehicle/equipment/Tavik_TrailerAttachPoint.h"

#include "platform/core/GameObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/ConfigurableJoint.h"
#include "vehicle/Tavik_CarControllerV3.h"

void Tavik_TrailerAttachPoint::OnTriggerEnter(ob::Collider& other) {
    ob::GameObject* otherObject = other.GetGameObject();
    if (otherObject->GetComponent<Tavik_TrailerAttachPoint>() == nullptr) {
        return;
    }
    // Only a car's hitch hooks; a loose hitch (or another trailer's) is ignored.
    Tavik_CarControllerV3* car = otherObject->GetComponentInParent<Tavik_CarControllerV3>();
    if (car == nullptr) {
        return;
    }
    if (ob::ConfigurableJoint* joint = GetGameObject()->GetComponentInParent<ob::ConfigurableJoint>()) {
        // Tavik_TruckTrailer unpacks the argument as exactly a Tavik_CarControllerV3*, so the
        // pointer type matters.
        joint->GetGameObject()->SendMessage("AttachTrailer", car);
    }
}
