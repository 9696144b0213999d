/*
 * Describes the seat components to the component registry, so that their fields can be read from
 * and written to JSON by name. Each entry turns a member pointer into a read and a write function
 * over the base Component: AddField does so for a single member, RecordFields for a nested struct.
 * The codecs decide the JSON form, with separate ones for reference lists and for occupant
 * templates. RegisterSeatComponents is the entry point and registers each of the types that the
 * registry does not know yet.
 */
#include "occupants/SeatSetup.h"

#include "occupants/ReassignBoneWeigthsToNewMesh.h"
#include "occupants/SeatScript.h"
#include "occupants/VechileDataRagDoll.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/core/GameObject.h"
#include "platform/core/Resources.h"
#include "platform/core/Transform.h"
#include "platform/physics/CharacterJoint.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using ob::ComponentRegistry;
using Json = nlohmann::json;

// A value through the registry's own conversions (numbers, booleans, Ref as an object id).
template <typename F> struct Codec {
    static void Read(F& field, const Json& value, const ob::FieldReadContext& context) {
        ob::detail::FieldCodec<F>::Read(field, value, context);
    }
    static Json Write(const F& field) { return ob::detail::FieldCodec<F>::Write(field); }
};
// A list of references as an array of object ids.
template <typename T> struct Codec<std::vector<ob::Ref<T>>> {
    static void Read(std::vector<ob::Ref<T>>& field, const Json& value, const ob::FieldReadContext& context) {
        // Built aside and moved in at the end, so reading replaces the old list instead of adding
        // to it: the ids [5, 9] give two references whatever was there before, and an empty array
        // empties the list.
        std::vector<ob::Ref<T>> list;
        for (const Json& id : value) {
            ob::detail::FieldCodec<ob::Ref<T>>::Read(list.emplace_back(), id, context);
        }
        field = std::move(list);
    }
    static Json Write(const std::vector<ob::Ref<T>>& field) {
        Json ids = Json::array();
        for (const ob::Ref<T>& ref : field) {
            ids.push_back(ob::detail::FieldCodec<ob::Ref<T>>::Write(ref));
        }
        return ids;
    }
};

// An occupant template: an object id, or the resource path of a template whose root it names (the
// car templates name theirs by path; the loaded template stays until the resources are released).
struct TemplateCodec {
    static void Read(ob::Ref<ob::GameObject>& field, const Json& value, const ob::FieldReadContext& context) {
        if (value.is_string()) {
            // A path that loads nothing sets the field to null; the old value is not kept.
            std::shared_ptr<ob::Prefab> prefab = ob::Resources::Load<ob::Prefab>(value.get<std::string>());
            field = prefab != nullptr ? prefab->Root() : nullptr;
            return;
        }
        Codec<ob::Ref<ob::GameObject>>::Read(field, value, context);
    }
    // Writing does not bring the path back: a template that was read from a path goes out in the
    // plain reference form.
    static Json Write(const ob::Ref<ob::GameObject>& field) { return Codec<ob::Ref<ob::GameObject>>::Write(field); }
};

template <typename C, typename F> void AddField(ComponentRegistry::TypeInfo& info, std::string name, F C::*member) {
    info.fields.push_back(
        {std::move(name),
         [member](ob::Component& c, const Json& value, const ob::FieldReadContext& context) {
             // The registry hands over a base Component and static_cast does not check its type,
             // so the entry must only be used with a C. The member pointer is captured by value
             // and is not tied to one object.
             Codec<F>::Read(static_cast<C&>(c).*member, value, context);
         },
         [member](const ob::Component& c) { return Codec<F>::Write(static_cast<const C&>(c).*member); }});
}

// A sub-record of a component as a JSON object of its fields; keys left out keep their values.
template <typename R> class RecordFields {
public:
    // Use picks the codec and defaults to the one for the member's type; naming another after F
    // overrides it for this field alone. The returned reference lets calls be chained, and members
    // are later read in the order they were added.
    template <typename F, typename Use = Codec<F>> RecordFields& Add(std::string name, F R::*member) {
        members.push_back({std::move(name),
                           [member](R& r, const Json& value, const ob::FieldReadContext& context) {
                               Use::Read(r.*member, value, context);
                           },
                           [member](const R& r) { return Use::Write(r.*member); }});
        return *this;
    }

    template <typename C> void Register(ComponentRegistry::TypeInfo& info, std::string name, R C::*record) const {
        // Copied because the builder can be a temporary that is gone at the end of the registering
        // statement, while both functions live on in the registry.
        const std::vector<Member> list = members;
        info.fields.push_back(
            {std::move(name),
             [list, record](ob::Component& c, const Json& value, const ob::FieldReadContext& context) {
                 R& target = static_cast<C&>(c).*record;
                 for (const Member& m : list) {
                     // For example, {"useV2": true} changes useV2 and leaves the four seat
                     // templates as they were. Keys that match no member are ignored.
                     if (auto found = value.find(m.name); found != value.end()) {
                         m.read(target, *found, context);
                     }
                 }
             },
             [list, record](const ob::Component& c) {
                 const R& source = static_cast<const C&>(c).*record;
                 Json out = Json::object();
                 for (const Member& m : list) {
                     out[m.name] = m.write(source);
                 }
                 return out;
             }});
    }

private:
    struct Member {
        std::string name;
        std::function<void(R&, const Json&, const ob::FieldReadContext&)> read;
        std::function<Json(const R&)> write;
    };
    std::vector<Member> members;
};

void RegisterSeatScript() {
    ComponentRegistry::TypeInfo& info = ComponentRegistry::Register<SeatScript>("SeatScript");
    AddField(info, "allrigid", &SeatScript::allrigid);
    AddField(info, "allcol", &SeatScript::allcol);
    AddField(info, "vehCol", &SeatScript::vehCol);
    AddField(info, "allJoints", &SeatScript::allJoints);
    // Reading NowStatic and isBelt sets plain values; it does not freeze, release or belt the
    // figure by itself. statusApplied is not registered, so a read leaves it untouched.
    AddField(info, "NowStatic", &SeatScript::NowStatic);
    AddField(info, "isBelt", &SeatScript::isBelt);
    AddField(info, "totalMass", &SeatScript::totalMass);
    AddField(info, "poseStrength", &SeatScript::poseStrength);
    AddField(info, "insideVehicle", &SeatScript::insideVehicle);
    AddField(info, "removedSeat", &SeatScript::removedSeat);
}

void RegisterCarrier() {
    using V = VechileDataRagDoll;
    ComponentRegistry::TypeInfo& info = ComponentRegistry::Register<V>("VechileDataRagDoll");
    // The four structs become nested objects because three of them share names such as
    // RagDollFrontRight, which would collide in one flat list.
    RecordFields<V::RagDollSettings>()
        .Add("SteeringWheelLeft", &V::RagDollSettings::SteeringWheelLeft)
        .Add("SteeringWheelRight", &V::RagDollSettings::SteeringWheelRight)
        .Add("RagDollFrontRight", &V::RagDollSettings::RagDollFrontRight)
        .Add("RagDollFrontLeft", &V::RagDollSettings::RagDollFrontLeft)
        .Add("RagDollBackRight", &V::RagDollSettings::RagDollBackRight)
        .Add("RagDollBackLeft", &V::RagDollSettings::RagDollBackLeft)
        .Add("vehCollider", &V::RagDollSettings::vehCollider)
        .Add("enclosingColliders", &V::RagDollSettings::enclosingColliders)
        .Register(info, "RagDollSett", &V::RagDollSett);
    RecordFields<V::RagDollCheckpoints>()
        .Add("RagDollFrontRight", &V::RagDollCheckpoints::RagDollFrontRight)
        .Add("RagDollFrontLeft", &V::RagDollCheckpoints::RagDollFrontLeft)
        .Add("RagDollBackRight", &V::RagDollCheckpoints::RagDollBackRight)
        .Add("RagDollBackLeft", &V::RagDollCheckpoints::RagDollBackLeft)
        .Register(info, "RagDollCheck", &V::RagDollCheck);
    // Only these two templates accept a resource path; the per-seat ones below use the default
    // codec.
    RecordFields<V::RagDollPrefabs>()
        .Add<ob::Ref<ob::GameObject>, TemplateCodec>("FrontRagDollPrefab", &V::RagDollPrefabs::FrontRagDollPrefab)
        .Add<ob::Ref<ob::GameObject>, TemplateCodec>("BackRagDollPrefab", &V::RagDollPrefabs::BackRagDollPrefab)
        .Register(info, "RagDollPrefab", &V::RagDollPrefab);
    RecordFields<V::RagDollPrefabsV2>()
        .Add("useV2", &V::RagDollPrefabsV2::useV2)
        .Add("RagDollFrontRight", &V::RagDollPrefabsV2::RagDollFrontRight)
        .Add("RagDollFrontLeft", &V::RagDollPrefabsV2::RagDollFrontLeft)
        .Add("RagDollBackRight", &V::RagDollPrefabsV2::RagDollBackRight)
        .Add("RagDollBackLeft", &V::RagDollPrefabsV2::RagDollBackLeft)
        .Register(info, "RagDollPrefabV2", &V::RagDollPrefabV2);
}

void RegisterBoneTool() {
    using B = ReassignBoneWeigthsToNewMesh;
    ComponentRegistry::TypeInfo& info = ComponentRegistry::Register<B>("ReassignBoneWeigthsToNewMesh");
    // These members sit directly on the component, so they are registered flat, without a record
    // object around them.
    AddField(info, "newArmature", &B::newArmature);
    AddField(info, "rootBoneName", &B::rootBoneName);
    AddField(info, "PressToReassign", &B::PressToReassign);
}

} // namespace

void RegisterSeatComponents() {
    // Each type is tested by itself, so a call made when just some are registered adds the rest
    // and does not register the others twice.
    if (ComponentRegistry::Find("SeatScript") == nullptr) {
        RegisterSeatScript();
    }
    if (ComponentRegistry::Find("VechileDataRagDoll") == nullptr) {
        RegisterCarrier();
    }
    if (ComponentRegistry::Find("ReassignBoneWeigthsToNewMesh") == nullptr) {
        RegisterBoneTool();
    }
}
