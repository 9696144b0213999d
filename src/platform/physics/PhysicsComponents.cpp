/*
 * Describes the physics components to the component registry, so that their fields can be read
 * from and written to JSON. RegisterComponents registers a type, then appends entries to its
 * TypeInfo, where an entry joins a name with a reader and a writer. Values go through the
 * component's own setters and getters, not its raw members. Property and Limit build entries for
 * plain values and for breaking limits, while ColliderFields and JointFields add the sets shared
 * by the collider types and the joint types. The two fields that refer to something else, a
 * connected body and a collision mesh, have hand-written entries.
 */
#include "platform/core/ComponentRegistry.h"
#include "platform/physics/BoxCollider.h"
#include "platform/physics/CapsuleCollider.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/ConfigurableJoint.h"
#include "platform/physics/FixedJoint.h"
#include "platform/physics/MeshCollider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/PhysicsAssets.h"
#include "platform/physics/Rigidbody.h"
#include "platform/physics/SphereCollider.h"

#include <cmath>
#include <stdexcept>

namespace ob::Physics {

namespace {

using TypeInfo = ComponentRegistry::TypeInfo;

// A field behind a getter and a setter, so that a value read into an awake component takes effect.
template <typename T, typename Get, typename Set> void Property(TypeInfo& info, std::string name, Get get, Set set) {
    // The entry outlives this call, so both lambdas hold their accessor by value; a reference to
    // get or set would dangle as soon as Property returned.
    info.fields.push_back({std::move(name),
                           [set](Component& c, const nlohmann::json& value, const FieldReadContext& context) {
                               using V = std::decay_t<decltype(std::declval<Get>()(std::declval<const T&>()))>;
                               // V is the getter's return type without const or reference, which
                               // makes the getter decide how the JSON is read. A getter that
                               // returns an int for an enum therefore needs a setter that takes an
                               // int. The braces zero plain numbers, so the setter cannot be
                               // handed an uninitialised value.
                               V read{};
                               detail::FieldCodec<V>::Read(read, value, context);
                               set(static_cast<T&>(c), read);
                           },
                           [get](const Component& c) { return nlohmann::json(get(static_cast<const T&>(c))); }});
}

// Forces and torques that never break are infinite, which JSON cannot hold: they are null there.
template <typename T, typename Get, typename Set> void Limit(TypeInfo& info, std::string name, Get get, Set set) {
    // The setter sees a plain float in both cases: null becomes INFINITY and anything else goes
    // through ReadNumber. The context is unused, as a limit refers to no other object.
    info.fields.push_back({std::move(name),
                           [set](Component& c, const nlohmann::json& value, const FieldReadContext&) {
                               set(static_cast<T&>(c), value.is_null() ? INFINITY : detail::ReadNumber<float>(value));
                           },
                           [get](const Component& c) {
                               float v = get(static_cast<const T&>(c));
                               // A limit of 500 is written as 500 and read back as 500, while
                               // INFINITY is written as null and comes back as INFINITY. The test
                               // is for any value that is not finite, so NaN is written as null as
                               // well.
                               return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
                           }});
}

// T has to be the concrete collider type, since Property casts the Component to T before it calls
// the accessors. The entries land ahead of the shape fields that the caller adds afterwards.
template <typename T> void ColliderFields(TypeInfo& info) {
    Property<T>(
        info, "isTrigger", [](const T& c) { return c.IsTrigger(); }, [](T& c, bool v) { c.SetIsTrigger(v); });
    Property<T>(
        info, "contactOffset", [](const T& c) { return c.GetContactOffset(); },
        [](T& c, float v) { c.SetContactOffset(v); });
    // Stored as the raw bit mask, one bit per layer: excluding layers 2 and 5 is written as 4 + 32
    // = 36. The setter wraps the number in a layer mask again.
    Property<T>(
        info, "excludeLayers", [](const T& c) { return c.GetExcludeLayers().value; },
        [](T& c, uint32_t v) { c.SetExcludeLayers({v}); });
    Property<T>(
        info, "enabled", [](const T& c) { return c.IsEnabled(); }, [](T& c, bool v) { c.SetEnabled(v); });
}

// Like ColliderFields, this needs the concrete joint type for its casts. The connected body is
// written by hand because it is a reference to another object, which takes the context's resolver
// to find.
template <typename T> void JointFields(TypeInfo& info) {
    info.fields.push_back({"connectedBody",
                           [](Component& c, const nlohmann::json& value, const FieldReadContext& context) {
                               // Null in the document means no connected body, and the setter is
                               // still called with a null pointer, so reading null clears a
                               // connection made earlier. An id read without a resolver, or one
                               // the resolver finds nothing for, ends the same way.
                               Rigidbody* body = nullptr;
                               if (!value.is_null()) {
                                   Object* target = context.resolve ? context.resolve(value.get<int64_t>()) : nullptr;
                                   body = dynamic_cast<Rigidbody*>(target);
                                   // The cast also gives null for a null target, so target is
                                   // tested as well: an id that resolves to nothing is accepted,
                                   // while one that resolves to another kind of object throws.
                                   if (target != nullptr && body == nullptr) {
                                       throw std::invalid_argument("connectedBody is not a Rigidbody");
                                   }
                               }
                               static_cast<T&>(c).SetConnectedBody(body);
                           },
                           [](const Component& c) {
                               // The body is saved as its instance id, the same kind of number the
                               // reader hands to context.resolve; the two must stay in step for a
                               // saved joint to find its body again.
                               Rigidbody* body = static_cast<const T&>(c).GetConnectedBody();
                               return body != nullptr ? nlohmann::json(body->GetInstanceID()) : nlohmann::json(nullptr);
                           }});
    Property<T>(
        info, "anchor", [](const T& j) { return j.GetAnchor(); }, [](T& j, Vector3 v) { j.SetAnchor(v); });
    Property<T>(
        info, "connectedAnchor", [](const T& j) { return j.GetConnectedAnchor(); },
        [](T& j, Vector3 v) { j.SetConnectedAnchor(v); });
    Property<T>(
        info, "autoConfigureConnectedAnchor", [](const T& j) { return j.GetAutoConfigureConnectedAnchor(); },
        [](T& j, bool v) { j.SetAutoConfigureConnectedAnchor(v); });
    Property<T>(
        info, "axis", [](const T& j) { return j.GetAxis(); }, [](T& j, Vector3 v) { j.SetAxis(v); });
    // The two breaking limits go through Limit instead of Property, because an unbreakable joint
    // holds infinity here and a plain number field could not carry that through JSON.
    Limit<T>(
        info, "breakForce", [](const T& j) { return j.GetBreakForce(); }, [](T& j, float v) { j.SetBreakForce(v); });
    Limit<T>(
        info, "breakTorque", [](const T& j) { return j.GetBreakTorque(); }, [](T& j, float v) { j.SetBreakTorque(v); });
    Property<T>(
        info, "enableCollision", [](const T& j) { return j.GetEnableCollision(); },
        [](T& j, bool v) { j.SetEnableCollision(v); });
}

} // namespace

void RegisterComponents() {
    // Each TypeInfo reference is filled completely before the next type is registered, so nothing
    // here relies on it staying valid across a later Register call. Keep new fields inside the
    // block of their own type.
    TypeInfo& rb = ComponentRegistry::Register<Rigidbody>("Rigidbody");
    Property<Rigidbody>(
        rb, "mass", [](const Rigidbody& r) { return r.GetMass(); }, [](Rigidbody& r, float v) { r.SetMass(v); });
    Property<Rigidbody>(
        rb, "drag", [](const Rigidbody& r) { return r.GetDrag(); }, [](Rigidbody& r, float v) { r.SetDrag(v); });
    Property<Rigidbody>(
        rb, "angularDrag", [](const Rigidbody& r) { return r.GetAngularDrag(); },
        [](Rigidbody& r, float v) { r.SetAngularDrag(v); });
    Property<Rigidbody>(
        rb, "maxAngularVelocity", [](const Rigidbody& r) { return r.GetMaxAngularVelocity(); },
        [](Rigidbody& r, float v) { r.SetMaxAngularVelocity(v); });
    Property<Rigidbody>(
        rb, "useGravity", [](const Rigidbody& r) { return r.UseGravity(); },
        [](Rigidbody& r, bool v) { r.SetUseGravity(v); });
    Property<Rigidbody>(
        rb, "isKinematic", [](const Rigidbody& r) { return r.IsKinematic(); },
        [](Rigidbody& r, bool v) { r.SetIsKinematic(v); });
    // Enums travel as their integer value: None is 0, Interpolate 1 and Extrapolate 2. Reordering
    // the enumerators would change the meaning of documents already saved; the same goes for
    // collisionDetectionMode below.
    Property<Rigidbody>(
        rb, "interpolation", [](const Rigidbody& r) { return static_cast<int>(r.GetInterpolation()); },
        [](Rigidbody& r, int v) { r.SetInterpolation(static_cast<RigidbodyInterpolation>(v)); });
    Property<Rigidbody>(
        rb, "collisionDetectionMode",
        [](const Rigidbody& r) { return static_cast<int>(r.GetCollisionDetectionMode()); },
        [](Rigidbody& r, int v) { r.SetCollisionDetectionMode(static_cast<CollisionDetectionMode>(v)); });
    // A bit mask whose flags start at bit 1, not bit 0: FreezePositionY with FreezeRotationX is 4
    // + 16 = 20, and FreezeAll is 126.
    Property<Rigidbody>(
        rb, "constraints", [](const Rigidbody& r) { return static_cast<uint32_t>(r.GetConstraints()); },
        [](Rigidbody& r, uint32_t v) { r.SetConstraints(static_cast<RigidbodyConstraints>(v)); });
    Property<Rigidbody>(
        rb, "solverIterations", [](const Rigidbody& r) { return r.GetSolverIterations(); },
        [](Rigidbody& r, int v) { r.SetSolverIterations(v); });
    Property<Rigidbody>(
        rb, "solverVelocityIterations", [](const Rigidbody& r) { return r.GetSolverVelocityIterations(); },
        [](Rigidbody& r, int v) { r.SetSolverVelocityIterations(v); });
    Property<Rigidbody>(
        rb, "sleepThreshold", [](const Rigidbody& r) { return r.GetSleepThreshold(); },
        [](Rigidbody& r, float v) { r.SetSleepThreshold(v); });
    Property<Rigidbody>(
        rb, "detectCollisions", [](const Rigidbody& r) { return r.GetDetectCollisions(); },
        [](Rigidbody& r, bool v) { r.SetDetectCollisions(v); });

    TypeInfo& box = ComponentRegistry::Register<BoxCollider>("BoxCollider");
    ColliderFields<BoxCollider>(box);
    Property<BoxCollider>(
        box, "center", [](const BoxCollider& c) { return c.GetCenter(); },
        [](BoxCollider& c, Vector3 v) { c.SetCenter(v); });
    Property<BoxCollider>(
        box, "size", [](const BoxCollider& c) { return c.GetSize(); }, [](BoxCollider& c, Vector3 v) { c.SetSize(v); });

    TypeInfo& sphere = ComponentRegistry::Register<SphereCollider>("SphereCollider");
    ColliderFields<SphereCollider>(sphere);
    Property<SphereCollider>(
        sphere, "center", [](const SphereCollider& c) { return c.GetCenter(); },
        [](SphereCollider& c, Vector3 v) { c.SetCenter(v); });
    Property<SphereCollider>(
        sphere, "radius", [](const SphereCollider& c) { return c.GetRadius(); },
        [](SphereCollider& c, float v) { c.SetRadius(v); });

    TypeInfo& capsule = ComponentRegistry::Register<CapsuleCollider>("CapsuleCollider");
    ColliderFields<CapsuleCollider>(capsule);
    Property<CapsuleCollider>(
        capsule, "center", [](const CapsuleCollider& c) { return c.GetCenter(); },
        [](CapsuleCollider& c, Vector3 v) { c.SetCenter(v); });
    Property<CapsuleCollider>(
        capsule, "radius", [](const CapsuleCollider& c) { return c.GetRadius(); },
        [](CapsuleCollider& c, float v) { c.SetRadius(v); });
    Property<CapsuleCollider>(
        capsule, "height", [](const CapsuleCollider& c) { return c.GetHeight(); },
        [](CapsuleCollider& c, float v) { c.SetHeight(v); });
    Property<CapsuleCollider>(
        capsule, "direction", [](const CapsuleCollider& c) { return c.GetDirection(); },
        [](CapsuleCollider& c, int v) { c.SetDirection(v); });

    // The mesh is a collision mesh of the map's Resource file, by item name.
    TypeInfo& mesh = ComponentRegistry::Register<MeshCollider>("MeshCollider");
    ColliderFields<MeshCollider>(mesh);
    // Reader and writer are asymmetric, hence no Property here: the writer gives just the mesh's
    // name, or null without a mesh, and the reader has the codec turn the document's value into a
    // shared pointer.
    mesh.fields.push_back({"sharedMesh",
                           [](Component& c, const nlohmann::json& value, const FieldReadContext& context) {
                               std::shared_ptr<CollisionMesh> read;
                               detail::FieldCodec<std::shared_ptr<CollisionMesh>>::Read(read, value, context);
                               static_cast<MeshCollider&>(c).SetMesh(std::move(read));
                           },
                           [](const Component& c) {
                               const auto& shared = static_cast<const MeshCollider&>(c).GetMesh();
                               return shared ? nlohmann::json(shared->name) : nlohmann::json(nullptr);
                           }});
    Property<MeshCollider>(
        mesh, "convex", [](const MeshCollider& c) { return c.IsConvex(); },
        [](MeshCollider& c, bool v) { c.SetConvex(v); });

    // A fixed joint has no settings beyond the shared joint fields.
    TypeInfo& fixed = ComponentRegistry::Register<FixedJoint>("FixedJoint");
    JointFields<FixedJoint>(fixed);

    TypeInfo& character = ComponentRegistry::Register<CharacterJoint>("CharacterJoint");
    JointFields<CharacterJoint>(character);
    Property<CharacterJoint>(
        character, "swingAxis", [](const CharacterJoint& j) { return j.GetSwingAxis(); },
        [](CharacterJoint& j, Vector3 v) { j.SetSwingAxis(v); });
    // Four fields of the same type differ only in their accessors, so the table pairs a field name
    // with pointers to the getter and the setter. A further limit of this type needs just another
    // row.
    const std::pair<const char*, std::pair<SoftJointLimit (CharacterJoint::*)() const,
                                           void (CharacterJoint::*)(const SoftJointLimit&)>>
        twist[] = {{"lowTwistLimit", {&CharacterJoint::GetLowTwistLimit, &CharacterJoint::SetLowTwistLimit}},
                   {"highTwistLimit", {&CharacterJoint::GetHighTwistLimit, &CharacterJoint::SetHighTwistLimit}},
                   {"swing1Limit", {&CharacterJoint::GetSwing1Limit, &CharacterJoint::SetSwing1Limit}},
                   {"swing2Limit", {&CharacterJoint::GetSwing2Limit, &CharacterJoint::SetSwing2Limit}}};
    for (const auto& [name, access] : twist) {
        // Copied out of the table, because the lambdas below stay in the registry after this local
        // array is gone.
        auto get = access.first;
        auto set = access.second;
        // A limit in degrees; its bounciness and contact distance are left to code.
        Property<CharacterJoint>(
            character, name, [get](const CharacterJoint& j) { return (j.*get)().limit; },
            [get, set](CharacterJoint& j, float v) {
                // The setter takes a whole SoftJointLimit, so the current one is read, changed and
                // written back. Reading 30 into a limit of 20 with bounciness 0.5 gives 30 and
                // leaves the 0.5 alone; building a fresh struct would reset it.
                SoftJointLimit limit = (j.*get)();
                limit.limit = v;
                (j.*set)(limit);
            });
    }

    TypeInfo& configurable = ComponentRegistry::Register<ConfigurableJoint>("ConfigurableJoint");
    JointFields<ConfigurableJoint>(configurable);
    Property<ConfigurableJoint>(
        configurable, "secondaryAxis", [](const ConfigurableJoint& j) { return j.GetSecondaryAxis(); },
        [](ConfigurableJoint& j, Vector3 v) { j.SetSecondaryAxis(v); });
    Property<ConfigurableJoint>(
        configurable, "configuredInWorldSpace",
        [](const ConfigurableJoint& j) { return j.GetConfiguredInWorldSpace(); },
        [](ConfigurableJoint& j, bool v) { j.SetConfiguredInWorldSpace(v); });
    Property<ConfigurableJoint>(
        configurable, "swapBodies", [](const ConfigurableJoint& j) { return j.GetSwapBodies(); },
        [](ConfigurableJoint& j, bool v) { j.SetSwapBodies(v); });
    Property<ConfigurableJoint>(
        configurable, "massScale", [](const ConfigurableJoint& j) { return j.GetMassScale(); },
        [](ConfigurableJoint& j, float v) { j.SetMassScale(v); });
    Property<ConfigurableJoint>(
        configurable, "connectedMassScale", [](const ConfigurableJoint& j) { return j.GetConnectedMassScale(); },
        [](ConfigurableJoint& j, float v) { j.SetConnectedMassScale(v); });
    // The same table scheme as for the twist limits, here for the three linear and three angular
    // motions. Its accessors pass JointMotion by value.
    const std::pair<const char*,
                    std::pair<JointMotion (ConfigurableJoint::*)() const, void (ConfigurableJoint::*)(JointMotion)>>
        motions[] = {
            {"xMotion", {&ConfigurableJoint::GetXMotion, &ConfigurableJoint::SetXMotion}},
            {"yMotion", {&ConfigurableJoint::GetYMotion, &ConfigurableJoint::SetYMotion}},
            {"zMotion", {&ConfigurableJoint::GetZMotion, &ConfigurableJoint::SetZMotion}},
            {"angularXMotion", {&ConfigurableJoint::GetAngularXMotion, &ConfigurableJoint::SetAngularXMotion}},
            {"angularYMotion", {&ConfigurableJoint::GetAngularYMotion, &ConfigurableJoint::SetAngularYMotion}},
            {"angularZMotion", {&ConfigurableJoint::GetAngularZMotion, &ConfigurableJoint::SetAngularZMotion}}};
    for (const auto& [name, access] : motions) {
        auto get = access.first;
        auto set = access.second;
        // The motion is stored as its integer value, so the order of the JointMotion enumerators
        // is part of the document format.
        Property<ConfigurableJoint>(
            configurable, name, [get](const ConfigurableJoint& j) { return static_cast<int>((j.*get)()); },
            [set](ConfigurableJoint& j, int v) { (j.*set)(static_cast<JointMotion>(v)); });
    }
}

} // namespace ob::Physics
