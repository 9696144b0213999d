/*
 * Takes a car part such as a door or bonnet from firmly held, through loose, to torn off,
 * according to a falling strength value. Start prepares the joint, body and colliders, either live
 * or parked on a hidden settings object until needed. Impacts, shocks and joint breaks lower
 * strength and then call DamageParts, which acts on the new value, so strength has to be set
 * first. Contacts on the part go to the car's damage component, which the part looks up through
 * its owner. The rest converts the part's looks to and from JSON and registers its fields.
 */
#include "damage/Tavik_DetachablePart.h"

#include "damage/CloseOpenSysytem.h"
#include "damage/Tavik_CarDamage.h"
#include "damage/UnittJointBreakUpdater.h"
#include "damage/VehicleImpactMath.h"
#include "damage/WaitingDestroy.h"

#include "core/GameState.h"
#include "core/PhysicsTransformSync.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/Collision.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Renderer.h"
#include "platform/render/Texture.h"
#include "vehicle/Tavik_CarControllerV3.h"
#include "vehicle/Tavik_ReplayHooks.h"
#include "vehicle/WindowsColorDataBase.h"

#include <algorithm>
#include <cmath>
#include <string>

// ---- joint motions ----

void Tavik_DetachablePart::DetachableJoint::Store(const ob::ConfigurableJoint& target) {
    // The saved motions are the joint's configured freedom. They have to be taken before Lock,
    // which overwrites them on the joint.
    jointMotionAngularX = target.GetAngularXMotion();
    jointMotionAngularY = target.GetAngularYMotion();
    jointMotionAngularZ = target.GetAngularZMotion();
    jointMotionX = target.GetXMotion();
    jointMotionY = target.GetYMotion();
    jointMotionZ = target.GetZMotion();
}

// Undoes Lock with the motions saved by Store. Without an earlier Store it would write whatever
// the fields were initialised with.
void Tavik_DetachablePart::DetachableJoint::Restore(ob::ConfigurableJoint& target) const {
    target.SetAngularXMotion(jointMotionAngularX);
    target.SetAngularYMotion(jointMotionAngularY);
    target.SetAngularZMotion(jointMotionAngularZ);
    target.SetXMotion(jointMotionX);
    target.SetYMotion(jointMotionY);
    target.SetZMotion(jointMotionZ);
}

// Fixes all six axes so that the joint holds the part rigidly. It does not save anything itself,
// so Store must have run first for Restore to bring the hinge back.
void Tavik_DetachablePart::DetachableJoint::Lock(ob::ConfigurableJoint& target) {
    target.SetAngularXMotion(ob::JointMotion::Locked);
    target.SetAngularYMotion(ob::JointMotion::Locked);
    target.SetAngularZMotion(ob::JointMotion::Locked);
    target.SetXMotion(ob::JointMotion::Locked);
    target.SetYMotion(ob::JointMotion::Locked);
    target.SetZMotion(ob::JointMotion::Locked);
}

// Looks at the saved motions, not the joint, so a part that is locked at the moment still tells
// whether it could swing once loose.
bool Tavik_DetachablePart::DetachableJoint::AngularFree() const {
    return jointMotionAngularX != ob::JointMotion::Locked || jointMotionAngularY != ob::JointMotion::Locked ||
           jointMotionAngularZ != ob::JointMotion::Locked;
}

// ---- set-up ----

Tavik_CarDamage* Tavik_DetachablePart::CarDamage() const {
    // The component is looked up on each call; the result is null without an owner or when the
    // owner's object has no damage component, so callers test it.
    Tavik_CarControllerV3* owner = car.Get();
    return owner != nullptr ? owner->GetGameObject()->GetComponent<Tavik_CarDamage>() : nullptr;
}

// With useJointOnlyIfNeed, Start destroys the original body and a later one is kept in NowRigid.
// Until that is set the result is null.
ob::Rigidbody* Tavik_DetachablePart::Body() const { return useJointOnlyIfNeed ? NowRigid.Get() : rigid.Get(); }

// Reports doubtful settings in one warning and changes none of them. As strength falls, it should
// pass TexturePoint, then loosePoint, then detachPoint: 80, 50 and 20 pass, while 50, 80 and 20
// are reported.
void Tavik_DetachablePart::CheckThresholds() const {
    std::string problems;
    if (!(detachPoint <= loosePoint && loosePoint <= TexturePoint)) {
        problems += fmt::format(" detachPoint {} / loosePoint {} / TexturePoint {} out of order;", detachPoint,
                                loosePoint, TexturePoint);
    }
    for (auto [name, value] : {std::pair<const char*, float>{"strength", strength},
                               {"howmuchSpeedDetach", howmuchSpeedDetach},
                               {"HowCOSneed", damegeIfSpeed.HowCOSneed},
                               {"MultiplayerDamage", MultiplayerDamage}}) {
        // A NaN strength would stay NaN through the subtraction in ApplyImpact, and since every
        // comparison with it is false, the part would never register damage.
        if (!std::isfinite(value)) {
            problems += fmt::format(" {} is not finite;", name);
        }
    }
    if (!problems.empty()) {
        ob::Log::Warning("Damage", "detachable part '{}':{}", GetGameObject()->GetName(), problems);
    }
}

void Tavik_DetachablePart::Awake() {
    CheckThresholds();
    ob::GameObject* go = GetGameObject();
    // Until Start takes the body away, a kinematic body does not react to forces, so the part
    // cannot fall in the meantime.
    if (useJointOnlyIfNeed && !JointTorqueBreakDetach) {
        if (auto* body = go->GetComponent<ob::Rigidbody>()) {
            body->SetIsKinematic(true);
        }
    }
    if (JointTorqueBreakDetach) {
        if (!joint) {
            joint = go->GetComponent<ob::ConfigurableJoint>();
        }
        if (ob::ConfigurableJoint* j = joint.Get()) {
            // The configured force is read before it is overwritten with infinity;
            // UpdateBreakForce later puts it back from here.
            AwakeForceBrake = j->GetBreakForce();
            // Nothing may break while the car settles on its wheels.
            j->SetBreakForce(INFINITY);
        }
    }
}

void Tavik_DetachablePart::OnEnable() {
    // An owner already known is kept. A part re-enabled after it has left the car's hierarchy
    // would find no car among its parents.
    if (!car) {
        car = GetGameObject()->GetComponentInParent<Tavik_CarControllerV3>();
    }
}

// Collects the part's components and brings them into their attached state. The order matters: the
// joint must be known before the early return, and with useJointOnlyIfNeed the joint and body must
// be copied before they are destroyed.
void Tavik_DetachablePart::Start() {
    ob::GameObject* go = GetGameObject();
    rigid = go->GetComponent<ob::Rigidbody>();
    if (!joint) {
        joint = go->GetComponent<ob::ConfigurableJoint>();
    }
    // The part starts with the simple box active and the mesh collider off.
    if (ChangeBoxColTOMesh) {
        box = go->GetComponent<ob::BoxCollider>();
        meshcol = go->GetComponent<ob::MeshCollider>();
        if (box) {
            box->SetEnabled(true);
        }
        if (meshcol) {
            meshcol->SetEnabled(false);
        }
    }
    if (!IgnoreCollider.empty()) {
        meshcol = go->GetComponent<ob::MeshCollider>();
        IgnoreColliders(meshcol.Get(), true);
    }
    if (ob::Rigidbody* body = rigid.Get(); body != nullptr && COM) {
        body->SetCenterOfMass(GetTransform()->InverseTransformPoint(COM->GetPosition()));
    }
    if (joint) {
        detachableJoint.joint = joint;
    } else if (!changerTexture.isChangeTexture) {
        // With neither a joint nor textures to change, the part has nothing to do. It disables
        // itself and skips the rest of the set-up, including the routine at the end.
        SetEnabled(false);
        return;
    }
    if (useJointOnlyIfNeed) {
        // Called while the part still has its own joint; further down that joint is destroyed.
        LockParts();
        ob::Transform* t = GetTransform();
        ob::GameObject* settings = ob::GameObject::Create(go->GetName() + " joint settings", t->GetParent());
        // Switched off before the body and joint are added, so the copies hold settings without
        // taking part in the simulation.
        settings->SetActive(false);
        ob::Transform* st = settings->GetTransform();
        // The same parent and local pose as the part, so positions stored relative to the object
        // mean the same place on the copy.
        st->SetLocalPosition(t->GetLocalPosition());
        st->SetLocalRotation(t->GetLocalRotation());
        st->SetLocalScale(t->GetLocalScale());
        if (ob::Rigidbody* body = rigid.Get()) {
            settings->AddComponent<ob::Rigidbody>(*body);
        }
        if (ob::ConfigurableJoint* j = joint.Get()) {
            tempJoint = settings->AddComponent<ob::ConfigurableJoint>(*j);
            // Gone now: the part rides in the car's own body until it works loose.
            ob::DestroyImmediate(j);
        }
        tempGameobj = settings;
        // The body goes after the joint, because a joint depends on the body of its object.
        if (ob::Rigidbody* body = rigid.Get()) {
            ob::DestroyImmediate(body);
        }
    } else if (ob::Rigidbody* body = rigid.Get()) {
        // The part's own mass is remembered before it is raised to MinimumAttachedMass; a part
        // already heavier than that keeps its mass.
        startRigidMass = body->GetMass();
        body->SetMass(std::max(body->GetMass(), MinimumAttachedMass));
    }
    // The colliders are kept by reference and switched off, including the box enabled above, so
    // they can be turned on again when the part needs them.
    if (useMeshOnlyIfNeed) {
        if (ChangeBoxColTOMesh) {
            tempBoxCol = go->GetComponent<ob::BoxCollider>();
            if (tempBoxCol) {
                tempBoxCol->SetEnabled(false);
            }
        }
        tempMeshCol = go->GetComponent<ob::MeshCollider>();
        if (tempMeshCol) {
            tempMeshCol->SetEnabled(false);
        }
    }
    if (otherMeshs.useMeshOnlyIfNeed) {
        tempMeshColOther.clear();
        // One entry per mesh, present or not, so that indices match MeshList.
        for (const auto& renderer : otherMeshs.MeshList) {
            ob::MeshCollider* collider =
                renderer ? renderer->GetGameObject()->GetComponent<ob::MeshCollider>() : nullptr;
            if (collider != nullptr) {
                collider->SetEnabled(false);
            }
            tempMeshColOther.emplace_back(collider);
        }
    }
    if (changerMaterials.ChangerMaterial) {
        // Before the first texture check: a part that starts damaged already wants the window tint.
        windowColorData = go->GetComponentInParent<WindowsColorDataBase>();
    }
    if (changerTexture.isChangeTexture) {
        CheckTextures();
    }
    // Parts with useJointOnlyIfNeed were locked above, before their joint was moved to the
    // settings object.
    if (lockAtStart && !useJointOnlyIfNeed) {
        LockParts();
    }
    openSystem = go->GetComponent<CloseOpenSysytem>();
    // Only objects still on StartLayer are moved, so a part or mesh deliberately placed on another
    // layer keeps it.
    if (go->GetLayer() == StartLayer) {
        go->SetLayer(PartLayer);
    }
    for (const auto& renderer : otherMeshs.MeshList) {
        if (renderer && renderer->GetGameObject()->GetLayer() == StartLayer) {
            renderer->GetGameObject()->SetLayer(PartLayer);
        }
    }
    StartRoutine(UpdateForceAfterFrame());
}

void Tavik_DetachablePart::OnDestroy() {
    // The settings object is a sibling of the part, not a child, so it would outlive the part if
    // it were not destroyed here.
    if (ob::GameObject* settings = tempGameobj.Get()) {
        ob::Destroy(settings);
    }
}

// Switches collisions between own and each listed collider off or on. A null own, as when the part
// has no mesh collider, does nothing, and own is skipped if it is in the list itself.
void Tavik_DetachablePart::IgnoreColliders(ob::Collider* own, bool ignore) {
    if (own == nullptr) {
        return;
    }
    for (const auto& other : IgnoreCollider) {
        if (other && other.Get() != own) {
            ob::Physics::IgnoreCollision(other.Get(), own, ignore);
        }
    }
}

// ---- break force ----

void Tavik_DetachablePart::UpdateBreakForce() {
    if (!JointTorqueBreakDetach) {
        return;
    }
    // Ends the unbreakable period begun in Awake. The live joint and the parked copy are both set,
    // so the configured force applies whichever of them the part ends up using.
    if (joint) {
        joint->SetBreakForce(AwakeForceBrake);
    }
    if (tempJoint) {
        tempJoint->SetBreakForce(AwakeForceBrake);
    }
    // An existing keeper is reused, so repeated calls do not pile up components on the object.
    auto* keeper = GetGameObject()->GetComponent<UnittJointBreakUpdater>();
    if (keeper == nullptr) {
        keeper = GetGameObject()->AddComponent<UnittJointBreakUpdater>();
    }
    keeper->detach = this;
}

void Tavik_DetachablePart::OnJointBreak(float) {
    // Start may have moved the centre of mass to COM. That suits the attached part; once the joint
    // is gone the body goes back to the one computed from its shape.
    if (ob::Rigidbody* body = GetGameObject()->GetComponent<ob::Rigidbody>()) {
        body->ResetCenterOfMass();
    }
    if (!JointTorqueBreakDetach) {
        return;
    }
    // These are set before DamageParts so that it finds a part with no strength left, without a
    // push or a damage amount from an earlier impact.
    addForceAfterDam = false;
    lastDamage = 0.0f;
    strength = 0.0f;
    onDamage.Emit(TornOffDamage);
    DamageParts();
}

// ---- impacts ----

bool Tavik_DetachablePart::IgnoresImpactDamage() const {
    // Parts with the flag are exempt unless the car lists them among its Doors, which take damage
    // all the same. Without a damage component or with an empty list there is no such exception,
    // and the flag decides alone.
    if (!IgnoreAllDamageInThisScript) {
        return false;
    }
    Tavik_CarDamage* damage = CarDamage();
    if (damage == nullptr || damage->Doors.empty()) {
        return true;
    }
    return std::none_of(damage->Doors.begin(), damage->Doors.end(),
                        [this](const ob::Ref<Tavik_DetachablePart>& door) { return door.Get() == this; });
}

// Turns the car's velocity change into a loss of strength. Influence and scale weaken it for this
// part, and the two speed limits can override the result and take all strength at once. Written
// with a negated comparison, the threshold test also turns away a NaN velocity.
void Tavik_DetachablePart::ApplyImpact(float deltaVelocity, float influence, const ob::Vector3& direction,
                                       float scale) {
    Tavik_CarDamage* damage = CarDamage();
    if (broken || damage == nullptr || IgnoresImpactDamage() || !(deltaVelocity > damage->impactThreshold)) {
        return;
    }
    impactDirection = direction;
    // Kept in km/h because the detach limits are compared in that unit; getSpeedOrImpulse also
    // returns it. A change of 10 m/s becomes 36.
    speedcar = deltaVelocity * Tavik_CarDamage::KmhPerMetrePerSecond;
    // A MultiplayerDamage equal to NeutralMultiplayerDamage leaves the loss unchanged, twice as
    // much doubles it, and a negative value counts as zero.
    float loss = VehicleImpactMath::ImpactEnergy(deltaVelocity, damage->impactThreshold) * DamagePerEnergy * influence *
                 scale * std::max(MultiplayerDamage, 0.0f) / NeutralMultiplayerDamage;
    // The setting enters as a root because this is a speed and not an energy: a setting scale of 4
    // doubles it. With influence 0.5 and a setting scale of 1, 36 km/h counts as 18.
    const float speed = speedcar * influence *
                        std::sqrt(VehicleImpactMath::PartDamageSettingScale(GameState::Settings().DamageMultiplier));
    if (DetachIfSpeedCar && speed >= howmuchSpeedDetach) {
        // Raising the loss to the whole remaining strength empties the part in one hit, while a
        // loss that is already larger stays as it is.
        loss = std::max(loss, strength);
    }
    // A second limit with its own switch and the same effect; reaching either one is enough.
    if (damegeIfSpeed.isDetachableHighSpeed && speed >= damegeIfSpeed.HowCOSneed) {
        loss = std::max(loss, strength);
    }
    // Holds the full loss, even beyond what was left. With strength 30 and a loss of 50,
    // lastDamage is 50, strength becomes 0 and listeners are told 30.
    lastDamage = loss;
    const float before = strength;
    strength = std::max(strength - loss, 0.0f);
    // A part with no strength left, or a loss of zero, sends no event and does not run DamageParts
    // again.
    if (strength < before) {
        onDamage.Emit(before - strength);
        DamageParts();
    }
}

// Springs a latch without wearing the part down as an impact does. It applies only to a breakable
// part that is still firmly held, can turn on its hinge and has a loose stage above its detach
// point; a weaker shock than LatchShockThreshold is ignored.
void Tavik_DetachablePart::ApplyAttachmentShock(float localDeltaVelocity, const ob::Vector3& direction) {
    Tavik_CarControllerV3* owner = car.Get();
    if (broken || loosed || owner == nullptr || IgnoresImpactDamage() || !isBreakable ||
        !(localDeltaVelocity >= VehicleImpactMath::LatchShockThreshold) || loosePoint <= detachPoint ||
        !detachableJoint.AngularFree()) {
        return;
    }
    // Noted before DamageParts, which may give the part its joint. Afterwards it could not be told
    // whether the part was riding in the car's body until now.
    const bool hadJoint = !useJointOnlyIfNeed || detachableJoint.joint;
    impactDirection = direction;
    // Brings strength down to the loose stage, but not up to it. With loosePoint 50 and
    // detachPoint 20, 90 becomes 50 and 35 stays 35, so the shock alone does not tear the part
    // off.
    strength = std::min(strength, static_cast<float>(loosePoint));
    // The loosen pass marks the part loose itself, after it has passed the shock on to its linked
    // part; marking it first would end that pass before the link.
    DamageParts();
    loosed = true;
    ob::Rigidbody* body = Body();
    ob::Rigidbody* carBody = owner->rigid.Get();
    Tavik_CarDamage* damage = CarDamage();
    // Only a part that had no joint before gets the extra speed; one with its own live body was
    // already moving by itself during the impact.
    if (!hadJoint && body != nullptr && !body->IsKinematic() && carBody != nullptr && damage != nullptr) {
        // The speed the car lost in the impact, which the freed part would have kept.
        ob::Vector3 gain = damage->PreImpactVelocity - carBody->GetVelocity();
        const float length = glm::length(gain);
        // The gain is limited to the shock that reached the latch: if the car went from 15 to 5
        // m/s and the shock is 4, the part gains 4 and not 10.
        if (length > localDeltaVelocity && length > 0.0f) {
            gain *= localDeltaVelocity / length;
        }
        body->SetVelocity(body->GetVelocity() + gain);
        body->WakeUp();
    }
}

// The point from which distance to an impact is measured. It prefers the centre of an active
// collider, then that of the rendered mesh, and last the object's position, which can lie at the
// edge of the part, for example on its hinge.
ob::Vector3 Tavik_DetachablePart::ImpactPosition() {
    // Bounds come from physics, so moved transforms have to reach it first or the centre would be
    // that of an earlier pose.
    PhysicsTransformSync::BeforeQuery();
    ob::GameObject* go = GetGameObject();
    ob::MeshCollider* collider = meshcol ? meshcol.Get() : go->GetComponent<ob::MeshCollider>();
    if (collider != nullptr && collider->IsEnabled() && go->ActiveInHierarchy()) {
        return collider->GetBounds().center;
    }
    // A collider held off until the part works loose has no bounds: the mesh it stands for has.
    if (collider != nullptr) {
        if (auto* renderer = go->GetComponent<ob::Renderer>()) {
            return renderer->GetBounds().center;
        }
    }
    return GetTransform()->GetPosition();
}

Tavik_CarControllerV3* Tavik_DetachablePart::OwnerCar() const { return car.Get(); }

// The collision is not used: the answer is the km/h value of the last impact that ApplyImpact
// accepted.
float Tavik_DetachablePart::getSpeedOrImpulse(const ob::Collision*) const { return speedcar; }

// ---- contacts ----

void Tavik_DetachablePart::OnCollisionEnter(const ob::Collision& collision) {
    // The car's damage component handles the contact as one of its own. After the part has broken
    // off, its collisions no longer concern the car.
    if (Tavik_CarDamage* damage = broken ? nullptr : CarDamage()) {
        damage->ReceiveDamageCollision(collision, false);
    }
}

void Tavik_DetachablePart::OnCollisionStay(const ob::Collision& collision) {
    // As on enter, but the flag tells the car that the contact is continuing.
    if (Tavik_CarDamage* damage = broken ? nullptr : CarDamage()) {
        damage->ReceiveDamageCollision(collision, true);
    }
}

// ---- registration ----

namespace {

// The looks' JSON: missing keys keep the defaults; renderers are object ids, textures and materials
// resource paths, and a path that does not resolve (or null) leaves an empty entry that the looks
// skip.
template <typename F> void ReadKey(const nlohmann::json& value, const char* key, F&& read) {
    // A key that is present is always read, so a value of the wrong type throws from the JSON
    // library instead of falling back to the default.
    if (auto it = value.find(key); it != value.end()) {
        read(*it);
    }
}

// Adds one entry per id, in the order given, so an id that does not resolve does not shift those
// after it.
std::vector<ob::Ref<ob::Renderer>> ReadRenderers(const nlohmann::json& ids, const ob::FieldReadContext& context) {
    std::vector<ob::Ref<ob::Renderer>> renderers;
    for (const nlohmann::json& id : ids) {
        ob::Ref<ob::Renderer> renderer;
        ob::detail::FieldCodec<ob::Ref<ob::Renderer>>::Read(renderer, id, context);
        renderers.push_back(renderer);
    }
    return renderers;
}

template <typename T> std::vector<std::shared_ptr<T>> ReadAssets(const nlohmann::json& paths) {
    std::vector<std::shared_ptr<T>> assets;
    for (const nlohmann::json& path : paths) {
        // A null path takes its place as an empty pointer, so the positions of the others stay the
        // same.
        assets.push_back(path.is_null() ? nullptr : ob::Resources::Load<T>(path.get<std::string>()));
    }
    return assets;
}

nlohmann::json WriteRenderers(const std::vector<ob::Ref<ob::Renderer>>& renderers) {
    // Created as an array explicitly, so an empty list is written as an empty array and not as
    // null.
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& renderer : renderers) {
        ids.push_back(ob::detail::FieldCodec<ob::Ref<ob::Renderer>>::Write(renderer));
    }
    return ids;
}

// Assets are written by name (content names them by their resource path).
template <typename T> nlohmann::json WriteAssets(const std::vector<std::shared_ptr<T>>& assets) {
    // Empty entries become null, which ReadAssets turns back into empty pointers, so list length
    // and order survive saving and loading.
    nlohmann::json names = nlohmann::json::array();
    for (const auto& asset : assets) {
        names.push_back(asset ? nlohmann::json(asset->name) : nlohmann::json(nullptr));
    }
    return names;
}

// Starts from a default object and overwrites just the keys found. The keys are repeated by hand
// in WriteTextureChanger: one renamed on one side only would be silently ignored, and the setting
// would return to its default on loading.
Tavik_DetachablePart::TextureChanger ReadTextureChanger(const nlohmann::json& value,
                                                        const ob::FieldReadContext& context) {
    Tavik_DetachablePart::TextureChanger changer;
    ReadKey(value, "isChangeTexture", [&](const nlohmann::json& v) { changer.isChangeTexture = v.get<bool>(); });
    ReadKey(value, "MeshList", [&](const nlohmann::json& v) { changer.MeshList = ReadRenderers(v, context); });
    ReadKey(value, "NumbersMat", [&](const nlohmann::json& v) { changer.NumbersMat = v.get<std::vector<int32_t>>(); });
    ReadKey(value, "BrakeTexture", [&](const nlohmann::json& v) { changer.BrakeTexture = ReadAssets<ob::Texture>(v); });
    ReadKey(value, "NormalTexture",
            [&](const nlohmann::json& v) { changer.NormalTexture = ReadAssets<ob::Texture>(v); });
    ReadKey(value, "RestorePropirtes", [&](const nlohmann::json& v) { changer.RestorePropirtes = v.get<bool>(); });
    ReadKey(value, "randomTilling", [&](const nlohmann::json& v) { changer.randomTilling = v.get<bool>(); });
    // The back faces form a nested object with keys of their own. If it is missing, all its
    // defaults stay; if it is partial, each absent key keeps its own.
    ReadKey(value, "backTexture", [&](const nlohmann::json& back) {
        Tavik_DetachablePart::TextureChangerBack& b = changer.backTexture;
        ReadKey(back, "BackFaceTexture", [&](const nlohmann::json& v) { b.BackFaceTexture = v.get<bool>(); });
        ReadKey(back, "MeshList", [&](const nlohmann::json& v) { b.MeshList = ReadRenderers(v, context); });
        ReadKey(back, "NumbersMat", [&](const nlohmann::json& v) { b.NumbersMat = v.get<std::vector<int32_t>>(); });
        ReadKey(back, "BrakeTexture", [&](const nlohmann::json& v) { b.BrakeTexture = ReadAssets<ob::Texture>(v); });
        ReadKey(back, "RestorePropirtes", [&](const nlohmann::json& v) { b.RestorePropirtes = v.get<bool>(); });
    });
    return changer;
}

// Nested braces of name and value pairs become JSON objects. The names have to match those in
// ReadTextureChanger exactly, including their spelling.
nlohmann::json WriteTextureChanger(const Tavik_DetachablePart::TextureChanger& changer) {
    const Tavik_DetachablePart::TextureChangerBack& b = changer.backTexture;
    return {{"isChangeTexture", changer.isChangeTexture},
            {"MeshList", WriteRenderers(changer.MeshList)},
            {"NumbersMat", changer.NumbersMat},
            {"BrakeTexture", WriteAssets(changer.BrakeTexture)},
            {"NormalTexture", WriteAssets(changer.NormalTexture)},
            {"RestorePropirtes", changer.RestorePropirtes},
            {"randomTilling", changer.randomTilling},
            {"backTexture",
             {{"BackFaceTexture", b.BackFaceTexture},
              {"MeshList", WriteRenderers(b.MeshList)},
              {"NumbersMat", b.NumbersMat},
              {"BrakeTexture", WriteAssets(b.BrakeTexture)},
              {"RestorePropirtes", b.RestorePropirtes}}}};
}

// Works like ReadTextureChanger, with whole materials in place of textures, and shares its key
// names with WriteMaterialChanger.
Tavik_DetachablePart::TextureChangerMaterials ReadMaterialChanger(const nlohmann::json& value,
                                                                  const ob::FieldReadContext& context) {
    Tavik_DetachablePart::TextureChangerMaterials changer;
    ReadKey(value, "ChangerMaterial", [&](const nlohmann::json& v) { changer.ChangerMaterial = v.get<bool>(); });
    ReadKey(value, "MaterialOriginal",
            [&](const nlohmann::json& v) { changer.MaterialOriginal = ReadAssets<ob::Material>(v); });
    ReadKey(value, "MaterialBrake",
            [&](const nlohmann::json& v) { changer.MaterialBrake = ReadAssets<ob::Material>(v); });
    ReadKey(value, "MeshList", [&](const nlohmann::json& v) { changer.MeshList = ReadRenderers(v, context); });
    ReadKey(value, "randomTilling", [&](const nlohmann::json& v) { changer.randomTilling = v.get<bool>(); });
    // The tiling ranges are read through the JSON conversion for Vector2, so they must have the
    // form that conversion writes.
    ReadKey(value, "minAndMaxTillingX",
            [&](const nlohmann::json& v) { changer.minAndMaxTillingX = v.get<ob::Vector2>(); });
    ReadKey(value, "minAndMaxTillingY",
            [&](const nlohmann::json& v) { changer.minAndMaxTillingY = v.get<ob::Vector2>(); });
    ReadKey(value, "dontchangeOffset", [&](const nlohmann::json& v) { changer.dontchangeOffset = v.get<bool>(); });
    ReadKey(value, "backsMaterials", [&](const nlohmann::json& back) {
        Tavik_DetachablePart::MaterialChangerBack& b = changer.backsMaterials;
        ReadKey(back, "BackFaceTexture", [&](const nlohmann::json& v) { b.BackFaceTexture = v.get<bool>(); });
        ReadKey(back, "MeshList", [&](const nlohmann::json& v) { b.MeshList = ReadRenderers(v, context); });
        ReadKey(back, "MaterialOriginal",
                [&](const nlohmann::json& v) { b.MaterialOriginal = ReadAssets<ob::Material>(v); });
        ReadKey(back, "MaterialBrake", [&](const nlohmann::json& v) { b.MaterialBrake = ReadAssets<ob::Material>(v); });
    });
    return changer;
}

// The counterpart of ReadMaterialChanger. A field added to the struct has to be added in both, or
// it is lost when a part is saved and loaded.
nlohmann::json WriteMaterialChanger(const Tavik_DetachablePart::TextureChangerMaterials& changer) {
    const Tavik_DetachablePart::MaterialChangerBack& b = changer.backsMaterials;
    return {{"ChangerMaterial", changer.ChangerMaterial},
            {"MaterialOriginal", WriteAssets(changer.MaterialOriginal)},
            {"MaterialBrake", WriteAssets(changer.MaterialBrake)},
            {"MeshList", WriteRenderers(changer.MeshList)},
            {"randomTilling", changer.randomTilling},
            {"minAndMaxTillingX", changer.minAndMaxTillingX},
            {"minAndMaxTillingY", changer.minAndMaxTillingY},
            {"dontchangeOffset", changer.dontchangeOffset},
            {"backsMaterials",
             {{"BackFaceTexture", b.BackFaceTexture},
              {"MeshList", WriteRenderers(b.MeshList)},
              {"MaterialOriginal", WriteAssets(b.MaterialOriginal)},
              {"MaterialBrake", WriteAssets(b.MaterialBrake)}}}};
}

} // namespace

// Makes the three component types known to the registry by name. Each is looked up first and on
// its own, so calling this again, or after one of them was registered elsewhere, adds nothing
// twice.
void RegisterDetachablePartComponents() {
    if (ob::ComponentRegistry::Find("Tavik_DetachablePart") == nullptr) {
        using P = Tavik_DetachablePart;
        ob::ComponentRegistry::TypeInfo& info =
            ob::ComponentRegistry::Register<P>("Tavik_DetachablePart")
                .Field("lockAtStart", &P::lockAtStart)
                .Field("strength", &P::strength)
                .Field("isBreakable", &P::isBreakable)
                .Field("isDetachable", &P::isDetachable)
                .Field("DetachIfSpeedCar", &P::DetachIfSpeedCar)
                .Field("howmuchSpeedDetach", &P::howmuchSpeedDetach)
                .Field("useOnlyThisMeshDam", &P::useOnlyThisMeshDam)
                .Field("addForceAfterDam", &P::addForceAfterDam)
                .Field("JointTorqueBreakDetach", &P::JointTorqueBreakDetach)
                .Field("useJointOnlyIfNeed", &P::useJointOnlyIfNeed)
                .Field("useMeshOnlyIfNeed", &P::useMeshOnlyIfNeed)
                .Field("UpdateMeshIfDetach", &P::UpdateMeshIfDetach)
                .Field("onMeshAfter1sec", &P::onMeshAfter1sec)
                .Field("IgnoreCollisionOtherCars1Sec", &P::IgnoreCollisionOtherCars1Sec)
                .Field("IgnoreAllTavikLayerAfterDetachSec", &P::IgnoreAllTavikLayerAfterDetachSec)
                .Field("IgnoreAllDamageInThisScript", &P::IgnoreAllDamageInThisScript)
                .Field("ChangeBoxColTOMesh", &P::ChangeBoxColTOMesh)
                .Field("changelayerAfretDetach", &P::changelayerAfretDetach)
                .Field("changeRigidMassDetach", &P::changeRigidMassDetach)
                .Field("MultiplayerDamage", &P::MultiplayerDamage)
                .Field("loosePoint", &P::loosePoint)
                .Field("TexturePoint", &P::TexturePoint)
                .Field("detachPoint", &P::detachPoint)
                .Field("DisableIgnoreColliderWhenDetach", &P::DisableIgnoreColliderWhenDetach)
                .Field("IgnoreOnlyThisCol03f", &P::IgnoreOnlyThisCol03f);
        // Fields that are structs get their own pair of reader and writer, added after the plain
        // members.
        info.fields.push_back(
            {"loosehOtherIfthis",
             // {"Enable": bool, "OtherObject": id of the linked part}
             [](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
                 P::LooseOtherObjectIfLooseThis link;
                 // Unlike the looks, both keys are required here: at throws if one is missing. The
                 // link is assigned only after both have been read, so a failed read leaves the
                 // part's old link in place.
                 link.Enable = value.at("Enable").get<bool>();
                 ob::detail::FieldCodec<ob::Ref<P>>::Read(link.OtherObject, value.at("OtherObject"), context);
                 static_cast<P&>(c).loosehOtherIfthis = link;
             },
             [](const ob::Component& c) {
                 const P::LooseOtherObjectIfLooseThis& link = static_cast<const P&>(c).loosehOtherIfthis;
                 return nlohmann::json{{"Enable", link.Enable},
                                       {"OtherObject", ob::detail::FieldCodec<ob::Ref<P>>::Write(link.OtherObject)}};
             }});
        info.fields.push_back(
            {"changerTexture",
             [](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
                 // Replaces the whole group: keys missing from the JSON go back to their defaults
                 // and do not keep what the part had before.
                 static_cast<P&>(c).changerTexture = ReadTextureChanger(value, context);
             },
             [](const ob::Component& c) { return WriteTextureChanger(static_cast<const P&>(c).changerTexture); }});
        info.fields.push_back(
            {"changerMaterials",
             [](ob::Component& c, const nlohmann::json& value, const ob::FieldReadContext& context) {
                 static_cast<P&>(c).changerMaterials = ReadMaterialChanger(value, context);
             },
             [](const ob::Component& c) { return WriteMaterialChanger(static_cast<const P&>(c).changerMaterials); }});
    }
    if (ob::ComponentRegistry::Find("CloseOpenSysytem") == nullptr) {
        ob::ComponentRegistry::Register<CloseOpenSysytem>("CloseOpenSysytem")
            .Field("MAX_OPEN", &CloseOpenSysytem::MAX_OPEN)
            .Field("MIN_OPEN", &CloseOpenSysytem::MIN_OPEN);
    }
    if (ob::ComponentRegistry::Find("UnittJointBreakUpdater") == nullptr) {
        ob::ComponentRegistry::Register<UnittJointBreakUpdater>("UnittJointBreakUpdater")
            .Field("infinityForce", &UnittJointBreakUpdater::infinityForce);
    }
}

// Works through the keeper's flag and does not touch the joint itself. A part without a keeper is
// left alone; UpdateBreakForce adds one, and only for parts with JointTorqueBreakDetach.
void Tavik_DetachablePart::HoldJointUnbreakable(bool hold) {
    if (auto* keeper = GetGameObject()->GetComponent<UnittJointBreakUpdater>()) {
        keeper->infinityForce = hold;
    }
}
