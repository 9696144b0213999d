/*
 * Moves the physics state of one loose piece of a car between its live object and the samples of
 * its track. Capture reads the object into a frame, Sample picks a stored frame and blends its
 * velocities, and Restore writes a frame back into the object. A frame without a body is a valid
 * state: Restore then takes the body off instead of setting it up. The object is looked up anew in
 * Capture and Restore, because it can be gone by then.
 */
#include "replay/store/Tavik_ReplayData_Debris.h"

#include "damage/VehicleImpactMotion.h"
#include "damage/WaitingDestroy.h"
#include "platform/core/GameObject.h"
#include "platform/core/Transform.h"
#include "platform/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

// Settings and mass must match exactly, while the two velocities go through SamePosition. A field
// added to DebrisFrame has to be compared here too, or samples that differ only in it count as
// equal.
bool Tavik_ReplayData::DebrisFrame::Same(const DebrisFrame& a, const DebrisFrame& b) {
    return a.HasBody == b.HasBody && a.Kinematic == b.Kinematic && a.Gravity == b.Gravity &&
           a.Collisions == b.Collisions && a.Layer == b.Layer && a.Constraints == b.Constraints &&
           a.Interpolation == b.Interpolation && a.Detection == b.Detection && a.Mass == b.Mass &&
           a.LinearDamping == b.LinearDamping && a.AngularDamping == b.AngularDamping &&
           SamePosition(a.Velocity, b.Velocity) && SamePosition(a.AngularVelocity, b.AngularVelocity);
}

Tavik_ReplayData::DebrisFrame Tavik_ReplayData::Debris::Capture() const {
    DebrisFrame frame;
    const ob::GameObject* object = Source.Get();
    if (object == nullptr) {
        return frame;
    }
    // The layer is read before the body is looked for, so a piece without a body still has the
    // layer that Restore sets first.
    frame.Layer = object->GetLayer();
    const ob::Rigidbody* body = object->GetComponent<ob::Rigidbody>();
    frame.HasBody = body != nullptr;
    if (body == nullptr) {
        return frame;
    }
    frame.Kinematic = body->IsKinematic();
    frame.Gravity = body->UseGravity();
    frame.Collisions = body->GetDetectCollisions();
    frame.Mass = body->GetMass();
    frame.LinearDamping = body->GetDrag();
    frame.AngularDamping = body->GetAngularDrag();
    frame.Constraints = body->GetConstraints();
    frame.Interpolation = body->GetInterpolation();
    frame.Detection = body->GetCollisionDetectionMode();
    frame.Velocity = body->GetVelocity();
    frame.AngularVelocity = body->GetAngularVelocity();
    return frame;
}

Tavik_ReplayData::DebrisFrame Tavik_ReplayData::Debris::Sample(int32_t index, int32_t next, float blend) const {
    const int32_t count = Frames.Count();
    if (count == 0) {
        return {};
    }
    // Both indices are clamped to the stored samples: with 5 samples, index 7 reads sample 4 and
    // -1 reads sample 0. The first is a copy because its velocities are overwritten below.
    DebrisFrame a = Frames.Item(std::clamp(index, 0, count - 1));
    const DebrisFrame& b = Frames.Item(std::clamp(next, 0, count - 1));
    // Velocities blend only within one kind of body: across a body that appears or goes, or a
    // kinematic switch, the earlier sample holds until the later one is shown.
    if (a.HasBody && b.HasBody && a.Kinematic == b.Kinematic) {
        // A NaN blend counts as 0, since clamping would let it through into the velocities. At
        // 0.25, speeds of 4 and 8 give 5; mass, layer and flags stay those of the earlier sample.
        const float t = std::isnan(blend) ? 0.0f : std::clamp(blend, 0.0f, 1.0f);
        a.Velocity = glm::mix(a.Velocity, b.Velocity, t);
        a.AngularVelocity = glm::mix(a.AngularVelocity, b.AngularVelocity, t);
    }
    return a;
}

void Tavik_ReplayData::Debris::Restore(const DebrisFrame& state, Tavik_CarControllerV3* car) const {
    ob::GameObject* object = Source.Get();
    if (object == nullptr) {
        return;
    }
    object->SetLayer(state.Layer);
    WaitingDestroy* lifetime = object->GetComponent<WaitingDestroy>();
    if (lifetime != nullptr) {
        // A running countdown is stopped in both cases below, so a piece that goes back to its
        // part is not removed by it later.
        lifetime->CancelDestroy();
    }
    ob::Rigidbody* body = object->GetComponent<ob::Rigidbody>();
    if (state.HasBody) {
        if (body == nullptr) {
            body = object->AddComponent<ob::Rigidbody>();
        }
        const ob::Transform* transform = object->GetTransform();
        // The frame holds no pose, so the body takes the one its transform has now. The transform
        // must already be in place when Restore is called.
        body->SetPosition(transform->GetPosition());
        body->SetRotation(transform->GetRotation());
        body->SetMass(state.Mass);
        body->SetDrag(state.LinearDamping);
        body->SetAngularDrag(state.AngularDamping);
        body->SetUseGravity(state.Gravity);
        body->SetIsKinematic(state.Kinematic);
        body->SetDetectCollisions(state.Collisions);
        body->SetConstraints(state.Constraints);
        body->SetInterpolation(state.Interpolation);
        body->SetCollisionDetectionMode(state.Detection);
        // Velocities belong to a body that physics moves, so a kinematic one gets none; the
        // kinematic flag is set before this for the same reason.
        if (!state.Kinematic) {
            body->SetVelocity(state.Velocity);
            body->SetAngularVelocity(state.AngularVelocity);
        }
        // Handed back as loose debris of the car: it lies around for the usual time, then goes.
        if (object->ActiveInHierarchy()) {
            if (lifetime == nullptr) {
                lifetime = object->AddComponent<WaitingDestroy>();
            }
            lifetime->DestroyDetachedPart(car);
        }
        return;
    }
    // A body whose removal is already requested needs nothing more, so a second call in the same
    // frame ends here.
    if (body == nullptr || body->IsDestroyRequested()) {
        return;
    }
    // The piece was still on its part at that moment: it stops moving and touching things at once,
    // and its body goes at the end of the frame with the sampler that watched it.
    body->SetIsKinematic(true);
    body->SetDetectCollisions(false);
    if (VehicleImpactMotion* motion = object->GetComponent<VehicleImpactMotion>()) {
        motion->SetEnabled(false);
        ob::Destroy(motion);
    }
    ob::Destroy(body);
}
