/*
 * Advances the Bullet world by one step and keeps its poses and the engine's transforms in
 * agreement. Before the step, transforms moved by code are pushed into Bullet and requested moves
 * are applied; after it, simulated poses are written back, then contacts are gathered and
 * delivered. The pose version stored in each record separates the two directions: a transform
 * whose version differs was moved from outside. The stepping and delivering flags keep one step
 * from starting inside another.
 */
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Transform.h"
#include "platform/physics/BulletMath.h"
#include "platform/physics/PhysicsWorldInternal.h"

#include <algorithm>

namespace ob {

using namespace detail;

void PhysicsWorld::OnBeforeFixedUpdate() {
    // FixedUpdate and the step see the simulated poses only.
    RestoreTransforms();
    Flush();
    SyncTransforms();
}

void PhysicsWorld::OnFixedStep(float deltaSeconds) {
    if (simulationMode == SimulationMode::FixedUpdate) {
        Step(deltaSeconds);
    }
}

void PhysicsWorld::Simulate(float dt) {
    if (simulationMode != SimulationMode::Script) {
        Log::Error("Physics", "Simulate is for SimulationMode::Script; the engine steps the world itself");
        return;
    }
    Step(dt);
}

void PhysicsWorld::Step(float dt) {
    if (stepping || delivering) {
        Log::Error("Physics", "a physics step was asked for during a step or its callbacks; ignored");
        return;
    }
    if (!std::isfinite(dt) || dt <= 0.0f) {
        Log::Error("Physics", "a physics step of {} s was asked for; ignored", dt);
        return;
    }
    RestoreTransforms();
    stepping = true;
    lastStep = dt;
    SyncTransforms();
    ApplyMoves();
    // Clears the last step's loads, so that a joint the solver skips, for instance in a sleeping
    // island, does not go on showing them.
    for (auto& joint : joints) {
        if (joint->constraint) {
            joint->feedback.m_appliedForceBodyA.setZero();
            joint->feedback.m_appliedTorqueBodyA.setZero();
            joint->feedback.m_appliedForceBodyB.setZero();
            joint->feedback.m_appliedTorqueBodyB.setZero();
        }
    }
    world->getSolverInfo().m_numIterations = defaultSolverIterations;
    // Exactly one Bullet step of dt: the engine already runs a fixed-step accumulator.
    world->stepSimulation(dt, 0, dt);
    CheckJoints();
    ProjectJoints();
    // Runs after the joint passes, so that a pose they change still reaches the transforms in this
    // step.
    WriteBack();
    // Ends the one awake step that SyncStatics gave to moved statics.
    for (ColliderRecord* record : freshStatics) {
        if (record->object) {
            record->object->forceActivationState(ISLAND_SLEEPING);
        }
    }
    freshStatics.clear();
    GatherContacts();
    Deliver();
    stepping = false;
    Flush();
}

void PhysicsWorld::SyncTransforms() {
    if (delivering) {
        return;
    }
    // The first Flush settles pending changes before poses are compared; the one at the end
    // follows the marks that the two sync passes make themselves.
    Flush();
    SyncBodies();
    SyncStatics();
    Flush();
}

void PhysicsWorld::SyncBodies() {
    auto check = [this](BodyRecord& body, ColliderRecord& collider, bool solid) {
        uint64_t version = collider.transform->PoseVersion();
        if (version == collider.poseVersion) {
            return;
        }
        // Stored before the comparisons, so one change is examined once. A new scale needs a new
        // shape, so it is only marked and the pose is left alone.
        collider.poseVersion = version;
        if (!SameScale(collider.builtScale, collider.transform->GetLossyScale())) {
            MarkCollider(&collider, ColliderShape);
            return;
        }
        btTransform relative = RelativeToBody(body, collider);
        // A collider carried along by its body gets a new version too, but its pose relative to
        // the body is unchanged, and it stops here.
        if (SameTransform(relative, collider.localToBody)) {
            return;
        }
        collider.localToBody = relative;
        if (solid) {
            btCompoundShape& compound = *body.compound;
            for (int i = 0; i < compound.getNumChildShapes(); ++i) {
                if (compound.getChildShape(i) == collider.shape.get()) {
                    // Child transforms are relative to the centre of mass, not the body's origin:
                    // a collider at x = 2 with the centre of mass at 0.5 sits at 1.5. Moving a
                    // solid also shifts the mass distribution, hence the mark below.
                    compound.updateChildTransform(i, body.comLocal.inverse() * relative, true);
                    break;
                }
            }
            MarkBody(&body, BodyMass);
            world->updateSingleAabb(body.body.get());
            body.body->activate(true);
        } else {
            // A trigger is a collision object of its own, placed in world space, and leaves the
            // body's mass alone.
            Pose pose = BodyObjectPose(body);
            collider.object->setWorldTransform(ToBt(pose.position, pose.rotation) * relative);
            world->updateSingleAabb(collider.object.get());
        }
    };
    for (BodyRecord* body : bodyOrder) {
        if (!body->inWorld || body->rb == nullptr) {
            continue;
        }
        uint64_t version = body->transform->PoseVersion();
        if (version != body->poseVersion) {
            body->poseVersion = version;
            Pose pose{body->transform->GetPosition(), body->transform->GetRotation()};
            btTransform wanted = ToBt(pose.position, pose.rotation) * body->comLocal;
            // The version can change without the pose changing; comparing avoids a needless
            // teleport. Colliders come after the body because triggers are placed from its pose.
            if (!SameTransform(wanted, body->body->getWorldTransform())) {
                TeleportBody(*body, pose);
            }
        }
        for (ColliderRecord* collider : body->solids) {
            check(*body, *collider, true);
        }
        for (ColliderRecord* collider : body->triggers) {
            check(*body, *collider, false);
        }
    }
}

void PhysicsWorld::SyncStatics() {
    for (ColliderRecord* record : statics) {
        uint64_t version = record->transform->PoseVersion();
        if (version == record->poseVersion) {
            continue;
        }
        record->poseVersion = version;
        if (!SameScale(record->builtScale, record->transform->GetLossyScale())) {
            MarkCollider(record, ColliderShape);
            continue;
        }
        btTransform pose =
            ToBt(record->transform->GetPosition(), record->transform->GetRotation()) * record->shapeOffset;
        if (SameTransform(pose, record->object->getWorldTransform())) {
            continue;
        }
        record->object->setWorldTransform(pose);
        record->object->setInterpolationWorldTransform(pose);
        world->updateSingleAabb(record->object.get());
        // Awake for one step so that bodies asleep where it moved to are found.
        record->object->forceActivationState(ACTIVE_TAG);
        // Transforms may be synced several times between steps, so a static moved twice must not
        // be listed twice.
        if (std::find(freshStatics.begin(), freshStatics.end(), record) == freshStatics.end()) {
            freshStatics.push_back(record);
        }
    }
}

void PhysicsWorld::ApplyMoves() {
    for (BodyRecord* body : bodyOrder) {
        if (!body->inWorld || body->rb == nullptr || (!body->hasMovePosition && !body->hasMoveRotation)) {
            continue;
        }
        // Starts from the current pose, so a request for position alone keeps the rotation, and
        // the reverse. The flags are then cleared: a request counts for one step.
        Pose pose = BodyObjectPose(*body);
        if (body->hasMovePosition) {
            pose.position = body->movePosition;
        }
        if (body->hasMoveRotation) {
            pose.rotation = body->moveRotation;
        }
        body->hasMovePosition = false;
        body->hasMoveRotation = false;
        btTransform com = ToBt(pose.position, pose.rotation) * body->comLocal;
        if (body->kinematicInWorld) {
            // Only the target: Bullet derives the kinematic velocity from the last pose to this one.
            body->body->setWorldTransform(com);
            body->movedThisStep = true;
        } else {
            PlaceBody(*body, com);
            body->body->activate(true);
        }
    }
}

void PhysicsWorld::PreTick(btDynamicsWorld* bulletWorld, btScalar) {
    auto* self = static_cast<PhysicsWorld*>(bulletWorld->getWorldUserInfo());
    for (auto& body : self->bodies) {
        // Saved before the solver changes it, so the velocity from before the step's contacts
        // stays available.
        body->preStepVelocity = body->body->getLinearVelocity();
    }
}

void PhysicsWorld::WriteBack() {
    for (BodyRecord* body : bodyOrder) {
        if (!body->inWorld || body->rb == nullptr) {
            continue;
        }
        btRigidBody& bt = *body->body;
        bool awake = !body->kinematicInWorld && bt.getActivationState() != ISLAND_SLEEPING;
        // Done before the skip below, so a resting body ends up with equal previous and current
        // poses.
        body->previousPose = body->currentPose;
        if (!awake && !body->movedThisStep) {
            continue;
        }
        if (awake) {
            float limit = body->rb->GetMaxAngularVelocity();
            btVector3 w = bt.getAngularVelocity();
            // Scaling the whole vector keeps the spin axis: with a limit of 7, (0, 14, 0) becomes
            // (0, 7, 0).
            if (w.length2() > limit * limit) {
                bt.setAngularVelocity(w * (limit / w.length()));
            }
        }
        body->movedThisStep = false;
        Pose pose = BodyObjectPose(*body);
        body->currentPose = pose;
        body->transform->SetPositionAndRotation(pose.position, pose.rotation);
        // Read after the write, or the next SyncBodies would take it for a move by code.
        body->poseVersion = body->transform->PoseVersion();
        UpdateFollowers(*body);
        body->writtenThisStep = true;
    }
    // Writing a body moved the transforms of its colliders: that is not a move by code.
    for (BodyRecord* body : bodyOrder) {
        if (!body->writtenThisStep) {
            continue;
        }
        body->writtenThisStep = false;
        // Done in a second pass, since writing a later body may still move colliders of an earlier
        // one.
        for (ColliderRecord* collider : body->solids) {
            collider->poseVersion = collider->transform->PoseVersion();
        }
        for (ColliderRecord* collider : body->triggers) {
            collider->poseVersion = collider->transform->PoseVersion();
        }
    }
}

} // namespace ob
